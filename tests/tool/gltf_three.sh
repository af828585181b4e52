#!/usr/bin/env bash
# three.js in chromium reads a player's default and --compress exports: no
# console error, and the morphed positions at two key times of LEGS_WALK are
# the lower part's MD3 frames. Exit 77 (skipped) only when chromium cannot be
# had: not installed and apt cannot install it.
#   gltf_three.sh TOOL NPM_DIR
set -euo pipefail
tool=$1 npm=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
corpus=${ZYMODEL_CORPUS:-/usr/share/games/openarena/baseoa}
player=models/players/sergei
if [[ ! -x /usr/bin/chromium ]] && ! apt-cache policy chromium 2>/dev/null | grep -q 'Candidate: [0-9]'; then
  echo "SKIP: chromium is not installed and apt has no chromium"
  exit 77
fi
for p in puppeteer-core three; do
  [[ -d $npm/node_modules/$p ]] || { echo "$p missing in $npm (scripts/install-deps.sh installs it)"; exit 1; }
done
work=$(mktemp -d)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
"$tool" --game "$corpus" export --player "$player" -o "$work/default.glb"
"$tool" --game "$corpus" export --player "$player" -o "$work/compress.glb" --compress
# The MD3 as the search path finds it: the pack that holds it last.
"$tool" --game "$corpus" ls --json "$player/lower.md3" | python3 -c '
import json, sys, zipfile
entry = json.load(sys.stdin)[0]
with zipfile.ZipFile(entry["source"]) as z, open(sys.argv[1], "wb") as f:
    f.write(z.read(entry["path"]))' "$work/lower.md3"
ln -s "$npm/node_modules/three" "$work/three"
cp "$here/gltf_three.html" "$work/page.html"
python3 -m http.server --bind 127.0.0.1 0 --directory "$work" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 50); do
  port=$(grep -o 'port [0-9]*' "$work/server.log" | head -1 | cut -d' ' -f2) || true
  [[ -n ${port:-} ]] && break
  sleep 0.1
done
[[ -n ${port:-} ]] || { echo "the http server did not start"; cat "$work/server.log"; exit 1; }
node "$here/gltf_three.js" "$npm" "http://127.0.0.1:$port" "$work/lower.md3" LEGS_WALK default.glb compress.glb
