"""MD3 models, players and the zyModel content kit, with numpy arrays.

Axes: "file axes" are the MD3 file's own (x forward, y left, z up). "Drawing
axes" are the model library's (the file's y and z exchanged, y up); tag
matrices are in the drawing axes, as row vectors (a point p maps to p @ M
with p = (x, y, z, 1)), the translation in the fourth row, exactly as
`zymodel info --json` prints them.

Arrays are C-contiguous copies owned by numpy: they stay valid after their
Model is gone, and writing to them changes nothing in the model.

The file module's search path, the model library and the renderer are
process-wide: calls that reach them are serialised by one lock; reading and
checking bytes, and the arrays, run in parallel. Long calls release the GIL.
"""
import os
from typing import Any, Literal, Sequence, TypedDict

import numpy as np
import numpy.typing as npt

PathLike = str | os.PathLike[str]
Source = PathLike | bytes | bytearray | memoryview

class Error(ValueError):
    """The kit's or the checker's reason a model is refused, "CODE: message"
    (for example "TRUNCATED: ...", "LIMIT: ...")."""

class Finding(TypedDict):
    severity: Literal["error", "warning", "info"]
    code: str
    message: str
    where: dict[str, int | str]

class FrameRecord(TypedDict):
    name: str
    min: tuple[float, float, float]
    max: tuple[float, float, float]
    origin: tuple[float, float, float]
    radius: float

class Animation(TypedDict):
    name: str
    first: int
    frames: int
    loop: int
    fps: float
    reversed: bool
    fits: bool

def add_game_folder(path: PathLike) -> None:
    """Puts a game folder on the file module's search path (its *.pk3 packs
    read in place; later folders win). FileNotFoundError when it is no
    folder."""

def game_folders() -> list[str]:
    """The folders add_game_folder put on the search path, in order."""

def clear_game_folders() -> None:
    """Empties the search path."""

def ls(pattern: str = "*.md3") -> list[tuple[str, str, int]]:
    """(name, source, size) of each file of the search path matching the
    shell-style pattern (case ignored; with '/', of the whole name), sorted by
    name: source is the pack or folder it comes from. As `zymodel ls`."""

def read(source: Source) -> Model:
    """A model from a name of the search path, a path on disk (".md3" added
    to a name without any '.') or the bytes of a file. Raises Error with the
    checker's reason when the library would refuse it, FileNotFoundError when
    no file is found, TypeError for anything else."""

def check(source: Source | Model, game: PathLike | None = None) -> list[Finding]:
    """The findings of `zymodel check --json` ("issues") for a model file, a
    name of the search path, bytes or a Model. With `game`, images and skins
    are looked for under that folder (for a path, as `check --game`); bytes
    without it get the structural checks alone."""

def export_gltf(
    source: PathLike | Model,
    path: PathLike | None = None,
    *,
    player: bool = False,
    float: bool = False,
    skin_set: str | None = None,
    fps: float = 15.0,
) -> bytes | None:
    """glTF 2.0 binary (.glb) of a model (a name, a path or a Model) or, with
    player=True, of a player folder, as `zymodel export`. With skin_set, the
    shaders of that skin set (a player always takes every set, skin_set
    first). float: float accessors instead of KHR_mesh_quantization. Returns
    the bytes when path is None; else writes the .glb there and returns None.
    Raises Error for a model the export refuses, OSError when the write
    fails."""

def import_gltf(source: PathLike | bytes, fps: float | None = None, scale: float = 1.0) -> Model:
    """A model from a .glb or .gltf (path or bytes), as `zymodel import`:
    morph targets and skins baked into frames at the keyframes (or at `fps`),
    nodes named tag_* as tags, coordinates times `scale`. Raises Error with
    the limit broken."""

def render(
    source: PathLike | Model,
    size: tuple[int, int] = (512, 512),
    *,
    player: bool = False,
    legs: str = "LEGS_IDLE",
    torso: str = "TORSO_STAND",
    time: float = 0.0,
    frame: float = 0.0,
    yaw: float = 30.0,
    pitch: float = 12.0,
    skin_set: str = "default",
    skins: bool = False,
    level: int = 0,
    samples: int = 4,
    background: str | int | tuple[int, int, int] = "39414A",
    transparent: bool = False,
) -> npt.NDArray[np.uint8]:
    """The picture `zymodel render` draws, as (height, width, 4) RGBA pixels,
    top row first: a model (name, path or Model) at `frame`, or with
    player=True a player folder posed by `legs` and `torso` at `time`
    seconds. transparent: alpha is the coverage. For a path on disk the
    current folder is changed to the content root during the call (and
    restored). Raises Error when nothing can be loaded or drawn."""

class Surface:
    """One surface of a Model; keeps its model alive."""

    @property
    def name(self) -> str: ...
    @property
    def flags(self) -> int: ...
    @property
    def shaders(self) -> list[str]:
        """The shader records' names, as the file spells them."""
    @property
    def frame_count(self) -> int: ...
    @property
    def vertex_count(self) -> int: ...
    @property
    def triangle_count(self) -> int: ...
    @property
    def model(self) -> Model: ...
    @property
    def triangles(self) -> npt.NDArray[np.int32]:
        """(T, 3) vertex indices, a copy."""
    @property
    def texcoords(self) -> npt.NDArray[np.float32]:
        """(V, 2) texture coordinates (s, t), a copy."""
    def positions(self) -> npt.NDArray[np.float32]:
        """(frames, V, 3) positions in model units, file axes, as the library
        draws them: the int16 coordinates times 1/64, and the IDP4 scale as
        the library applies it. A scale below 1 is baked into frame 0's
        coordinates when the file is read (truncated toward zero) and then
        dropped. A scale from 1 up multiplies frame 0 of a surface of one
        frame (drawn from its frame 0 alone); a surface of several frames is
        drawn from its int16 coordinates blended in the 1/64 unit, so there it
        changes nothing."""
    def normals(self) -> npt.NDArray[np.float32]:
        """(frames, V, 3) unit normals, file axes, as the packed codes
        decode."""
    def normal_codes(self) -> npt.NDArray[np.uint16]:
        """(frames, V) the packed normals as stored."""

class Model:
    """An MD3 model as plain data (zymd3::Model)."""

    name: str
    flags: int
    scale: float | None
    """The IDP4 factor as the file holds it (None without the block)."""
    extra: bytes | None
    """The IDP5 block's bytes after its header (None without the block)."""
    @property
    def frame_count(self) -> int: ...
    @property
    def skin_count(self) -> int: ...
    @property
    def origin(self) -> str:
        """What it was read from ("<bytes>", a name or a path; "" if built)."""
    @property
    def surfaces(self) -> list[Surface]: ...
    @property
    def tags(self) -> list[str]:
        """Tag names, in the file's order."""
    @property
    def frames(self) -> list[FrameRecord]:
        """The frame records as stored, file axes."""
    def tag_matrices(self) -> npt.NDArray[np.float32]:
        """(frames, tags, 4, 4): each tag of each frame as the model library
        animates it and `zymodel info --json --frame F` prints it: drawing
        axes, row vectors, translation in row 4 (the axes rebuilt from the
        first and third stored ones). NaN for a tag whose name repeats an
        earlier one's (the library's lookup finds that one)."""
    def to_bytes(self) -> bytes:
        """The bytes of a consistent, packed MD3 file."""
    def save(self, path: PathLike) -> None:
        """Writes the file safely (a temporary renamed over the target);
        OSError ("cannot write PATH: REASON") with the target untouched."""
    @staticmethod
    def from_arrays(
        surfaces: Sequence[dict[str, Any]],
        *,
        name: str = "",
        tags: dict[str, npt.ArrayLike] | None = None,
        frame_names: Sequence[str] | None = None,
        scale: float | None = None,
        flags: int = 0,
        extra: bytes | None = None,
    ) -> Model:
        """A model built from arrays. Each surface is a dict: "positions"
        (frames, V, 3) or (V, 3) in model units, file axes, as stored (the
        IDP4 scale not applied); "triangles" (T, 3); optional "name",
        "texcoords" (V, 2), "normals" (frames, V, 3) (else area-weighted from
        the triangles), "shaders" (list of names), "flags". tags: name ->
        (frames, 4, 4) or (1, 4, 4) matrices in tag_matrices' form. Frame
        records are computed to enclose each frame. Raises Error for a limit of
        the format (counts, names, coordinates beyond int16, indices) and
        ValueError/TypeError for arrays of the wrong shape or kind."""

class Player:
    """A player folder as the player module loads it (a search-path name such
    as "models/players/sarge" or a folder on disk)."""

    def __init__(self, folder: PathLike, skin_set: str = "default", level: int = 0) -> None:
        """Raises FileNotFoundError for a missing part, Error for anything
        else the player module refuses (a missing tag, an unknown skin set, a
        bad animation.cfg)."""
    @property
    def folder(self) -> str: ...
    @property
    def skin_set(self) -> str: ...
    @property
    def skin_sets(self) -> list[str]: ...
    @property
    def level(self) -> int: ...
    @property
    def parts(self) -> dict[str, Model]:
        """"lower", "upper", "head" as read from the files the module loaded."""
    @property
    def part_paths(self) -> dict[str, str]: ...
    @property
    def sex(self) -> str: ...
    @property
    def footsteps(self) -> str: ...
    @property
    def head_offset(self) -> tuple[float, float, float]: ...
    @property
    def warnings(self) -> list[str]: ...
    @property
    def animations(self) -> list[Animation]:
        """The animation table as `zymodel info --player --json` lists it."""
    def pose(self, legs: str = "LEGS_IDLE", torso: str = "TORSO_STAND", time: float = 0.0) -> dict[str, Any]:
        """The pose `zymodel render --player` draws: "lower", "upper", "head"
        -> (V, 3) float32 positions of every surface of the part, one after
        another, blended between the pose's frames and placed in the lower
        part's space (file axes) through tag_torso and tag_head; "tags" ->
        {"tag_torso", "tag_head"} 4x4 matrices of that pose in the lower
        part's space (drawing axes, row vectors); "frames" -> part -> (a, b,
        lerp), the frames blended."""
