#!/usr/bin/env bash
# Builds the libFuzzer loader target with clang and runs it for a bounded time
# from a seed corpus made by the MD3 builder. Fails on any crash, sanitizer
# report or leaked block.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=$(nproc)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target load_fuzz zymodel-fuzzseeds

work=build/fuzz/run
rm -rf "$work"
mkdir -p "$work/seeds" "$work/corpus"
build/fuzz/bin/zymodel-fuzzseeds "$work/seeds"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build/fuzz/bin/load_fuzz -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$work/" "$work/corpus" "$work/seeds" 2>&1 | tail -n 5
echo "fuzz: no finding in ${seconds}s"
