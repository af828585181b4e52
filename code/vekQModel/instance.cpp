// Instances and the model's instance list.
#include "instance.h"

#include <cstring>

#include "alloc.h"
#include "registry.h"
#include "settings.h"

namespace vekq {

vekQInstanceNode::~vekQInstanceNode() {
    DeleteChainAfter(this);
}

// The slot is emptied before DestroyHandle runs, so code reached from there finds nothing here to
// release a second time.
void ReleaseSlot(vekQTagSlot& slot) {
    vekQModelInstance* attached = slot.attached;
    const bool owned = slot.owned != 0;
    slot.attached = nullptr;
    slot.owned = 0;
    if (owned && attached && !IsFinalizing()) DestroyHandle(attached);
}

vekQInstanceBase::vekQInstanceBase(vekQModelBase* owner)
    : vekQInstanceNode(owner), timeOverride(kNoTime), animEnabled(1), lastUpdateFrame(0), highlightTag(-1) {}

// Starting with no array and a count of 0 keeps the destructor valid even when InitTagSlots never
// ran or failed.
vekQModelInstance::vekQModelInstance(vekQModelBase* owner)
    : vekQInstanceBase(owner),
      tagSlots(nullptr),
      frameA(0),
      frameB(1),
      animTime(0.0f),
      lerp(0.0f),
      invLerp(1.0f),
      tagSlotCount(0) {}

vekQModelInstance::~vekQModelInstance() {
    for (int i = 0; i < tagSlotCount; ++i) ReleaseSlot(tagSlots[i]);
    VEKQ_FREE(tagSlots);
    tagSlots = nullptr;
    tagSlotCount = 0;
}

bool vekQModelInstance::InitTagSlots(int count) {
    if (count <= 0) return true;
    tagSlots = VEKQ_ALLOC_ARRAY(vekQTagSlot, static_cast<size_t>(count));
    if (!tagSlots) return false;
    // Set only once the array exists, since walks index tagSlots up to this count.
    tagSlotCount = count;
    return true;
}

bool vekQModelInstance::ResizeTagSlots(int count) {
    if (count < 0) count = 0;
    if (count == tagSlotCount) return true;
    vekQTagSlot* fresh = nullptr;
    if (count > 0) {
        fresh = VEKQ_ALLOC_ARRAY(vekQTagSlot, static_cast<size_t>(count));
        if (!fresh) {
            // Keep the old slots but never walk beyond what the model now
            // has: shrinking needs no memory.
            if (count < tagSlotCount) {
                for (int i = count; i < tagSlotCount; ++i) {
                    ReleaseSlot(tagSlots[i]);
                    // ReleaseSlot leaves the local matrix and callback, so the dropped slot is
                    // wiped as well.
                    std::memset(static_cast<void*>(&tagSlots[i]), 0, sizeof(vekQTagSlot));
                }
                tagSlotCount = count;
            }
            // After a failed shrink the new count already holds; only a failed growth leaves the
            // slots as they were.
            return false;
        }
    }
    const int keep = count < tagSlotCount ? count : tagSlotCount;
    // The bytewise copy hands ownership over with the kept slots, so they must not be released
    // from the old array. Going from 5 slots to 3 copies 0 to 2 and releases 3 and 4; from 3 to 5
    // nothing is released.
    if (keep > 0) std::memcpy(static_cast<void*>(fresh), tagSlots, sizeof(vekQTagSlot) * static_cast<size_t>(keep));
    for (int i = keep; i < tagSlotCount; ++i) ReleaseSlot(tagSlots[i]);
    VEKQ_FREE(tagSlots);
    tagSlots = fresh;
    tagSlotCount = count;
    return true;
}

vekQInstanceBase* vekQMD3Model::CreateInstance() {
    vekQModelInstance* instance = VEKQ_NEW(vekQModelInstance, this);
    if (!instance) return nullptr;
    if (!instance->InitTagSlots(GetNumTags())) {
        // Not yet in the model's list and with next still null, the instance is deleted alone.
        DeleteObject(static_cast<vekQInstanceNode*>(instance));
        return nullptr;
    }
    AppendInstance(instance);
    return instance;
}

}  // namespace vekq
