#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test, the real-model corpus included, then fuzzes the loader for
# about a minute. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
ZYMODEL_CORPUS=$(scripts/corpus.sh | tail -n 1)
export ZYMODEL_CORPUS
echo "corpus: $ZYMODEL_CORPUS"

jobs=$(nproc)
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"

# Leaks are the memory tracker's to report; LeakSanitizer would also flag
# the GL driver's own allocations.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan --output-on-failure -j "$jobs"

scripts/fuzz.sh "${ZYMODEL_FUZZ_SECONDS:-60}"
