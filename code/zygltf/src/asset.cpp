// Containers: the .glb layout, base64, the strict JSON getters and a
// document's buffers.
#include <algorithm>
#include <array>
#include <climits>

#include "document.h"

namespace zygltf {
namespace {

// The container stores these words low byte first, so 0x46546C67 lies in the file as the bytes 67
// 6C 54 46, which read as the text.
constexpr uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr uint32_t kGlbVersion = 2;
constexpr uint32_t kChunkJson = 0x4E4F534A;  // "JSON"
constexpr uint32_t kChunkBin = 0x004E4942;   // "BIN\0"
// The file header is three 32-bit words: magic, version and total length. A chunk header is two:
// payload size, then type.
constexpr std::size_t kGlbHeader = 12;
constexpr std::size_t kChunkHeader = 8;
// Largest buffer file beside a .gltf that an import reads: far above the
// vertex data of the largest MD3 an import writes.
constexpr std::size_t kMaxExternalBufferBytes = std::size_t{64} << 20;
// Deepest nesting of arrays and objects read: the parser recurses once a
// level, so a file of brackets alone could otherwise exhaust the stack.
constexpr std::size_t kMaxJsonDepth = 512;
// A character's position is its 6-bit value. The encoder indexes this string and the decoder
// inverts it, so the order must not change.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// GetArray returns a reference, so its answer for an absent key has to be an object that outlives
// the call.
const Json kEmptyArray = Json::array();

// Shifting the value, rather than copying its memory, gives low byte first on a host of either
// byte order.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// There is no bounds check here: the caller must know that four bytes exist from `at`. Each byte
// is widened before the shift because a plain uint8_t would promote to a signed int, which a shift
// by 24 could overflow.
uint32_t GetU32(std::span<const uint8_t> b, std::size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
}

// False with `why` set when `text` nests arrays and objects deeper than
// kMaxJsonDepth (brackets inside strings aside).
bool ShallowEnough(std::span<const uint8_t> text, std::string& why) {
    // This is a scan of raw bytes and not a validation: mismatched brackets and unclosed strings
    // pass through and are left to the parser to reject.
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = text[i];
        if (inString) {
            // The byte after a backslash is skipped, so an escaped quote does not end the string
            // and expose brackets that are really text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The count goes up before the test, so level 512 passes and the 513th open bracket
            // fails.
            if (++depth > kMaxJsonDepth)
                return why = "the glTF JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels", false;
        } else if ((c == ']' || c == '}') && depth) {
            // The depth is unsigned. A stray closing bracket at depth 0 is ignored above, since
            // lowering it would wrap to a huge number.
            --depth;
        }
    }
    return true;
}

// The JSON and binary chunks of a .glb. False with `why` set when the
// layout does not hold.
bool ReadGlb(std::span<const uint8_t> bytes, Json& json, std::optional<std::span<const uint8_t>>& bin,
             std::string& why) {
    // Twenty bytes cover both headers, which makes the fixed reads at offsets 4 and 8 below fall
    // within the data.
    if (bytes.size() < kGlbHeader + kChunkHeader) return why = "a .glb shorter than its header", false;
    if (GetU32(bytes, 4) != kGlbVersion)
        return why = "a .glb of version " + std::to_string(GetU32(bytes, 4)) + ", only 2 is read", false;
    const uint32_t length = GetU32(bytes, 8);
    // A length smaller than the file is accepted and the bytes after it are ignored. A length
    // under 12 leaves nothing for the loop to visit and ends as a missing JSON chunk.
    if (length > bytes.size())
        return why = "the .glb says " + std::to_string(length) + " bytes, the file has " + std::to_string(bytes.size()),
               false;
    const auto glb = bytes.first(length);
    std::size_t at = kGlbHeader;
    bool first = true;
    while (at < glb.size()) {
        if (glb.size() - at < kChunkHeader) return why = "a truncated .glb chunk header", false;
        const uint32_t size = GetU32(glb, at);
        const uint32_t type = GetU32(glb, at + 4);
        at += kChunkHeader;
        // The size is compared with what remains instead of being added to `at`, so a size near
        // the 32-bit limit cannot overflow the sum.
        if (size > glb.size() - at) return why = "a .glb chunk runs past the end of the file", false;
        const auto chunk = glb.subspan(at, size);
        if (first) {
            if (type != kChunkJson) return why = "the first .glb chunk is not JSON", false;
            // The depth test must come before the parse, as it is what bounds the parser's
            // recursion.
            if (!ShallowEnough(chunk, why)) return false;
            json = Json::parse(chunk.begin(), chunk.end());
        } else if (type == kChunkBin && !bin) {
            // Only the first binary chunk counts. Later ones, and chunks of other types, are
            // stepped over. `bin` is a view into the caller's bytes, not a copy.
            bin = chunk;
        }
        first = false;
        // Chunks are padded to four bytes, but the last one may lack its padding. With a size of 5
        // and 6 bytes left, the step is 6 rather than 8, so `at` lands on the end and the
        // subtraction at the top of the loop cannot wrap.
        at += Pad4(size) <= glb.size() - at ? Pad4(size) : glb.size() - at;
    }
    if (first) return why = "a .glb without a JSON chunk", false;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The relative name a buffer's file URI gives, percent-decoded, with '/'
// between its parts. False for a URI that could name anything outside the
// glTF's own folder, whichever separator it spells: a root, a drive or a
// scheme (any ':'), a part "..", a control byte, or a bad escape.
bool FileBeside(const std::string& uri, std::string& name) {
    // Decoding is finished before any test on the parts, so "%2E%2E" is caught as "..". It happens
    // once: "%252E" becomes the literal text "%2E".
    std::string decoded;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            decoded += uri[i];
            continue;
        }
        // Both digits must lie inside the string. When they do not, or the first is bad, hi is -1
        // and the second is not read at all.
        const int hi = i + 2 < uri.size() ? HexDigit(uri[i + 1]) : -1;
        const int lo = hi >= 0 ? HexDigit(uri[i + 2]) : -1;
        if (lo < 0) return false;
        decoded += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    name.clear();
    std::size_t start = 0;
    // The loop also runs at start == size, so an empty URI or a trailing slash yields an empty
    // part and is refused. A leading slash fails the same way.
    while (start <= decoded.size()) {
        std::size_t end = decoded.find_first_of("/\\", start);
        if (end == std::string::npos) end = decoded.size();
        const std::string part = decoded.substr(start, end - start);
        if (part.empty() || part == "..") return false;
        // Parts "." are dropped and either separator is rejoined as '/': "a/./b\c.bin" becomes
        // "a/b/c.bin".
        if (part != ".") name += (name.empty() ? "" : "/") + part;
        start = end + 1;
    }
    // Testing the decoded text means that an escaped colon, "%3A", is refused like a plain one.
    for (const char c : decoded)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ':') return false;
    // A URI made of "." parts alone passes the loop but names no file.
    return !name.empty();
}

// The bytes a buffer's "uri" names: a base64 data URI or a file beside the
// .gltf, read through `files`.
bool ReadUri(const std::string& uri, const ExternalFiles& files, const std::string& where, std::vector<uint8_t>& data,
             std::string& why) {
    const auto comma = uri.find(',');
    if (uri.rfind("data:", 0) == 0) {
        // The seven characters before the first comma must be ";base64", whatever media type
        // precedes them. The test comma < 7 keeps comma - 7 from wrapping.
        if (comma == std::string::npos || comma < 7 || uri.compare(comma - 7, 7, ";base64") != 0)
            return why = where + ": a data URI that is not base64", false;
        auto decoded = Base64Decode(std::string_view(uri).substr(comma + 1));
        if (!decoded) return why = where + ": bad base64 in its data URI", false;
        data = std::move(*decoded);
        return true;
    }
    if (!files.content) return why = where + ": an external file in a .glb read from memory", false;
    std::string name;
    if (!FileBeside(uri, name)) return why = where + ": uri \"" + uri + "\" leaves the file's folder", false;
    // A source reads regular files of a bounded size only, so a buffer that
    // names a FIFO or a device cannot stall the import.
    zymd3::Findings findings;
    // Read errors go to a local list, and the first is folded into `why`, so the caller gets one
    // message that names the buffer.
    auto bytes =
        files.content->Read(files.folder.empty() ? name : files.folder + "/" + name, kMaxExternalBufferBytes, findings);
    if (!bytes) {
        const zymd3::Finding* f = zymd3::FirstError(findings);
        return why = where + ": cannot read \"" + uri + "\": " + (f ? f->message : "no such file"), false;
    }
    data = std::move(*bytes);
    return true;
}

// Buffers are appended in JSON order and the first failure stops the loop, so on success
// doc.buffers[i] is the data of the JSON's buffer i.
bool ReadBuffers(Document& doc, const std::optional<std::span<const uint8_t>>& bin, const ExternalFiles& files,
                 std::string& why) {
    const Json& buffers = GetArray(doc.json, "buffers");
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const Json& b = buffers[i];
        // A missing byteLength falls back to -1, so one test refuses absent, zero and negative
        // lengths and makes the unsigned cast below valid.
        const long long length = GetInt(b, "byteLength", -1);
        const std::string where = "buffer " + std::to_string(i);
        if (length < 1) return why = where + ": no byteLength", false;
        std::vector<uint8_t> data;
        if (!b.contains("uri")) {
            // The binary chunk can stand only for buffer 0; a later buffer without a uri has no
            // data to take.
            if (i != 0 || !bin) return why = where + ": no uri and no .glb binary chunk", false;
            data.assign(bin->begin(), bin->end());
        } else {
            if (!b["uri"].is_string()) return why = where + ": uri is not a string", false;
            if (!ReadUri(b["uri"].get<std::string>(), files, where, data, why)) return false;
        }
        if (data.size() < static_cast<unsigned long long>(length))
            return why =
                       where + ": " + std::to_string(data.size()) + " bytes, byteLength says " + std::to_string(length),
                   false;
        // Extra bytes are cut off, such as chunk padding: 12 bytes with a byteLength of 10 leave
        // 10. As shorter data has already failed, this never grows the vector to a size the file
        // merely claims.
        data.resize(static_cast<std::size_t>(length));
        doc.buffers.push_back(std::move(data));
    }
    return true;
}

}  // namespace

// An unknown type gives 0, which a caller must test before dividing by it or using it as a stride.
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
        default:
            return 0;
    }
}

// Matrices count all their elements, so MAT2 shares 4 with VEC4. As above, 0 means the name is
// unknown.
std::size_t ComponentCount(std::string_view type) {
    if (type == "SCALAR") return 1;
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4" || type == "MAT2") return 4;
    if (type == "MAT3") return 9;
    if (type == "MAT4") return 16;
    return 0;
}

std::vector<uint8_t> MakeGlb(std::string_view json, std::span<const uint8_t> bin) {
    std::string text(json);
    // JSON is padded with spaces because a parser skips them, while the binary chunk is padded
    // with zeros.
    text.resize(Pad4(text.size()), ' ');
    const std::size_t binSize = Pad4(bin.size());
    std::vector<uint8_t> out;
    // The total goes into the header before the body exists, so it is worked out first. JSON of 10
    // bytes and 5 binary bytes give 12 + 8 + 12 + 8 + 8 = 48.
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
        // The reserved total already includes the binary padding, so growing to it writes exactly
        // the missing zeros.
        out.resize(total, 0);
    }
    return out;
}

std::string Base64Encode(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    // Three bytes become four 6-bit digits, and a short last group is filled with '='. The single
    // byte 0x4D gives v = 0x4D0000, digits 19 and 16, and so "TQ==".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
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

// Strict decoding: whitespace, a missing '=' and foreign characters all give nullopt. Empty text
// is valid and gives an empty vector.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::array<int, 256> value{};
    value.fill(-1);
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = i;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char ch = text[i + k];
            // Padding counts only in the last two places of the last group. Elsewhere '=' falls
            // through to the table, where it has no value and fails.
            if (ch == '=' && last && k >= 2) {
                ++pad;
                v <<= 6;
                continue;
            }
            const int d = value[static_cast<unsigned char>(ch)];
            // A digit after padding is refused too, so "TQ=T" does not decode.
            if (d < 0 || pad) return std::nullopt;
            v = (v << 6) | static_cast<uint32_t>(d);
        }
        // v holds 24 bits, and each '=' drops one byte from the low end: "TQ==" gives 0x4D0000, of
        // which only 0x4D is kept.
        out.push_back(static_cast<uint8_t>(v >> 16));
        if (pad < 2) out.push_back(static_cast<uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// The fallback covers an absent key only. A present value of the wrong kind throws, and that
// includes 1.0, which the parser stores as a floating-point number.
long long GetInt(const Json& j, const char* key, long long fallback) {
    const auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_number_integer()) throw Malformed(std::string("\"") + key + "\" is not an integer");
    // The parser keeps large positive integers as unsigned; without this test, one above LLONG_MAX
    // would come out negative.
    if (it->is_number_unsigned() && it->get<unsigned long long>() > static_cast<unsigned long long>(LLONG_MAX))
        throw Malformed(std::string("\"") + key + "\" is out of range");
    return it->get<long long>();
}

double GetNumber(const Json& j, const char* key, double fallback) {
    const auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_number()) throw Malformed(std::string("\"") + key + "\" is not a number");
    return it->get<double>();
}

// The result refers into `j` or to the shared empty array, so `j` must outlive it. An absent key
// simply gives callers a loop of no steps.
const Json& GetArray(const Json& j, const char* key) {
    if (!j.is_object()) throw Malformed(std::string("an object holding \"") + key + "\" was expected");
    const auto it = j.find(key);
    if (it == j.end()) return kEmptyArray;
    if (!it->is_array()) throw Malformed(std::string("\"") + key + "\" is not an array");
    return *it;
}

// Unlike the getters above, this one does not throw: a wrong type is treated like an absent key.
std::string StringAt(const Json& j, const char* key, const std::string& fallback) {
    if (!j.is_object()) return fallback;
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool ReadDocument(std::span<const uint8_t> bytes, const ExternalFiles& files, Document& out, std::string& why) {
    // Work goes into a local document, so `out` is untouched unless every step succeeds.
    Document doc;
    try {
        std::optional<std::span<const uint8_t>> bin;
        // The container is recognised by its first four bytes, not by a file name. Anything else,
        // including input under four bytes, is tried as plain JSON.
        if (bytes.size() >= 4 && GetU32(bytes, 0) == kGlbMagic) {
            if (!ReadGlb(bytes, doc.json, bin, why)) return false;
        } else {
            if (!ShallowEnough(bytes, why)) return false;
            doc.json = Json::parse(bytes.begin(), bytes.end());
        }
        if (!doc.json.is_object()) return why = "the glTF JSON is not an object", false;
        const auto version = doc.json.find("asset");
        // The prefix includes the dot: "2.0" and "2.1" pass, while "2" and "20.0" do not.
        if (version == doc.json.end() || !version->is_object() || !version->contains("version") ||
            !(*version)["version"].is_string() || (*version)["version"].get<std::string>().rfind("2.", 0) != 0)
            return why = "not a glTF 2 asset (asset.version)", false;
        if (!ReadBuffers(doc, bin, files, why)) return false;
    } catch (const std::exception& e) {
        why = std::string("malformed glTF: ") + e.what();
        return false;
    }
    out = std::move(doc);
    return true;
}

std::optional<Asset> ReadAsset(std::span<const uint8_t> bytes, const ExternalFiles& files, zymd3::Findings& findings) {
    Document doc;
    std::string why;
    if (!ReadDocument(bytes, files, doc, why)) {
        zymd3::Fail(findings, "GLTF", why);
        return std::nullopt;
    }
    Asset asset;
    try {
        // The JSON is handed on as text written anew from the parsed document, so its layout can
        // differ from the input's.
        asset.json = doc.json.dump();
    } catch (const std::exception& e) {
        // Strings that are not UTF-8 do not dump.
        zymd3::Fail(findings, "GLTF", std::string("malformed glTF: ") + e.what());
        return std::nullopt;
    }
    asset.buffers = std::move(doc.buffers);
    return asset;
}

int BufferWriter::AddView(Json& doc, std::span<const uint8_t> bytes, std::size_t stride, int target) {
    // Padding comes before the offset is taken, so each view starts on a multiple of four: with 10
    // bytes held, the next view starts at 12. Its byteLength leaves the padding out.
    bytes_.resize(Pad4(bytes_.size()), 0);
    Json view = {{"buffer", 0}, {"byteOffset", bytes_.size()}, {"byteLength", bytes.size()}};
    // A stride or target of 0 means unspecified, and the key is left out.
    if (stride) view["byteStride"] = stride;
    if (target) view["target"] = target;
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    doc["bufferViews"].push_back(std::move(view));
    return static_cast<int>(doc["bufferViews"].size() - 1);
}

}  // namespace zygltf
