#!/usr/bin/env bash
# Exports share SHARD of SHARDS of the corpus models, and of its players
# (the folders holding lower, upper and head),
# as .glb, as --float .gltf and as --compress .glb, and holds every file to
# 0 errors and 0 warnings of the Khronos glTF validator (which reads
# EXT_meshopt_compression's JSON but not its decoded data: the three.js test
# decodes it). Exit 77 (skipped) without node.
#   gltf_validate.sh TOOL VALIDATOR_DIR SHARD SHARDS
set -euo pipefail
tool=$1 validator=$2 shard=$3 shards=$4
here=$(cd "$(dirname "$0")" && pwd)
# The corpus: the game folders of ZYMODEL_CORPUS (':'-separated), else the
# installed game; the packs are read in place through --game.
corpus=${ZYMODEL_CORPUS:-/usr/share/games/openarena/baseoa}
games=()
IFS=: read -r -a folders <<<"$corpus"
for folder in "${folders[@]}"; do
  [[ -n $folder ]] && games+=(--game "$folder")
done
if ! command -v node >/dev/null; then
  echo "SKIP: node is not installed, the glTF validator cannot run"
  exit 77
fi
[[ -d $validator/node_modules/gltf-validator ]] || { echo "gltf-validator missing in $validator (scripts/install-deps.sh installs it)"; exit 1; }
models=$("$tool" ls "${games[@]}" '*.md3' 2>/dev/null | cut -f1 | sort) || models=""
if [[ -z $models ]]; then
  # Asked for by name, the corpus must be there.
  [[ -n ${ZYMODEL_CORPUS:-} ]] && { echo "no corpus models in $corpus"; exit 1; }
  echo "SKIP: no corpus at $corpus"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=()
i=0
while IFS= read -r model; do
  if ((i++ % shards == shard)); then
    name=$(echo "$model" | tr '/' '_')
    "$tool" export "${games[@]}" "$model" -o "$work/$name.glb" --skins 2>/dev/null
    mkdir -p "$work/$name.f"
    "$tool" export "${games[@]}" "$model" -o "$work/$name.f/$name.gltf" --float --skins 2>/dev/null
    "$tool" export "${games[@]}" "$model" -o "$work/$name.c.glb" --compress --skins 2>/dev/null
    files+=("$work/$name.glb" "$work/$name.f/$name.gltf" "$work/$name.c.glb")
  fi
done <<<"$models"
while IFS= read -r player; do
  if ((i++ % shards == shard)); then
    name=player_$(basename "$player")
    "$tool" export "${games[@]}" --player "$player" -o "$work/$name.glb" 2>/dev/null
    mkdir -p "$work/$name.f"
    "$tool" export "${games[@]}" --player "$player" -o "$work/$name.f/$name.gltf" --float 2>/dev/null
    "$tool" export "${games[@]}" --player "$player" -o "$work/$name.c.glb" --compress 2>/dev/null
    files+=("$work/$name.glb" "$work/$name.f/$name.gltf" "$work/$name.c.glb")
  fi
done < <(
  # Folders models/players/NAME that hold lower, upper and head.
  grep -i '^models/players/[^/]*/\(lower\|upper\|head\)\.md3$' <<<"$models" | sed 's|/[^/]*$||' | sort | uniq -c |
    awk '$1 == 3 { print $2 }'
)
echo "validating ${#files[@]} files"
node "$here/gltf_validate.js" "$validator" "${files[@]}" | grep -v ': 0 errors, 0 warnings$' || true
node "$here/gltf_validate.js" "$validator" "${files[@]}" >/dev/null
