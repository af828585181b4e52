#!/usr/bin/env bash
# Builds the library and its tool, writes the built-in sample model, shows
# what it holds and draws it: one picture with the prop hung on its weapon
# tag, and a sheet of frames spread over its animation. Installs what is
# missing first.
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
../dev/bin/zymodel info --skins --frame 2 models/sample/sample.md3
../dev/bin/zymodel render models/sample/sample -o sample.png --skins --attach tag_weapon=models/sample/prop --frame 2
../dev/bin/zymodel render models/sample/sample -o sample_sheet.png --skins --attach tag_weapon=models/sample/prop \
    --sheet 4x2 --size 256x320
echo "pictures written: $(pwd)/sample.png $(pwd)/sample_sheet.png"
