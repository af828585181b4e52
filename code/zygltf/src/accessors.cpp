// Accessors: decoded strictly on import, packed into shared views on export.
#include <meshoptimizer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "accessor_writer.h"

namespace zygltf {
namespace {

// Most elements of an accessor without a buffer view: the morph weights of
// 1024 frames each with a target for every other, as an export writes them
// sparse, and far more than any vertex data the format holds.
constexpr long long kMaxUnviewedCount = 1LL << 20;

// One component at `p` as a float, normalised when asked.
float Component(const uint8_t* p, int type, bool normalized) {
    // The caller must have checked that `type` is a known component type, because any other value
    // falls through to the float case. The multi-byte cases copy with memcpy since `p` may sit at
    // any address inside the file's bytes.
    switch (type) {
        case kByte: {
            // Signed types have one more negative value than positive ones: -128 / 127 is about
            // -1.008, so the result is clamped to -1. The short case does the same for -32768.
            const auto v = static_cast<int8_t>(p[0]);
            return normalized ? std::max(static_cast<float>(v) / 127.0f, -1.0f) : static_cast<float>(v);
        }
        case kUnsignedByte:
            return normalized ? static_cast<float>(p[0]) / 255.0f : static_cast<float>(p[0]);
        case kShort: {
            int16_t v = 0;
            std::memcpy(&v, p, 2);
            return normalized ? std::max(static_cast<float>(v) / 32767.0f, -1.0f) : static_cast<float>(v);
        }
        case kUnsignedShort: {
            uint16_t v = 0;
            std::memcpy(&v, p, 2);
            return normalized ? static_cast<float>(v) / 65535.0f : static_cast<float>(v);
        }
        case kUnsignedInt: {
            uint32_t v = 0;
            std::memcpy(&v, p, 4);
            return static_cast<float>(v);
        }
        default: {
            float v = 0;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

// The bytes a view covers, after checking it against its buffer.
bool ViewBytes(const Document& doc, long long viewIndex, std::span<const uint8_t>& bytes, std::size_t& stride,
               std::string& why) {
    const Json& views = GetArray(doc.json, "bufferViews");
    const std::string where = "buffer view " + std::to_string(viewIndex);
    // Here and below, `return why = ..., false` uses the comma operator: it stores the reason and
    // returns false in one statement.
    if (viewIndex < 0 || static_cast<std::size_t>(viewIndex) >= views.size())
        return why = where + " does not exist", false;
    const Json& view = views[static_cast<std::size_t>(viewIndex)];
    const long long buffer = GetInt(view, "buffer", -1);
    const long long offset = GetInt(view, "byteOffset", 0);
    const long long length = GetInt(view, "byteLength", -1);
    const long long byteStride = GetInt(view, "byteStride", 0);
    if (buffer < 0 || static_cast<std::size_t>(buffer) >= doc.buffers.size())
        return why = where + ": buffer " + std::to_string(buffer) + " does not exist", false;
    const auto& data = doc.buffers[static_cast<std::size_t>(buffer)];
    // The offset is compared with the buffer's size first, so the subtraction cannot wrap. With a
    // 100-byte buffer, offset 90 and length 20, 20 is more than the 10 bytes left and the view is
    // refused.
    if (offset < 0 || length < 1 || static_cast<unsigned long long>(offset) > data.size() ||
        static_cast<unsigned long long>(length) > data.size() - static_cast<std::size_t>(offset))
        return why = where + " runs past the end of its buffer", false;
    // A missing byteStride arrives as 0 and is passed on as 0, meaning tightly packed. The view
    // does not know the element size, so ReadAccessor puts the real stride in its place.
    if (byteStride != 0 && (byteStride < 4 || byteStride > 252 || byteStride % 4 != 0))
        return why = where + ": byteStride " + std::to_string(byteStride), false;
    bytes = std::span<const uint8_t>(data).subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    stride = static_cast<std::size_t>(byteStride);
    return true;
}

// Checks that `count` elements of `elementSize` bytes, `stride` apart from
// `offset`, lie inside `bytes`.
bool Fits(std::span<const uint8_t> bytes, long long offset, std::size_t stride, std::size_t elementSize,
          std::size_t count) {
    // No elements fit at any offset that is not negative. Returning here also keeps `count - 1`
    // below from wrapping.
    if (offset < 0 || count == 0) return offset >= 0;
    const auto off = static_cast<unsigned long long>(offset);
    if (off > bytes.size()) return false;
    const unsigned long long room = bytes.size() - off;
    if (room < elementSize) return false;
    // The last element needs its own bytes but not a full stride after it. In 32 bytes, three
    // 8-byte elements 12 apart fit: (32 - 8) / 12 = 2, which equals count - 1, although 3 * 12 is
    // 36. Dividing instead of multiplying avoids overflow with large counts; `stride` must not be
    // 0.
    return (count - 1) <= (room - elementSize) / stride;
}

// Applies an accessor's sparse block to `out` (n components of `type`).
bool ApplySparse(const Document& doc, const Json& s, const std::string& where, int type, bool normalized, std::size_t n,
                 long long declared, std::vector<float>& out, std::string& why) {
    // `out` must already hold `declared` * n values, the base that the sparse values overwrite. A
    // failure part way through leaves the values before it replaced, so a caller must not use
    // `out` after false.
    const std::size_t size = ComponentSize(type);
    const std::size_t element = size * n;
    const long long sparseCount = GetInt(s, "count", 0);
    if (sparseCount < 1 || sparseCount > declared || !s.contains("indices") || !s.contains("values"))
        return why = where + ": bad sparse block", false;
    const Json& si = s["indices"];
    const Json& sv = s["values"];
    const int indexType = static_cast<int>(GetInt(si, "componentType", 0));
    if (indexType != kUnsignedByte && indexType != kUnsignedShort && indexType != kUnsignedInt)
        return why = where + ": sparse index type " + std::to_string(indexType), false;
    std::span<const uint8_t> ib, vb;
    std::size_t istride = 0, vstride = 0;
    if (!ViewBytes(doc, GetInt(si, "bufferView", -1), ib, istride, why) ||
        !ViewBytes(doc, GetInt(sv, "bufferView", -1), vb, vstride, why))
        return false;
    const auto k = static_cast<std::size_t>(sparseCount);
    const std::size_t isize = ComponentSize(indexType);
    const long long ioff = GetInt(si, "byteOffset", 0);
    const long long voff = GetInt(sv, "byteOffset", 0);
    // Sparse indices and values are read tightly packed, so the element size doubles as the stride
    // in both checks.
    if (!Fits(ib, ioff, isize, isize, k) || !Fits(vb, voff, element, element, k))
        return why = where + ": sparse data runs past the end of its buffer view", false;
    // Starting at -1 lets index 0 pass the strictly increasing test. A repeated index fails it:
    // with 2, 2 the second is not above `previous`.
    long long previous = -1;
    for (std::size_t i = 0; i < k; ++i) {
        // The index goes through Component as a float, which holds whole numbers exactly up to
        // 2^24.
        const auto at =
            static_cast<long long>(Component(ib.data() + static_cast<std::size_t>(ioff) + i * isize, indexType, false));
        // The upper bound is also what keeps the write below inside `out`.
        if (at <= previous || at >= declared)
            return why = where + ": sparse indices not increasing or out of range", false;
        previous = at;
        for (std::size_t c = 0; c < n; ++c)
            out[static_cast<std::size_t>(at) * n + c] =
                Component(vb.data() + static_cast<std::size_t>(voff) + i * element + c * size, type, normalized);
    }
    return true;
}

// Integers are written low byte first, whatever the host's order, and fractions are cut off, so
// callers round beforehand. Signed values go through int because converting a negative double
// straight to an unsigned type is undefined: -2 as a short becomes 0xFFFE and is stored as FE FF.
void PutComponent(std::vector<uint8_t>& out, int type, double v) {
    switch (type) {
        case kByte:
        case kUnsignedByte:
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

// Sizes outside 1 to 4 are clamped, so the table is never read out of bounds; matrix types cannot
// be expressed here.
const char* TypeName(std::size_t n) {
    static const char* const names[] = {"SCALAR", "VEC2", "VEC3", "VEC4"};
    return names[std::clamp<std::size_t>(n, 1, 4) - 1];
}

// Rounds `n` up to a multiple of `to`: Align(6, 4) is (6 + 3) / 4 * 4 = 8, and Align(8, 4) stays
// 8. `to` must not be 0, which is why callers pass at least 1 for a component size.
std::size_t Align(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

// Holds the fields that dense and sparse accessors share. `normalized` is left out when false
// because that is glTF's default and each accessor's JSON counts towards the file size.
Json Head(const Attribute& a, std::size_t count) {
    Json j = {{"componentType", a.componentType}, {"count", count}, {"type", TypeName(a.n)}};
    if (a.normalized) j["normalized"] = true;
    return j;
}

// Takes the minimum and maximum of each component over all elements, in the stored units:
// quantized data gets integer bounds. An attribute without values gets zeros.
void Bounds(const Attribute& a, Json& j) {
    const std::size_t count = a.values.size() / a.n;
    Json lo = Json::array(), hi = Json::array();
    for (std::size_t k = 0; k < a.n; ++k) {
        double mn = a.values.empty() ? 0 : a.values[k], mx = mn;
        for (std::size_t i = 0; i < count; ++i) {
            mn = std::min(mn, a.values[i * a.n + k]);
            mx = std::max(mx, a.values[i * a.n + k]);
        }
        if (a.componentType == kFloat) {
            // Num narrows to float first, so the bounds equal the floats that PutComponent stores
            // instead of the doubles they came from.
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

}  // namespace

// `components` of 0 accepts any element type. `out` stays untouched until all checks on the dense
// data have passed, but `count` is set earlier, so neither means anything after false.
bool ReadAccessor(const Document& doc, std::size_t index, std::size_t components, std::size_t maxValues,
                  std::vector<float>& out, std::size_t& count, std::string& why) {
    const Json& accessors = GetArray(doc.json, "accessors");
    const std::string where = "accessor " + std::to_string(index);
    if (index >= accessors.size()) return why = where + " does not exist", false;
    const Json& a = accessors[index];
    if (!a.is_object() || !a.contains("type") || !a["type"].is_string()) return why = where + ": no type", false;
    const int type = static_cast<int>(GetInt(a, "componentType", 0));
    const std::size_t size = ComponentSize(type);
    const std::size_t n = ComponentCount(a["type"].get<std::string>());
    const long long declared = GetInt(a, "count", 0);
    const bool normalized = a.contains("normalized") && a["normalized"].is_boolean() && a["normalized"].get<bool>();
    // A size or component count of 0 marks a type name or number that is not known. Stopping here
    // also protects the modulo by `size` and the division by the stride further down.
    if (size == 0 || n == 0 || (components && n != components))
        return why = where + ": component type or type not as expected", false;
    // Data backed by the buffers is bounded by their bytes; an accessor without
    // a view (zeros, perhaps with sparse values) has no bytes to bound it, so
    // its count is held to what any use of it in a model can need.
    const bool viewed = a.contains("bufferView");
    if (declared < 1 || declared > (viewed ? (1LL << 26) : kMaxUnviewedCount))
        return why = where + ": count " + std::to_string(declared) +
                     (viewed ? std::string() : ", without a buffer view at most " + std::to_string(kMaxUnviewedCount)),
               false;
    count = static_cast<std::size_t>(declared);
    const std::size_t element = size * n;
    std::span<const uint8_t> bytes;
    std::size_t stride = 0;
    long long offset = 0;
    if (viewed) {
        if (!ViewBytes(doc, GetInt(a, "bufferView", -1), bytes, stride, why)) return false;
        // With no stride given, elements follow one another directly, and Fits gets a stride that
        // is not 0.
        if (stride == 0) stride = element;
        if (stride < element)
            return why = where + ": byteStride " + std::to_string(stride) + " is less than its " +
                         std::to_string(element) + "-byte elements",
                   false;
        offset = GetInt(a, "byteOffset", 0);
        // The offset must be a multiple of the component size: 6 is refused for floats, as 6 % 4
        // is 2. A negative offset that passes the modulo is caught by Fits.
        if (offset % static_cast<long long>(size) != 0 || !Fits(bytes, offset, stride, element, count))
            return why = where + " runs past the end of its buffer view", false;
    }
    // This test comes before the allocation below, so a small file that declares a huge count
    // costs no memory.
    if (count * n > maxValues)
        return why = where + ": " + std::to_string(count * n) + " values, past the " + std::to_string(maxValues) +
                     " the accessors read may still come to",
               false;
    // Zeros are the base glTF defines for an accessor without a buffer view, so sparse values can
    // be laid over them without a separate case.
    out.assign(count * n, 0.0f);
    if (viewed) {
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t k = 0; k < n; ++k)
                out[i * n + k] = Component(bytes.data() + static_cast<std::size_t>(offset) + i * stride + k * size,
                                           type, normalized);
    }
    if (a.contains("sparse") && !ApplySparse(doc, a["sparse"], where, type, normalized, n, declared, out, why))
        return false;
    return true;
}

// ReadAccessor turns every component type into floats, so a caller that accepts only some types,
// such as unsigned indices, has to ask here. An accessor that does not exist gives 0, and the
// number is returned as the file states it, without a check that it is a known type.
int AccessorComponentType(const Document& doc, std::size_t index, bool& normalized) {
    normalized = false;
    const Json& accessors = GetArray(doc.json, "accessors");
    if (index >= accessors.size() || !accessors[index].is_object()) return 0;
    const Json& a = accessors[index];
    normalized = a.contains("normalized") && a["normalized"].is_boolean() && a["normalized"].get<bool>();
    return static_cast<int>(GetInt(a, "componentType", 0));
}

Json Num(double v) {
    const auto f = static_cast<float>(v);
    // Whole numbers below ten million are written as integers, so 1 does not become 1.0. The limit
    // also keeps the conversion to long long in range.
    if (std::nearbyint(f) == f && std::fabs(f) < 1e7f) return static_cast<long long>(f);
    // to_chars gives the shortest digits that identify the float, and reading them back as a
    // double keeps the JSON that short. 0.1f yields 0.1, where widening the float directly would
    // print 0.10000000149011612. One byte is held back because to_chars writes no terminator and
    // strtod needs one.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text - 1, f).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

Json Floats(std::initializer_list<double> v) {
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    Json a = Json::array();
    for (double x : v) a.push_back(Num(x));
    return a;
}

std::vector<int> AccessorWriter::Interleaved(const std::vector<const Attribute*>& attrs,
                                             const std::vector<bool>& minMax) {
    // `at` collects where each attribute starts within one vertex, every one padded to 4 bytes.
    // Three shorts followed by three signed bytes take 8 and 4 bytes: offsets 0 and 8, stride 12.
    std::vector<std::size_t> at;
    std::size_t stride = 0;
    for (const Attribute* a : attrs) {
        at.push_back(stride);
        stride += Align(ComponentSize(a->componentType) * a->n, 4);
    }
    // The first attribute sets the vertex count, so all of them must have the same number of
    // elements; `minMax` needs one entry per attribute.
    const std::size_t count = attrs.empty() ? 0 : attrs[0]->values.size() / attrs[0]->n;
    // Pools are keyed by stride and target, so primitives with the same total stride land in the
    // same view. Arrays in such a pool are whole multiples of its stride, hence `start` is too.
    Pool& pool = PoolOf(stride, kArrayBuffer);
    const std::size_t start = pool.bytes.size();
    // Growing the pool with zeros first means the padding between attributes needs no writing of
    // its own.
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
        // An accessor's offset is the primitive's start plus the attribute's place in the vertex.
        // With 10 vertices of stride 12 already in the pool, the second attribute above starts at
        // 120 + 8 = 128.
        if (start + at[k]) j["byteOffset"] = start + at[k];
        if (minMax[k]) Bounds(*attrs[k], j);
        out.push_back(Push(std::move(j)));
    }
    return out;
}

// Each call should bring whole triangles, because Finish encodes the pool as a single triangle
// list when compressing. The pool holds nothing but 16-bit values, so `start` is even without any
// padding.
int AccessorWriter::Indices(const std::vector<uint16_t>& indices) {
    Pool& pool = PoolOf(0, kElementArrayBuffer);
    const std::size_t start = pool.bytes.size();
    for (uint16_t i : indices) PutComponent(pool.bytes, kUnsignedShort, i);
    Json j = {
        {"bufferView", ViewOf(pool)}, {"componentType", kUnsignedShort}, {"count", indices.size()}, {"type", "SCALAR"}};
    if (start) j["byteOffset"] = start;
    return Push(std::move(j));
}

// Call this once all accessors are added: until then the views are empty placeholders whose
// indices the accessors already carry. Each pool's finished view is moved into its reserved slot
// so that those indices stay right.
std::size_t AccessorWriter::Finish(int fallback) {
    std::size_t fallbackLength = 0;
    for (auto& [key, pool] : pools_) {
        // PoolOf creates a pool on lookup, so one that was only weighed in Add, or asked for with
        // no attributes, has no view and nothing to write.
        if (pool.view < 0) continue;
        auto& views = doc_["bufferViews"];
        if (!compress_) {
            // AddView puts its view into the list at `written`; its content is copied to the
            // reserved slot and the extra entry is removed.
            const int written = buf_.AddView(doc_, pool.bytes, key.first, key.second);
            views[static_cast<std::size_t>(pool.view)] = views[static_cast<std::size_t>(written)];
            views.erase(static_cast<std::size_t>(written));
            continue;
        }
        // Vertex views by their stride; indices as triangles; animation
        // data, which has no stride, as 4-byte elements.
        const bool triangles = key.second == kElementArrayBuffer;
        const std::size_t stride = triangles ? 2 : key.first ? key.first : 4;
        // Padding to 4 bytes makes the animation pool divide evenly into the 4-byte elements the
        // vertex codec is given. Vertex pools are multiples of 4 already.
        pool.bytes.resize(Pad4(pool.bytes.size()), 0);
        std::vector<uint8_t> encoded;
        std::size_t count = 0;
        if (triangles) {
            // The codec takes 32-bit indices, so the 16-bit ones are rebuilt from their low and
            // high bytes. Three indices are 6 bytes, padded to 8 and read as four; 4 / 3 * 3
            // brings the count back to 3.
            std::vector<unsigned int> indices(pool.bytes.size() / 2);
            for (std::size_t i = 0; i < indices.size(); ++i)
                indices[i] = static_cast<unsigned int>(pool.bytes[2 * i] | pool.bytes[2 * i + 1] << 8);
            // The padding above may have added a zero index: count only whole triangles.
            count = indices.size() / 3 * 3;
            // The size bound depends on the number of vertices, taken as the highest index plus
            // one. A padding zero cannot raise it.
            unsigned int top = 0;
            for (unsigned int i : indices) top = std::max(top, i);
            // The buffer is first given the worst-case size and then cut to the length the encoder
            // returns. The vertex branch works the same way.
            encoded.resize(meshopt_encodeIndexBufferBound(count, top + 1));
            encoded.resize(meshopt_encodeIndexBuffer(encoded.data(), encoded.size(), indices.data(), count));
            // Drops the padding again, so the plain length stated below is exactly `count` times
            // the stride of 2.
            pool.bytes.resize(count * 2);
        } else {
            count = pool.bytes.size() / stride;
            encoded.resize(meshopt_encodeVertexBufferBound(count, stride));
            encoded.resize(
                meshopt_encodeVertexBuffer(encoded.data(), encoded.size(), pool.bytes.data(), count, stride));
        }
        // The view made for the encoded bytes does not stay in the list: its buffer, offset and
        // length become the extension object, to which the decoding parameters are added.
        const int written = buf_.AddView(doc_, encoded);
        Json ext = views[static_cast<std::size_t>(written)];
        views.erase(static_cast<std::size_t>(written));
        ext["byteStride"] = stride;
        ext["count"] = count;
        ext["mode"] = triangles ? "TRIANGLES" : "ATTRIBUTES";
        // Each plain range starts on 4 bytes: after an index pool of 6 bytes, the next view begins
        // at 8.
        fallbackLength = Pad4(fallbackLength);
        // The outer view describes the decoded layout, so the accessors' byteOffsets hold with and
        // without compression.
        Json view = {{"buffer", fallback}, {"byteOffset", fallbackLength}, {"byteLength", pool.bytes.size()}};
        if (key.first) view["byteStride"] = key.first;
        if (key.second) view["target"] = key.second;
        view["extensions"]["EXT_meshopt_compression"] = std::move(ext);
        fallbackLength += pool.bytes.size();
        views[static_cast<std::size_t>(pool.view)] = std::move(view);
    }
    // Emptying the pools keeps a second call from writing the same data again.
    pools_.clear();
    return fallbackLength;
}

// The view of a pool, made when the pool first takes bytes (an empty view is
// not allowed).
int AccessorWriter::ViewOf(Pool& pool) {
    // The slot is reserved with an empty object so that accessors can name the view before its
    // bytes are complete; Finish fills it. Call this only when bytes go into the pool, as it
    // commits the file to having the view.
    if (pool.view < 0) {
        doc_["bufferViews"].push_back(Json::object());
        pool.view = static_cast<int>(doc_["bufferViews"].size() - 1);
    }
    return pool.view;
}

// The index the view of `pool` has or will have, for weighing costs.
int AccessorWriter::ViewGuess(const Pool& pool) const {
    // Weighing must not reserve a slot, since the losing placement may leave its pool empty. The
    // guess matters only for how many digits the index takes in the JSON; Add replaces it with the
    // real index.
    return pool.view >= 0 ? pool.view : static_cast<int>(doc_.contains("bufferViews") ? doc_["bufferViews"].size() : 0);
}

int AccessorWriter::Push(Json j) {
    doc_["accessors"].push_back(std::move(j));
    return static_cast<int>(doc_["accessors"].size() - 1);
}

// Works out the accessor and its bytes without changing the pool, so that Add can compare it with
// Sparse before committing to either.
AccessorWriter::Placement AccessorWriter::Dense(const Attribute& a, bool vertex, bool minMax, Pool& pool) {
    const std::size_t count = a.values.size() / a.n;
    const std::size_t component = ComponentSize(a.componentType);
    const std::size_t element = component * a.n;
    // Vertex attributes keep each element on 4 bytes.
    const std::size_t stride = vertex ? Align(element, 4) : element;
    Placement p;
    p.json = Head(a, count);
    p.values.reserve(count * stride);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t k = 0; k < a.n; ++k) PutComponent(p.values, a.componentType, a.values[i * a.n + k]);
        // Fills the element up to the stride with zeros: three signed bytes of a vertex attribute
        // get one more. Animation data has no padding here.
        p.values.resize(p.values.size() + stride - element, 0);
    }
    // glTF wants offsets aligned to the component size. In a pool of 5 bytes, floats start at 8,
    // and the 3 bytes skipped count towards the cost.
    p.valuesAt = Align(pool.bytes.size(), std::max<std::size_t>(component, 1));
    p.json["bufferView"] = ViewGuess(pool);
    if (p.valuesAt) p.json["byteOffset"] = p.valuesAt;
    if (minMax) Bounds(a, p.json);
    p.cost = p.json.dump().size() + (p.valuesAt - pool.bytes.size()) + p.values.size();
    return p;
}

AccessorWriter::Placement AccessorWriter::Sparse(const Attribute& a, bool minMax, Pool& pool) {
    const std::size_t count = a.values.size() / a.n;
    const std::size_t component = ComponentSize(a.componentType);
    // Lists the elements with at least one component that is not zero. The accessor gets no buffer
    // view of its own, so readers start from zeros and the others need no bytes. Weights 0, 0, 1,
    // 0 leave one index, 2, and one value.
    std::vector<std::size_t> moved;
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t k = 0; k < a.n; ++k)
            if (a.values[i * a.n + k] != 0.0) {
                moved.push_back(i);
                break;
            }
    // An array of zeros still names one value: some readers cannot take an
    // accessor without any data.
    if (moved.empty()) moved.push_back(0);
    // The limits are inclusive because the highest index is count - 1: 256 elements end at 255,
    // which still fits a byte.
    const int indexType = count <= 256 ? kUnsignedByte : count <= 65536 ? kUnsignedShort : kUnsignedInt;
    Placement p;
    for (std::size_t i : moved) {
        PutComponent(p.indices, indexType, static_cast<double>(i));
        // The whole element is stored even if a single component differs from zero, as sparse
        // values replace complete elements.
        for (std::size_t k = 0; k < a.n; ++k) PutComponent(p.values, a.componentType, a.values[i * a.n + k]);
    }
    // Indices come first, then values, each aligned to its own component size. In a pool of 10
    // bytes, two 16-bit indices sit at 10 to 13 and float values start at 16.
    p.indicesAt = Align(pool.bytes.size(), ComponentSize(indexType));
    p.valuesAt = Align(p.indicesAt + p.indices.size(), std::max<std::size_t>(component, 1));
    p.json = Head(a, count);
    // byteOffset written even when 0: some readers (three.js before r150,
    // others still) take a missing one as undefined, not as 0.
    Json indicesJson = {{"bufferView", ViewGuess(pool)}, {"byteOffset", p.indicesAt}, {"componentType", indexType}};
    Json valuesJson = {{"bufferView", ViewGuess(pool)}, {"byteOffset", p.valuesAt}};
    p.json["sparse"] = {{"count", moved.size()}, {"indices", indicesJson}, {"values", valuesJson}};
    // The bounds run over all elements, including the zeros that are not listed, because they
    // describe the accessor after the sparse values are applied.
    if (minMax) Bounds(a, p.json);
    // The distance from the pool's end to `valuesAt` already includes the index bytes: in the
    // example above, 16 - 10 = 6 is 4 bytes of indices and 2 of padding.
    p.cost = p.json.dump().size() + (p.valuesAt - pool.bytes.size()) + p.values.size();
    return p;
}

int AccessorWriter::Add(const Attribute& a, bool vertex, bool allowSparse, bool minMax) {
    // The key is the raw bytes of the values followed by all that affects the JSON or the
    // placement. The same numbers asked for with bounds or as vertex data therefore get an
    // accessor of their own. `a.n` must not be 0.
    std::string key(reinterpret_cast<const char*>(a.values.data()), a.values.size() * sizeof(double));
    key += std::to_string(a.componentType) + (a.normalized ? "n" : "") + std::to_string(a.n) + (vertex ? "v" : "d") +
           (allowSparse ? "s" : "") + (minMax ? "b" : "");
    if (const auto it = seen_.find(key); it != seen_.end()) return it->second;
    const std::size_t stride = vertex ? Align(ComponentSize(a.componentType) * a.n, 4) : 0;
    // For animation data this is the same pool that sparse placements use, the one with stride 0
    // and no target. Holding both references is fine because a std::map does not move its entries
    // when others are inserted.
    Pool& densePool = PoolOf(stride, vertex ? kArrayBuffer : 0);
    Placement dense = Dense(a, vertex, minMax, densePool);
    int index = -1;
    Pool* sparsePool = allowSparse && !compress_ ? &PoolOf(0, 0) : nullptr;
    std::optional<Placement> sparse;
    if (sparsePool) {
        sparse = Sparse(a, minMax, *sparsePool);
        // On equal cost the dense form is kept.
        if (sparse->cost >= dense.cost) sparse.reset();
    }
    if (sparse) {
        // The offsets were computed from the pool's size, so nothing may be added to the pool
        // between weighing and this point. Resizing to an offset writes the zero padding before
        // the data that follows.
        sparsePool->bytes.resize(sparse->indicesAt, 0);
        sparsePool->bytes.insert(sparsePool->bytes.end(), sparse->indices.begin(), sparse->indices.end());
        sparsePool->bytes.resize(sparse->valuesAt, 0);
        sparsePool->bytes.insert(sparsePool->bytes.end(), sparse->values.begin(), sparse->values.end());
        const int view = ViewOf(*sparsePool);
        sparse->json["sparse"]["indices"]["bufferView"] = view;
        sparse->json["sparse"]["values"]["bufferView"] = view;
        index = Push(std::move(sparse->json));
    } else {
        // The dense bytes go in by the same steps, and the view is reserved now that the pool is
        // certain to be used.
        densePool.bytes.resize(dense.valuesAt, 0);
        densePool.bytes.insert(densePool.bytes.end(), dense.values.begin(), dense.values.end());
        dense.json["bufferView"] = ViewOf(densePool);
        index = Push(std::move(dense.json));
    }
    // Remembered whichever form won, so the next identical request returns this index without
    // weighing again.
    seen_.emplace(std::move(key), index);
    return index;
}

}  // namespace zygltf
