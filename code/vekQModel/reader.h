// The bounds-checked file reader: every read and seek is checked against the
// file size first, so no count taken from a file can make the reader run past
// the end or allocate more than the file could fill.
// A file of 4 GiB or more (beyond the format's 32-bit offsets) reads as an
// empty file, so every read of it fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vekWinTypes.h"

namespace vekq {

class FileReader {
public:
    explicit FileReader(HANDLE file);

    uint32_t Size() const { return size_; }
    uint32_t Pos() const { return pos_; }
    uint32_t Remaining() const { return size_ - pos_; }
    // False (position unchanged) for a position beyond the end.
    bool Seek(uint64_t position);
    // False when fewer than `bytes` remain or the file gives fewer; what was
    // not read is zero-filled, so a block read into holds data or zeros.
    bool Read(void* out, size_t bytes);
    // Allocates `count` records of `size` bytes and reads them from the
    // current position. Null (nothing left allocated) on a short read or
    // when memory is short; the count must have passed Fits.
    void* ReadArray(size_t count, size_t size, const char* file, int line);
    // True when `count` records of `size` bytes fit in what is left from
    // `from`; false for a negative count.
    bool Fits(int64_t count, uint64_t size, uint64_t from) const;
    bool Fits(int64_t count, uint64_t size) const { return Fits(count, size, pos_); }

private:
    HANDLE file_;
    uint32_t size_;
    uint32_t pos_;
};

}  // namespace vekq
