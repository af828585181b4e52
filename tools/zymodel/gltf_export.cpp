/*
 * Turns MD3 parts into one glTF 2 document with its binary data, and holds the helpers that read
 * content files and animation rows. ExportScene hands the work to an Exporter, which builds the
 * nodes, meshes and materials of each part, hangs the parts on their parents' tags and then adds
 * the animations, which need the node and target numbers found before. Numeric arrays go through
 * an AccessorWriter that gathers them in shared pools; its Finish has to run after the last
 * accessor and before the buffer's size is read. Images go straight into the buffer or beside the
 * file.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

#include "gltf.h"
#include "gltf_convert.h"
#include "zyFileIO.h"
#include "zyPlayer.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
// A system header: its own warnings are not ours.
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace zygltf {
namespace fs = std::filesystem;
namespace {

using md3build::Vec3;

// z up (the file) to y up (glTF): a quarter turn about x.
constexpr double kHalfSqrt2 = 0.70710678118654752;

// Larger content is no game's: the search path refuses such entries too.
constexpr std::size_t kContentLimit = std::size_t{1} << 28;

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A number as JSON in the fewest digits that read back as the same float:
// integers without a fraction, others as the shortest decimal of the float.
Json Num(double v) {
    const auto f = static_cast<float>(v);
    // Below ten million a float holds whole numbers exactly, so they can be written without a
    // fraction.
    if (std::nearbyint(f) == f && std::fabs(f) < 1e7f) return static_cast<long long>(f);
    char text[32];
    // Formatting the float, not the double, gives the short form: 0.1f is written as 0.1 instead
    // of 0.10000000149011612. The shortest text of a float is well below 32 characters, which
    // leaves room for the terminator.
    const auto end = std::to_chars(text, text + sizeof text, f).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

Json Floats(std::initializer_list<double> v) {
    Json a = Json::array();
    for (double x : v) a.push_back(Num(x));
    return a;
}

// Values of one attribute or animation array, as integers of
// `componentType` (or floats for kFloat), n per element.
struct Attribute {
    // Says how `values` will be stored. For an integer type the values must already be in that
    // type's units, so a full normalized byte is 127 here and not 1.0.
    int componentType = kFloat;
    bool normalized = false;
    std::size_t n = 3;
    std::vector<double> values;  // count × n
};

// Appends one value with its low byte first. The caller must have checked that it fits the type,
// since the casts simply drop the upper bits.
void PutComponent(std::vector<uint8_t>& out, int type, double v) {
    switch (type) {
        case kByte:
        case kUnsignedByte:
            // The step through int matters: converting a negative double directly to an unsigned
            // type is undefined, while int to uint8_t wraps, so -1 becomes 0xFF.
            out.push_back(static_cast<uint8_t>(static_cast<int>(v)));
            break;
        case kShort:
        case kUnsignedShort: {
            const auto s = static_cast<uint16_t>(static_cast<int>(v));
            out.push_back(static_cast<uint8_t>(s));
            out.push_back(static_cast<uint8_t>(s >> 8));
            break;
        }
        case kUnsignedInt: {
            const auto u = static_cast<uint32_t>(v);
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
            break;
        }
        default: {
            const auto f = static_cast<float>(v);
            uint8_t b[4];
            std::memcpy(b, &f, 4);
            out.insert(out.end(), b, b + 4);
        }
    }
}

const char* TypeName(std::size_t n) {
    static const char* const names[] = {"SCALAR", "VEC2", "VEC3", "VEC4"};
    // Covers one to four components per element; a count outside that range is moved to the
    // nearest end.
    return names[std::clamp<std::size_t>(n, 1, 4) - 1];
}

std::size_t Align(std::size_t n, std::size_t to) {
    // Works for any step above zero, not just powers of two: 10 aligned to 4 gives 12.
    return (n + to - 1) / to * to;
}

// The accessors of one document and where their bytes go. Most files hold
// hundreds of small accessors (a morph target per frame and surface), so the
// JSON of each one counts: accessors share a few buffer views (one per
// stride and target) and sit in them by byteOffset, identical arrays are
// written once, and each array goes dense or sparse, whichever takes fewer
// bytes of JSON and binary together.
class AccessorWriter {
public:
    // Both references are kept, so the document and the buffer have to outlive the writer.
    AccessorWriter(Json& doc, BufferWriter& buf) : doc_(doc), buf_(buf) {}

    // A vertex attribute of a morph target (allowSparse) or of anything
    // else; minMax writes the bounds (POSITION needs them).
    int Vertex(const Attribute& a, bool allowSparse, bool minMax) { return Add(a, true, allowSparse, minMax); }

    // An animation array (input, output); minMax for inputs.
    int Data(const Attribute& a, bool allowSparse, bool minMax) { return Add(a, false, allowSparse, minMax); }

    // The base attributes of one primitive interleaved in one view: every
    // base attribute of a file shares it. Returns their accessors in order.
    std::vector<int> Interleaved(const std::vector<const Attribute*>& attrs, const std::vector<bool>& minMax) {
        std::vector<std::size_t> at;
        std::size_t stride = 0;
        // Places each attribute on a multiple of 4 within the element. Short positions take 6
        // bytes rounded to 8, byte normals 3 rounded to 4, and float texture coordinates 8:
        // offsets 0, 8 and 12, stride 20.
        for (const Attribute* a : attrs) {
            at.push_back(stride);
            stride += Align(ComponentSize(a->componentType) * a->n, 4);
        }
        // The count comes from the first attribute, so the others must hold at least as many
        // elements.
        const std::size_t count = attrs.empty() ? 0 : attrs[0]->values.size() / attrs[0]->n;
        Pool& pool = PoolOf(stride, kArrayBuffer);
        const std::size_t start = pool.bytes.size();
        // The whole block is added as zeros first, and the loop then writes the components at
        // their places; the bytes between them stay 0 as padding.
        pool.bytes.resize(start + count * stride, 0);
        std::vector<uint8_t> element;
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t k = 0; k < attrs.size(); ++k) {
                element.clear();
                for (std::size_t c = 0; c < attrs[k]->n; ++c)
                    PutComponent(element, attrs[k]->componentType, attrs[k]->values[i * attrs[k]->n + c]);
                std::copy(element.begin(), element.end(),
                          pool.bytes.begin() + static_cast<std::ptrdiff_t>(start + i * stride + at[k]));
            }
        std::vector<int> out;
        for (std::size_t k = 0; k < attrs.size(); ++k) {
            Json j = Head(*attrs[k], count);
            j["bufferView"] = ViewOf(pool);
            // An offset of 0 is the default in glTF and is left out to save text.
            if (start + at[k]) j["byteOffset"] = start + at[k];
            if (minMax[k]) Bounds(*attrs[k], j);
            out.push_back(Push(std::move(j)));
        }
        return out;
    }

    // Triangle indices, UNSIGNED_SHORT.
    int Indices(const std::vector<uint16_t>& indices) {
        // The indices of all primitives share this pool. As it takes nothing but 2-byte values,
        // each start is aligned without padding.
        Pool& pool = PoolOf(0, kElementArrayBuffer);
        const std::size_t start = pool.bytes.size();
        for (uint16_t i : indices) PutComponent(pool.bytes, kUnsignedShort, i);
        Json j = {{"bufferView", ViewOf(pool)},
                  {"componentType", kUnsignedShort},
                  {"count", indices.size()},
                  {"type", "SCALAR"}};
        if (start) j["byteOffset"] = start;
        return Push(std::move(j));
    }

    // Writes the shared views into the buffer.
    void Finish() {
        // Accessors already name the view index that ViewOf reserved, so the real view has to land
        // there. If a pool reserved view 2 and AddView returns 7, view 7 is copied over 2 and then
        // erased. Being the last one, its removal shifts no other index, including those of
        // embedded images.
        for (auto& [key, pool] : pools_) {
            // PoolOf also makes pools for layouts that were weighed and not used. They hold no
            // bytes and have no reserved view, so they are passed over.
            if (pool.view < 0) continue;
            const int written = buf_.AddView(doc_, pool.bytes, key.first, key.second);
            auto& views = doc_["bufferViews"];
            views[static_cast<std::size_t>(pool.view)] = views[static_cast<std::size_t>(written)];
            views.erase(static_cast<std::size_t>(written));
        }
        pools_.clear();
    }

private:
    struct Pool {
        // Index of the reserved view in the document, -1 until the pool is about to take its first
        // bytes.
        int view = -1;
        std::vector<uint8_t> bytes;
    };

    // Makes the pool on first use. A std::map does not move its entries, so a Pool reference stays
    // good when another pool is made, which Add relies on while it holds two.
    Pool& PoolOf(std::size_t stride, int target) { return pools_[{stride, target}]; }

    // The view of a pool, made when the pool first takes bytes (an empty
    // view is not allowed).
    int ViewOf(Pool& pool) {
        if (pool.view < 0) {
            // An empty object holds the place until Finish, because the offset and length of the
            // view are not known before the pool is complete.
            doc_["bufferViews"].push_back(Json::object());
            pool.view = static_cast<int>(doc_["bufferViews"].size() - 1);
        }
        return pool.view;
    }
    // The index the view of `pool` has or will have, for weighing costs.
    int ViewGuess(const Pool& pool) const {
        // Reserving a view just to weigh costs could leave an empty one behind, so the index is
        // guessed. Add overwrites it with the real one before the accessor is stored.
        return pool.view >= 0 ? pool.view : static_cast<int>(doc_["bufferViews"].size());
    }

    // The fields that dense and sparse accessors share; normalized is written only when true, as
    // false is the default.
    static Json Head(const Attribute& a, std::size_t count) {
        Json j = {{"componentType", a.componentType}, {"count", count}, {"type", TypeName(a.n)}};
        if (a.normalized) j["normalized"] = true;
        return j;
    }

    static void Bounds(const Attribute& a, Json& j) {
        const std::size_t count = a.values.size() / a.n;
        Json lo = Json::array(), hi = Json::array();
        for (std::size_t k = 0; k < a.n; ++k) {
            // Starts from the first element, or from 0 when there are no values.
            double mn = a.values.empty() ? 0 : a.values[k], mx = mn;
            for (std::size_t i = 0; i < count; ++i) {
                mn = std::min(mn, a.values[i * a.n + k]);
                mx = std::max(mx, a.values[i * a.n + k]);
            }
            // Float bounds pass through Num so that they equal the stored floats and not the
            // doubles before rounding. Integer bounds are the raw stored integers, also for
            // normalized types.
            if (a.componentType == kFloat) {
                lo.push_back(Num(mn));
                hi.push_back(Num(mx));
            } else {
                lo.push_back(static_cast<long long>(mn));
                hi.push_back(static_cast<long long>(mx));
            }
        }
        j["min"] = lo;
        j["max"] = hi;
    }

    int Push(Json j) {
        doc_["accessors"].push_back(std::move(j));
        return static_cast<int>(doc_["accessors"].size() - 1);
    }

    // Works out the dense form completely, then the sparse one if allowed, compares their sizes
    // and stores the smaller. Nothing reaches a pool or the document's accessors until that choice
    // is made.
    int Add(const Attribute& a, bool vertex, bool allowSparse, bool minMax) {
        // The raw bytes of the values serve as the key, so two arrays share an accessor when they
        // are identical to the bit.
        std::string key(reinterpret_cast<const char*>(a.values.data()), a.values.size() * sizeof(double));
        // The layout and the flags belong to the key, because the same numbers stored as another
        // type or without bounds need an accessor of their own.
        key += std::to_string(a.componentType) + (a.normalized ? "n" : "") + std::to_string(a.n) +
               (vertex ? "v" : "d") + (allowSparse ? "s" : "") + (minMax ? "b" : "");
        if (const auto it = seen_.find(key); it != seen_.end()) return it->second;

        const std::size_t count = a.values.size() / a.n;
        const std::size_t component = ComponentSize(a.componentType);
        const std::size_t element = component * a.n;
        // Vertex attributes keep each element on 4 bytes.
        const std::size_t stride = vertex ? Align(element, 4) : element;
        Json dense = Head(a, count);
        std::vector<uint8_t> denseBytes;
        denseBytes.reserve(count * stride);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t k = 0; k < a.n; ++k) PutComponent(denseBytes, a.componentType, a.values[i * a.n + k]);
            // Fills the element up to the stride: three bytes get one zero, three shorts get two.
            denseBytes.resize(denseBytes.size() + stride - element, 0);
        }
        // Vertex data goes to the pool of its stride, since a view has a single byteStride.
        // Animation data goes to the pool without stride or target, which sparse data uses too.
        Pool& densePool = PoolOf(vertex ? stride : 0, vertex ? kArrayBuffer : 0);
        // The start has to be a multiple of the component size: floats added to a pool of 5 bytes
        // begin at 8.
        const std::size_t denseAt = Align(densePool.bytes.size(), std::max<std::size_t>(component, 1));
        dense["bufferView"] = ViewGuess(densePool);
        if (denseAt) dense["byteOffset"] = denseAt;
        if (minMax) Bounds(a, dense);

        std::optional<Json> sparse;
        std::vector<uint8_t> indices, values;
        std::size_t indicesAt = 0, valuesAt = 0;
        Pool* sparsePool = nullptr;
        if (allowSparse) {
            // A sparse accessor without a base view starts from zeros, so just the elements with a
            // component other than zero need to be listed.
            std::vector<std::size_t> moved;
            for (std::size_t i = 0; i < count; ++i)
                for (std::size_t k = 0; k < a.n; ++k)
                    if (a.values[i * a.n + k] != 0.0) {
                        moved.push_back(i);
                        break;
                    }
            // An array of zeros still names one value: some readers cannot
            // take an accessor without any data.
            if (moved.empty()) moved.push_back(0);
            // The type has to hold the highest index, count - 1: with 256 elements that is 255,
            // which still fits a byte.
            const int indexType = count <= 256 ? kUnsignedByte : count <= 65536 ? kUnsignedShort : kUnsignedInt;
            for (std::size_t i : moved) {
                PutComponent(indices, indexType, static_cast<double>(i));
                for (std::size_t k = 0; k < a.n; ++k) PutComponent(values, a.componentType, a.values[i * a.n + k]);
            }
            // Indices and values both go to the pool without stride or target. For animation data
            // this is the same pool as densePool, which is fine because just one of the two forms
            // is written.
            sparsePool = &PoolOf(0, 0);
            indicesAt = Align(sparsePool->bytes.size(), ComponentSize(indexType));
            // The values follow the indices at their own alignment: with an empty pool, 3 byte
            // indices and short values, the indices start at 0 and the values at 4.
            valuesAt = Align(indicesAt + indices.size(), std::max<std::size_t>(component, 1));
            Json s = Head(a, count);
            Json indicesJson = {{"bufferView", ViewGuess(*sparsePool)}, {"componentType", indexType}};
            if (indicesAt) indicesJson["byteOffset"] = indicesAt;
            Json valuesJson = {{"bufferView", ViewGuess(*sparsePool)}};
            if (valuesAt) valuesJson["byteOffset"] = valuesAt;
            s["sparse"] = {{"count", moved.size()}, {"indices", indicesJson}, {"values", valuesJson}};
            if (minMax) Bounds(a, s);
            // Each cost is JSON text plus alignment gap plus data. For 100 short positions the
            // dense form needs 800 bytes of data; with two moved vertices the sparse one needs 2
            // for indices and 12 for values, which easily pays for its longer JSON. On a tie the
            // dense form stays.
            const std::size_t denseCost = dense.dump().size() + (denseAt - densePool.bytes.size()) + denseBytes.size();
            const std::size_t sparseCost = s.dump().size() + (valuesAt - sparsePool->bytes.size()) + values.size();
            if (sparseCost < denseCost) sparse = std::move(s);
        }
        int index = -1;
        if (sparse) {
            // Repeats the layout worked out above. Each resize can only grow the pool, filling the
            // alignment gap with zeros, so nothing else may be added to it in between.
            sparsePool->bytes.resize(indicesAt, 0);
            sparsePool->bytes.insert(sparsePool->bytes.end(), indices.begin(), indices.end());
            sparsePool->bytes.resize(valuesAt, 0);
            sparsePool->bytes.insert(sparsePool->bytes.end(), values.begin(), values.end());
            // The real view index replaces the guess used for weighing.
            const int view = ViewOf(*sparsePool);
            (*sparse)["sparse"]["indices"]["bufferView"] = view;
            (*sparse)["sparse"]["values"]["bufferView"] = view;
            index = Push(std::move(*sparse));
        } else {
            densePool.bytes.resize(denseAt, 0);
            densePool.bytes.insert(densePool.bytes.end(), denseBytes.begin(), denseBytes.end());
            dense["bufferView"] = ViewOf(densePool);
            index = Push(std::move(dense));
        }
        // Later calls with the same values and settings return this index and write nothing.
        seen_.emplace(std::move(key), index);
        return index;
    }

    Json& doc_;
    BufferWriter& buf_;
    // Keyed by byteStride and target, the two settings that accessors must agree on to share a
    // view.
    std::map<std::pair<std::size_t, int>, Pool> pools_;
    // Accessor index by the key that Add builds from values and settings.
    std::map<std::string, int> seen_;
};

// The unit normal of a packed code, rounded to bytes so that its length is
// as close to 1 as the bytes allow (the validator holds normals to unit
// length).
std::array<int, 3> ByteNormal(uint16_t packed) {
    const Vec3 n = md3build::DecodeNormal(packed);
    const double v[3] = {n.x * 127.0, n.y * 127.0, n.z * 127.0};
    std::array<int, 3> best{};
    double bestErr = 1e9;
    // Plain rounding can miss unit length, so the 27 byte triples around the rounded one are
    // tried. For a normal along (1, 1, 1) each component is about 73.32: (73, 73, 73) has length
    // 0.9956 and error 5.4, while two 73s and a 74 have length 1.0002 and error 1.5, so the latter
    // wins.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz) {
                const std::array<int, 3> c{static_cast<int>(std::lround(v[0])) + dx,
                                           static_cast<int>(std::lround(v[1])) + dy,
                                           static_cast<int>(std::lround(v[2])) + dz};
                // -128 is left out, as it would normalize to less than -1.
                if (std::abs(c[0]) > 127 || std::abs(c[1]) > 127 || std::abs(c[2]) > 127) continue;
                const double len = std::sqrt(double(c[0] * c[0] + c[1] * c[1] + c[2] * c[2])) / 127.0;
                double dir = 0;
                for (int k = 0; k < 3; ++k) dir += std::fabs(c[k] - v[k]);
                // Length outweighs direction: a length off by 0.01 costs as much as ten byte steps
                // away from the exact normal.
                const double err = std::fabs(len - 1.0) * 1000.0 + dir;
                if (err < bestErr) {
                    bestErr = err;
                    best = c;
                }
            }
    return best;
}

// Returns the quaternion as x, y, z, w, the order glTF uses. Axes too short to normalise give the
// identity. The tag's third axis is not read: it is rebuilt from the other two, so scaling, shear
// and mirroring in the tag are dropped.
std::array<double, 4> QuatOfAxes(const md3build::Tag& t) {
    // Rows of the tag's axis are its x, y, z axes; Gram-Schmidt keeps x's
    // direction, then y's plane.
    auto vec = [](const Vec3& v) { return std::array<double, 3>{v.x, v.y, v.z}; };
    auto norm = [](std::array<double, 3>& v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (l > 1e-12)
            for (double& c : v) c /= l;
        // A vector of almost no length is left undivided and reported, so that no infinite values
        // enter the quaternion.
        return l > 1e-12;
    };
    auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    std::array<double, 3> x = vec(t.axis[0]), y = vec(t.axis[1]);
    if (!norm(x)) return {0, 0, 0, 1};
    // Taking x's share out of y makes the two perpendicular. If y was parallel to x nothing is
    // left, and the identity is returned.
    const double d = dot(x, y);
    for (int k = 0; k < 3; ++k) y[static_cast<std::size_t>(k)] -= d * x[static_cast<std::size_t>(k)];
    if (!norm(y)) return {0, 0, 0, 1};
    const std::array<double, 3> z = cross(x, y);
    // Matrix with columns x, y, z.
    const double m00 = x[0], m10 = x[1], m20 = x[2], m01 = y[0], m11 = y[1], m21 = y[2], m02 = z[0], m12 = z[1],
                 m22 = z[2];
    std::array<double, 4> q{};
    // Each branch takes its divisor from the largest component of the quaternion, which keeps it
    // away from zero. A half turn about x has diagonal 1, -1, -1 and trace -1; the second branch
    // gives s = 4 and the quaternion (1, 0, 0, 0).
    const double tr = m00 + m11 + m22;
    if (tr > 0) {
        const double s = std::sqrt(tr + 1.0) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25 * s};
    } else if (m00 > m11 && m00 > m22) {
        const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2;
        q = {0.25 * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25 * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25 * s, (m10 - m01) / s};
    }
    // Takes out the small rounding error in the length, as glTF asks for unit quaternions.
    const double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& c : q) c /= l;
    return q;
}

// What a shader script says about drawing one shader.
struct ShaderInfo {
    std::string image;  // first stage's image; empty when none
    std::string alphaMode = "OPAQUE";
    // 0.5 is also the default of glTF, so Material writes the cutoff only when it differs.
    double alphaCutoff = 0.5;
    bool doubleSided = false;
};

// Shader scripts of a content root (scripts/*.shader), read once.
class ShaderScripts {
public:
    explicit ShaderScripts(const std::optional<fs::path>& root) {
        // Without a content root there are no scripts, so Find returns null for each name and
        // materials fall back to the shader name as image name.
        if (!root) return;
        // Through the file module, so that the scripts of every pack of a
        // search path are seen, each name once as the search path resolves it.
        std::vector<std::pair<std::string, std::string>> files;  // name, path that opens
        const std::string pattern = (*root / "scripts" / "*.shader").string();
        vekFileIO_RecurseTree(
            pattern.c_str(),
            [](const char* name, const char* path, int, DWORD attributes, void* param) -> int {
                if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 1;
                // The lambda captures nothing, so the list reaches it through `param`.
                static_cast<std::vector<std::pair<std::string, std::string>>*>(param)->emplace_back(name, path);
                return 1;
            },
            &files);
        // Byte order of the names: a shader defined twice keeps the same
        // definition whichever way the folder was walked.
        std::sort(files.begin(), files.end());
        // The order counts because ReadScript keeps the first definition of a shader.
        for (const auto& f : files) ReadScript(f.second);
    }
    const ShaderInfo* Find(const std::string& name) const {
        // Names are stored in lower case, so the lookup ignores letter case. The pointer stays
        // good as long as this object lives.
        const auto it = shaders_.find(Lower(name));
        return it == shaders_.end() ? nullptr : &it->second;
    }

private:
    void ReadScript(const std::string& file) {
        std::string why;
        const auto bytes = ReadContent(file, kContentLimit, why);
        // A script that cannot be read is passed over, and its shaders then look like ones without
        // a script.
        if (!bytes) return;
        std::istringstream in(std::string(bytes->begin(), bytes->end()));
        std::vector<std::string> tokens;  // "\n" marks line ends
        std::string line;
        while (std::getline(in, line)) {
            // Cuts the line at the first "//", even in the middle of a word, before it is split at
            // white space.
            const auto comment = line.find("//");
            if (comment != std::string::npos) line.erase(comment);
            std::istringstream words(line);
            std::string w;
            while (words >> w) tokens.push_back(w);
            // Line ends are kept as tokens because the arguments of a directive end with its line.
            tokens.emplace_back("\n");
        }
        std::size_t i = 0;
        // Gives the next word across line ends. An empty string means the end of the script, which
        // is unambiguous because the word split yields no empty tokens.
        auto next = [&]() -> std::string {
            while (i < tokens.size() && tokens[i] == "\n") ++i;
            return i < tokens.size() ? tokens[i++] : std::string();
        };
        // Gives what is left on the current line in lower case, which is why the comparisons below
        // use lower-case names.
        auto rest = [&]() {
            std::vector<std::string> args;
            while (i < tokens.size() && tokens[i] != "\n") args.push_back(Lower(tokens[i++]));
            return args;
        };
        while (true) {
            const std::string name = next();
            if (name.empty()) break;
            // A name must be followed by an opening brace; otherwise reading stops here, and the
            // shaders found so far are kept.
            if (next() != "{") break;
            ShaderInfo info;
            // The depth is 1 in the shader's own block and 2 inside a stage. `stage` counts the
            // blocks opened, so the first stage has number 1.
            int depth = 1, stage = 0;
            while (depth > 0) {
                const std::string t = next();
                // A script that ends inside a shader drops that unfinished shader.
                if (t.empty()) return;
                if (t == "{") {
                    ++depth;
                    ++stage;
                    continue;
                }
                if (t == "}") {
                    --depth;
                    continue;
                }
                const std::string key = Lower(t);
                const auto args = rest();
                // Culling is set for the whole shader, so it is read outside the stages.
                if (depth == 1 && key == "cull" && !args.empty())
                    info.doubleSided = args[0] == "none" || args[0] == "disable" || args[0] == "twosided";
                // What follows looks at the first stage alone, which supplies both the image and
                // the way it is drawn.
                if (depth != 2 || stage != 1) continue;
                // Names that start with '$', such as $lightmap, are no image files. The first
                // usable name in the stage is kept.
                if ((key == "map" || key == "clampmap") && !args.empty() && args[0][0] != '$' && info.image.empty())
                    info.image = args[0];
                // The first argument of animMap is its rate, so the first image is the second one.
                if (key == "animmap" && args.size() > 1 && info.image.empty()) info.image = args[1];
                // An alpha test takes precedence over blending whichever comes first: it
                // overwrites BLEND here, and the blendfunc test below acts only while the mode is
                // still OPAQUE. "gt0" becomes a cutoff of 0.01, and the other functions share 0.5.
                if (key == "alphafunc" && !args.empty()) {
                    info.alphaMode = "MASK";
                    info.alphaCutoff = args[0] == "gt0" ? 0.01 : 0.5;
                }
                if (key == "blendfunc" && info.alphaMode == "OPAQUE" && !args.empty()) {
                    // One times the source plus zero times the target simply replaces the pixel,
                    // so this pair stays opaque. Short forms such as "add" or "blend" count as
                    // blending.
                    const bool opaque = args[0] == "gl_one" && args.size() > 1 && args[1] == "gl_zero";
                    if (!opaque) info.alphaMode = "BLEND";
                }
            }
            // emplace leaves an existing entry alone, so the first definition of a name wins.
            shaders_.emplace(Lower(name), std::move(info));
        }
    }
    std::map<std::string, ShaderInfo> shaders_;
};

// An image ready for the file: PNG or JPEG bytes.
struct Picture {
    std::vector<uint8_t> bytes;
    std::string mime;
};

// The write callback for stb_image_write. It appends because the encoder may deliver the file in
// several pieces; `context` is the vector to fill.
void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// The image a shader or texture name stands for: the name itself, or with
// its extension replaced by .tga, .jpg or .png, under the content root or
// beside the model. TGA becomes PNG.
std::optional<Picture> LoadPicture(const std::string& name, const std::optional<fs::path>& root,
                                   const fs::path& modelFolder) {
    std::string rel = name;
    // Names may be written with Windows separators, which would not split into folders elsewhere.
    std::replace(rel.begin(), rel.end(), '\\', '/');
    if (rel.empty()) return std::nullopt;
    std::vector<fs::path> bases;
    if (root) bases.push_back(*root / rel);
    // A loose model outside the search path may still use the game's images.
    if (vekFileIO_GameFolderCount() > 0 && (!root || !root->empty())) bases.push_back(rel);
    // Beside the model just the file name is used, without the folders of the shader name.
    bases.push_back(modelFolder / fs::path(rel).filename());
    // The whole list of extensions is tried in one place before the next place is looked at, so a
    // .png under the content root comes before a .tga beside the model.
    for (const fs::path& base : bases) {
        // The empty entry tries the name as given, which a shader name without extension usually
        // fails. For "a/skin.tga" the later attempts include "a/skin.jpg" and "a/skin.png".
        for (const char* ext : {"", ".tga", ".jpg", ".png"}) {
            fs::path p = base;
            if (*ext) p.replace_extension(ext);
            std::string why;
            auto bytes = ReadContent(p, kContentLimit, why);
            if (!bytes) continue;
            const std::string e = Lower(p.extension().string());
            // PNG and JPEG are recognised by their extension and passed on unchanged, without
            // being decoded.
            if (e == ".png") return Picture{std::move(*bytes), "image/png"};
            if (e == ".jpg" || e == ".jpeg") return Picture{std::move(*bytes), "image/jpeg"};
            int w = 0, h = 0, c = 0;
            // The last argument, 0, keeps the channel count of the file, which comes back in `c`
            // and is used again for writing.
            unsigned char* pixels =
                stbi_load_from_memory(bytes->data(), static_cast<int>(bytes->size()), &w, &h, &c, 0);
            // Content that does not decode counts as not found, and the search goes on.
            if (!pixels) continue;
            Picture pic{{}, "image/png"};
            const int ok = stbi_write_png_to_func(AppendBytes, &pic.bytes, w, h, c, pixels, w * c);
            // The pixels belong to stb and are freed before the result is looked at, so a failed
            // write does not leak them.
            stbi_image_free(pixels);
            if (ok) return pic;
        }
    }
    return std::nullopt;
}

// The export of one scene, step by step into one document and buffer.
class Exporter {
public:
    // The parts, options and output are kept as references and have to outlive the exporter. The
    // shader scripts are read here, before Run.
    Exporter(const std::vector<ScenePart>& parts, const ExportOptions& o, const std::string& stem, ExportOutput& out)
        : parts_(parts), o_(o), stem_(stem), out_(out), shaders_(o.contentRoot) {}

    bool Run(std::string& why) {
        // Fills the document in an order that later steps depend on: parts first, then attachments
        // and animations, then the extension lists, then the buffer. On false the output may
        // already hold warnings and files, so it is not to be used.
        doc_["asset"] = {{"version", "2.0"}};
        // The root part names the variants. ExportScene refuses an empty list, so part 0 exists.
        for (const auto& [set, map] : parts_[0].skinSets) variantNames_.push_back(set);
        // A part with more skin sets than the root adds variants with empty names.
        for (const auto& p : parts_) variantNames_.resize(std::max(variantNames_.size(), p.skinSets.size()));
        partNode_.assign(parts_.size(), -1);
        meshNode_.assign(parts_.size(), -1);
        tagNodes_.assign(parts_.size(), {});
        targets_.assign(parts_.size(), 0);
        frameTargets_.assign(parts_.size(), {});
        // All parts are built before they are attached, so a part may come earlier in the list
        // than its parent.
        for (std::size_t i = 0; i < parts_.size(); ++i)
            if (!BuildPart(i, why)) return false;
        // Hang the parts on their tags.
        for (std::size_t i = 1; i < parts_.size(); ++i) {
            const ScenePart& p = parts_[i];
            if (p.parent < 0 || static_cast<std::size_t>(p.parent) >= parts_.size() || p.parentTag < 0 ||
                static_cast<std::size_t>(p.parentTag) >= tagNodes_[static_cast<std::size_t>(p.parent)].size()) {
                why = "part \"" + p.label + "\" hangs on a tag its parent does not have";
                return false;
            }
            const int tagNode = tagNodes_[static_cast<std::size_t>(p.parent)][static_cast<std::size_t>(p.parentTag)];
            // The part becomes a child of the tag's node and so moves with it when the tag is
            // animated.
            doc_["nodes"][static_cast<std::size_t>(tagNode)]["children"].push_back(partNode_[i]);
        }
        doc_["scenes"] = Json::array({{{"nodes", {partNode_[0]}}}});
        doc_["scene"] = 0;
        // Needs the mesh nodes, tag nodes and target counts that BuildPart recorded.
        BuildAnimations();
        // With a single skin set there is nothing to choose from, and the plain material of each
        // primitive is enough.
        if (!variantNames_.empty() && variantNames_.size() > 1) {
            Json variants = Json::array();
            for (const auto& v : variantNames_) variants.push_back({{"name", v}});
            doc_["extensions"]["KHR_materials_variants"]["variants"] = variants;
            doc_["extensionsUsed"].push_back("KHR_materials_variants");
        }
        // The extension is required and not just used, because core glTF has no byte or short
        // positions and a reader without it could not load the meshes.
        if (o_.quantized && usedQuantization_) {
            doc_["extensionsUsed"].push_back("KHR_mesh_quantization");
            doc_["extensionsRequired"].push_back("KHR_mesh_quantization");
        }
        // The pooled bytes enter the buffer here, so its size must not be read earlier.
        acc_.Finish();
        if (!buf_.Bytes().empty()) {
            Json b = {{"byteLength", buf_.Bytes().size()}};
            // In a .glb, buffer 0 without a uri stands for the binary chunk.
            if (!o_.binary) b["uri"] = stem_ + ".bin";
            doc_["buffers"].push_back(std::move(b));
        }
        if (o_.binary) {
            out_.main = MakeGlb(doc_, buf_.Bytes());
        } else {
            const std::string text = doc_.dump(1);
            out_.main.assign(text.begin(), text.end());
            if (!buf_.Bytes().empty()) out_.beside.emplace_back(stem_ + ".bin", buf_.Bytes());
        }
        return true;
    }

private:
    // The material of a shader or image name, made on first use.
    int Material(const std::string& shader) {
        // The cache ignores letter case and holds for all parts. A shader that several parts use
        // keeps the picture found for the first of them, and a missing image is warned about once
        // per shader.
        const std::string key = Lower(shader);
        if (const auto it = materials_.find(key); it != materials_.end()) return it->second;
        const ShaderInfo* info = shaders_.Find(shader);
        ShaderInfo plain;
        if (!info) info = &plain;
        // Without a script, or when its first stage names no image, the shader name itself is
        // taken as the image name.
        const std::string imageName = info->image.empty() ? shader : info->image;
        // Defaults left out: a file is mostly its JSON when the model is small.
        Json m = Json::object();
        if (!shader.empty()) m["name"] = shader;
        // glTF takes metallicFactor as 1 when it is absent, which would draw the model as metal.
        m["pbrMetallicRoughness"] = {{"metallicFactor", 0}};
        int texture = -1;
        // Textures are shared by image, so two shaders that draw the same picture embed it once.
        if (auto it = textures_.find(Lower(imageName)); it != textures_.end()) {
            texture = it->second;
        } else if (auto pic = LoadPicture(imageName, o_.contentRoot, folder_)) {
            Json image = {{"name", fs::path(imageName).stem().string()}};
            if (o_.binary) {
                // Images bypass the pools and get a view of their own at once, without stride or
                // target.
                image["bufferView"] = buf_.AddView(doc_, pic->bytes);
                image["mimeType"] = pic->mime;
                out_.imageBytes += pic->bytes.size();
            } else {
                // Numbered by the images so far: with the stem "model" the first file is
                // "model_0.png" or "model_0.jpg".
                const std::string file =
                    stem_ + "_" + std::to_string(doc_["images"].size()) + (pic->mime == "image/png" ? ".png" : ".jpg");
                image["uri"] = file;
                out_.beside.emplace_back(file, std::move(pic->bytes));
            }
            doc_["images"].push_back(std::move(image));
            // One sampler, made with the first texture, serves them all, which is why each texture
            // names sampler 0.
            if (!doc_.contains("samplers"))
                doc_["samplers"] =
                    Json::array({{{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", 10497}, {"wrapT", 10497}}});
            doc_["textures"].push_back({{"sampler", 0}, {"source", doc_["images"].size() - 1}});
            texture = static_cast<int>(doc_["textures"].size() - 1);
            textures_[Lower(imageName)] = texture;
        } else if (!shader.empty()) {
            out_.warnings.push_back("no image for shader \"" + shader + "\": its material has no texture");
        }
        if (texture >= 0) m["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", texture}};
        if (info->alphaMode != "OPAQUE") m["alphaMode"] = info->alphaMode;
        if (info->alphaMode == "MASK" && info->alphaCutoff != 0.5) m["alphaCutoff"] = info->alphaCutoff;
        if (info->doubleSided) m["doubleSided"] = true;
        // Keeps the shader name as it was spelled, apart from the material's name, which another
        // program may change.
        if (!shader.empty()) m["extras"] = {{"shader", shader}};
        doc_["materials"].push_back(std::move(m));
        const int index = static_cast<int>(doc_["materials"].size() - 1);
        materials_[key] = index;
        return index;
    }

    static std::string SkinOf(const ScenePart& p, std::size_t set, const md3build::Surface& s) {
        // A set the part does not have, or one that does not name this surface, falls back to the
        // surface's first shader record. Mesh names in a skin set are already in lower case, so
        // just the surface name is lowered.
        if (set < p.skinSets.size())
            for (const auto& [mesh, shader] : p.skinSets[set].second)
                if (mesh == Lower(s.name)) return shader;
        return s.shaders.empty() ? std::string() : s.shaders[0].name;
    }

    // Builds the nodes, mesh and materials of one part and records their numbers for Run and
    // BuildAnimations. The part's node is stored last, as it lists its children by index and may
    // itself take the mesh.
    bool BuildPart(std::size_t index, std::string& why) {
        const ScenePart& p = parts_[index];
        const md3build::Model& m = p.model;
        // Material looks for images beside the model, so the folder has to be set before the first
        // surface.
        folder_ = p.file.parent_path();
        const float scale = m.scaleBlock ? m.scaleBlock->scale : 1.0f;
        Json partNode = {{"name", p.label}};
        // The root turns the file's z-up axes into glTF's y-up.
        if (index == 0) partNode["rotation"] = Floats({-kHalfSqrt2, 0, 0, kHalfSqrt2});
        // What an import gives back; values it takes as default are left out.
        Json md3 = Json::object();
        if (!m.name.empty()) md3["name"] = m.name;
        if (m.flags) md3["flags"] = m.flags;
        if (m.skinCount) md3["skinCount"] = m.skinCount;
        if (m.scaleBlock)
            md3["scale"] = {
                {"ident", m.scaleBlock->ident}, {"reserved", m.scaleBlock->reserved}, {"value", m.scaleBlock->scale}};
        if (m.extraBlock) {
            md3["idp5"] = {{"word", m.extraBlock->word}, {"data", Base64Encode(m.extraBlock->data)}};
            if (m.extraBlock->size) md3["idp5"]["size"] = *m.extraBlock->size;
        }
        Json frameNames = Json::array();
        for (const auto& f : m.frames) frameNames.push_back(f.name);
        md3["frames"] = frameNames;
        partNode["extras"] = {{"md3", md3}};

        // Targets: every frame after the first of the longest surface.
        std::size_t frames = 0;
        // Surfaces may differ in frame count. The longest sets the number of targets, and shorter
        // ones repeat their last frame below.
        for (const auto& s : m.surfaces) frames = std::max(frames, s.frames.size());
        // Quantized normals: a frame whose normals turn past what a byte
        // delta holds (one unit) gets a second target for the rest, driven
        // by the same weight, so that every delta stays a byte.
        std::vector<std::pair<int, int>>& slots = frameTargets_[index];
        // Slot 0 stays at -1, -1: the first frame is the base shape and needs no target.
        slots.assign(std::max<std::size_t>(frames, 1), {-1, -1});
        int next = 0;
        for (std::size_t f = 1; f < frames; ++f) {
            bool split = false;
            // The decision is made for the whole mesh, because glTF wants the same number of
            // targets in each of its primitives. One surface that overflows splits the frame for
            // the others too.
            for (const auto& s : m.surfaces)
                if (o_.quantized && s.frames.size() > 1 && !s.frames[0].empty())
                    split = split || NormalOverflows(s.frames[std::min(f, s.frames.size() - 1)], s.frames[0]);
            // Numbers the targets in order. With three frames of which the first after the base is
            // split, the slots are (-1, -1), (0, 1) and (2, -1), which makes three targets.
            slots[f].first = next++;
            if (split) slots[f].second = next++;
        }
        const auto targets = static_cast<std::size_t>(next);
        targets_[index] = targets;
        Json primitives = Json::array();
        for (std::size_t si = 0; si < m.surfaces.size(); ++si) {
            const md3build::Surface& s = m.surfaces[si];
            const std::string where = p.label + " surface \"" + s.name + "\"";
            // An accessor must hold at least one element, so an empty surface cannot be written.
            // It is reported and the export goes on.
            if (s.frames.empty() || s.frames[0].empty() || s.triangles.empty()) {
                out_.warnings.push_back(where + " has no vertices or triangles and is left out");
                continue;
            }
            const std::size_t count = s.frames[0].size();
            // With 65535 vertices the highest index is 65534. The value 65535 itself marks a
            // primitive restart and is not allowed as an index.
            if (count > 65535) {
                why = where + ": " + std::to_string(count) + " vertices, glTF indices hold 65535";
                return false;
            }
            if (s.texCoords.size() != count) {
                why = where + ": " + std::to_string(s.texCoords.size()) + " texture coordinates for " +
                      std::to_string(count) + " vertices";
                return false;
            }
            // Targets are differences taken vertex by vertex, so each frame needs the same number
            // of vertices as the first.
            for (const auto& frame : s.frames)
                if (frame.size() != count) {
                    why = where + ": frames of different vertex counts";
                    return false;
                }
            std::vector<uint16_t> indices;
            for (std::size_t t = 0; t < s.triangles.size(); ++t) {
                const auto& tri = s.triangles[t];
                for (int32_t v : {tri.a, tri.c, tri.b}) {  // the file winds clockwise, glTF counter-clockwise
                    if (v < 0 || static_cast<std::size_t>(v) >= count) {
                        why = where + ": triangle " + std::to_string(t) + " names vertex " + std::to_string(v) +
                              " of " + std::to_string(count);
                        return false;
                    }
                    indices.push_back(static_cast<uint16_t>(v));
                }
            }
            Json prim;
            const Attribute position = Positions(s.frames[0], nullptr), normal = Normals(s.frames[0], nullptr);
            Attribute st{kFloat, false, 2, {}};
            for (const auto& c : s.texCoords) {
                st.values.push_back(c.s);
                st.values.push_back(c.t);
            }
            // Bounds are requested for the positions alone, where glTF demands them.
            const auto base = acc_.Interleaved({&position, &normal, &st}, {true, false, false});
            prim["attributes"] = {{"POSITION", base[0]}, {"NORMAL", base[1]}, {"TEXCOORD_0", base[2]}};
            prim["indices"] = acc_.Indices(indices);
            if (targets) {
                Json list = Json::array();
                // The targets must be listed in the order in which the slots were numbered, the
                // second of a split frame right after its first, since the weights are addressed
                // by those numbers.
                for (std::size_t f = 1; f < slots.size(); ++f) {
                    // A surface with fewer frames than the longest one stays in its last frame.
                    const auto& frame = s.frames[std::min(f, s.frames.size() - 1)];
                    const bool split = slots[f].second >= 0;
                    list.push_back({{"POSITION", acc_.Vertex(Positions(frame, &s.frames[0]), true, true)},
                                    {"NORMAL", acc_.Vertex(Normals(frame, &s.frames[0], split ? 1 : 0), true, false)}});
                    // The second target carries the rest of the normals. Its positions are the
                    // base minus itself, all zeros, because both targets run at full weight
                    // together and a real offset would be added twice. Add stores such identical
                    // arrays once.
                    if (split)
                        list.push_back({{"POSITION", acc_.Vertex(Positions(s.frames[0], &s.frames[0]), true, true)},
                                        {"NORMAL", acc_.Vertex(Normals(frame, &s.frames[0], 2), true, false)}});
                }
                prim["targets"] = list;
            }
            const std::size_t sets = std::max<std::size_t>(1, p.skinSets.size());
            // A surface without a shader has no material to give.
            if (const std::string skin = SkinOf(p, 0, s); !skin.empty() || variantNames_.size() > 1)
                prim["material"] = Material(skin);
            // Each variant names a material for each primitive. A part with fewer sets than there
            // are variants repeats its last one: with two sets, variants 1 and 2 both use set 1.
            if (variantNames_.size() > 1) {
                Json mappings = Json::array();
                for (std::size_t v = 0; v < variantNames_.size(); ++v)
                    mappings.push_back(
                        {{"material", Material(SkinOf(p, std::min(v, sets - 1), s))}, {"variants", {v}}});
                prim["extensions"]["KHR_materials_variants"]["mappings"] = mappings;
            }
            // Values an import takes as default are left out.
            Json shaders = Json::array();
            for (const auto& sh : s.shaders) {
                Json one = Json::object();
                if (!sh.name.empty()) one["name"] = sh.name;
                if (sh.index) one["index"] = sh.index;
                shaders.push_back(std::move(one));
            }
            Json extras = {{"surface", s.name}};
            if (s.flags) extras["flags"] = s.flags;
            if (s.ident != "IDP3") extras["ident"] = s.ident;
            extras["shaders"] = shaders;
            prim["extras"] = std::move(extras);
            primitives.push_back(std::move(prim));
        }
        Json children = Json::array();
        // The first frame decides which tags exist, and the animations rely on the later frames
        // listing them in the same order.
        const std::size_t tagCount = m.tags.empty() ? 0 : m.tags[0].size();
        bool meshOnPart = false;
        if (!primitives.empty()) {
            // A mesh of one surface is named by it, which an import reads
            // back as the surface's name.
            std::string meshName = p.label;
            if (primitives.size() == 1) {
                meshName = primitives[0]["extras"]["surface"].get<std::string>();
                primitives[0]["extras"].erase("surface");
            }
            Json mesh = {{"name", meshName}, {"primitives", primitives}};
            // Zero weights show the base shape, the first frame, when no animation plays.
            if (targets) mesh["weights"] = std::vector<int>(targets, 0);
            doc_["meshes"].push_back(std::move(mesh));
            // Quantized positions are the file's integers, so the node's scale turns them into
            // model units. With float positions that factor is already in the values, and just the
            // model's own scale remains.
            const double nodeScale = o_.quantized ? scale * md3build::kCoordUnit : scale;
            Json node = {{"name", p.label + "_mesh"}, {"mesh", doc_["meshes"].size() - 1}};
            if (nodeScale != 1.0) node["scale"] = Floats({nodeScale, nodeScale, nodeScale});
            if (tagCount == 0) {
                // Nothing hangs on the part: its node carries the mesh.
                partNode["mesh"] = node["mesh"];
                if (index == 0 && targets == 0) {
                    // The turn to y-up and the scale as one matrix: exact,
                    // and shorter than the two; only where nothing animates
                    // the node, as glTF allows no matrix on a target.
                    const Json s = Num(nodeScale), n = Num(-nodeScale), z = 0, one = 1;
                    // A node may have either a matrix or separate rotation and scale, so the
                    // rotation set above has to go.
                    partNode.erase("rotation");
                    // Column by column: the file's x stays x, y goes to -z and z goes to y. A
                    // point (0, 0, 1) thus ends up at (0, s, 0).
                    partNode["matrix"] = Json::array({s, z, z, z, z, z, n, z, z, s, z, z, z, z, z, one});
                } else if (node.contains("scale")) {
                    partNode["scale"] = node["scale"];
                }
                meshOnPart = true;
            } else {
                // With tags, the mesh gets a node of its own, so that its scale does not reach the
                // tag nodes and the parts that hang on them.
                doc_["nodes"].push_back(std::move(node));
                meshNode_[index] = static_cast<int>(doc_["nodes"].size() - 1);
                children.push_back(meshNode_[index]);
            }
        }
        // The nodes rest in the pose of the first frame. They are recorded in tag order, which is
        // what parentTag of a child part counts in.
        for (std::size_t t = 0; t < tagCount; ++t) {
            const md3build::Tag& tag = m.tags[0][t];
            const auto q = QuatOfAxes(tag);
            doc_["nodes"].push_back({{"name", tag.name},
                                     {"translation", Floats({tag.origin.x, tag.origin.y, tag.origin.z})},
                                     {"rotation", Floats({q[0], q[1], q[2], q[3]})}});
            tagNodes_[index].push_back(static_cast<int>(doc_["nodes"].size() - 1));
            children.push_back(tagNodes_[index].back());
        }
        if (!children.empty()) partNode["children"] = children;
        doc_["nodes"].push_back(std::move(partNode));
        partNode_[index] = static_cast<int>(doc_["nodes"].size() - 1);
        // When the part carries the mesh itself, the weight animation has to target the part's
        // node. Without a mesh the entry stays at -1.
        if (meshOnPart) meshNode_[index] = partNode_[index];
        return true;
    }

    // Positions of `frame` (minus `base` for a morph target): the stored
    // integers under quantization, model units with --float.
    Attribute Positions(const std::vector<md3build::Vertex>& frame, const std::vector<md3build::Vertex>* base) {
        Attribute a;
        std::vector<double> v;
        v.reserve(frame.size() * 3);
        // Bytes are considered for targets only; base positions go as shorts or floats.
        bool fitsShort = true, fitsByte = base != nullptr;
        for (std::size_t i = 0; i < frame.size(); ++i) {
            const auto& p = frame[i];
            const int xyz[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                int value = xyz[k];
                if (base) {
                    const auto& b = (*base)[i];
                    // A target holds the move away from the first frame, still in the file's
                    // integer units.
                    value -= k == 0 ? b.x : (k == 1 ? b.y : b.z);
                }
                // The difference of two values can leave the range: 30000 minus -30000 is 60000,
                // which sends this target to the float path below.
                fitsShort = fitsShort && value >= -32767 && value <= 32767;
                fitsByte = fitsByte && value >= -128 && value <= 127;
                v.push_back(value);
            }
        }
        if (o_.quantized && fitsShort) {
            // A target's small moves fit a byte, which the extension allows
            // for target positions: half the bytes of a short.
            a.componentType = fitsByte ? kByte : kShort;
            usedQuantization_ = true;
        } else {
            // Model units when not quantized; a quantized model whose target
            // does not fit in int16 keeps the integer units in floats.
            if (!o_.quantized)
                for (double& x : v) x *= md3build::kCoordUnit;
            // Integer units need the node's scale just as shorts do, so the attribute counts as
            // part of a quantized mesh.
            if (o_.quantized) usedQuantization_ = true;
        }
        a.values = std::move(v);
        return a;
    }

    // ByteNormal of each code, worked out once per code.
    std::array<int, 3> CachedByteNormal(uint16_t packed) {
        // One slot for each of the 65536 possible codes, made on first use. ByteNormal tries 27
        // candidates per code, and the same codes recur across vertices and frames.
        if (byteNormals_.empty()) byteNormals_.resize(65536);
        auto& slot = byteNormals_[packed];
        if (!slot) slot = ByteNormal(packed);
        return *slot;
    }

    bool NormalOverflows(const std::vector<md3build::Vertex>& frame, const std::vector<md3build::Vertex>& base) {
        // Runs before BuildPart has compared the vertex counts, so it stops at the shorter of the
        // two frames.
        for (std::size_t i = 0; i < frame.size() && i < base.size(); ++i) {
            const auto n = CachedByteNormal(frame[i].normal);
            const auto b = CachedByteNormal(base[i].normal);
            // Components lie between -127 and 127, so a difference can reach 254: 100 against -100
            // is 200 and needs the second target.
            for (std::size_t k = 0; k < 3; ++k)
                if (std::abs(n[k] - b[k]) > 127) return true;
        }
        return false;
    }

    // Normals of `frame`, or their deltas to `base` for a morph target.
    // piece 1: the deltas clamped to one unit; piece 2: what the clamp left
    // out (quantized only).
    Attribute Normals(const std::vector<md3build::Vertex>& frame, const std::vector<md3build::Vertex>* base,
                      int piece = 0) {
        Attribute a;
        a.values.reserve(frame.size() * 3);
        if (o_.quantized) {
            usedQuantization_ = true;
            bool fitsByte = true;
            for (std::size_t i = 0; i < frame.size(); ++i) {
                const auto n = CachedByteNormal(frame[i].normal);
                // Without a base the zeros subtract nothing, and the result is the normal itself.
                const auto b = base ? CachedByteNormal((*base)[i].normal) : std::array<int, 3>{0, 0, 0};
                for (int k = 0; k < 3; ++k) {
                    int d = n[static_cast<std::size_t>(k)] - b[static_cast<std::size_t>(k)];
                    // A difference of 200 is split into 127 for piece 1 and 73 for piece 2, which
                    // add up to 200 when both targets have full weight. A difference that fits
                    // leaves 0 for piece 2.
                    const int clamped = std::clamp(d, -127, 127);
                    if (piece == 1) d = clamped;
                    if (piece == 2) d -= clamped;
                    fitsByte = fitsByte && d >= -127 && d <= 127;
                    a.values.push_back(d);
                }
            }
            a.normalized = true;
            a.componentType = kByte;
            if (!fitsByte) {
                // A delta past one unit does not fit a normalized integer:
                // this target's normals go as floats.
                a.componentType = kFloat;
                a.normalized = false;
                for (double& x : a.values) x /= 127.0;
            }
            return a;
        }
        // With float output the decoded normals are subtracted directly, without rounding to
        // bytes, so no split is needed.
        for (std::size_t i = 0; i < frame.size(); ++i) {
            const Vec3 n = md3build::DecodeNormal(frame[i].normal);
            const Vec3 b = base ? md3build::DecodeNormal((*base)[i].normal) : Vec3{0, 0, 0};
            a.values.push_back(static_cast<double>(n.x - b.x));
            a.values.push_back(static_cast<double>(n.y - b.y));
            a.values.push_back(static_cast<double>(n.z - b.z));
        }
        return a;
    }

    // Frame `f` of part `i` clamped to what the part has.
    static std::size_t Clamp(const ScenePart& p, long long f) {
        // A part without frames counts as having one, so the limit does not fall below 0. With 10
        // frames, 12 becomes 9 and -1 becomes 0.
        const long long last = static_cast<long long>(std::max<std::size_t>(1, p.model.frames.size())) - 1;
        return static_cast<std::size_t>(std::clamp<long long>(f, 0, last));
    }

    void BuildAnimations() {
        // Makes one animation per row, with channels for the morph weights and the tags of the
        // parts the row applies to. Without rows, a single one covers the frames of the longest
        // part.
        std::vector<AnimationRow> rows = o_.rows;
        if (rows.empty()) {
            std::size_t frames = 0;
            for (const auto& p : parts_) frames = std::max(frames, p.model.frames.size());
            // A lone frame is already the rest pose.
            if (frames < 2) return;
            rows.push_back(AnimationRow{"frames", 0, static_cast<int>(frames), 0, o_.fps, false, false});
        }
        for (const AnimationRow& row : rows) {
            const Role role = RoleOfRow(row.name);
            Json channels = Json::array(), samplers = Json::array();
            // A negative frame count is read by its size, and a count of zero still gives one key.
            const int count = std::max(1, std::abs(row.frames));
            const float fps = row.fps > 0 ? row.fps : o_.fps;
            std::vector<double> times;
            // The k-th key lies at k / fps seconds, so at 15 frames per second key 3 is at 0.2.
            for (int k = 0; k < count; ++k) times.push_back(static_cast<float>(k) / fps);
            // The key times are stored when the first part needs them, so a row that no part
            // follows leaves no unused accessor.
            int input = -1;
            bool keyed = false;  // a channel of the row holds every key time
            for (std::size_t i = 0; i < parts_.size(); ++i) {
                const ScenePart& p = parts_[i];
                // The head keeps its first frame, as in the game.
                if (p.model.frames.size() < 2 || p.role == Role::Head) continue;
                // Role Any, on the row or on the part, matches everything. The implicit row over
                // all frames skips this test.
                if (!o_.rows.empty() && !(role == Role::Any || p.role == Role::Any || p.role == role)) continue;
                std::vector<std::size_t> frames;
                // A reversed row of 4 frames from 10 gives 13, 12, 11, 10. Frames outside the part
                // are held at its first or last one.
                for (int k = 0; k < count; ++k)
                    frames.push_back(Clamp(p, row.first + (row.reversed ? count - 1 - k : k)));
                if (input < 0) input = acc_.Data(Attribute{kFloat, false, 1, times}, false, true);
                auto sampler = [&](int in, int output) {
                    // LINEAR, the default, between consecutive frames.
                    samplers.push_back({{"input", in}, {"output", output}});
                    return static_cast<int>(samplers.size() - 1);
                };
                const std::size_t targets = targets_[i];
                if (meshNode_[i] >= 0 && targets) {
                    // One frame's target (or two) at full weight per key:
                    // nearly all zeros, which a sparse accessor leaves out.
                    Attribute w{o_.quantized ? kUnsignedByte : kFloat, o_.quantized, 1, {}};
                    // One weight per target for each key, stored key after key, so target a of key
                    // k sits at k * targets + a.
                    w.values.assign(frames.size() * targets, 0.0);
                    // As a normalized byte, 255 is read back as exactly 1.
                    const double full = o_.quantized ? 255.0 : 1.0;
                    for (std::size_t k = 0; k < frames.size(); ++k) {
                        // Frame 0 has no targets, so its key stays all zeros and shows the base
                        // shape. For a split frame both targets get full weight, which puts the
                        // two pieces of the normals together again.
                        const auto [a, b] = frameTargets_[i][std::min(frames[k], frameTargets_[i].size() - 1)];
                        if (a >= 0) w.values[k * targets + static_cast<std::size_t>(a)] = full;
                        if (b >= 0) w.values[k * targets + static_cast<std::size_t>(b)] = full;
                    }
                    channels.push_back({{"sampler", sampler(input, acc_.Data(w, true, false))},
                                        {"target", {{"node", meshNode_[i]}, {"path", "weights"}}}});
                    keyed = true;
                }
                for (std::size_t t = 0; t < tagNodes_[i].size(); ++t) {
                    Attribute tr{kFloat, false, 3, {}}, rot{kFloat, false, 4, {}};
                    std::array<double, 4> prev{0, 0, 0, 1};
                    for (std::size_t k = 0; k < frames.size(); ++k) {
                        // Relies on the model holding a list of tags for each of its frames, with
                        // at least the tags of the first.
                        const md3build::Tag& tag = p.model.tags[frames[k]][t];
                        tr.values.insert(tr.values.end(), {tag.origin.x, tag.origin.y, tag.origin.z});
                        auto q = QuatOfAxes(tag);
                        // Keep neighbours on one hemisphere so that the
                        // interpolation takes the short way.
                        if (k && q[0] * prev[0] + q[1] * prev[1] + q[2] * prev[2] + q[3] * prev[3] < 0)
                            for (double& c : q) c = -c;
                        // Compared with the sign actually written, so the choice carries on from
                        // key to key. Negating a quaternion leaves its rotation unchanged.
                        prev = q;
                        for (double c : q) rot.values.push_back(static_cast<float>(c));
                    }
                    for (auto [a, path] : {std::pair{&tr, "translation"}, std::pair{&rot, "rotation"}}) {
                        // A tag that keeps still through the row needs one key,
                        // once another channel holds every key time (which an
                        // import samples).
                        int in = input;
                        const std::size_t n = a->n;
                        // Comparing the array with itself shifted by one element tells whether
                        // each key equals the one before, hence whether all are equal. For the
                        // translation of 5 keys, values 3 to 14 are held against 0 to 11.
                        if (keyed && std::equal(a->values.begin() + static_cast<std::ptrdiff_t>(n), a->values.end(),
                                                a->values.begin())) {
                            a->values.resize(n);
                            in = acc_.Data(Attribute{kFloat, false, 1, {0.0}}, false, true);
                        }
                        // Set after the first channel, which was written with the full key times,
                        // so later still channels of the row may be shortened.
                        keyed = true;
                        channels.push_back({{"sampler", sampler(in, acc_.Data(*a, false, false))},
                                            {"target", {{"node", tagNodes_[i][t]}, {"path", path}}}});
                    }
                }
            }
            // A row that matches no part is left out, since glTF allows no animation without
            // channels.
            if (channels.empty()) continue;
            Json anim = {{"name", row.name}, {"channels", channels}, {"samplers", samplers}};
            // The row as it was given, with the count as a positive number, so that the frame
            // numbers need not be derived from key times.
            Json extras = {{"firstFrame", row.first}, {"frames", count}, {"fps", Num(fps)}};
            if (row.hasLoop) extras["loopFrames"] = row.loop;
            if (row.reversed) extras["reversed"] = true;
            anim["extras"] = extras;
            doc_["animations"].push_back(std::move(anim));
        }
    }

    const std::vector<ScenePart>& parts_;
    const ExportOptions& o_;
    std::string stem_;
    ExportOutput& out_;
    ShaderScripts shaders_;
    Json doc_ = Json::object();
    BufferWriter buf_;
    // Folder of the part being built; BuildPart sets it and Material reads it.
    fs::path folder_;
    std::vector<std::string> variantNames_;
    // Both are keyed in lower case: materials by shader name, textures by image name.
    std::map<std::string, int> materials_, textures_;
    // Node index per part, -1 until known; a part without a mesh keeps -1 in meshNode_. The two
    // are equal where the part's node carries the mesh.
    std::vector<int> partNode_, meshNode_;
    std::vector<std::vector<int>> tagNodes_;
    std::vector<std::size_t> targets_;
    // Takes references to doc_ and buf_, so it must be declared after them.
    AccessorWriter acc_{doc_, buf_};
    // Per part and frame: its morph target and the second one (or -1).
    std::vector<std::vector<std::pair<int, int>>> frameTargets_;
    // Set once quantized data has been made, so that a scene without meshes does not demand the
    // extension.
    bool usedQuantization_ = false;
    std::vector<std::optional<std::array<int, 3>>> byteNormals_;
};

}  // namespace

std::optional<std::vector<uint8_t>> ReadContent(const fs::path& name, std::size_t limit, std::string& why) {
    void* data = nullptr;
    std::size_t size = 0;
    // The path is handed over as text, and a nonzero result means failure; the module's own reason
    // is passed on unchanged, as NotThere compares it.
    if (vekFileIO_ReadFile(name.string().c_str(), &data, &size, limit) != 0) {
        why = vekFileIO_LastReadError();
        return std::nullopt;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> bytes(p, p + size);
    // The module owns the memory, so the bytes are copied first and the block is then given back.
    vekFileIO_FreeFile(data);
    return bytes;
}

bool NotThere(const std::string& why) {
    // Compares whole texts, so these have to stay in step with the reasons the file module gives;
    // other wording would count as a real read error.
    return why == "no such file" || why == "a directory" || why == "not a regular file";
}

Role RoleOfRow(const std::string& name) {
    // Compares prefixes: "LEGS_RUN" drives the legs, "TORSO_ATTACK" the torso, and a name such as
    // "BOTH_DEATH1" fits neither and is for any part.
    if (name.rfind("LEGS_", 0) == 0) return Role::Legs;
    if (name.rfind("TORSO_", 0) == 0) return Role::Torso;
    return Role::Any;
}

bool ReadAnimationRows(const fs::path& file, std::vector<AnimationRow>& rows, std::string& why) {
    zyplayer::AnimationConfig config;
    if (!zyplayer::ReadAnimationConfig(file.string(), &config, &why)) {
        // Puts the file's name in front of the parser's reason; nothing has been added to `rows`
        // at this point.
        why = file.string() + ": " + why;
        return false;
    }
    // Only the rows the file gave: the optional rows it left out are copies
    // of TORSO_GESTURE, which would only repeat that animation.
    for (int i = 0; i < config.rows && i < zyplayer::kAnimationCount; ++i) {
        const zyplayer::Animation& a = config.animations[i];
        AnimationRow row;
        row.name = zyplayer::AnimationName(i);
        row.first = a.first;
        row.frames = a.frames;
        row.loop = a.loop;
        row.fps = a.fps;
        row.reversed = a.reversed;
        // Lets the export write the loop count even when it is 0, because here the file states it.
        row.hasLoop = true;
        rows.push_back(row);
    }
    return true;
}

bool ExportScene(const std::vector<ScenePart>& parts, const ExportOptions& options, const std::string& stem,
                 ExportOutput& out, std::string& why) {
    // Run reads part 0 without a check, so an empty list has to end here.
    if (parts.empty()) {
        why = "nothing to export";
        return false;
    }
    Exporter e(parts, options, stem, out);
    return e.Run(why);
}

}  // namespace zygltf
