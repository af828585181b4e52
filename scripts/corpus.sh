#!/bin/sh
# Real-model corpus: the MD3 files of Debian's OpenArena data packages, read
# in place from their .pk3 packs through the search path (nothing unpacked).
#
# Installs the data packages (never the game engine) when they are missing
# and prints the game folder that holds the packs. Tests and benchmarks take
# it from ZYMODEL_CORPUS, as the tool takes its game folders from --game.
#
#   scripts/corpus.sh            install when needed, print the game folder
#   ZYMODEL_CORPUS=DIR[:DIR...] scripts/corpus.sh   check and print those
set -eu

game=/usr/share/games/openarena/baseoa
packages="openarena-081-players openarena-081-misc openarena-088-data"

log() { echo "corpus: $*" >&2; }

if [ -n "${ZYMODEL_CORPUS:-}" ]; then
    folders=$ZYMODEL_CORPUS
else
    missing=""
    for p in $packages; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $p"
        fi
    done
    if [ -n "$missing" ]; then
        sudo=""
        if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
        log "installing$missing"
        # shellcheck disable=SC2086
        if ! DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing >&2; then
            DEBIAN_FRONTEND=noninteractive $sudo apt-get update >&2
            # shellcheck disable=SC2086
            DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing >&2
        fi
    fi
    folders=$game
fi

# Every folder must hold packs: a corpus asked for and absent is an error.
count=0
old_ifs=$IFS
IFS=:
for folder in $folders; do
    [ -n "$folder" ] || continue
    n=$(find "$folder" -maxdepth 1 -type f -iname '*.pk3' 2>/dev/null | wc -l)
    if [ "$n" -eq 0 ]; then
        log "no .pk3 packs in $folder"
        exit 1
    fi
    count=$((count + n))
done
IFS=$old_ifs
log "$count packs in $folders"
echo "$folders"
