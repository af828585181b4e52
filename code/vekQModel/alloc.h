// Tracked allocation: every block of the library comes from the C heap,
// zero-filled unless asked otherwise, and is reported to the memory tracker
// with the file and line of the allocation; the tracker's live set is the
// library's leak account.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace vekq {

// Tag reported instead of the source file for the blocks of the list of names
// that failed to open: the list lives on across Finalize by design, and leak
// checks tell it apart by this tag rather than by a whole source file.
inline constexpr const char kMissingListTag[] = "missing-file list";

// Zero-filled block of `bytes` (0 gives a valid, distinct block). Null when the
// memory is not there, after reporting the failure with file and line.
void* AllocBlock(size_t bytes, const char* file, int line);
// A block that the caller fills completely right away (a file read into it),
// or a scratch block whose records are each written before anything reads
// them: not zero-filled by the allocator, so the bytes are written once. The
// caller zero-fills whatever it could not fill, so no block is ever seen with
// other contents than its data or zeros.
void* AllocFilledBlock(size_t bytes, const char* file, int line);
// count * size, refusing (null, reported) a product that overflows.
void* AllocArray(size_t count, size_t size, const char* file, int line);
// Null is accepted and ignored.
void FreeBlock(void* block);

// Constructs a T in a tracked block; null when there is no memory.
template <class T, class... Args>
T* NewObject(const char* file, int line, Args&&... args) {
    void* p = AllocBlock(sizeof(T), file, line);
    if (!p) return nullptr;
    return new (p) T(std::forward<Args>(args)...);
}

// Destroys and frees an object made by NewObject (virtual destructors honoured
// through the caller's static type: delete through the most-base pointer that
// has a virtual destructor).
template <class T>
void DeleteObject(T* object) {
    if (!object) return;
    // The block starts at the most-derived object; all classes here use single
    // inheritance, so the base pointer is the block's address.
    void* block;
    if constexpr (std::is_polymorphic_v<T>)
        block = dynamic_cast<void*>(object);
    else
        block = object;
    object->~T();
    FreeBlock(block);
}

// Deletes the chain behind `node` (its `next` and everything after), one node
// at a time, each cut off before it goes: a chain of many thousands of nodes
// must not become as many nested destructor calls. `node` itself stays, with
// a null `next`.
template <class Node>
void DeleteChainAfter(Node* node) {
    Node* rest = node->next;
    node->next = nullptr;
    while (rest) {
        Node* after = rest->next;
        rest->next = nullptr;
        DeleteObject(rest);
        rest = after;
    }
}

// Arrays of records with constructors: the element count is kept in front of
// the records, so that the array knows its own length.
template <class T>
T* NewArray(size_t count, const char* file, int line) {
    constexpr size_t header = (sizeof(size_t) + alignof(T) - 1) / alignof(T) * alignof(T);
    if (count > (SIZE_MAX - header) / sizeof(T)) {
        AllocArray(SIZE_MAX, 2, file, line);  // report the refusal the usual way
        return nullptr;
    }
    auto* raw = static_cast<unsigned char*>(AllocBlock(header + count * sizeof(T), file, line));
    if (!raw) return nullptr;
    *reinterpret_cast<size_t*>(raw) = count;
    T* items = reinterpret_cast<T*>(raw + header);
    for (size_t i = 0; i < count; ++i) new (items + i) T();
    return items;
}

template <class T>
size_t ArrayCount(const T* items) {
    constexpr size_t header = (sizeof(size_t) + alignof(T) - 1) / alignof(T) * alignof(T);
    if (!items) return 0;
    return *reinterpret_cast<const size_t*>(reinterpret_cast<const unsigned char*>(items) - header);
}

template <class T>
void DeleteArray(T* items) {
    constexpr size_t header = (sizeof(size_t) + alignof(T) - 1) / alignof(T) * alignof(T);
    if (!items) return;
    size_t count = ArrayCount(items);
    for (size_t i = count; i-- > 0;) items[i].~T();
    FreeBlock(reinterpret_cast<unsigned char*>(items) - header);
}

// The working arrays of one operation: every block it hands out is freed when
// the scope ends, unless the operation keeps it (Keep). An operation asks for
// all it needs and then checks Ok() once: either every block was had or the
// operation gives up with nothing changed.
class ScopedScratch {
public:
    ScopedScratch() = default;
    ~ScopedScratch();
    ScopedScratch(const ScopedScratch&) = delete;
    ScopedScratch& operator=(const ScopedScratch&) = delete;

    // Zero-filled `count` records of T; null (and Ok() false from then on)
    // when the memory is not there. A count of 0 gives null and is no failure.
    template <class T>
    T* Array(size_t count, const char* file, int line) {
        static_assert(std::is_trivially_destructible_v<T>, "scratch holds plain records");
        if (count == 0) return nullptr;
        return static_cast<T*>(Take(AllocArray(count, sizeof(T), file, line)));
    }
    bool Ok() const { return ok_; }
    // The block leaves the scope's care: the caller owns it from now on.
    void Keep(const void* block);

private:
    void* Take(void* block);

    void** blocks_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
    bool ok_ = true;
};

}  // namespace vekq

#define VEKQ_ALLOC(bytes) ::vekq::AllocBlock((bytes), __FILE__, __LINE__)
#define VEKQ_ALLOC_FILLED(bytes) ::vekq::AllocFilledBlock((bytes), __FILE__, __LINE__)
#define VEKQ_ALLOC_ARRAY(type, count) static_cast<type*>(::vekq::AllocArray((count), sizeof(type), __FILE__, __LINE__))
#define VEKQ_NEW(type, ...) ::vekq::NewObject<type>(__FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define VEKQ_NEW_ARRAY(type, count) ::vekq::NewArray<type>((count), __FILE__, __LINE__)
#define VEKQ_FREE(block) ::vekq::FreeBlock(block)
#define VEKQ_SCRATCH(scratch, type, count) (scratch).Array<type>((count), __FILE__, __LINE__)
