// Instances: the host's handles. Each instance is one use of a shared model
// with its own animation clock, highlighted tag, tag slots and shader time.
#pragma once

#include "model.h"
#include "vekD3DX.h"

namespace vekq {

// One per tag of an instance; zero-filled means nothing attached, no local
// matrix, no callback.
struct vekQTagSlot {
    vekQModelInstance* attached;
    uint8_t owned;  // destroyed with the slot's replacement or the instance
    D3DXMATRIX localMatrix;
    uint8_t hasLocalMatrix;
    TagCallback callback;
    void* callbackParam;
};

class vekQInstanceNode {
public:
    explicit vekQInstanceNode(vekQModelBase* owner) : model(owner), next(nullptr), prev(nullptr) {}
    virtual ~vekQInstanceNode();  // deletes next, and so the rest of the list

    vekQModelBase* model;
    vekQInstanceNode* next;  // creation order
    vekQInstanceNode* prev;
};

class vekQInstanceBase : public vekQInstanceNode {
public:
    explicit vekQInstanceBase(vekQModelBase* owner);

    float timeOverride;  // -100.0: none
    int32_t animEnabled;
    uint32_t lastUpdateFrame;
    int32_t highlightTag;  // -1: none

    // The twelve instance operations, in interface order (destructor first).
    virtual vekQModelBase* GetModel() { return model; }
    virtual void Update() {}
    virtual void SetHighlight(int tag) { highlightTag = tag; }
    virtual int GetHighlight() { return highlightTag; }
    virtual void EnableAnimation(int enable) { animEnabled = enable; }
    virtual void Rewind(int, int, float) {}
    virtual long SetTagMatrix(int, D3DXMATRIX*) { return E_FAIL; }
    virtual float GetFrame() { return 0.0f; }
    virtual int GetNumFrames() { return model ? model->GetNumFrames() : 0; }
    virtual long GetInstBox(void*, void*) { return 0; }
    virtual long GetInstBoxI(void*, void*) { return 0; }
};

class vekQModelInstance : public vekQInstanceBase {
public:
    explicit vekQModelInstance(vekQModelBase* owner);
    ~vekQModelInstance() override;

    vekQTagSlot* tagSlots;  // tagSlotCount slots, null when there are none
    int32_t frameA;
    int32_t frameB;
    float animTime;
    float lerp;
    float invLerp;
    // Number of slots in tagSlots. The model's tag count can change under a
    // reload; the slots follow it through ResizeTagSlots, and every walk uses
    // this count.
    int32_t tagSlotCount;

    // False when the slot array could not be had (the instance then has none).
    bool InitTagSlots(int count);
    // Follows a new tag count: new slots empty, owned attachments of dropped
    // slots destroyed. False (slots unchanged) when memory is short.
    bool ResizeTagSlots(int count);
    vekQTagSlot* Slot(int tag) { return (tag >= 0 && tag < tagSlotCount) ? &tagSlots[tag] : nullptr; }

    void Update() override;                       // animation.cpp
    void Rewind(int a, int b, float f) override;  // animation.cpp
    float GetFrame() override { return animTime; }
    long SetTagMatrix(int tag, D3DXMATRIX* matrix) override;  // tags.cpp
    long GetInstBox(void* min, void* max) override;           // boxes.cpp
    long GetInstBoxI(void* min, void* max) override;          // boxes.cpp

    // The frame pair and weight actually used for a surface or tag array of
    // `frames` frames: never outside 0 ... frames - 1 (animation.cpp).
    void SafeFrames(int frames, int* a, int* b, float* f) const;
};

// Empties a slot's attachment: an owned one is destroyed (its model goes with
// its last instance, as for the host's own handles; nothing is destroyed while
// the library finalises, which deletes every model itself). The local matrix
// and the callback stay.
void ReleaseSlot(vekQTagSlot& slot);

// Core of vekQModel_RewindAnimation(handle, time): the pose between the whole
// frame of `time` (truncated toward zero, brought inside the int range) and
// the next, weighted by the fraction. E_FAIL for a null instance.
long RewindToTime(vekQInstanceBase* instance, float time);

// The instance behind a host's handle, and its model. The handle must not be
// null: the exported wrappers refuse null before they ask.
inline vekQInstanceBase* InstanceOf(void* handle) {
    return static_cast<vekQInstanceBase*>(handle);
}
inline vekQModelBase* ModelOf(void* handle) {
    return InstanceOf(handle)->GetModel();
}

}  // namespace vekq
