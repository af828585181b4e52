#!/usr/bin/env bash
# Exports share SHARD of SHARDS of the corpus models, and of its players
# (the folders holding lower, upper and head),
# as .glb and as --float .gltf, and holds every file to 0 errors and 0
# warnings of the Khronos glTF validator. Exit 77 (skipped) without node.
#   gltf_validate.sh TOOL VALIDATOR_DIR SHARD SHARDS
set -euo pipefail
tool=$1 validator=$2 shard=$3 shards=$4
here=$(cd "$(dirname "$0")" && pwd)
corpus=${ZYMODEL_CORPUS:-$HOME/.cache/zymodel/corpus}
if ! command -v node >/dev/null; then
  echo "SKIP: node is not installed, the glTF validator cannot run"
  exit 77
fi
[[ -d $validator/node_modules/gltf-validator ]] || { echo "gltf-validator missing in $validator (scripts/install-deps.sh installs it)"; exit 1; }
[[ -d $corpus/models ]] || { echo "SKIP: no corpus at $corpus"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=()
i=0
while IFS= read -r model; do
  if ((i++ % shards == shard)); then
    name=$(echo "${model#"$corpus"/}" | tr '/' '_')
    "$tool" export "$model" -o "$work/$name.glb" --skins 2>/dev/null
    mkdir -p "$work/$name.f"
    "$tool" export "$model" -o "$work/$name.f/$name.gltf" --float --skins 2>/dev/null
    files+=("$work/$name.glb" "$work/$name.f/$name.gltf")
  fi
done < <(find "$corpus/models" -iname '*.md3' | sort)
while IFS= read -r player; do
  if ((i++ % shards == shard)); then
    name=player_$(basename "$player")
    "$tool" export --player "$player" -o "$work/$name.glb" 2>/dev/null
    mkdir -p "$work/$name.f"
    "$tool" export --player "$player" -o "$work/$name.f/$name.gltf" --float 2>/dev/null
    files+=("$work/$name.glb" "$work/$name.f/$name.gltf")
  fi
done < <(find "$corpus/models/players" -mindepth 1 -maxdepth 1 -type d -exec test -f '{}/lower.md3' ';' -exec test -f '{}/upper.md3' ';' -exec test -f '{}/head.md3' ';' -print | sort)
echo "validating ${#files[@]} files"
node "$here/gltf_validate.js" "$validator" "${files[@]}" | grep -v ': 0 errors, 0 warnings$' || true
node "$here/gltf_validate.js" "$validator" "${files[@]}" >/dev/null
