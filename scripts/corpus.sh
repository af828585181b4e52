#!/bin/sh
# Real-model corpus: the MD3 files of Debian's OpenArena data packages.
#
# Installs the data packages (never the game engine) when they are missing,
# unzips every .pk3 archive into one content root outside the repository, in
# ascending order so that later archives (patches) replace earlier files, and
# prints that root. "models/players/..." and "scripts/" resolve below it.
#
#   scripts/corpus.sh            prepare (or reuse) the corpus, print its path
#   ZYMODEL_CORPUS=DIR scripts/corpus.sh   use DIR as the content root
#
# Idempotent: a stamp file records the archives unpacked; when it matches,
# nothing is done again.
set -eu

corpus=${ZYMODEL_CORPUS:-${HOME:-/tmp}/.cache/zymodel/corpus}
packages="openarena-081-players openarena-081-misc openarena-088-data"
pk3_root=/usr/share/games
stamp="$corpus/.zymodel-corpus-stamp"

log() { echo "corpus: $*" >&2; }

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
if ! command -v unzip >/dev/null 2>&1; then
    log "unzip is missing (apt-get install unzip)"
    exit 1
fi

# The archives of the three packages, in ascending order of their paths.
list=$(for p in $packages; do dpkg-query -L "$p"; done | grep -i '\.pk3$' | grep "^$pk3_root/openarena" | sort -u)
if [ -z "$list" ]; then
    log "no .pk3 archives found under $pk3_root/openarena*"
    exit 1
fi

want=$(for f in $list; do
    # Name, size and time: a changed package unpacks again.
    stat -c '%n %s %Y' "$f"
done)

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    echo "$corpus"
    exit 0
fi

mkdir -p "$corpus"
rm -f "$stamp"
for f in $list; do
    log "unpacking $f"
    unzip -o -q "$f" -d "$corpus"
done
echo "$want" >"$stamp"
count=$(find "$corpus" -type f -iname '*.md3' | wc -l)
log "$count MD3 files"
echo "$corpus"
