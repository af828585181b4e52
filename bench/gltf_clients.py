#!/usr/bin/env python3
"""Sizes and times of `zymodel export` against what the clients' own tools make.

One run over the corpus models (and four players): for each, our default
.glb, our --compress .glb, and gltfpack (npm) over our --float export at its
exact settings (-noq: no quantization; with -cc its meshopt compression),
whose positions keep every stored integer; then the whole export process of
the model from the packs against `assimp export` of the same file taken
loose (assimp-utils), medians over the corpus.

  bench/gltf_clients.py ZYMODEL GAME_DIR NPM_DIR [PLAYER...]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile


def run(args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def timed(args):
    """Seconds the process took, or None when it failed."""
    start = time.perf_counter()
    done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start if done.returncode == 0 else None


def main():
    tool, game, npm = sys.argv[1:4]
    players = sys.argv[4:] or ["sergei", "gargoyle", "major", "neko"]
    gltfpack = os.path.join(npm, "node_modules", ".bin", "gltfpack")
    assimp = shutil.which("assimp")
    listing = json.loads(subprocess.check_output([tool, "--game", game, "ls", "--json", "*.md3"]))
    work = tempfile.mkdtemp()
    try:
        def sizes(export_args):
            out = os.path.join(work, "o.glb")
            run([tool, "--game", game, "export", *export_args, "-o", out])
            ours = os.path.getsize(out)
            run([tool, "--game", game, "export", *export_args, "-o", out, "--compress"])
            compressed = os.path.getsize(out)
            run([tool, "--game", game, "export", *export_args, "-o", out, "--float"])
            packed = os.path.join(work, "p.glb")
            run([gltfpack, "-i", out, "-o", packed, "-noq", "-kn", "-km"])
            plain = os.path.getsize(packed)
            run([gltfpack, "-i", out, "-o", packed, "-noq", "-kn", "-km", "-cc"])
            return ours, compressed, plain, os.path.getsize(packed)

        totals = [0, 0, 0, 0]
        ours_t, assimp_t, refused = [], [], []
        for entry in listing:
            name = entry["path"]
            for k, v in enumerate(sizes([name])):
                totals[k] += v
            # The whole process, its start included, one run each.
            ours = timed([tool, "--game", game, "export", name, "-o", os.path.join(work, "t.glb")])
            theirs = None
            if assimp:
                loose = os.path.join(work, os.path.basename(name))
                with zipfile.ZipFile(entry["source"]) as z, open(loose, "wb") as f:
                    f.write(z.read(name))
                theirs = timed([assimp, "export", loose, os.path.join(work, "a.glb")])
                if theirs is None:
                    refused.append(name)
            # Medians over the models both export.
            if ours is not None and (theirs is not None or not assimp):
                ours_t.append(ours)
                if theirs is not None:
                    assimp_t.append(theirs)
        header = "%-28s %12s %12s %14s %14s" % ("", "ours", "--compress", "gltfpack -noq", "gltfpack -cc")
        print(header)
        print("%-28s %12d %12d %14d %14d" % ("corpus (%d models)" % len(listing), *totals))
        for p in players:
            print("%-28s %12d %12d %14d %14d" % ("player " + p, *sizes(["--player", "models/players/" + p])))
        print("export process, median over %d models: ours %.4f s" % (len(ours_t), statistics.median(ours_t)), end="")
        if assimp_t:
            print(", assimp export %.4f s" % statistics.median(assimp_t))
            if refused:
                print("assimp refused %d models: %s" % (len(refused), " ".join(refused)))
        else:
            print(" (assimp-utils not installed)")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
