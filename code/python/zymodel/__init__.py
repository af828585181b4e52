"""MD3 models, players and the zyModel content kit, with numpy arrays.

See __init__.pyi for every call's types and what it returns.
"""
import functools as _functools

from . import _zymodel
from ._zymodel import (
    Error,
    Model,
    Player,
    Surface,
    add_game_folder,
    check,
    clear_game_folders,
    export_gltf,
    game_folders,
    import_gltf,
    ls,
    read,
    render,
)

__all__ = [
    "Error",
    "Model",
    "Player",
    "Surface",
    "add_game_folder",
    "check",
    "clear_game_folders",
    "export_gltf",
    "game_folders",
    "import_gltf",
    "ls",
    "read",
    "render",
]


def _one_line(call, label=None):
    """The call, its argument-type errors said in one line: the binding
    lists every signature over several."""

    @_functools.wraps(call)
    def checked(*args, **kwargs):
        try:
            return call(*args, **kwargs)
        except TypeError as error:
            lines = str(error).splitlines()
            if len(lines) < 2:
                raise
            signatures = [line.strip() for line in lines[1:] if line.strip()[:1].isdigit()]
            got = next((line.strip() for line in lines if line.startswith("Invoked with")), "")
            wanted = signatures[0].split(". ", 1)[-1] if signatures else ""
            name = label or lines[0].split("(", 1)[0] or "the call"
            raise TypeError(f"{name}: wrong argument types; it takes {wanted}; {got.replace('Invoked', 'invoked', 1)}".rstrip("; ")) from None

    return checked


for _name in ("add_game_folder", "check", "export_gltf", "game_folders", "import_gltf", "ls", "read", "render",
              "clear_game_folders"):
    globals()[_name] = _one_line(getattr(_zymodel, _name))
for _class in (Model, Player, Surface):
    for _name, _value in list(vars(_class).items()):
        if _name.startswith("__") and _name != "__init__":
            continue
        if isinstance(_value, property) and _value.fset is not None:
            _setter = _one_line(_value.fset, f"setting {_class.__name__}.{_name}")
            setattr(_class, _name, property(_value.fget, _setter, _value.fdel, _value.__doc__))
        elif isinstance(_value, staticmethod):
            setattr(_class, _name, staticmethod(_one_line(_value.__func__)))
        elif callable(_value) and not isinstance(_value, property):
            setattr(_class, _name, _one_line(_value, f"{_class.__name__}()" if _name == "__init__" else None))
del _name, _value, _class, _setter
