/*
 * Reads glTF 2 containers into memory, decodes their accessors to floats, and builds the binary
 * side of files to be written. ReadAsset splits a .glb or parses plain JSON, then resolves the
 * buffers and cuts them to their declared length. ReadAccessor works on the resulting Asset and
 * checks views and offsets before it touches bytes. Bad data comes back as a reason text, while
 * fields of the wrong JSON type throw from the Get helpers; ReadAsset catches those and
 * ReadAccessor lets them through. For writing, BufferWriter collects views, MakeGlb packs its
 * bytes behind the JSON, and WriteReplacing puts the finished file in place.
 */
#include "gltf.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "zyFileIO.h"

namespace zygltf {
namespace {

// The four-character values are stored low byte first, so they read backwards here: 0x46546C67
// stands in the file as 67 6C 54 46.
constexpr uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr uint32_t kGlbVersion = 2;
constexpr uint32_t kChunkJson = 0x4E4F534A;  // "JSON"
constexpr uint32_t kChunkBin = 0x004E4942;   // "BIN\0"
// Three 32-bit words: magic, version and the length of the whole file, this header included.
constexpr std::size_t kGlbHeader = 12;
// Two 32-bit words: the size of the chunk's data, without this header, and its type.
constexpr std::size_t kChunkHeader = 8;
// Largest buffer file beside a .gltf that an import reads.
constexpr std::size_t kMaxExternalBufferBytes = std::size_t{1} << 30;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// GetArray returns a reference, so the empty array it hands out for an absent key has to outlive
// the call.
const Json kEmptyArray = Json::array();

// Shifting instead of copying memory gives little-endian bytes whatever the byte order of the
// machine.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The index is not checked here: the caller must make sure that at + 4 bytes exist.
uint32_t GetU32(std::span<const uint8_t> b, std::size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
}

// Rounds up to a multiple of 4: 5 becomes 8, while 8 and 0 stay as they are.
std::size_t Pad4(std::size_t n) {
    return (n + 3) & ~static_cast<std::size_t>(3);
}

// One component at `p` as a float, normalised when asked.
float Component(const uint8_t* p, int type, bool normalized) {
    // Values are copied out with memcpy because `p` need not be aligned for their type. The
    // default case takes kFloat; ReadAccessor has turned away unknown types by then, since
    // ComponentSize gives 0 for them. The normalized flag has no effect on 32-bit integers and
    // floats.
    switch (type) {
        case kByte: {
            const auto v = static_cast<int8_t>(p[0]);
            // The signed range has one more value below zero than above: -128 / 127 is about
            // -1.008, so the result is held at -1.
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
bool ViewBytes(const Asset& asset, long long viewIndex, std::span<const uint8_t>& bytes, std::size_t& stride,
               std::string& why) {
    // A view without byteStride yields stride 0, which the caller has to replace by its own
    // element size. Fields of the wrong JSON type throw instead of returning false.
    const Json& views = GetArray(asset.json, "bufferViews");
    if (viewIndex < 0 || static_cast<std::size_t>(viewIndex) >= views.size()) {
        why = "buffer view " + std::to_string(viewIndex) + " does not exist";
        return false;
    }
    const Json& view = views[static_cast<std::size_t>(viewIndex)];
    // The fallback of -1 makes an absent buffer or byteLength fail the range checks below, while
    // an absent byteOffset or byteStride counts as 0.
    const long long buffer = GetInt(view, "buffer", -1);
    const long long offset = GetInt(view, "byteOffset", 0);
    const long long length = GetInt(view, "byteLength", -1);
    const long long byteStride = GetInt(view, "byteStride", 0);
    if (buffer < 0 || static_cast<std::size_t>(buffer) >= asset.buffers.size()) {
        why = "buffer view " + std::to_string(viewIndex) + ": buffer " + std::to_string(buffer) + " does not exist";
        return false;
    }
    const auto& data = asset.buffers[static_cast<std::size_t>(buffer)];
    // The offset is compared first so that the subtraction cannot wrap below zero. With 100 bytes
    // in the buffer and offset 90, a length of 20 is more than the 10 left and is refused.
    if (offset < 0 || length < 1 || static_cast<unsigned long long>(offset) > data.size() ||
        static_cast<unsigned long long>(length) > data.size() - static_cast<std::size_t>(offset)) {
        why = "buffer view " + std::to_string(viewIndex) + " runs past the end of its buffer";
        return false;
    }
    // A stated stride must be a multiple of 4 from 4 to 252, the range glTF allows; 0 here means
    // that none was stated.
    if (byteStride != 0 && (byteStride < 4 || byteStride > 252 || byteStride % 4 != 0)) {
        why = "buffer view " + std::to_string(viewIndex) + ": byteStride " + std::to_string(byteStride);
        return false;
    }
    // The span points into asset.buffers, so it holds good just as long as the asset lives and its
    // buffers are left unchanged.
    bytes = std::span<const uint8_t>(data).subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    stride = static_cast<std::size_t>(byteStride);
    return true;
}

// Checks that `count` elements of `elementSize` bytes, `stride` apart from
// `offset`, lie inside `bytes`.
bool Fits(std::span<const uint8_t> bytes, long long offset, std::size_t stride, std::size_t elementSize,
          std::size_t count) {
    // No elements fit anywhere, provided that the offset is not negative. Returning here also
    // keeps count - 1 below from wrapping.
    if (offset < 0 || count == 0) return offset >= 0;
    const auto off = static_cast<unsigned long long>(offset);
    if (off > bytes.size()) return false;
    const unsigned long long room = bytes.size() - off;
    if (room < elementSize) return false;
    // Dividing avoids the overflow that count * stride could run into. The last element needs its
    // own size but no full stride: with 100 bytes of room, elements of 12 and stride 16, (100 -
    // 12) / 16 is 5, so 6 elements fit and end at byte 92. The stride must not be 0.
    return (count - 1) <= (room - elementSize) / stride;
}

}  // namespace

std::size_t ComponentSize(int componentType) {
    switch (componentType) {
        case kByte:
        case kUnsignedByte:
            return 1;
        case kShort:
        case kUnsignedShort:
            return 2;
        case kUnsignedInt:
        case kFloat:
            return 4;
        // ReadAccessor takes this 0 as the sign to refuse the accessor, and can therefore divide
        // by the size afterwards.
        default:
            return 0;
    }
}

std::size_t ComponentCount(std::string_view type) {
    if (type == "SCALAR") return 1;
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4" || type == "MAT2") return 4;
    if (type == "MAT3") return 9;
    if (type == "MAT4") return 16;
    return 0;
}

int BufferWriter::AddView(Json& doc, std::span<const uint8_t> bytes, std::size_t stride, int target) {
    // The padding has to come before byteOffset is taken from the size: with 10 bytes held, it
    // grows the buffer to 12 and the new view starts at 12. It belongs to no view's byteLength.
    bytes_.resize(Pad4(bytes_.size()), 0);
    Json view = {{"buffer", 0}, {"byteOffset", bytes_.size()}, {"byteLength", bytes.size()}};
    if (stride) view["byteStride"] = stride;
    if (target) view["target"] = target;
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    // On a document without "bufferViews" the lookup makes a null entry, which push_back turns
    // into an array.
    doc["bufferViews"].push_back(std::move(view));
    return static_cast<int>(doc["bufferViews"].size() - 1);
}

std::vector<uint8_t> MakeGlb(const Json& doc, std::span<const uint8_t> bin) {
    std::string text = doc.dump();
    // The JSON chunk is filled up with spaces, which a JSON parser skips; the binary chunk gets
    // zeros.
    text.resize(Pad4(text.size()), ' ');
    const std::size_t binSize = Pad4(bin.size());
    std::vector<uint8_t> out;
    // The total goes into the header before the chunks are written, so it is worked out from
    // padded sizes. JSON of 20 bytes and a binary of 5 give 12 + 8 + 20 + 8 + 8 = 56. An empty
    // binary leaves out its chunk header too.
    const std::size_t total = kGlbHeader + kChunkHeader + text.size() + (bin.empty() ? 0 : kChunkHeader + binSize);
    out.reserve(total);
    PutU32(out, kGlbMagic);
    PutU32(out, kGlbVersion);
    PutU32(out, static_cast<uint32_t>(total));
    PutU32(out, static_cast<uint32_t>(text.size()));
    PutU32(out, kChunkJson);
    out.insert(out.end(), text.begin(), text.end());
    if (!bin.empty()) {
        PutU32(out, static_cast<uint32_t>(binSize));
        PutU32(out, kChunkBin);
        out.insert(out.end(), bin.begin(), bin.end());
        // Everything but the padding is in place now, so growing to the total adds exactly the
        // zeros that binSize counted beyond bin.size().
        out.resize(total, 0);
    }
    return out;
}

std::string Base64Encode(std::span<const uint8_t> bytes) {
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        // Up to three bytes are packed from the top of 24 bits, and missing ones stay zero. The
        // single byte 0x4D makes 0x4D0000, whose first two sixes of bits are 19 and 16, so the
        // text is "TQ==".
        uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
        if (n > 1) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (n > 2) v |= bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out += n > 2 ? kAlphabet[v & 63] : '=';
    }
    return out;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
    // Unpadded text is refused by its length. Empty text passes and decodes to an empty vector.
    if (text.size() % 4 != 0) return std::nullopt;
    std::array<int, 256> value{};
    value.fill(-1);
    // The reverse of the alphabet: characters outside it keep -1, among them '=', line breaks and
    // spaces.
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = i;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char ch = text[i + k];
            // Padding counts only in the last group and only as its third or fourth character;
            // elsewhere '=' falls through to the table and is refused.
            if (ch == '=' && last && k >= 2) {
                ++pad;
                v <<= 6;
                continue;
            }
            const int d = value[static_cast<unsigned char>(ch)];
            // A digit after padding, as in "AB=C", is refused as well.
            if (d < 0 || pad) return std::nullopt;
            v = (v << 6) | static_cast<uint32_t>(d);
        }
        // The group now fills 24 bits. "TQ==" gives 0x4D0000 with two pads, so one byte, 0x4D, is
        // kept.
        out.push_back(static_cast<uint8_t>(v >> 16));
        if (pad < 2) out.push_back(static_cast<uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

long long GetInt(const Json& j, const char* key, long long fallback) {
    // On a value that is not an object, find returns end(), so the caller gets the fallback
    // instead of an exception.
    const auto it = j.find(key);
    if (it == j.end()) return fallback;
    // A number written with a fraction, such as 1.0, is parsed as a float and therefore throws.
    if (!it->is_number_integer()) throw std::runtime_error(std::string("\"") + key + "\" is not an integer");
    return it->get<long long>();
}

double GetNumber(const Json& j, const char* key, double fallback) {
    const auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_number()) throw std::runtime_error(std::string("\"") + key + "\" is not a number");
    return it->get<double>();
}

const Json& GetArray(const Json& j, const char* key) {
    // Unlike GetInt, this throws when `j` is not an object, so a broken parent is not mistaken for
    // one with an absent list.
    if (!j.is_object()) throw std::runtime_error(std::string("an object holding \"") + key + "\" was expected");
    const auto it = j.find(key);
    if (it == j.end()) return kEmptyArray;
    if (!it->is_array()) throw std::runtime_error(std::string("\"") + key + "\" is not an array");
    return *it;
}

// Each refusal returns an empty asset with its reason. Exceptions from the JSON parser and the Get
// helpers end in the catch below and come back as "malformed glTF".
ReadResult ReadAsset(std::span<const uint8_t> bytes, const std::optional<std::filesystem::path>& folder) {
    ReadResult r;
    Asset asset;
    std::optional<std::span<const uint8_t>> bin;
    try {
        if (bytes.size() >= 4 && GetU32(bytes, 0) == kGlbMagic) {
            if (bytes.size() < kGlbHeader + kChunkHeader) return {std::nullopt, "a .glb shorter than its header"};
            if (GetU32(bytes, 4) != kGlbVersion)
                return {std::nullopt, "a .glb of version " + std::to_string(GetU32(bytes, 4)) + ", only 2 is read"};
            const uint32_t length = GetU32(bytes, 8);
            if (length > bytes.size())
                return {std::nullopt, "the .glb says " + std::to_string(length) + " bytes, the file has " +
                                          std::to_string(bytes.size())};
            // Bytes after the declared length are ignored, and the chunk checks below measure
            // against this shorter span.
            const auto glb = bytes.first(length);
            std::size_t at = kGlbHeader;
            bool first = true;
            while (at < glb.size()) {
                if (glb.size() - at < kChunkHeader) return {std::nullopt, "a truncated .glb chunk header"};
                const uint32_t size = GetU32(glb, at);
                const uint32_t type = GetU32(glb, at + 4);
                at += kChunkHeader;
                if (size > glb.size() - at) return {std::nullopt, "a .glb chunk runs past the end of the file"};
                const auto chunk = glb.subspan(at, size);
                if (first) {
                    if (type != kChunkJson) return {std::nullopt, "the first .glb chunk is not JSON"};
                    asset.json = Json::parse(chunk.begin(), chunk.end());
                } else if (type == kChunkBin && !bin) {
                    // The first binary chunk is the one kept; later ones and chunks of unknown
                    // type are skipped. The span still points into `bytes`, and the data is copied
                    // when buffer 0 is filled.
                    bin = chunk;
                }
                first = false;
                // Moves past the padding too, but not past the end: a last chunk of 5 bytes
                // without padding advances by 5 instead of 8. `at` thus stays within the size,
                // which the subtractions in this loop rely on.
                at += Pad4(size) <= glb.size() - at ? Pad4(size) : glb.size() - at;
            }
            // Reached when the declared length is no more than the 12-byte header, because the
            // loop then never runs.
            if (first) return {std::nullopt, "a .glb without a JSON chunk"};
        } else {
            asset.json = Json::parse(bytes.begin(), bytes.end());
        }
        if (!asset.json.is_object()) return {std::nullopt, "the glTF JSON is not an object"};
        const auto version = asset.json.find("asset");
        // The presence and type tests must stay in this order, as each lookup relies on the one
        // before it. The version is compared by prefix, so "2.0" and "2.1" both pass.
        if (version == asset.json.end() || !version->is_object() || !version->contains("version") ||
            !(*version)["version"].is_string() || (*version)["version"].get<std::string>().rfind("2.", 0) != 0)
            return {std::nullopt, "not a glTF 2 asset (asset.version)"};
        const Json& buffers = GetArray(asset.json, "buffers");
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            const Json& b = buffers[i];
            const long long length = GetInt(b, "byteLength", -1);
            const std::string where = "buffer " + std::to_string(i);
            if (length < 1) return {std::nullopt, where + ": no byteLength"};
            std::vector<uint8_t> data;
            if (!b.contains("uri")) {
                // The binary chunk can stand in for buffer 0 alone; a later buffer has to name its
                // source.
                if (i != 0 || !bin) return {std::nullopt, where + ": no uri and no .glb binary chunk"};
                data.assign(bin->begin(), bin->end());
            } else {
                if (!b["uri"].is_string()) return {std::nullopt, where + ": uri is not a string"};
                const std::string uri = b["uri"].get<std::string>();
                const auto comma = uri.find(',');
                if (uri.rfind("data:", 0) == 0) {
                    if (comma == std::string::npos || uri.compare(comma - 7, 7, ";base64") != 0)
                        return {std::nullopt, where + ": a data URI that is not base64"};
                    auto decoded = Base64Decode(std::string_view(uri).substr(comma + 1));
                    if (!decoded) return {std::nullopt, where + ": bad base64 in its data URI"};
                    data = std::move(*decoded);
                } else {
                    if (!folder) return {std::nullopt, where + ": an external file in a .glb read from memory"};
                    const std::filesystem::path rel(uri);
                    // A colon refuses URIs with a scheme as well as drive letters; together with
                    // the ".." test it keeps the path below `folder`.
                    bool up = rel.is_absolute() || uri.find(':') != std::string::npos;
                    for (const auto& part : rel) up = up || part == "..";
                    if (up) return {std::nullopt, where + ": uri \"" + uri + "\" leaves the file's folder"};
                    // Through the file module: a regular file of a bounded size only, so a
                    // buffer that names a FIFO or a device cannot stall the import.
                    void* file = nullptr;
                    std::size_t fileSize = 0;
                    const std::string external = (*folder / rel).string();
                    if (vekFileIO_ReadFile(external.c_str(), &file, &fileSize, kMaxExternalBufferBytes) != 0)
                        return {std::nullopt, where + ": cannot read \"" + uri + "\": " + vekFileIO_LastReadError()};
                    // The file module owns the memory it returned, so the bytes are copied before
                    // it is given back.
                    data.assign(static_cast<const uint8_t*>(file), static_cast<const uint8_t*>(file) + fileSize);
                    vekFileIO_FreeFile(file);
                }
            }
            if (data.size() < static_cast<unsigned long long>(length))
                return {std::nullopt, where + ": " + std::to_string(data.size()) + " bytes, byteLength says " +
                                          std::to_string(length)};
            // Cuts off surplus bytes, such as the padding of a .glb chunk: with byteLength 5 and a
            // chunk of 8, 5 remain. Views are later checked against this size.
            data.resize(static_cast<std::size_t>(length));
            asset.buffers.push_back(std::move(data));
        }
    } catch (const std::exception& e) {
        return {std::nullopt, std::string("malformed glTF: ") + e.what()};
    }
    r.asset = std::move(asset);
    return r;
}

bool ReadAccessor(const Asset& asset, std::size_t index, std::size_t components, std::vector<float>& out,
                  std::size_t& count, std::string& why) {
    const Json& accessors = GetArray(asset.json, "accessors");
    const std::string where = "accessor " + std::to_string(index);
    if (index >= accessors.size()) {
        why = where + " does not exist";
        return false;
    }
    const Json& a = accessors[index];
    if (!a.is_object() || !a.contains("type") || !a["type"].is_string()) {
        why = where + ": no type";
        return false;
    }
    // An absent componentType becomes 0, whose size is 0, and is refused with the unknown types
    // below.
    const int type = static_cast<int>(GetInt(a, "componentType", 0));
    const std::size_t size = ComponentSize(type);
    const std::size_t n = ComponentCount(a["type"].get<std::string>());
    const long long declared = GetInt(a, "count", 0);
    const bool normalized = a.contains("normalized") && a["normalized"].is_boolean() && a["normalized"].get<bool>();
    if (size == 0 || n == 0 || (components && n != components)) {
        why = where + ": component type or type not as expected";
        return false;
    }
    // Whole glTF files are bounded by memory already; this keeps a forged
    // count from asking for more than the buffers could ever hold.
    if (declared < 1 || declared > (1LL << 26)) {
        why = where + ": count " + std::to_string(declared);
        return false;
    }
    // From here on `count` and `out` are overwritten, even if a later check fails, so the caller
    // must not use them after a false.
    count = static_cast<std::size_t>(declared);
    const std::size_t element = size * n;
    // The zeros are the starting values for an accessor that has just a sparse block.
    out.assign(count * n, 0.0f);
    if (a.contains("bufferView")) {
        std::span<const uint8_t> bytes;
        std::size_t stride = 0;
        if (!ViewBytes(asset, GetInt(a, "bufferView", -1), bytes, stride, why)) return false;
        // Without a stated stride the elements are packed tightly. This also keeps Fits from
        // dividing by zero.
        if (stride == 0) stride = element;
        const long long offset = GetInt(a, "byteOffset", 0);
        // The offset has to be a multiple of the component size; a negative one is turned away by
        // Fits.
        if (offset % static_cast<long long>(size) != 0 || !Fits(bytes, offset, stride, element, count)) {
            why = where + " runs past the end of its buffer view";
            return false;
        }
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t k = 0; k < n; ++k)
                out[i * n + k] = Component(bytes.data() + static_cast<std::size_t>(offset) + i * stride + k * size,
                                           type, normalized);
    }
    if (a.contains("sparse")) {
        const Json& s = a["sparse"];
        const long long sparseCount = GetInt(s, "count", 0);
        // Indices have to be distinct, so there can be no more substitutions than elements.
        if (sparseCount < 1 || sparseCount > declared || !s.contains("indices") || !s.contains("values")) {
            why = where + ": bad sparse block";
            return false;
        }
        const Json& si = s["indices"];
        const Json& sv = s["values"];
        const int indexType = static_cast<int>(GetInt(si, "componentType", 0));
        if (indexType != kUnsignedByte && indexType != kUnsignedShort && indexType != kUnsignedInt) {
            why = where + ": sparse index type " + std::to_string(indexType);
            return false;
        }
        std::span<const uint8_t> ib, vb;
        std::size_t istride = 0, vstride = 0;
        // The strides read here go unused: sparse indices and values are taken as tightly packed.
        if (!ViewBytes(asset, GetInt(si, "bufferView", -1), ib, istride, why) ||
            !ViewBytes(asset, GetInt(sv, "bufferView", -1), vb, vstride, why))
            return false;
        const auto k = static_cast<std::size_t>(sparseCount);
        const std::size_t isize = ComponentSize(indexType);
        const long long ioff = GetInt(si, "byteOffset", 0);
        const long long voff = GetInt(sv, "byteOffset", 0);
        if (!Fits(ib, ioff, isize, isize, k) || !Fits(vb, voff, element, element, k)) {
            why = where + ": sparse data runs past the end of its buffer view";
            return false;
        }
        // Starting at -1 lets index 0 pass the first test. Each index must exceed the one before,
        // so 3 followed by 3 is refused, as is one that reaches the declared count.
        long long previous = -1;
        for (std::size_t i = 0; i < k; ++i) {
            const auto at = static_cast<long long>(
                Component(ib.data() + static_cast<std::size_t>(ioff) + i * isize, indexType, false));
            if (at <= previous || at >= declared) {
                why = where + ": sparse indices not increasing or out of range";
                return false;
            }
            previous = at;
            for (std::size_t c = 0; c < n; ++c)
                out[static_cast<std::size_t>(at) * n + c] =
                    Component(vb.data() + static_cast<std::size_t>(voff) + i * element + c * size, type, normalized);
        }
    }
    return true;
}

}  // namespace zygltf

namespace zygltf {

bool WriteReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& why) {
    std::filesystem::path temp = path;
    // The process id keeps two processes that write the same path apart, and staying in the same
    // folder lets the rename work within one file system.
    temp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            why = "cannot write " + path.string();
            return false;
        }
    }
    std::error_code ec;
    // The rename replaces an existing file in one step, so a reader finds either the old content
    // or the new file.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        why = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace zygltf
