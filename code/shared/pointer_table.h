// A table from non-null pointers to small values, for the host modules that
// keep a record of every block they hand out (the global blocks, the memory
// tracker): every allocation and free of the model library looks one up, so
// the table is open addressing in one array, a power of two long, with linear
// probing and deletion by shifting back (no tombstones), and it never throws.
//
// Not synchronised: the owner holds its lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace zyshared {

// Where a key's probe starts (`shift` and `mask` are those of a table of
// mask + 1 slots, shift = 64 - log2 of that).
//
// Fibonacci hashing of the address, spread over the whole table; the low bits
// of a block address carry alignment only.
struct ScatteredHome {
    static size_t Of(uintptr_t key, unsigned shift, size_t mask) {
        return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> shift) & mask;
    }
};

// The blocks of one kilobyte of memory start in one run of 64 slots, the runs
// spread as ScatteredHome spreads keys: blocks allocated one after another (a
// model's arrays, a list of instances) are recorded next to each other, in a
// few cache lines, where scattered slots in a table of a million blocks cost a
// miss to memory for each one.
struct NeighbourHome {
    static size_t Of(uintptr_t key, unsigned shift, size_t mask) {
        constexpr size_t kRun = 64;
        const size_t run = ScatteredHome::Of(key >> 10, shift, mask) & ~(kRun - 1);
        return (run | ((key >> 4) & (kRun - 1))) & mask;
    }
};

template <class Value, class HomeOf = ScatteredHome>
class PointerTable {
public:
    PointerTable() = default;
    ~PointerTable() { delete[] slots_; }
    PointerTable(const PointerTable&) = delete;
    PointerTable& operator=(const PointerTable&) = delete;

    size_t Size() const { return size_; }

    // The value of `key`, or null when it is not there.
    Value* Find(const void* key) {
        if (!key || !slots_) return nullptr;
        for (size_t i = Home(key);; i = (i + 1) & mask_) {
            if (slots_[i].key == key) return &slots_[i].value;
            if (!slots_[i].key) return nullptr;
        }
    }

    // Adds `key` with `value`; for a key there already, leaves its value and
    // sets *added false. Null when the table had to grow and memory was
    // short (nothing changed then) or for a null key.
    Value* Insert(const void* key, const Value& value, bool* added) {
        *added = false;
        if (!key) return nullptr;
        if (Value* found = Find(key)) return found;
        // At most half full, so that probes stay short.
        if ((size_ + 1) * 2 > Capacity() && !Grow()) return nullptr;
        size_t i = Home(key);
        while (slots_[i].key) i = (i + 1) & mask_;
        slots_[i].key = key;
        slots_[i].value = value;
        ++size_;
        *added = true;
        return &slots_[i].value;
    }

    // Removes `key`; false when it was not there.
    bool Erase(const void* key) {
        if (!key || !slots_) return false;
        size_t hole = Home(key);
        while (slots_[hole].key != key) {
            if (!slots_[hole].key) return false;
            hole = (hole + 1) & mask_;
        }
        // Every later entry of the run whose home does not lie between the
        // hole and itself moves back into the hole, so that no probe for it
        // stops short at the gap.
        for (size_t next = (hole + 1) & mask_; slots_[next].key; next = (next + 1) & mask_) {
            const size_t home = Home(slots_[next].key);
            if (((next - home) & mask_) >= ((next - hole) & mask_)) {
                slots_[hole] = slots_[next];
                hole = next;
            }
        }
        slots_[hole] = Slot();
        --size_;
        return true;
    }

    // Calls visit(key, value) for every entry, in no particular order.
    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (size_t i = 0; slots_ && i <= mask_; ++i)
            if (slots_[i].key) visit(slots_[i].key, slots_[i].value);
    }

private:
    struct Slot {
        const void* key = nullptr;
        Value value{};
    };
    static constexpr size_t kFirstCapacity = 256;

    size_t Capacity() const { return slots_ ? mask_ + 1 : 0; }

    size_t Home(const void* key) const { return HomeOf::Of(reinterpret_cast<uintptr_t>(key), shift_, mask_); }

    bool Grow() {
        const size_t capacity = Capacity() ? Capacity() * 2 : kFirstCapacity;
        Slot* slots = new (std::nothrow) Slot[capacity];
        if (!slots) return false;
        Slot* old = slots_;
        const size_t oldCapacity = Capacity();
        slots_ = slots;
        mask_ = capacity - 1;
        shift_ = 64;
        for (size_t c = capacity; c > 1; c >>= 1) --shift_;
        for (size_t i = 0; i < oldCapacity; ++i) {
            if (!old[i].key) continue;
            size_t j = Home(old[i].key);
            while (slots_[j].key) j = (j + 1) & mask_;
            slots_[j] = old[i];
        }
        delete[] old;
        return true;
    }

    Slot* slots_ = nullptr;
    size_t mask_ = 0;
    size_t size_ = 0;
    unsigned shift_ = 64;
};

}  // namespace zyshared
