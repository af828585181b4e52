// The bounded reader over a model file, held in memory or open for reads at
// offsets: every read and seek is checked against the size first, so no count
// or offset taken from a file can make the parser read outside the bytes or
// allocate more than they could fill.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vekq {

class ByteReader {
public:
    // `data` holds `size` bytes (null with size 0 for none); the reader
    // starts at 0 and never writes them.
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0), pos_(0) {}
    // `file` is a handle of vekFileIO_OpenRead of `size` bytes, read at
    // offsets as the parser asks: large blocks straight into their place,
    // small ones through a window, so that the bulk of a file is copied once.
    ByteReader(void* file, uint64_t size) : file_(file), size_(file ? size : 0), pos_(0) {}
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    uint64_t Size() const { return size_; }
    uint64_t Pos() const { return pos_; }
    uint64_t Remaining() const { return size_ - pos_; }
    // False (position unchanged) for a position beyond the end.
    bool Seek(uint64_t position);
    // False when fewer than `bytes` remain; `out` is then zero-filled and the
    // position stays, so a block read into holds data or zeros.
    bool Read(void* out, size_t bytes);
    // One array for ReadArrays: `count` records of `size` bytes at `offset`,
    // allocated into `block` (left null for a count of 0).
    struct ArrayRequest {
        uint64_t offset;
        size_t count;
        size_t size;
        void* block = nullptr;
    };
    // Allocates and reads every requested array, and `aheadBytes` at
    // `aheadAt` (as many as the file has there, up to a window) into the
    // window for the small reads that come next. From a file, arrays that
    // follow each other are read with one call. The position ends behind the
    // last request. False when an array does not fit in the bytes (checked
    // for all before anything is allocated), memory is short or the file
    // comes up short: every block is then null, nothing stays
    // allocated, and the position is unchanged.
    bool ReadArrays(ArrayRequest* requests, size_t count, uint64_t aheadAt, size_t aheadBytes, const char* file,
                    int line);
    // True when `count` records of `size` bytes fit in what is left from
    // `from`; false for a negative count.
    bool Fits(int64_t count, uint64_t size, uint64_t from) const;
    bool Fits(int64_t count, uint64_t size) const { return Fits(count, size, pos_); }

private:
    // Small reads go through a window of kWindowFill bytes; a file of at
    // most kWindow bytes is read whole into it at the first read, so that a
    // small model costs one read of the file.
    static constexpr size_t kWindow = 16 * 1024;
    static constexpr size_t kWindowFill = 4096;
    // Whether [offset, offset + bytes) lies in the window.
    bool InWindow(uint64_t offset, size_t bytes) const {
        return windowSize_ > 0 && offset >= windowStart_ && bytes <= windowSize_ &&
               offset - windowStart_ <= windowSize_ - bytes;
    }
    // The most arrays one ReadArrays call takes.
    static constexpr size_t kMaxRequests = 8;
    bool ReadFromFile(void* out, size_t bytes);

    const uint8_t* data_ = nullptr;
    void* file_ = nullptr;
    uint64_t size_;
    uint64_t pos_;
    // The file's bytes [windowStart_, windowStart_ + windowSize_).
    uint64_t windowStart_ = 0;
    size_t windowSize_ = 0;
    uint8_t window_[kWindow];
};

}  // namespace vekq
