#!/usr/bin/env python3
"""Seconds to read every model of the corpus packs into numpy arrays through
`import zymodel`, beside `zymodel info --json` over the same files, in one run.

    PYTHONPATH=BUILD/lib/python3/dist-packages bench/python_read_time.py BUILD/bin/zymodel [GAME_FOLDER...]
"""
import subprocess
import sys
import time

import zymodel

tool = sys.argv[1]
games = sys.argv[2:] or ["/usr/share/games/openarena/baseoa"]
for folder in games:
    zymodel.add_game_folder(folder)
names = [name for name, _, _ in zymodel.ls("*.md3")]

start = time.perf_counter()
vertices = 0
for name in names:
    model = zymodel.read(name)
    model.tag_matrices()
    for surface in model.surfaces:
        positions = surface.positions()
        surface.normals(), surface.triangles, surface.texcoords
        vertices += positions.shape[0] * positions.shape[1]
arrays = time.perf_counter() - start

start = time.perf_counter()
subprocess.run([tool, "info", "--json", *names, *[a for g in games for a in ("--game", g)]], check=True,
               stdout=subprocess.DEVNULL)
info = time.perf_counter() - start
print(f"{len(names)} models, {vertices} vertex records: numpy arrays {arrays:.2f} s, zymodel info --json {info:.2f} s")
