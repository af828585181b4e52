#!/usr/bin/env bash
# Times `zymodel lod --player` against loading the same three parts
# (`zymodel info`, which loads each through the model library), for the
# players named, over the game folder given. Usage:
#   bench/lod_time.sh ZYMODEL GAME_DIR PLAYER...
# Prints one line a player: triangles of each level, the worst-frame and
# frame-0 errors, the ACMR of each level, and the two times in seconds.
set -euo pipefail
tool=$1 game=$2
shift 2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for player in "$@"; do
  folder=models/players/$player
  mkdir -p "$out/$player"
  start=$(date +%s.%N)
  "$tool" info --game "$game" "$folder/lower.md3" "$folder/upper.md3" "$folder/head.md3" >/dev/null
  loaded=$(date +%s.%N)
  "$tool" lod --game "$game" --player "$folder" -o "$out/$player" --force >"$out/$player.txt" 2>"$out/$player.err"
  made=$(date +%s.%N)
  echo "== $player: load $(echo "$loaded - $start" | bc) s, lod $(echo "$made - $loaded" | bc) s"
  cat "$out/$player.txt"
  for f in lower upper head; do
    "$tool" analyze --game "$game" "$folder/$f.md3" | grep -i acmr || true
  done
done
