#!/usr/bin/env bash
# Builds the library and its tool, writes the built-in sample model and shows
# what it holds. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target zymodel zymodel-sample

out=build/demo
rm -rf "$out"
mkdir -p "$out"
build/dev/bin/zymodel-sample "$out"
cd "$out"
../dev/bin/zymodel info models/sample/sample.md3
