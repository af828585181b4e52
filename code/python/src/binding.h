// What the parts of the Python binding share: the lock over the runtime's
// global state, the exception type, reading a model's bytes from what a
// caller passes, and each part's registration.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zymd3/findings.h"
#include "zymd3/md3.h"

namespace zypy {

namespace py = pybind11;

// The file module's search path, the model library's registry, the shader
// library and the renderer are process-wide: every call that reaches them
// holds this lock, taken only after the GIL is released (a thread holding
// the lock may wait for nothing Python holds).
std::mutex& RuntimeLock();
// The model library initialised once for the process (under RuntimeLock).
void EnsureLibrary();

// Raised as zymodel.Error (a ValueError): the checker's or the kit's reason.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Raised as FileNotFoundError.
struct NotFound : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Raised as OSError.
struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// `text` as one line of printable ASCII, every other byte as \xNN: names in
// files may hold any byte (a zero would cut a message short, a byte that is
// no UTF-8 would make it undecodable).
std::string Printable(std::string_view text);

// The first error of `findings` as "CODE: message" (Printable), or `fallback`.
std::string Reason(const zymd3::Findings& findings, const std::string& fallback);

// A name from a file as str: bytes that are no UTF-8 are kept as
// surrogate escapes (as os.fsdecode keeps them), never an error.
inline py::str Text(const std::string& text) {
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
    if (!decoded) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}
inline py::list Texts(const std::vector<std::string>& texts) {
    py::list out;
    for (const std::string& t : texts) out.append(Text(t));
    return out;
}

// A str or os.PathLike as a path string; no value for anything else.
bool AsPath(py::handle object, std::string* out);
// bytes, bytearray or a buffer of bytes, copied; false for anything else.
bool AsBytes(py::handle object, std::vector<uint8_t>* out);

// A name of the search path (".md3" added to one without any '.') or a path
// on disk, read through the file module; NotFound when neither holds it.
// Takes the lock itself; call without the GIL.
std::vector<uint8_t> ReadNamed(const std::string& name, bool addMd3 = true);
// ReadNamed for a caller that holds the lock already.
std::vector<uint8_t> ReadNamedLocked(const std::string& name, bool addMd3 = true);

// The model data a Python Model shares with its surfaces, so that a surface
// outlives nothing it reads.
struct ModelData {
    zymd3::Model model;
    std::string origin;  // what it was read from, for repr; empty for built ones
};
using ModelPtr = std::shared_ptr<ModelData>;

// Reads a Model from a str/PathLike (name or path) or bytes; raises Error or
// NotFound, TypeError for anything else. Releases the GIL while it reads.
ModelPtr ReadModel(py::handle source);

// Positions of frame `frame` of a surface in model units as the library draws
// them (the "IDP4" factor as its reader and renderer apply it), written as x, y, z floats to `out` (vertex count * 3).
void SurfacePositions(const zymd3::Model& model, const zymd3::Surface& surface, std::size_t frame, float* out);

// Tag matrices of every frame as the library animates them ((frames, tags,
// 4, 4) floats, NaN for a tag whose name repeats an earlier one's), computed
// by the model library itself from the model's bytes.
std::vector<float> TagMatrices(const zymd3::Model& model);

void RegisterRuntime(py::module_& m);
void RegisterModel(py::module_& m);
void RegisterPlayer(py::module_& m);

}  // namespace zypy
