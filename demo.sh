#!/usr/bin/env bash
# Builds the library and its tool, writes the built-in sample model, shows
# what it holds and draws it: one picture with the prop hung on its weapon
# tag, and a sheet of frames spread over its animation. Then installs the
# game data as the tests do (scripts/corpus.sh) and draws one of its players
# with its textures, standing and running. Installs what is missing first.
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

# A player of the game data, read in place from its packs.
cd ../..
game=$(scripts/corpus.sh | tail -n 1)
player=models/players/sergei
tool=build/dev/bin/zymodel
$tool render --game "$game" --player "$player" -o "$out/player_standing.png" --size 384x512 \
    --legs LEGS_IDLE --torso TORSO_STAND
$tool render --game "$game" --player "$player" -o "$out/player_running.png" --size 384x512 \
    --legs LEGS_RUN --torso TORSO_STAND --time 0.2
$tool render --game "$game" --player "$player" -o "$out/player_running_sheet.png" --size 192x256 \
    --legs LEGS_RUN --torso TORSO_STAND --sheet 4x2
echo "pictures written: $(pwd)/$out/player_standing.png $(pwd)/$out/player_running.png" \
    "$(pwd)/$out/player_running_sheet.png"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "to open the same player in the viewer: $tool view --player $player --game $game"
else
    echo "no display here; where one exists: $tool view --player $player --game $game"
fi
