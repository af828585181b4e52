# The Python package against the tool: the arrays, the tags, a player's pose,
# glTF through the Khronos validator, models built from arrays, errors,
# threads, and Blender importing it.
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading

import numpy as np
import pytest

import zymodel
from conftest import tool, tool_json

# A few corpus models of different kinds: a weapon with a tag, a player
# part with several surfaces and many frames, an item.
MODELS = [
    "models/weapons2/bfg/bfg.md3",
    "models/players/major/upper.md3",
    "models/powerups/harvester/harvester.md3",
]
PLAYER = "models/players/major"


def drawing(points):
    """File axes to drawing axes (and back): y and z exchanged."""
    return points[..., [0, 2, 1]]


def place(points, matrix):
    """Points in the file's axes through a row-vector matrix in the drawing axes."""
    d = drawing(points.astype(np.float64))
    return drawing(d @ matrix[:3, :3] + matrix[3, :3])


def tool_matrices(name, frame):
    report = tool_json("info", name, "--frame", str(frame))[0]
    return [None if t["matrix"] is None else np.array(t["matrix"]).reshape(4, 4) for t in report["tags"]], report


@pytest.mark.parametrize("name", MODELS)
def test_arrays_match_the_tool(game, name):
    model = zymodel.read(name)
    info = tool_json("info", name, "--frames")[0]
    assert model.frame_count == info["frames"]
    assert model.tags == [t["name"] for t in info["tags"]]
    assert [s.name for s in model.surfaces] == [m["name"] for m in info["meshes"]]
    for surface, mesh in zip(model.surfaces, info["meshes"]):
        positions, normals = surface.positions(), surface.normals()
        assert positions.dtype == np.float32 and positions.flags.c_contiguous
        assert positions.shape == (mesh["frames"], mesh["vertices"], 3) == normals.shape
        assert surface.triangles.shape == (mesh["triangles"], 3) and surface.triangles.dtype == np.int32
        assert surface.texcoords.shape == (mesh["vertices"], 2)
        assert surface.triangles.min() >= 0 and surface.triangles.max() < mesh["vertices"]
        np.testing.assert_allclose(np.linalg.norm(normals, axis=2), 1.0, atol=1e-5)
    # The posed box of frame 0 is the box of what the library draws.
    drawn = np.concatenate([s.positions()[0] for s in model.surfaces])
    np.testing.assert_allclose(drawing(drawn).min(axis=0), info["posedBox"]["min"], atol=1e-4)
    np.testing.assert_allclose(drawing(drawn).max(axis=0), info["posedBox"]["max"], atol=1e-4)
    for record, printed in zip(model.frames, info["frameRecords"]):
        assert record["name"] == printed["name"]
        np.testing.assert_allclose(record["min"], printed["min"], atol=1e-4)
        np.testing.assert_allclose(record["radius"], printed["radius"], rtol=1e-5)


@pytest.mark.parametrize("name", MODELS)
def test_tag_matrices_are_the_tools(game, name):
    model = zymodel.read(name)
    matrices = model.tag_matrices()
    assert matrices.shape == (model.frame_count, len(model.tags), 4, 4)
    for frame in sorted({0, model.frame_count // 2, model.frame_count - 1}):
        printed, _ = tool_matrices(name, frame)
        for t, m in enumerate(printed):
            if m is None:
                assert np.isnan(matrices[frame, t]).all()
            else:
                # The tool prints what the library computed, rounded for text.
                np.testing.assert_allclose(matrices[frame, t], m, atol=2e-5)


def test_the_scale_block_applies_as_the_library_draws(tmp_path, game):
    base = np.array([[0, 0, 0], [10.3, 0, 0], [0, 7.7, 0], [0, 0, -5.1]], dtype=np.float64)
    # (scale, frames): below 1 frame 0 is baked; from 1 up only a surface of
    # one frame is drawn scaled.
    for scale, frames in ((2.5, 1), (2.5, 2), (0.5, 1), (0.5, 2)):
        given = np.stack([base * (1 + f / 2) for f in range(frames)])
        model = zymodel.Model.from_arrays(
            [{"name": "s", "positions": given, "triangles": [[0, 1, 2], [0, 2, 3]]}], name="scaled", scale=scale
        )
        path = tmp_path / f"scaled{int(scale * 10)}_{frames}.md3"
        model.save(path)
        back = zymodel.read(path)
        assert back.scale == scale
        positions = back.surfaces[0].positions()
        stored = np.round(given * 64)
        if scale < 1:
            expected = np.concatenate([np.trunc(stored[:1] * scale), stored[1:]]) / 64
        elif frames == 1:
            expected = stored / 64 * scale
        else:
            expected = stored / 64
        np.testing.assert_allclose(positions, expected, rtol=1e-6)
        for frame in range(frames):
            box = tool_json("info", str(path), "--frame", str(frame))[0]["posedBox"]
            np.testing.assert_allclose(drawing(positions[frame]).min(axis=0), box["min"], atol=1e-4)
            np.testing.assert_allclose(drawing(positions[frame]).max(axis=0), box["max"], atol=1e-4)


def test_ls_lists_what_the_tool_lists(game):
    rows = zymodel.ls("*.md3")
    printed = tool_json("ls", "*.md3")
    assert [(r["path"], r["source"], r["size"]) for r in printed] == rows
    assert zymodel.game_folders() == game


def test_a_pose_places_the_parts_through_the_tools_tags(game):
    player = zymodel.Player(PLAYER)
    assert "default" in player.skin_sets
    animations = {a["name"]: a for a in player.animations}
    printed = {a["name"]: a for a in tool_json("info", "--player", PLAYER)["animations"]}
    assert animations.keys() == printed.keys()
    for key in ("first", "frames", "loop", "reversed", "fits"):
        assert all(animations[n][key] == printed[n][key] for n in printed)
    lower, upper, head = (player.parts[p] for p in ("lower", "upper", "head"))
    # At 0 s each part shows the first frame of its animation: the tool's
    # matrices for that frame place the parts.
    pose = player.pose("LEGS_RUN", "TORSO_ATTACK", 0.0)
    legs, torso = animations["LEGS_RUN"]["first"], animations["TORSO_ATTACK"]["first"]
    assert pose["frames"]["lower"][0] == legs and pose["frames"]["upper"][0] == torso
    lower_tags, _ = tool_matrices(PLAYER + "/lower.md3", legs)
    upper_tags, _ = tool_matrices(PLAYER + "/upper.md3", torso)
    tag_torso = lower_tags[lower.tags.index("tag_torso")]
    tag_head = upper_tags[upper.tags.index("tag_head")] @ tag_torso
    np.testing.assert_allclose(pose["tags"]["tag_torso"], tag_torso, atol=2e-5)
    np.testing.assert_allclose(pose["tags"]["tag_head"], tag_head, atol=2e-5)
    expect = {
        "lower": np.concatenate([s.positions()[legs] for s in lower.surfaces]),
        "upper": place(np.concatenate([s.positions()[torso] for s in upper.surfaces]), tag_torso),
        "head": place(np.concatenate([s.positions()[0] for s in head.surfaces]), tag_head),
    }
    for part, points in expect.items():
        assert pose[part].shape == points.shape and pose[part].dtype == np.float32
        np.testing.assert_allclose(pose[part], points, atol=1e-3)
    # Between frames the legs blend the two frames the player module chose.
    fps = animations["LEGS_RUN"]["fps"]
    blended = player.pose("LEGS_RUN", "TORSO_ATTACK", 1.5 / fps)
    a, b, lerp = blended["frames"]["lower"]
    assert 0 < lerp < 1
    mixed = np.concatenate([s.positions()[a] * (1 - lerp) + s.positions()[b] * lerp for s in lower.surfaces])
    np.testing.assert_allclose(blended["lower"], mixed, atol=1e-4)
    with pytest.raises(ValueError, match="names no animation"):
        player.pose("LEGS_FLY")


def validate(paths):
    validator = os.environ.get("ZYMODEL_VALIDATOR", "")
    if not shutil.which("node") or not os.path.isdir(os.path.join(validator, "node_modules", "gltf-validator")):
        pytest.skip("the Khronos glTF validator is not installed (scripts/install-deps.sh installs it)")
    script = os.path.join(os.environ["ZYMODEL_TEST_SOURCE"], "tests", "tool", "gltf_validate.js")
    run = subprocess.run(["node", script, validator, *map(str, paths)], capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr


def test_exported_gltf_passes_the_validator_and_imports_back(game, tmp_path):
    model = zymodel.read(MODELS[0])
    glb = zymodel.export_gltf(MODELS[0], skin_set="default")
    assert glb[:4] == b"glTF"
    (tmp_path / "weapon.glb").write_bytes(glb)
    assert zymodel.export_gltf(model, tmp_path / "model.glb", float=True) is None
    zymodel.export_gltf(PLAYER, tmp_path / "player.glb", player=True)
    validate([tmp_path / "weapon.glb", tmp_path / "model.glb", tmp_path / "player.glb"])
    back = zymodel.import_gltf(tmp_path / "model.glb")
    assert back.frame_count == model.frame_count
    assert [s.vertex_count for s in back.surfaces] == [s.vertex_count for s in model.surfaces]
    again = zymodel.import_gltf(glb)
    np.testing.assert_allclose(again.surfaces[0].positions(), model.surfaces[0].positions(), atol=0.05)
    with pytest.raises(ValueError, match=r"\.glb"):
        zymodel.export_gltf(model, tmp_path / "model.obj")
    with pytest.raises(zymodel.Error):
        zymodel.import_gltf(b"not a gltf at all")


def tetrahedron(frames=2):
    base = np.array([[0, 0, 0], [8, 0, 0], [0, 8, 0], [0, 0, 8]], dtype=np.float32)
    return {
        "name": "tetra",
        "positions": np.stack([base * (1 + f / 2) for f in range(frames)]),
        # Clockwise seen from outside, the engine's front.
        "triangles": np.array([[0, 1, 2], [0, 3, 1], [0, 2, 3], [1, 3, 2]]),
        "texcoords": np.array([[0, 0], [1, 0], [0, 1], [1, 1]], dtype=np.float32),
        "shaders": ["models/test/tetra.tga"],
    }


def test_a_model_built_from_arrays_saves_reads_back_and_checks_clean(tmp_path):
    tag = np.eye(4, dtype=np.float32)
    tag[3, :3] = [1, 2, 3]
    model = zymodel.Model.from_arrays(
        [tetrahedron()], name="models/test/tetra.md3", tags={"tag_top": np.stack([tag, tag])}, extra=b"kept"
    )
    # Beside its image, under a content root of its own.
    folder = tmp_path / "models" / "test"
    folder.mkdir(parents=True)
    (folder / "tetra.tga").write_bytes(bytes([0, 0, 2] + [0] * 9 + [1, 0, 1, 0, 32, 8]) + b"\x80\x80\x80\xff")
    path = folder / "tetra.md3"
    model.save(path)
    back = zymodel.read(path)
    assert back.to_bytes() == path.read_bytes() == model.to_bytes()
    assert back.name == "models/test/tetra.md3" and back.extra == b"kept" and back.frame_count == 2
    surface = back.surfaces[0]
    np.testing.assert_allclose(surface.positions(), tetrahedron()["positions"], atol=1 / 128)
    np.testing.assert_array_equal(surface.triangles, tetrahedron()["triangles"])
    assert surface.shaders == ["models/test/tetra.tga"]
    # Each corner's normal leans out of the solid: away from its centre.
    centre = surface.positions()[0].mean(axis=0)
    assert (np.sum((surface.positions()[0] - centre) * surface.normals()[0], axis=1) > 0).all()
    # The library normalises the axes with its fast reciprocal square root.
    np.testing.assert_allclose(back.tag_matrices()[:, 0], np.stack([tag, tag]), atol=1e-3)
    assert zymodel.check(path) == []
    assert zymodel.check(back) == []
    for record in back.frames:
        assert record["radius"] > 0


LIMITS = [
    ("too many vertices", dict(positions=np.zeros((1, 4097, 3)), triangles=[[0, 1, 2]]), zymodel.Error, "LIMIT"),
    ("an index outside", dict(positions=np.zeros((1, 3, 3)), triangles=[[0, 1, 3]]), zymodel.Error, "INDEX"),
    ("beyond int16", dict(positions=[[[600, 0, 0], [0, 0, 0], [0, 1, 0]]], triangles=[[0, 1, 2]]), zymodel.Error, "LIMIT"),
    ("not finite", dict(positions=[[[np.nan, 0, 0], [0, 0, 0], [0, 1, 0]]], triangles=[[0, 1, 2]]), zymodel.Error, "NONFINITE"),
    ("a long name", dict(name="x" * 64, positions=np.zeros((1, 3, 3)), triangles=[[0, 1, 2]]), zymodel.Error, "NAME"),
    ("a wrong shape", dict(positions=np.zeros((1, 3, 2)), triangles=[[0, 1, 2]]), ValueError, "shape"),
    ("triangles of pairs", dict(positions=np.zeros((1, 3, 3)), triangles=[[0, 1]]), ValueError, "shape"),
    ("text for positions", dict(positions="abc", triangles=[[0, 1, 2]]), TypeError, "array"),
    ("an unknown key", dict(positions=np.zeros((1, 3, 3)), triangles=[[0, 1, 2]], colour=1), ValueError, "colour"),
]


@pytest.mark.parametrize("what, surface, error, text", LIMITS, ids=[c[0] for c in LIMITS])
def test_from_arrays_refuses_what_the_format_cannot_hold(what, surface, error, text):
    with pytest.raises(error, match=text) as raised:
        zymodel.Model.from_arrays([surface])
    assert "\n" not in str(raised.value)


def test_from_arrays_refuses_too_many_surfaces_and_frames():
    with pytest.raises(zymodel.Error, match="LIMIT: 33 surfaces"):
        zymodel.Model.from_arrays([tetrahedron(1)] * 33)
    with pytest.raises(zymodel.Error, match="LIMIT: 1025 frames"):
        zymodel.Model.from_arrays([tetrahedron(1025)])
    with pytest.raises(ValueError, match="frames"):
        zymodel.Model.from_arrays([tetrahedron(1), tetrahedron(2)])


def test_truncated_bytes_and_wrong_arguments_raise_one_line(game):
    data = zymodel.read(MODELS[0]).to_bytes()
    for cut in (0, 50, 200, len(data) // 2, len(data) - 1):
        with pytest.raises(zymodel.Error) as raised:
            zymodel.read(data[:cut])
        assert isinstance(raised.value, ValueError)
        message = str(raised.value)
        assert ":" in message and "\n" not in message
        assert zymodel.check(data[:cut])[0]["severity"] == "error"
    with pytest.raises(zymodel.Error, match="^TRUNCATED: "):
        zymodel.read(data[:50])
    # Bytes of a file reach a message as escapes, never cut it or break it.
    with pytest.raises(zymodel.Error, match=r'^IDENT: .*"\\x00I\\xe9\\x01".*IDP3'):
        zymodel.read(b"\x00I\xe9\x01" + data[4:])
    named = bytearray(zymodel.Model.from_arrays([tetrahedron(1)]).to_bytes())
    at = named.find(b"tetra")
    named[at] = 0xE9
    assert zymodel.read(bytes(named)).surfaces[0].name == "\udce9etra"
    assert zymodel.check(data[:50])[0]["code"] == "TRUNCATED"
    assert zymodel.read(bytearray(data)).frame_count == zymodel.read(memoryview(data)).frame_count
    with pytest.raises(FileNotFoundError):
        zymodel.read("models/none/such.md3")
    with pytest.raises(FileNotFoundError):
        zymodel.Player("models/players/nobody")
    with pytest.raises(FileNotFoundError):
        zymodel.add_game_folder("/no/such/folder")
    model = zymodel.read(data)
    for call in (
        lambda: zymodel.read(42),
        lambda: zymodel.read(None),
        lambda: zymodel.check(3.5),
        lambda: zymodel.export_gltf(b"bytes"),
        lambda: zymodel.render(7),
        lambda: zymodel.render(MODELS[0], colour=1),
        lambda: zymodel.ls(None),
        lambda: zymodel.Player(PLAYER, level="high"),
        lambda: zymodel.export_gltf(model, fps="fast"),
        lambda: model.surfaces[0].positions(3),
        lambda: setattr(model, "flags", "many"),
        lambda: setattr(model, "name", 5),
    ):
        with pytest.raises(TypeError) as raised:
            call()
        assert "\n" not in str(raised.value)
    with pytest.raises(ValueError):
        zymodel.render(MODELS[0], size=(0, 10))
    with pytest.raises(OSError, match="cannot write"):
        zymodel.read(data).save("/no/such/folder/x.md3")


def test_check_gives_what_the_tool_gives(game, tmp_path):
    data = zymodel.read(MODELS[0]).to_bytes()
    overwritten = data[:-300] + b"\xff" * 300
    for name, damaged in (("overwritten", overwritten), ("cut", data[:-100])):
        path = tmp_path / f"{name}.md3"
        path.write_bytes(damaged)
        # The tool is given the corpus with --game, which is also its content root.
        printed = tool_json("check", str(path), check=False)[0]["issues"]
        assert printed and zymodel.check(path, game=game[-1]) == printed
    assert zymodel.check(data[:-100])[0]["code"] == "TRUNCATED"


def test_arrays_outlive_their_model(game):
    surfaces = zymodel.read(MODELS[1]).surfaces
    import gc

    gc.collect()
    assert surfaces[0].model.frame_count > 1
    assert surfaces[0].positions().shape[0] == surfaces[0].frame_count


def test_two_threads_read_at_once(game):
    names = [r[0] for r in zymodel.ls("models/players/major/*.md3")] + MODELS
    expected = {n: [s.positions() for s in zymodel.read(n).surfaces] for n in names}
    failures = []

    def work():
        try:
            for _ in range(3):
                for n in names:
                    got = [s.positions() for s in zymodel.read(n).surfaces]
                    assert all(np.array_equal(a, b) for a, b in zip(got, expected[n]))
                    zymodel.read(n).tag_matrices()
        except BaseException as error:  # reported to the main thread
            failures.append(error)

    threads = [threading.Thread(target=work) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures, failures


def decode_png(data):
    """RGBA pixels of an 8-bit RGBA or RGB PNG without interlacing."""
    import struct
    import zlib

    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at : at + 8])
        body = data[at + 8 : at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(chunks)
    stride = width * channels
    rows = np.zeros((height, stride), dtype=np.int32)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], np.frombuffer(raw, np.uint8, stride, y * (stride + 1) + 1).astype(np.int32)
        up = rows[y - 1] if y else np.zeros(stride, np.int32)
        if kind in (0, 2):
            rows[y] = (line + (up if kind == 2 else 0)) & 255
            continue
        out = np.zeros(stride, np.int32)
        for x in range(stride):
            left = out[x - channels] if x >= channels else 0
            corner = up[x - channels] if x >= channels else 0
            if kind == 1:
                guess = left
            elif kind == 3:
                guess = (left + up[x]) // 2
            else:
                p = left + up[x] - corner
                pa, pb, pc = abs(p - left), abs(p - up[x]), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else (up[x] if pb <= pc else corner)
            out[x] = (line[x] + guess) & 255
        rows[y] = out
    pixels = rows.reshape(height, width, channels).astype(np.uint8)
    if channels == 3:
        pixels = np.concatenate([pixels, np.full((height, width, 1), 255, np.uint8)], axis=2)
    return pixels


def test_render_draws_what_the_tool_draws(game, tmp_path):
    for name, args, options in (
        (MODELS[0], [MODELS[0]], dict(yaw=60.0, transparent=True)),
        (PLAYER, ["--player", PLAYER], dict(player=True, legs="LEGS_RUN", time=0.2, background="102030")),
    ):
        flags = [a for k, v in options.items() if k != "player" for a in ("--" + k.replace("_", "-"), str(v))]
        flags = [f for f in flags if f != "True"]
        tool("render", *args, "-o", str(tmp_path / "tool.png"), "--size", "48x40", *flags)
        drawn = zymodel.render(name, size=(48, 40), **options)
        assert drawn.shape == (40, 48, 4)
        np.testing.assert_array_equal(drawn, decode_png((tmp_path / "tool.png").read_bytes()))


def test_render_draws_the_model_and_the_player(game):
    picture = zymodel.render(MODELS[0], size=(96, 64), transparent=True)
    assert picture.shape == (64, 96, 4) and picture.dtype == np.uint8
    alpha = picture[..., 3]
    assert (alpha == 0).any() and (alpha == 255).any()
    player = zymodel.render(PLAYER, size=(64, 64), player=True, legs="LEGS_RUN", background="000000")
    assert (player[..., :3].reshape(-1, 3) != 0).any(axis=1).mean() > 0.05
    with pytest.raises(zymodel.Error):
        zymodel.render("models/none/such.md3", size=(16, 16))
    # A model on disk and one in memory; the caller's folder is kept.
    here = os.getcwd()
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "models", "test", "tetra.md3")
        os.makedirs(os.path.dirname(path))
        model = zymodel.Model.from_arrays([tetrahedron(1)])
        model.save(path)
        for source in (path, model):
            alpha = zymodel.render(source, size=(32, 32), transparent=True)[..., 3]
            assert (alpha == 255).any() and (alpha == 0).any()
            assert os.getcwd() == here


BLENDER_SCRIPT = r"""
import sys
sys.path.insert(0, sys.argv[sys.argv.index("--") + 1])
import bpy
import zymodel
for folder in sys.argv[sys.argv.index("--") + 2:]:
    zymodel.add_game_folder(folder)
model = zymodel.read("models/players/major/lower.md3")
for surface in model.surfaces:
    positions = surface.positions()
    mesh = bpy.data.meshes.new(surface.name)
    mesh.from_pydata(positions[0].tolist(), [], surface.triangles.tolist())
    obj = bpy.data.objects.new(surface.name, mesh)
    bpy.context.scene.collection.objects.link(obj)
    obj.shape_key_add(name="basis")
    for f in range(surface.frame_count):
        key = obj.shape_key_add(name=f"frame {f}", from_mix=False)
        key.data.foreach_set("co", positions[f].ravel())
    last = obj.data.shape_keys.key_blocks[-1].data[0].co
    assert len(obj.data.shape_keys.key_blocks) == surface.frame_count + 1
    assert max(abs(last[k] - positions[-1][0][k]) for k in range(3)) < 1e-4
print("BLENDER-OK", len(model.surfaces), model.frame_count)
"""


def test_blender_builds_shape_keys_from_positions(game, tmp_path):
    blender = shutil.which("blender")
    if not blender:
        pytest.skip("Blender is not installed (scripts/install-deps.sh installs Debian's blender)")
    script = tmp_path / "shape_keys.py"
    script.write_text(BLENDER_SCRIPT)
    package = os.path.dirname(os.path.dirname(zymodel.__file__))
    run = subprocess.run(
        [blender, "-b", "--factory-startup", "--python-exit-code", "1", "--python", str(script), "--", package, *game],
        capture_output=True,
        text=True,
        timeout=240,
        # Blender runs the system python: nothing of another interpreter's.
        env={k: v for k, v in os.environ.items() if k not in ("PYTHONHOME", "PYTHONPATH")},
    )
    assert run.returncode == 0 and "BLENDER-OK" in run.stdout, run.stdout[-2000:] + run.stderr[-2000:]


def test_the_installed_package_is_under_test_and_its_stub_names_everything():
    import ast

    where = os.environ.get("ZYMODEL_PYTHONPATH")
    if where:
        assert os.path.realpath(zymodel.__file__).startswith(os.path.realpath(where))
    folder = os.path.dirname(zymodel.__file__)
    assert os.path.exists(os.path.join(folder, "py.typed"))
    stub = ast.parse(open(os.path.join(folder, "__init__.pyi")).read())
    declared = {node.name: node for node in stub.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    assert set(zymodel.__all__) <= declared.keys()
    for name in ("Model", "Surface", "Player"):
        members = {n.name for n in declared[name].body if isinstance(n, ast.FunctionDef)}
        members |= {n.target.id for n in declared[name].body if isinstance(n, ast.AnnAssign)}
        public = {m for m in dir(getattr(zymodel, name)) if not m.startswith("_")}
        assert public <= members, public - members
