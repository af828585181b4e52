#!/usr/bin/env bash
# Blender's glTF importer reads a player's export: a shape key a frame,
# named; an action per animation.cfg row; tags as empties of unique names.
# Exit 77 (skipped) only when blender cannot be had: not installed and apt
# cannot install it.
#   gltf_blender.sh TOOL
set -euo pipefail
tool=$1
here=$(cd "$(dirname "$0")" && pwd)
corpus=${ZYMODEL_CORPUS:-/usr/share/games/openarena/baseoa}
player=models/players/sergei
if ! command -v blender >/dev/null && ! apt-cache policy blender 2>/dev/null | grep -q 'Candidate: [0-9]'; then
  echo "SKIP: blender is not installed and apt has no blender"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" --game "$corpus" export --player "$player" -o "$work/player.glb"
rows=(BOTH_DEATH1 TORSO_GESTURE TORSO_STAND LEGS_WALK LEGS_IDLE)
HOME=$work blender -b --factory-startup --python "$here/gltf_blender.py" -- "$work/player.glb" "${rows[@]}" \
  >"$work/blender.log" 2>&1 || { grep -E "BLENDER|Error|Traceback" -A3 "$work/blender.log"; exit 1; }
grep BLENDER "$work/blender.log"
