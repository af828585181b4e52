# The package under test comes from ZYMODEL_PYTHONPATH (the prefix the ctest
# test installed into, or a build's python/ folder when run by hand); the
# corpus from ZYMODEL_CORPUS (':'-separated game folders).
import json
import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.environ.get("ZYMODEL_PYTHONPATH", ""))

import zymodel  # noqa: E402

CORPUS = [f for f in os.environ.get("ZYMODEL_CORPUS", "/usr/share/games/openarena/baseoa").split(":") if f]


@pytest.fixture(scope="session")
def game():
    """The corpus on the search path, for the whole session."""
    if not all(os.path.isdir(f) for f in CORPUS):
        if os.environ.get("ZYMODEL_CORPUS"):
            pytest.fail(f"no corpus at {CORPUS}")
        pytest.skip(f"no corpus at {CORPUS}")
    zymodel.clear_game_folders()
    for folder in CORPUS:
        zymodel.add_game_folder(folder)
    return CORPUS


def tool(*args, check=True):
    """The zymodel tool with the corpus on its search path; its stdout."""
    games = [a for f in CORPUS for a in ("--game", f)]
    run = subprocess.run([os.environ["ZYMODEL_TOOL"], *args, *games], capture_output=True, text=True)
    if check and run.returncode != 0:
        raise AssertionError(f"zymodel {' '.join(args)}: {run.stderr}")
    return run.stdout


def tool_json(*args, check=True):
    return json.loads(tool(*args, "--json", check=check))
