#!/usr/bin/env bash
# Times `zymodel thumbnail` as a file manager runs it: one process a file,
# for every .md3 of the packs of the game folder given, each unpacked into
# a loose game folder so that its images are found and drawn. Then the batch
# form over the same packs with one job and with every core. Usage:
#   bench/thumbnail_time.sh ZYMODEL GAME_DIR [SIZE]
# Prints the slowest files, the median and the worst per-file time, and the
# batch throughput of each job count, all from this one run.
set -euo pipefail
tool=$1 game=$2 size=${3:-256}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/baseoa" "$work/out"
for pack in "$game"/*.pk3; do
  unzip -qo "$pack" -d "$work/baseoa"
done
mapfile -t models < <(cd "$work/baseoa" && find . -iname '*.md3' | sed 's|^\./||' | sort)
: >"$work/times"
for model in "${models[@]}"; do
  start=$(date +%s%N)
  status=0
  "$tool" thumbnail "$work/baseoa/$model" "$work/out/one.png" --size "$size" 2>/dev/null || status=$?
  end=$(date +%s%N)
  echo "$(((end - start) / 1000000)) $status $model" >>"$work/times"
done
sort -n "$work/times" >"$work/sorted"
count=$(wc -l <"$work/sorted")
failed=$(awk '$2 != 0' "$work/sorted" | wc -l)
median=$(awk -v n="$count" 'NR == int((n + 1) / 2) { print $1 }' "$work/sorted")
worst=$(tail -n 1 "$work/sorted" | cut -d' ' -f1)
over=$(awk '$1 >= 1000' "$work/sorted" | wc -l)
echo "== one process a file, ${size} px: $count models, $failed failed"
echo "slowest five (ms, exit, file):"
tail -n 5 "$work/sorted" | sed 's/^/  /'
echo "median ${median} ms, worst ${worst} ms, ${over} at or over the goal of 1000 ms"

cores=$(nproc)
for jobs in 1 "$cores"; do
  rm -rf "$work/all"
  start=$(date +%s%N)
  "$tool" thumbnail --game "$game" --all -o "$work/all" --size "$size" --jobs "$jobs" >/dev/null 2>"$work/all.err" || true
  end=$(date +%s%N)
  made=$(find "$work/all" -name '*.png' | wc -l)
  ms=$(((end - start) / 1000000))
  echo "== batch --jobs $jobs: $made pictures in $ms ms, $(echo "scale=1; $made * 1000 / $ms" | bc) a second"
done
