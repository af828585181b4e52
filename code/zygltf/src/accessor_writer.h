// The accessors of an exported document and where their bytes go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "document.h"

namespace zygltf {

// Values of one attribute or animation array, as integers of
// `componentType` (or floats for kFloat), n per element.
struct Attribute {
    int componentType = kFloat;
    bool normalized = false;
    std::size_t n = 3;
    std::vector<double> values;  // count × n
};

// A number as JSON in the fewest digits that read back as the same float:
// integers without a fraction, others as the shortest decimal of the float.
Json Num(double v);
// An array of Num.
Json Floats(std::initializer_list<double> v);

// Most files hold hundreds of small accessors (a morph target per frame and
// surface), so the JSON of each one counts: accessors share a few buffer
// views (one per stride and target) and sit in them by byteOffset,
// identical arrays are written once, and each array goes dense or sparse,
// whichever takes fewer bytes of JSON and binary together.
class AccessorWriter {
public:
    // compress: the views go through meshoptimizer's codecs
    // (EXT_meshopt_compression), every array dense, as the codecs take them.
    AccessorWriter(Json& doc, BufferWriter& buf, bool compress = false) : doc_(doc), buf_(buf), compress_(compress) {}

    // A vertex attribute of a morph target (allowSparse) or of anything
    // else; minMax writes the bounds (POSITION needs them).
    int Vertex(const Attribute& a, bool allowSparse, bool minMax) { return Add(a, true, allowSparse, minMax); }
    // An animation array (input, output); minMax for inputs.
    int Data(const Attribute& a, bool allowSparse, bool minMax) { return Add(a, false, allowSparse, minMax); }
    // The base attributes of one primitive interleaved in one view: every
    // base attribute of a file shares it. Returns their accessors in order.
    std::vector<int> Interleaved(const std::vector<const Attribute*>& attrs, const std::vector<bool>& minMax);
    // Triangle indices, UNSIGNED_SHORT.
    int Indices(const std::vector<uint16_t>& indices);
    // Writes the shared views into the buffer. Compressed, each view's
    // encoded bytes go to buffer 0 and its plain bytes' place to the buffer
    // `fallback` (which holds no data); returns that buffer's length (0 when
    // not compressed).
    std::size_t Finish(int fallback);

private:
    struct Pool {
        int view = -1;
        std::vector<uint8_t> bytes;
    };
    // An accessor's JSON and bytes before they are placed.
    struct Placement {
        Json json;
        std::vector<uint8_t> indices, values;
        std::size_t indicesAt = 0, valuesAt = 0;
        std::size_t cost = 0;
    };

    Pool& PoolOf(std::size_t stride, int target) { return pools_[{stride, target}]; }
    int ViewOf(Pool& pool);
    int ViewGuess(const Pool& pool) const;
    int Push(Json j);
    int Add(const Attribute& a, bool vertex, bool allowSparse, bool minMax);
    Placement Dense(const Attribute& a, bool vertex, bool minMax, Pool& pool);
    Placement Sparse(const Attribute& a, bool minMax, Pool& pool);

    Json& doc_;
    BufferWriter& buf_;
    std::map<std::pair<std::size_t, int>, Pool> pools_;
    std::map<std::string, int> seen_;
    bool compress_ = false;
};

}  // namespace zygltf
