#!/usr/bin/env bash
# Checks what the build claims. Installs what is missing, then:
#   - the formatting of every tracked C++ file (.clang-format);
#   - AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer build,
#     every test, the real-model corpus included;
#   - the release build (optimised, warnings as errors) with its tests;
#   - a clang build with warnings as errors;
#   - the fuzz targets for ZYMODEL_FUZZ_SECONDS (60 by default), with leaks.
# ZYMODEL_JOBS sets the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")"
start=$SECONDS
step() { echo "== $* ($((SECONDS - start)) s)"; }

scripts/install-deps.sh
ZYMODEL_CORPUS=$(scripts/corpus.sh | tail -n 1)
export ZYMODEL_CORPUS
echo "corpus: $ZYMODEL_CORPUS"
jobs=${ZYMODEL_JOBS:-$(nproc)}

step "formatting"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

# LeakSanitizer sees every block; the GL driver's own lifetime allocations
# are suppressed by name. Thread-local storage is not scanned (use_tls=0):
# the sanitizer's record of dynamically loaded modules' TLS goes wrong now and
# then once the GL driver is loaded, and its checker then crashes at exit.
# Not scanning it can only report more blocks, never fewer.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0:use_tls=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Mesa is installed above, so a render target must be made: the picture
# tests may not skip for a shader that no longer compiles.
export ZYMODEL_REQUIRE_GL=${ZYMODEL_REQUIRE_GL:-1}

step "asan build"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
step "asan tests"
ctest --test-dir build/asan --output-on-failure -j "$jobs"

step "release build"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
step "release tests"
ctest --test-dir build/release --output-on-failure -j "$jobs"

step "clang build"
cmake --preset clang >/dev/null
cmake --build --preset clang -j "$jobs"

step "fuzz"
scripts/fuzz.sh "${ZYMODEL_FUZZ_SECONDS:-60}"
step "done"
