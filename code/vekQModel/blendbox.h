// The bounds of two vertex frames blended, the inner loop of the posed box.
#pragma once

#include <cstddef>
#include <cstdint>

#include "md3format.h"
#include "vekD3DX.h"

namespace vekq {

// Box (min, max) of the `count` points wa * a[v] + wb * b[v] (each stored
// coordinate converted to float, the two products added in single precision;
// x, y, z of the records, the file's axes). Exactly the box that growing
// (min, max) from (kBoxStart, -kBoxStart) point by point with strict
// comparisons gives, bit for bit, for any weights; with no points it is that
// start. The frames may be the same array.
void BlendedBounds(const vekQMD3Vertex* a, const vekQMD3Vertex* b, size_t count, float wa, float wb, D3DXVECTOR3* min,
                   D3DXVECTOR3* max);

// The posed box of a surface without reading every record at every pose.
// For a pair of frames, only the records on or near the upper or lower
// envelope of the lines a + t (b - a), t in [0, 1], can bound the blend for
// any weights: the others stay below the extreme by more than twice the
// rounding of the float arithmetic can make up. Those records are found once
// per pair and kept; a box is then the same strict-comparison pass over them
// in file order, so it has the bits of BlendedBounds over all records.
// The records are looked for at the 16th box of a pair, so a pair posed
// for fewer costs one pass a box as before. Pairs are kept in a few slots taken in turn,
// each with a copy of its kept records of both frames (read in one run at
// every box); a pair whose records are not few enough is bounded whole, so
// the memory stays within two frames' records.
class BlendBoxCache {
public:
    BlendBoxCache() = default;
    ~BlendBoxCache();
    BlendBoxCache(const BlendBoxCache&) = delete;
    BlendBoxCache& operator=(const BlendBoxCache&) = delete;

    // Forgets every pair: after any change of the frames or their contents.
    void Clear();
    // BlendedBounds(frames + fa * count, frames + fb * count, count, wa, wb),
    // bit for bit. A different `frames` or `count` than the last call forgets
    // the pairs first. Weights outside the range where the rounding bound
    // holds (negative, not finite, tiny or huge) take the whole pass.
    void Bounds(const vekQMD3Vertex* frames, size_t count, int fa, int fb, float wa, float wb, D3DXVECTOR3* min,
                D3DXVECTOR3* max);
    // The records kept for the pair, in file order (test hook); -1 when the
    // pair is not kept or is bounded whole.
    long KeptRecords(int fa, int fb) const {
        for (const Slot& slot : slots_)
            if (slot.a == fa && slot.b == fb) return slot.whole ? -1 : static_cast<long>(slot.count);
        return -1;
    }

private:
    static constexpr int kSlots = 8;
    struct Slot {
        int32_t a = -1, b = -1;
        int32_t boxes = 0;                 // boxes of the pair so far, up to the search
        bool searched = false;             // the records were looked for
        bool whole = true;                 // bounded over every record
        uint32_t count = 0;                // records kept
        vekQMD3Vertex* records = nullptr;  // the kept records of a, then the same of b
    };
    Slot& Find(const vekQMD3Vertex* frames, size_t count, int fa, int fb);
    static void Search(const vekQMD3Vertex* a, const vekQMD3Vertex* b, size_t count, Slot* slot);

    Slot slots_[kSlots];
    int next_ = 0;
    const vekQMD3Vertex* frames_ = nullptr;
    size_t count_ = 0;
};

}  // namespace vekq
