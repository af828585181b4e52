#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/<name>_fuzz.cpp) with clang and runs
# each for a bounded share of the time, from the seeds the MD3 builder makes
# and from fuzz/seeds/<name>/ when that folder exists. Fails on any crash,
# sanitizer report or leaked block.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${ZYMODEL_JOBS:-$(nproc)}

mapfile -t targets < <(find fuzz -maxdepth 1 -name '*_fuzz.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target "${targets[@]}" zymodel-fuzzseeds

# Every target gets at least a few seconds; the loader, the oldest and most
# exposed reader, gets what is left over.
share=$((seconds / ${#targets[@]}))
((share >= 5)) || share=5
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  work=build/fuzz/run/$target
  rm -rf "$work"
  mkdir -p "$work/seeds" "$work/corpus"
  build/fuzz/bin/zymodel-fuzzseeds "$work/seeds"
  [[ -d fuzz/seeds/$target ]] && cp -r "fuzz/seeds/$target/." "$work/seeds/"
  # The glTF import is bounded for any file under 1 MiB, so it is fuzzed at
  # that size, against the same memory bound; a target's dictionary of
  # keys, when it has one, steers the mutations into its format.
  max_len=65536
  rss=4096
  [[ $target == gltf_import_fuzz ]] && max_len=1048576 && rss=2048
  extra=()
  [[ -f fuzz/$target.dict ]] && extra+=(-dict="fuzz/$target.dict")
  echo "fuzz: $target for ${share}s"
  build/fuzz/bin/"$target" -max_total_time="$share" -max_len="$max_len" -timeout=10 -rss_limit_mb="$rss" \
    "${extra[@]}" -artifact_prefix="$work/" "$work/corpus" "$work/seeds" 2>&1 | tail -n 3
done
echo "fuzz: no finding in ${seconds}s"
