#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when
# they are missing. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
  libstb-dev libpng-dev libzip-dev libassimp-dev assimp-utils libmeshoptimizer-dev
  libegl-dev libgl-dev libopengl-dev libepoxy-dev libegl-mesa0 libgl1-mesa-dri
  nodejs help2man chromium
  python3-dev pybind11-dev python3-numpy python3-pytest blender
  shared-mime-info xdg-utils python3-gi gir1.2-gnomedesktop-3.0 bubblewrap
  libglfw3-dev xvfb xdotool imagemagick
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Khronos glTF validator, three.js in chromium (puppeteer-core, the
# system's browser: no download) and gltfpack for the export tests and
# benchmarks, in a folder of the project's own (build/npm).
root=$(cd "$(dirname "$0")/.." && pwd)
npm_packages=(gltf-validator puppeteer-core three gltfpack)
npm_missing=()
for p in "${npm_packages[@]}"; do
  [[ -d $root/build/npm/node_modules/$p ]] || npm_missing+=("$p")
done
if command -v npm >/dev/null && ((${#npm_missing[@]})); then
  mkdir -p "$root/build/npm"
  PUPPETEER_SKIP_DOWNLOAD=1 npm install --prefix "$root/build/npm" --no-audit --no-fund --silent "${npm_missing[@]}"
fi
