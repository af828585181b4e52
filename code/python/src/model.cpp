// Models and surfaces as numpy arrays: reading, the arrays the library
// draws, building a model from arrays, writing, checking, and glTF.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include "binding.h"
#include "zyFileIO.h"
#include "zygltf/export.h"
#include "zygltf/import.h"
#include "zymd3/check.h"
#include "zymd3/content.h"
#include "zymd3/content_check.h"
#include "zymd3/format.h"
#include "zymd3/save.h"
#include "zymd3/text.h"

namespace zypy {

namespace {

namespace fs = std::filesystem;

// The model library's unit of a vertex coordinate, as it multiplies it.
constexpr float kVertexScale = zymd3::kCoordUnit;

// A surface is held as its model plus an index, not as a pointer into the vector, so a Python
// Surface keeps the whole model alive after the Model object is gone. Edits made through the
// Model, such as a new scale, show in the Surface too, because Get() looks the surface up afresh
// on every call. at() throws for an index past the end.
struct SurfaceRef {
    ModelPtr data;
    std::size_t index = 0;
    const zymd3::Surface& Get() const { return data->model.surfaces.at(index); }
};

// Used for error messages: gives the bare class name, "int" for 3. It touches Python objects, so
// call it while the GIL is held.
std::string TypeName(py::handle object) {
    return py::str(py::type::handle_of(object).attr("__name__")).cast<std::string>();
}

py::tuple Vec(const zymd3::Vec3& v) {
    return py::make_tuple(v.x, v.y, v.z);
}

// Turns the checker's findings into plain Python data, one dict a finding in the order given. It
// builds Python objects throughout, so callers that released the GIL must have it back first.
py::list Findings(const zymd3::Findings& findings) {
    py::list out;
    for (const zymd3::Finding& f : findings) {
        py::dict where;
        for (const zymd3::Where& w : f.where) {
            // The value is either a number or a string. get_if gives null when the number is not
            // the one held, which leads to the string branch; strings pass through Text because
            // they may quote names from a file that are no UTF-8.
            if (const long long* n = std::get_if<long long>(&w.value))
                where[py::str(w.key)] = *n;
            else
                where[py::str(w.key)] = Text(std::get<std::string>(w.value));
        }
        py::dict d;
        d["severity"] = zymd3::SeverityName(f.severity);
        d["code"] = f.code;
        d["message"] = Text(f.message);
        d["where"] = where;
        out.append(d);
    }
    return out;
}

// A float32 array of `shape` filled by `fill(pointer)`, made while the GIL
// is held; the filling may run without it.
template <typename Fill>
py::array_t<float> FloatArray(std::vector<py::ssize_t> shape, Fill fill) {
    // The array is created and its pointer taken before the GIL is released, since both steps work
    // on Python objects.
    py::array_t<float> out(shape);
    float* data = out.mutable_data();
    {
        // The inner scope takes the GIL back before the array is returned. `fill` may therefore
        // write through the pointer but must not create or touch Python objects.
        py::gil_scoped_release release;
        fill(data);
    }
    return out;
}

// ---- Building from arrays ------------------------------------------------------------

// A C-contiguous float64 copy of `object` with `dims` dimensions whose last
// ones are `tail`; a two-dimensional (V, 3) is taken as one frame.
py::array_t<double, py::array::c_style | py::array::forcecast> Floats(py::handle object, const char* what,
                                                                      std::vector<py::ssize_t> tail, int dims) {
    py::array_t<double, py::array::c_style | py::array::forcecast> a;
    try {
        // ensure() reports a failed conversion by returning an empty array, with the Python error
        // cleared, so a failure is caught by the test of `a` below and becomes a TypeError that
        // names the argument.
        a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(object);
    } catch (const py::error_already_set&) {
    }
    if (!a) throw py::type_error(std::string(what) + " must be an array of numbers, not " + TypeName(object));
    // Comes before the shape test so that the short form passes it: positions of shape (8, 3)
    // become (1, 8, 3), and a single (4, 4) tag matrix becomes (1, 4, 4). Texture coordinates use
    // dims 2 and are left alone.
    if (a.ndim() == dims - 1 && dims == 3) a = a.reshape({py::ssize_t{1}, a.shape(0), a.shape(1)});
    bool ok = a.ndim() == dims;
    // Compares from the last dimension backwards. With dims 3 and tail {4, 4}, shape(2) is held
    // against tail[1], then shape(1) against tail[0]. The `ok` in the condition stops the loop
    // before shape() is asked for a dimension the array does not have.
    for (std::size_t k = 0; ok && k < tail.size(); ++k) ok = a.shape(dims - 1 - k) == tail[tail.size() - 1 - k];
    if (!ok) {
        // Spells the expected shape with an N for each free dimension: dims 3 with tail {3} gives
        // "(N, N, 3)", dims 2 with tail {2} gives "(N, 2)".
        std::string shape = "(";
        for (int d = 0; d < dims - static_cast<int>(tail.size()); ++d) shape += d ? ", N" : "N";
        for (py::ssize_t t : tail) shape += ", " + std::to_string(t);
        throw py::value_error(std::string(what) + " must have the shape " + shape + ")");
    }
    // One flat index reaches every element because the array is C-contiguous. NaN has to be
    // refused here: it compares false with everything, so the range test on positions in
    // BuildSurface would let it through.
    for (py::ssize_t i = 0; i < a.size(); ++i)
        if (!std::isfinite(a.data()[i]))
            throw Error(std::string("NONFINITE: ") + what + " holds a number that is not finite");
    return a;
}

// The width is that of the file's fixed field and one byte of it is kept for the terminating zero,
// so a field of 64 would take 63. The cast yields UTF-8 and the length is counted in bytes: an
// accented letter can use two.
std::string Name(py::handle object, const char* what, std::size_t width) {
    if (!py::isinstance<py::str>(object)) throw py::type_error(std::string(what) + " must be a str");
    const std::string name = object.cast<std::string>();
    if (name.size() > width - 1)
        throw Error("NAME: " + std::string(what) + " \"" + name + "\" is longer than " + std::to_string(width - 1) +
                    " characters");
    return name;
}

// The limit itself is still allowed; one more raises Error. `what` completes the message, so it is
// given in the plural, with the surface's name where that helps.
void Limit(std::size_t count, int limit, const std::string& what) {
    if (count > static_cast<std::size_t>(limit))
        throw Error("LIMIT: " + std::to_string(count) + " " + what + ", more than the format's " +
                    std::to_string(limit));
}

// Exchanges the second and third components, (1, 2, 3) to (1, 3, 2), going from the drawing axes
// to the file's. Applying it twice gives the input back. It reads three doubles from `row`, so the
// fourth column of a matrix row is left out.
zymd3::Vec3 Swapped(const double* row) {
    return {static_cast<float>(row[0]), static_cast<float>(row[2]), static_cast<float>(row[1])};
}

// The packed normals of one frame, by the areas of the triangles around
// each vertex, as the checker measures them.
void AreaNormals(const std::vector<zymd3::Triangle>& triangles, const double* positions, std::size_t vertices,
                 std::vector<zymd3::Vertex>& out) {
    // Needs triangle corners that lie within `vertices` and an `out` of at least that size;
    // BuildSurface has checked the corners before it calls this.
    std::vector<double> sum(vertices * 3, 0.0);
    for (const zymd3::Triangle& t : triangles) {
        const double* a = positions + 3 * t.a;
        const double* b = positions + 3 * t.b;
        const double* c = positions + 3 * t.c;
        // The engine's winding, clockwise seen from the front: the front
        // normal is (c - a) x (b - a).
        const double u[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double v[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        // The cross product is left at its full length, twice the triangle's area, so a large
        // triangle pulls the shared normal more than a small one. With a = (0, 0, 0), b = (0, 1,
        // 0), c = (1, 0, 0), u is (1, 0, 0), v is (0, 1, 0) and n is (0, 0, 1): the side from
        // which a, b, c run clockwise.
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        // Adds the face to its three corners. A triangle with no area adds zero and so does not
        // disturb its neighbours.
        for (int32_t corner : {t.a, t.b, t.c})
            for (int k = 0; k < 3; ++k) sum[3 * static_cast<std::size_t>(corner) + k] += n[k];
    }
    // The sums are handed over without being normalised. A vertex that no triangle names still has
    // the sum (0, 0, 0) here.
    for (std::size_t v = 0; v < vertices; ++v)
        out[v].normal = zymd3::EncodeNormal(
            {static_cast<float>(sum[3 * v]), static_cast<float>(sum[3 * v + 1]), static_cast<float>(sum[3 * v + 2])});
}

// Turns one dict into a surface, checking before it stores: keys, frame count, limits, triangle
// indices, then the optional arrays, and last the packed vertices. `frames` is shared by all
// surfaces of the model: 0 means not known yet, the first surface sets it and the later ones must
// match it.
zymd3::Surface BuildSurface(py::handle item, std::size_t index, std::size_t* frames) {
    if (!py::isinstance<py::dict>(item)) throw py::type_error("each surface is a dict, not " + TypeName(item));
    const py::dict d = py::reinterpret_borrow<py::dict>(item);
    // Unknown keys are refused because the optional ones are looked up by name: a misspelt
    // "texcoord" would otherwise be ignored and the surface built with default coordinates.
    for (const auto& [key, value] : d) {
        const std::string k = py::str(key).cast<std::string>();
        if (k != "name" && k != "positions" && k != "triangles" && k != "texcoords" && k != "normals" &&
            k != "shaders" && k != "flags")
            throw py::value_error("a surface has no key '" + k + "'");
    }
    if (!d.contains("positions") || !d.contains("triangles"))
        throw py::value_error("surface " + std::to_string(index) + " needs 'positions' and 'triangles'");
    zymd3::Surface s;
    s.name =
        d.contains("name") ? Name(d["name"], "a surface name", zymd3::kNameWidth) : "surface" + std::to_string(index);
    if (d.contains("flags")) s.flags = d["flags"].cast<int32_t>();
    const auto positions = Floats(d["positions"], "positions", {3}, 3);
    const std::size_t f = static_cast<std::size_t>(positions.shape(0));
    const std::size_t v = static_cast<std::size_t>(positions.shape(1));
    // An array of shape (0, V, 3) passes the shape test. It is refused here because a count of 0
    // in `frames` stands for "not set", and the next surface would then set the count anew.
    if (f == 0) throw py::value_error("surface " + s.name + " has no frame of positions");
    if (*frames == 0) *frames = f;
    if (f != *frames)
        throw py::value_error("surface " + s.name + " has " + std::to_string(f) + " frames, another " +
                              std::to_string(*frames));
    Limit(v, zymd3::kMaxVertices, "vertices in surface " + s.name);
    Limit(f, zymd3::kMaxFrames, "frames");
    // Read as 64-bit so that the range test below sees the caller's number before it is narrowed:
    // 4294967297 would turn into vertex 1 as a 32-bit value.
    const auto triangles = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(d["triangles"]);
    if (!triangles || triangles.ndim() != 2 || triangles.shape(1) != 3)
        throw py::value_error("triangles must have the shape (N, 3)");
    Limit(static_cast<std::size_t>(triangles.shape(0)), zymd3::kMaxTriangles, "triangles in surface " + s.name);
    for (py::ssize_t t = 0; t < triangles.shape(0); ++t) {
        const int64_t* c = triangles.data() + 3 * t;
        // Every corner must name an existing vertex, as AreaNormals uses the corners as offsets
        // into the positions without a test of its own.
        for (int k = 0; k < 3; ++k)
            if (c[k] < 0 || c[k] >= static_cast<int64_t>(v))
                throw Error("INDEX: triangle " + std::to_string(t) + " of " + s.name + " names vertex " +
                            std::to_string(c[k]) + " of " + std::to_string(v));
        s.triangles.push_back({static_cast<int32_t>(c[0]), static_cast<int32_t>(c[1]), static_cast<int32_t>(c[2])});
    }
    // Sized even when no coordinates are given, since the vertex count that Python sees, and the
    // size of the arrays made from the surface, come from texCoords.
    s.texCoords.resize(v);
    if (d.contains("texcoords")) {
        // Two dimensions and no frame axis: one set of coordinates serves all frames of the
        // surface.
        const auto st = Floats(d["texcoords"], "texcoords", {2}, 2);
        if (static_cast<std::size_t>(st.shape(0)) != v) throw py::value_error("texcoords must have one row a vertex");
        for (std::size_t i = 0; i < v; ++i)
            s.texCoords[i] = {static_cast<float>(st.data()[2 * i]), static_cast<float>(st.data()[2 * i + 1])};
    }
    // Declared outside the `if` so that the array lives through the frame loop. Whether it holds a
    // value also decides there between the caller's normals and computed ones.
    std::optional<py::array_t<double, py::array::c_style | py::array::forcecast>> normals;
    if (d.contains("normals")) {
        normals = Floats(d["normals"], "normals", {3}, 3);
        if (normals->shape(0) != positions.shape(0) || normals->shape(1) != positions.shape(1))
            throw py::value_error("normals must have the shape of positions");
    }
    // Each shader's number is its place in the list, counted from 0.
    if (d.contains("shaders")) {
        int32_t n = 0;
        for (py::handle shader : d["shaders"].cast<py::list>())
            s.shaders.push_back({Name(shader, "a shader name", zymd3::kNameWidth), n++});
        Limit(s.shaders.size(), zymd3::kMaxShaders, "shaders in surface " + s.name);
    }
    // The largest coordinate an int16 can hold, in model units: with a unit of 1/64 this is 32767
    // / 64 = 511.984375. The same bound is used for both signs, which leaves the code -32768
    // unused.
    const double limit = std::numeric_limits<int16_t>::max() * static_cast<double>(zymd3::kCoordUnit);
    s.frames.assign(f, std::vector<zymd3::Vertex>(v));
    for (std::size_t fr = 0; fr < f; ++fr) {
        // Frames lie one after another with three doubles a vertex, so for v = 4 frame 2 starts at
        // element 24.
        const double* p = positions.data() + fr * v * 3;
        for (std::size_t i = 0; i < v; ++i) {
            // Tested in double before the encoding, because a value beyond the limit has no int16
            // code. The position raises an error here instead of being clamped or wrapped.
            for (int k = 0; k < 3; ++k)
                if (std::fabs(p[3 * i + k]) > limit)
                    throw Error("LIMIT: a position of " + s.name + " (" + std::to_string(p[3 * i + k]) +
                                ") lies beyond the format's +-" + std::to_string(limit));
            zymd3::Vertex& out = s.frames[fr][i];
            out.x = zymd3::EncodeCoord(static_cast<float>(p[3 * i]));
            out.y = zymd3::EncodeCoord(static_cast<float>(p[3 * i + 1]));
            out.z = zymd3::EncodeCoord(static_cast<float>(p[3 * i + 2]));
            if (normals) {
                // Same layout as the positions, which the shape comparison above guarantees: for v
                // = 4, vertex 2 of frame 1 is at (4 + 2) * 3 = 18.
                const double* n = normals->data() + (fr * v + i) * 3;
                out.normal =
                    zymd3::EncodeNormal({static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])});
            }
        }
        // Computed for each frame on its own, so the normals follow the animation. They are taken
        // from the caller's positions and not from the rounded coordinates just stored, which
        // keeps small triangles from losing their direction.
        if (!normals) AreaNormals(s.triangles, p, v, s.frames[fr]);
    }
    return s;
}

// Frame records that hold every vertex of the frame, about the origin.
void Bound(zymd3::Model& model) {
    // Fills the frame records from the surfaces, so it must run after the surfaces, the frames and
    // the scale are set. Each surface must have at least as many frames as the model, because
    // s.frames[f] is not range-checked.
    const double factor = model.scale.value_or(1.0f);
    for (std::size_t f = 0; f < model.frames.size(); ++f) {
        zymd3::Frame& frame = model.frames[f];
        double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0}, far = 0;
        bool any = false;
        for (const zymd3::Surface& s : model.surfaces) {
            for (const zymd3::Vertex& v : s.frames[f]) {
                // Measured on the coordinates as decoded from their int16 codes, not on the
                // caller's numbers, so the record encloses what is stored in the file after
                // rounding.
                const double c[3] = {zymd3::DecodeCoord(v.x) * factor, zymd3::DecodeCoord(v.y) * factor,
                                     zymd3::DecodeCoord(v.z) * factor};
                for (int k = 0; k < 3; ++k) {
                    // The first vertex replaces the starting zeros, so the box does not stretch to
                    // the origin when the model lies away from it. One vertex at (5, 5, 5) gives a
                    // low and a high corner of 5, where plain min and max from zero would give 0
                    // to 5. In a frame without vertices the zeros remain.
                    lo[k] = any ? std::min(lo[k], c[k]) : c[k];
                    hi[k] = any ? std::max(hi[k], c[k]) : c[k];
                }
                any = true;
                far = std::max(far, std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]));
            }
        }
        // Rounded outwards to float, so that the record still encloses.
        const auto down = [](double x) { return std::nextafter(static_cast<float>(x), -INFINITY); };
        // The cast to float rounds to the nearest value and may land just inside the true one. One
        // step outwards from there is enough, as that rounding is off by at most half a step.
        const auto up = [](double x) { return std::nextafter(static_cast<float>(x), INFINITY); };
        frame.mins = {down(lo[0]), down(lo[1]), down(lo[2])};
        frame.maxs = {up(hi[0]), up(hi[1]), up(hi[2])};
        // The radius was measured from (0, 0, 0), so the origin has to stay there; moving one
        // without the other would break the sphere.
        frame.origin = {};
        frame.radius = up(far);
    }
}

// Builds the model in an order that matters: surfaces fix the frame count, tags may fix it when
// there are no surfaces, and frame names and tag records are then sized by it. Bounds and the
// final check come last, when the rest is in place. It reads Python objects nearly throughout and
// keeps the GIL.
ModelPtr FromArrays(py::list surfaces, std::string name, py::object tags, py::object frameNames, py::object scale,
                    int32_t flags, py::object extra) {
    auto data = std::make_shared<ModelData>();
    zymd3::Model& m = data->model;
    m.name = Name(py::str(name), "the model name", zymd3::kNameWidth);
    m.flags = flags;
    Limit(py::len(surfaces), zymd3::kMaxSurfaces, "surfaces");
    // Shared with BuildSurface, where 0 means that no surface has set the count yet.
    std::size_t frames = 0;
    for (std::size_t i = 0; i < py::len(surfaces); ++i) m.surfaces.push_back(BuildSurface(surfaces[i], i, &frames));
    std::vector<std::pair<std::string, py::array_t<double, py::array::c_style | py::array::forcecast>>> tagArrays;
    if (!tags.is_none()) {
        if (!py::isinstance<py::dict>(tags)) throw py::type_error("tags is a dict of name -> (frames, 4, 4) matrices");
        for (const auto& [key, value] : tags.cast<py::dict>()) {
            auto matrices = Floats(value, "a tag's matrices", {4, 4}, 3);
            // Without surfaces the first tag sets the frame count. If it has one matrix the model
            // has one frame, and a later tag with 5 is refused.
            if (frames == 0) frames = static_cast<std::size_t>(matrices.shape(0));
            if (matrices.shape(0) != 1 && static_cast<std::size_t>(matrices.shape(0)) != frames)
                throw py::value_error("a tag has one matrix, or one a frame");
            // Kept as a list of pairs in the dict's order, so that the tags come in the same order
            // in every frame; the arrays stay alive here until their matrices are copied below.
            tagArrays.emplace_back(Name(key, "a tag name", zymd3::kNameWidth), std::move(matrices));
        }
        Limit(tagArrays.size(), zymd3::kMaxTags, "tags");
    }
    // A model with neither surfaces nor tags still gets one frame.
    if (frames == 0) frames = 1;
    // BuildSurface has tested the count for surfaces already; this covers a count that came from
    // tags alone.
    Limit(frames, zymd3::kMaxFrames, "frames");
    m.frames.resize(frames);
    if (!frameNames.is_none()) {
        const py::list names = frameNames.cast<py::list>();
        if (py::len(names) != frames) throw py::value_error("frame_names must have one name a frame");
        for (std::size_t f = 0; f < frames; ++f)
            m.frames[f].name = Name(names[f], "a frame name", zymd3::kFrameNameWidth);
    }
    // Indexed by frame first and by tag second: tags[f] is the full set of tags of frame f.
    m.tags.assign(frames, {});
    for (std::size_t f = 0; f < frames; ++f) {
        for (const auto& [tagName, matrices] : tagArrays) {
            // Sixteen doubles a matrix, so frame 2 starts at element 32. A tag given as one matrix
            // is read from element 0 for every frame and so stands still.
            const double* r = matrices.data() + (matrices.shape(0) == 1 ? 0 : f) * 16;
            // The inverse of the library's reading: rows in the drawing axes,
            // the second row the file's third axis.
            zymd3::Tag tag;
            tag.name = tagName;
            // Rows 0, 2 and 1 in that order, each with its second and third component exchanged.
            // The identity shows that both swaps are needed: row 2, (0, 0, 1), becomes (0, 1, 0)
            // and row 1, (0, 1, 0), becomes (0, 0, 1), so it is stored as the identity again. Row
            // 3 is the position.
            tag.axis = {Swapped(r), Swapped(r + 8), Swapped(r + 4)};
            tag.origin = Swapped(r + 12);
            m.tags[f].push_back(tag);
        }
    }
    if (!scale.is_none()) {
        const double s = scale.cast<double>();
        // Written as a negated test of what is allowed; NaN, infinity, zero and negative numbers
        // all end here.
        if (!(std::isfinite(s) && s > 0)) throw Error("SCALE: the scale must be a finite positive number");
        m.scale = static_cast<float>(s);
    }
    if (!extra.is_none()) {
        std::vector<uint8_t> bytes;
        if (!AsBytes(extra, &bytes)) throw py::type_error("extra is bytes");
        // A built model has no earlier word to keep, so it gets 0; setting `extra` on an existing
        // model keeps the one it has.
        m.extra = zymd3::Extra{0, std::move(bytes)};
    }
    // After the scale, which the bounds are multiplied by, and before the packing, so that the
    // check below sees finished frame records.
    Bound(m);
    // Whatever the format still refuses in the packed file.
    const zymd3::Report report = zymd3::Check(zymd3::Write(m));
    // The first finding of severity Error is raised as the reason. Findings of lower severity do
    // not stop the build and are not passed on here; `check` on the finished model returns them.
    for (const zymd3::Finding& f : report.findings)
        if (f.severity == zymd3::Severity::Error) throw Error(zymd3::Describe(f));
    return data;
}

// ---- Content for the kit's calls ------------------------------------------------------

struct Content {
    // `name` is meant for this `source` and no other, so the two travel together. The kit's
    // options take the source as a raw pointer, so a Content must outlive the call it is used in.
    std::unique_ptr<zymd3::ContentSource> source;
    std::string name;
};

// A name of the search path when it holds it, else the disk split at the
// path's content root, as the tool takes a path. Under the lock.
Content ContentOf(const std::string& path, bool folder) {
    // The search path is asked only when a game folder is mounted, and it wins over the disk when
    // it has the name. A folder counts as present when its listing is not empty.
    if (vekFileIO_GameFolderCount() > 0) {
        auto search = zymd3::SearchPathSource();
        if (folder ? !search->List(path, "*").empty() : search->Exists(path)) return {std::move(search), path};
    }
    const zymd3::ContentPath split = zymd3::SplitAtContentRoot(path, folder);
    return {zymd3::SearchPathSource(split.root), split.name};
}

// Copies the bytes into a new Python object, so the vector may go afterwards. The GIL must be
// held.
py::object Bytes(const std::vector<uint8_t>& bytes) {
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

ModelPtr ReadModel(py::handle source) {
    std::vector<uint8_t> bytes;
    std::string path;
    // Tried as data first and as a name second: a bytes object is taken as the model itself, not
    // as a path in bytes.
    const bool named = !AsBytes(source, &bytes);
    if (named && !AsPath(source, &path))
        throw py::type_error("read takes a model name, a path or bytes, not " + TypeName(source));
    auto data = std::make_shared<ModelData>();
    // From here to the return no Python object is touched; the type test and its message came
    // before for that reason. When an Error is thrown below, leaving the scope takes the GIL back
    // before the exception is turned into a Python one.
    py::gil_scoped_release release;
    // ReadNamed takes the runtime lock itself, which fits the required order: the GIL is already
    // released. The parsing that follows works on the bytes alone and runs without the lock.
    if (named) bytes = ReadNamed(path);
    zymd3::Findings findings;
    std::optional<zymd3::Model> model = zymd3::Read(bytes, findings);
    if (!model) throw Error(Reason(findings, "the model cannot be read"));
    data->model = std::move(*model);
    data->origin = named ? path : "<bytes>";
    return data;
}

void SurfacePositions(const zymd3::Model& model, const zymd3::Surface& surface, std::size_t frame, float* out) {
    // `frame` is not range-checked, and `out` must have room for three floats a vertex of this
    // frame.
    const std::vector<zymd3::Vertex>& vertices = surface.frames[frame];
    // The library reads a factor below 1 into frame 0's int16 coordinates,
    // truncated, and drops it. One from 1 up multiplies the unit of a
    // surface drawn from its frame 0 alone (one frame); a surface of more
    // frames is drawn from its blended int16 coordinates in the 1/64 unit.
    const float factor = model.scale.value_or(1.0f);
    // With a factor of 0.5, a stored -3 in frame 0 becomes -1.5, truncated to -1, and is drawn at
    // -1/64. In frame 1 of the same surface the stored -3 stays -3 and the factor has no effect.
    const bool baked = frame == 0 && factor < 1.0f;
    const bool still = surface.frames.size() < 2;
    // A factor already worked into the integers must not be applied again, hence `!baked`. With a
    // factor of 2, a stored 64 is drawn at 2 in a surface of one frame, and at 1 in a surface of
    // several.
    const float unit = (still && !baked ? factor : 1.0f) * kVertexScale;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        // Works on a local copy, so the model keeps its stored coordinates and can be written out
        // unchanged.
        int16_t c[3] = {vertices[i].x, vertices[i].y, vertices[i].z};
        if (baked)
            for (int16_t& k : c) k = static_cast<int16_t>(std::trunc(k * factor));
        for (int k = 0; k < 3; ++k) out[3 * i + k] = c[k] * unit;
    }
}

void RegisterModel(py::module_& m) {
    // Both classes are declared before their members, because each one's members return the other:
    // Surface.model gives a Model and Model.surfaces a list of Surface. The Model is held by
    // shared pointer, the same one that a SurfaceRef keeps.
    py::class_<SurfaceRef> surface(m, "Surface");
    py::class_<ModelData, ModelPtr> model(m, "Model");

    surface.def_property_readonly("name", [](const SurfaceRef& s) { return Text(s.Get().name); })
        .def_property_readonly("flags", [](const SurfaceRef& s) { return s.Get().flags; })
        .def_property_readonly("shaders",
                               [](const SurfaceRef& s) {
                                   std::vector<std::string> names;
                                   for (const zymd3::Shader& shader : s.Get().shaders) names.push_back(shader.name);
                                   return Texts(names);
                               })
        .def_property_readonly("frame_count", [](const SurfaceRef& s) { return s.Get().frames.size(); })
        .def_property_readonly("vertex_count", [](const SurfaceRef& s) { return s.Get().texCoords.size(); })
        .def_property_readonly("triangle_count", [](const SurfaceRef& s) { return s.Get().triangles.size(); })
        .def_property_readonly("model", [](const SurfaceRef& s) { return s.data; })
        .def_property_readonly("triangles",
                               [](const SurfaceRef& s) {
                                   // The array is a fresh copy; changing it in numpy does not
                                   // change the model. The same goes for the other arrays returned
                                   // here.
                                   const auto& t = s.Get().triangles;
                                   py::array_t<int32_t> out({static_cast<py::ssize_t>(t.size()), py::ssize_t{3}});
                                   int32_t* p = out.mutable_data();
                                   for (std::size_t i = 0; i < t.size(); ++i)
                                       p[3 * i] = t[i].a, p[3 * i + 1] = t[i].b, p[3 * i + 2] = t[i].c;
                                   return out;
                               })
        .def_property_readonly("texcoords",
                               [](const SurfaceRef& s) {
                                   const auto& st = s.Get().texCoords;
                                   py::array_t<float> out({static_cast<py::ssize_t>(st.size()), py::ssize_t{2}});
                                   float* p = out.mutable_data();
                                   for (std::size_t i = 0; i < st.size(); ++i)
                                       p[2 * i] = st[i].s, p[2 * i + 1] = st[i].t;
                                   return out;
                               })
        .def("positions",
             [](const SurfaceRef& s) {
                 const zymd3::Surface& sf = s.Get();
                 const std::size_t v = sf.texCoords.size();
                 return FloatArray({static_cast<py::ssize_t>(sf.frames.size()), static_cast<py::ssize_t>(v), 3},
                                   [&](float* p) {
                                       // Frames are written back to back, v * 3 floats apart. `v`
                                       // comes from texCoords while SurfacePositions writes as
                                       // many vertices as the frame has, so the two counts must
                                       // agree; BuildSurface makes both equal.
                                       for (std::size_t f = 0; f < sf.frames.size(); ++f)
                                           SurfacePositions(s.data->model, sf, f, p + f * v * 3);
                                   });
             })
        .def("normals",
             [](const SurfaceRef& s) {
                 const zymd3::Surface& sf = s.Get();
                 const std::size_t v = sf.texCoords.size();
                 return FloatArray({static_cast<py::ssize_t>(sf.frames.size()), static_cast<py::ssize_t>(v), 3},
                                   [&](float* p) {
                                       // The pointer runs straight through frames and vertices in
                                       // order, which gives the (frames, vertices, 3) layout of
                                       // the array.
                                       for (const auto& frame : sf.frames)
                                           for (const zymd3::Vertex& vx : frame) {
                                               const zymd3::Vec3 n = zymd3::DecodeNormal(vx.normal);
                                               *p++ = n.x, *p++ = n.y, *p++ = n.z;
                                           }
                                   });
             })
        .def("normal_codes",
             [](const SurfaceRef& s) {
                 // The packed 16-bit codes as stored, for callers that need the exact value:
                 // `normals` decodes the same codes to vectors.
                 const zymd3::Surface& sf = s.Get();
                 const std::size_t v = sf.texCoords.size();
                 py::array_t<uint16_t> out({static_cast<py::ssize_t>(sf.frames.size()), static_cast<py::ssize_t>(v)});
                 uint16_t* p = out.mutable_data();
                 for (const auto& frame : sf.frames)
                     for (const zymd3::Vertex& vx : frame) *p++ = vx.normal;
                 return out;
             })
        .def("__repr__", [](const SurfaceRef& s) {
            const zymd3::Surface& sf = s.Get();
            return "<zymodel.Surface " + sf.name + ": " + std::to_string(sf.texCoords.size()) + " vertices, " +
                   std::to_string(sf.triangles.size()) + " triangles, " + std::to_string(sf.frames.size()) + " frames>";
        });

    model
        .def_property(
            "name", [](const ModelData& d) { return Text(d.model.name); },
            [](ModelData& d, py::object name) { d.model.name = Name(name, "the model name", zymd3::kNameWidth); })
        .def_property(
            "flags", [](const ModelData& d) { return d.model.flags; },
            [](ModelData& d, int32_t flags) { d.model.flags = flags; })
        .def_property_readonly("frame_count", [](const ModelData& d) { return d.model.frames.size(); })
        .def_property_readonly("skin_count", [](const ModelData& d) { return d.model.skinCount; })
        .def_property_readonly("origin", [](const ModelData& d) { return d.origin; })
        .def_property_readonly("surfaces",
                               [](const ModelPtr& d) {
                                   // The getter takes the shared pointer and not a plain
                                   // ModelData, so that each SurfaceRef can share ownership. The
                                   // list is built anew at each access.
                                   std::vector<SurfaceRef> out;
                                   for (std::size_t i = 0; i < d->model.surfaces.size(); ++i) out.push_back({d, i});
                                   return out;
                               })
        .def_property_readonly("tags",
                               [](const ModelData& d) {
                                   std::vector<std::string> names;
                                   // Names are read from the first frame, as the tags are taken to
                                   // be the same in all frames. The test is needed because front()
                                   // on an empty vector is undefined.
                                   if (!d.model.tags.empty())
                                       for (const zymd3::Tag& t : d.model.tags.front()) names.push_back(t.name);
                                   return Texts(names);
                               })
        .def_property_readonly("frames",
                               [](const ModelData& d) {
                                   // Copies as dicts, so editing one does not reach the model.
                                   py::list out;
                                   for (const zymd3::Frame& f : d.model.frames) {
                                       py::dict r;
                                       r["name"] = Text(f.name);
                                       r["min"] = Vec(f.mins);
                                       r["max"] = Vec(f.maxs);
                                       r["origin"] = Vec(f.origin);
                                       r["radius"] = f.radius;
                                       out.append(r);
                                   }
                                   return out;
                               })
        .def_property(
            "scale", [](const ModelData& d) { return d.model.scale; },
            [](ModelData& d, std::optional<double> s) {
                // None passes the test and clears the scale. Surface.positions reads the scale at
                // each call, so arrays taken after the change use the new factor while those taken
                // before stay as they were.
                if (s && !(std::isfinite(*s) && *s > 0))
                    throw Error("SCALE: the scale must be a finite positive number");
                d.model.scale = s ? std::optional<float>(static_cast<float>(*s)) : std::nullopt;
            })
        .def_property(
            "extra",
            [](const ModelData& d) -> py::object {
                // None means that the model has no extra section; a section that is there but
                // holds no data comes back as empty bytes.
                if (!d.model.extra) return py::none();
                return Bytes(d.model.extra->data);
            },
            [](ModelData& d, py::object extra) {
                if (extra.is_none()) {
                    d.model.extra.reset();
                    return;
                }
                std::vector<uint8_t> bytes;
                if (!AsBytes(extra, &bytes)) throw py::type_error("extra is bytes or None");
                // Replacing the data keeps the word stored beside it; a model without an extra
                // section starts from 0. Setting None drops both, so data set after that gets 0
                // again.
                const uint32_t word = d.model.extra ? d.model.extra->word : 0;
                d.model.extra = zymd3::Extra{word, std::move(bytes)};
            })
        .def("tag_matrices",
             [](const ModelData& d) {
                 const py::ssize_t frames = static_cast<py::ssize_t>(d.model.frames.size());
                 const py::ssize_t tags = d.model.tags.empty() ? 0 : static_cast<py::ssize_t>(d.model.tags[0].size());
                 std::vector<float> values;
                 {
                     // The inner scope ends before the numpy array is made, which needs the GIL.
                     // That is why the result goes through a vector first.
                     py::gil_scoped_release release;
                     values = TagMatrices(d.model);
                 }
                 py::array_t<float> out({frames, tags, py::ssize_t{4}, py::ssize_t{4}});
                 // Fills the array exactly when TagMatrices returns frames * tags * 16 values: 10
                 // frames of 3 tags make 480.
                 std::copy(values.begin(), values.end(), out.mutable_data());
                 return out;
             })
        .def("to_bytes",
             [](const ModelData& d) {
                 std::vector<uint8_t> bytes;
                 {
                     // Packing runs without the GIL; the scope closes before the Python bytes
                     // object is made.
                     py::gil_scoped_release release;
                     bytes = zymd3::Write(d.model);
                 }
                 return Bytes(bytes);
             })
        .def(
            "save",
            [](const ModelData& d, py::object path) {
                std::string target;
                if (!AsPath(path, &target)) throw py::type_error("save takes a str or os.PathLike");
                // The path has been converted by now, so packing and writing both run without the
                // GIL. A failure leaves through the exception, which takes the GIL back on its way
                // out.
                py::gil_scoped_release release;
                zymd3::Findings findings;
                if (!zymd3::SaveFile(target, zymd3::Write(d.model), findings))
                    throw WriteError(Reason(findings, "cannot write " + target));
            },
            py::arg("path"))
        .def_static("from_arrays", &FromArrays, py::arg("surfaces"), py::kw_only(), py::arg("name") = "",
                    py::arg("tags") = py::none(), py::arg("frame_names") = py::none(), py::arg("scale") = py::none(),
                    py::arg("flags") = 0, py::arg("extra") = py::none())
        .def("__repr__", [](const ModelData& d) {
            return "<zymodel.Model " + (d.model.name.empty() ? d.origin : d.model.name) + ": " +
                   std::to_string(d.model.surfaces.size()) + " surfaces, " + std::to_string(d.model.frames.size()) +
                   " frames>";
        });

    m.def(
        "read", [](py::object source) { return ReadModel(source); }, py::arg("source"));

    m.def(
        "check",
        [](py::object source, py::object game) {
            std::vector<uint8_t> bytes;
            std::string path, gameFolder;
            const bool isModel = py::isinstance<ModelData>(source);
            // A Model is packed first and then checked like any file's bytes, so the findings
            // describe what `save` would write.
            if (isModel) bytes = zymd3::Write(source.cast<const ModelData&>().model);
            const bool named = !isModel && !AsBytes(source, &bytes);
            if (named && !AsPath(source, &path))
                throw py::type_error("check takes a model name, a path, bytes or a Model, not " + TypeName(source));
            if (!game.is_none() && !AsPath(game, &gameFolder)) throw py::type_error("game is a folder path or None");
            zymd3::Findings findings;
            {
                py::gil_scoped_release release;
                // Tested before anything is checked, so a wrong folder raises FileNotFoundError
                // and does not show up as findings about missing content.
                if (!gameFolder.empty() && !fs::is_directory(gameFolder))
                    throw NotFound("no such game folder: " + gameFolder);
                if (named) {
                    const std::lock_guard<std::mutex> hold(RuntimeLock());
                    zymd3::CheckRequest request;
                    // A name without a '.' gets the model extension: "models/box" becomes
                    // "models/box.md3", while "models/box.md3" stays as it is.
                    request.files = {path.find('.') == std::string::npos ? path + ".md3" : path};
                    request.game = gameFolder;
                    // One request may yield several reports; their findings are joined into one
                    // list in the order of the reports.
                    for (const zymd3::FileReport& report : zymd3::CheckPaths(request))
                        findings.insert(findings.end(), report.report.findings.begin(), report.report.findings.end());
                } else if (!gameFolder.empty()) {
                    // Bytes or a Model together with a game folder: the data is checked against
                    // that folder's content. The checker refers to `content`, which must therefore
                    // be declared before it and outlive it.
                    const std::lock_guard<std::mutex> hold(RuntimeLock());
                    const auto content = zymd3::SearchPathSource(gameFolder);
                    zymd3::ContentChecker checker(*content, gameFolder);
                    // The data has no path of its own here, so it is checked under a fixed name.
                    findings = checker.CheckModel("model.md3", bytes).findings;
                } else {
                    // With neither a name nor a folder the bytes are checked by themselves,
                    // without any content and without the runtime lock.
                    findings = zymd3::Check(bytes).findings;
                }
            }
            // Outside the scope above, because the list and dicts can be built only with the GIL
            // held.
            return Findings(findings);
        },
        py::arg("source"), py::arg("game") = py::none());

    m.def(
        "export_gltf",
        [](py::object source, py::object path, bool player, bool floats, std::optional<std::string> skinSet,
           float fps) -> py::object {
            std::string name, out;
            const bool isModel = py::isinstance<ModelData>(source);
            if (!isModel && !AsPath(source, &name))
                throw py::type_error("export_gltf takes a model name, a path, a player folder or a Model, not " +
                                     TypeName(source));
            if (isModel && player) throw py::type_error("export_gltf with player=True takes a player folder");
            if (!path.is_none() && !AsPath(path, &out)) throw py::type_error("path is a str, os.PathLike or None");
            // The extension is compared in lower case, so "box.GLB" is accepted. An empty `out`
            // means that no path was given, and the result is returned as bytes.
            if (!out.empty() && zymd3::Lower(fs::path(out).extension().string()) != ".glb")
                throw py::value_error("export_gltf writes a .glb: " + out);
            // `!(fps > 0)` also refuses NaN, which `fps <= 0` would let through; infinity fails
            // the second test.
            if (!(fps > 0.0f) || fps > 1000.0f) throw py::value_error("fps is between 0 and 1000");
            const zymd3::Model* given = isModel ? &source.cast<const ModelData&>().model : nullptr;
            // Kept alive with the data it points to while the GIL is released.
            const ModelPtr keep = isModel ? source.cast<ModelPtr>() : nullptr;
            zygltf::ExportOptions options;
            options.quantized = !floats;
            options.fps = fps;
            // The stem comes from the output path when there is one: "out/box.glb" gives "box".
            // Without one it comes from the source, "models/box.md3" again giving "box", and a
            // Model object uses "model".
            options.stem =
                out.empty() ? (isModel ? "model" : fs::path(name).stem().string()) : fs::path(out).stem().string();
            if (skinSet) {
                options.skins = true;
                options.skinSet = *skinSet;
            }
            zygltf::ExportOutput result;
            zymd3::Findings findings;
            bool ok = false;
            {
                py::gil_scoped_release release;
                // Taken after the GIL is released and, as the later of the two, let go before the
                // GIL is taken back. In the opposite order this thread could hold the lock while
                // it waits for the GIL, and a thread holding the GIL could wait for the lock:
                // neither would go on.
                const std::lock_guard<std::mutex> hold(RuntimeLock());
                if (given) {
                    // Without a mounted game folder the model is exported with no content source.
                    // The options hold a plain pointer, so `content` must stay in scope until
                    // ExportModel returns.
                    const auto content = vekFileIO_GameFolderCount() > 0 ? zymd3::SearchPathSource() : nullptr;
                    options.content = content.get();
                    ok = zygltf::ExportModel(*given, options, result, findings);
                } else {
                    const Content content = ContentOf(name, player);
                    options.content = content.source.get();
                    ok = player ? zygltf::ExportPlayer(content.name, options, result, findings)
                                : zygltf::ExportFile(content.name, {}, options, result, findings);
                }
                // Written only after a successful export, so a failed one leaves an existing file
                // at that path untouched.
                if (ok && !out.empty() && !zymd3::SaveFile(out, result.main, findings))
                    throw WriteError(Reason(findings, "cannot write " + out));
            }
            if (!ok) {
                const zymd3::Finding* error = zymd3::FirstError(findings);
                // The kind of exception depends on the wording: code "FILE" with "no such file" in
                // the message becomes FileNotFoundError, the rest Error. A change to that text in
                // the kit changes what Python callers catch.
                if (error && error->code == "FILE" && error->message.find("no such file") != std::string::npos)
                    throw NotFound(error->message);
                throw Error(Reason(findings, "the export failed"));
            }
            if (!out.empty()) return py::none();
            return Bytes(result.main);
        },
        py::arg("source"), py::arg("path") = py::none(), py::kw_only(), py::arg("player") = false,
        py::arg("float") = false, py::arg("skin_set") = py::none(), py::arg("fps") = 15.0f);

    m.def(
        "import_gltf",
        [](py::object source, std::optional<float> fps, float scale) {
            std::vector<uint8_t> bytes;
            std::string path;
            const bool named = !AsBytes(source, &bytes);
            if (named && !AsPath(source, &path))
                throw py::type_error("import_gltf takes a path or bytes, not " + TypeName(source));
            // No fps is a valid choice and is passed on to the importer as such; a given one must
            // be above 0 and at most 1000, and NaN is refused.
            if (fps && (!(*fps > 0.0f) || *fps > 1000.0f)) throw py::value_error("fps is between 0 and 1000");
            if (!(std::isfinite(scale) && scale > 0.0f))
                throw py::value_error("scale must be a finite positive number");
            auto data = std::make_shared<ModelData>();
            py::gil_scoped_release release;
            // The name is used as given, without the model extension being added. ReadNamed takes
            // the runtime lock itself, so this must stay ahead of the lock below: the mutex is not
            // recursive.
            if (named) bytes = ReadNamed(path, false);
            zygltf::ImportOptions options;
            options.fps = fps;
            options.scale = scale;
            // A .gltf's buffers beside it.
            const auto beside = zymd3::SearchPathSource(named ? fs::path(path).parent_path().string() : std::string());
            // Holds a plain pointer to `beside`, which therefore has to live until the import is
            // done.
            options.files = {beside.get(), ""};
            zymd3::Findings findings;
            std::optional<zymd3::Model> imported;
            {
                // Held for the import alone and released before the result is examined.
                const std::lock_guard<std::mutex> hold(RuntimeLock());
                imported = zygltf::ImportModel(bytes, options, findings);
            }
            if (!imported) throw Error(Reason(findings, "the glTF cannot be imported"));
            // The model is moved into the shared data made at the start; the Python object for it
            // is created after this function returns, when the GIL is held again.
            data->model = std::move(*imported);
            data->origin = named ? path : "<bytes>";
            return data;
        },
        py::arg("source"), py::arg("fps") = py::none(), py::arg("scale") = 1.0f);
}

}  // namespace zypy
