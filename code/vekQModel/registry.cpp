// The library frame: start and stop, the registry of loaded models, loading
// and destroying instance handles, and the names that failed to open.
//
// The registry is a doubly linked list in load order (enumeration and reload
// walk it) with a hash of the normalised names beside it, so that a lookup,
// an append and an unlink cost the same with a hundred thousand models as
// with ten.
#include "registry.h"

#include <cstring>

#include "alloc.h"
#include "console.h"
#include "instance.h"
#include "path.h"
#include "settings.h"
#include "skins.h"
#include "vekQModel.h"
#include "zyFileIO.h"

namespace vekq {

Settings settings;
void* forcedShader = nullptr;
unsigned char drawFlag = 0;

namespace {

int initialized = 0;
int finalizing = 0;

// ---- The registry -------------------------------------------------------------

struct Registry {
    vekQModelNode* head = nullptr;
    vekQModelNode* tail = nullptr;
    size_t count = 0;
    vekQModelNode** buckets = nullptr;  // bucketCount chains through hashNext
    size_t bucketCount = 0;             // a power of two, 0 without a table
};
Registry registry;

constexpr size_t kFirstBuckets = 64;

// FNV-1a over the normalised spelling, so that every spelling of a name
// lands in one bucket.
constexpr uint64_t kHashStart = 14695981039346656037ull;
constexpr uint64_t kHashFactor = 1099511628211ull;

// `name` in its normalised spelling (NormalizeName's) into `key` of kPathSize
// bytes, and the hash of that spelling: one pass over the name for both,
// where a lookup used to copy, normalise and hash it in three. False (key
// emptied) for a name that does not fit.
bool MakeKey(const char* name, char* key, size_t* hash) {
    uint64_t h = kHashStart;
    for (size_t i = 0;; ++i) {
        if (i == kPathSize) {
            key[0] = 0;
            return false;
        }
        const char c = name[i];
        if (!c) {
            key[i] = 0;
            break;
        }
        const char n = IsSeparator(c) ? kSeparator : LowerChar(c);
        key[i] = n;
        h ^= static_cast<unsigned char>(n);
        h *= kHashFactor;
    }
    *hash = static_cast<size_t>(h);
    return true;
}

size_t NameHash(const char* name) {
    char key[kPathSize];
    size_t hash = 0;
    MakeKey(name, key, &hash);
    return hash;
}

vekQModelNode*& Bucket(size_t hash) {
    return registry.buckets[hash & (registry.bucketCount - 1)];
}

bool InBucket(const vekQModelBase* model, size_t hash) {
    if (!registry.buckets) return false;
    for (vekQModelNode* cur = Bucket(hash); cur; cur = cur->hashNext)
        if (cur == model) return true;
    return false;
}

// Twice the buckets once there are more models than buckets. Without the
// memory the table stays as it is: chains grow longer, lookups stay right.
void GrowTable() {
    if (registry.count < registry.bucketCount) return;
    const size_t wanted = registry.bucketCount * 2;
    auto** grown = VEKQ_ALLOC_ARRAY(vekQModelNode*, wanted);
    if (!grown) return;
    for (size_t i = 0; i < registry.bucketCount; ++i) {
        for (vekQModelNode* cur = registry.buckets[i]; cur;) {
            vekQModelNode* after = cur->hashNext;
            vekQModelNode*& chain = grown[cur->hash & (wanted - 1)];
            cur->hashNext = chain;
            chain = cur;
            cur = after;
        }
    }
    VEKQ_FREE(registry.buckets);
    registry.buckets = grown;
    registry.bucketCount = wanted;
}

// False (nothing changed) when the first table cannot be had.
bool RegistryAppend(vekQModelBase* model) {
    if (!registry.buckets) {
        registry.buckets = VEKQ_ALLOC_ARRAY(vekQModelNode*, kFirstBuckets);
        if (!registry.buckets) return false;
        registry.bucketCount = kFirstBuckets;
    }
    model->hash = NameHash(model->name);
    model->hashNext = Bucket(model->hash);
    Bucket(model->hash) = model;
    model->next = nullptr;
    model->prev = registry.tail;
    if (registry.tail)
        registry.tail->next = model;
    else
        registry.head = model;
    registry.tail = model;
    ++registry.count;
    GrowTable();
    return true;
}

// The table goes with the last model, so that an empty registry holds no
// memory.
void FreeTable() {
    VEKQ_FREE(registry.buckets);
    registry.buckets = nullptr;
    registry.bucketCount = 0;
}

void RegistryUnlink(vekQModelBase* model) {
    for (vekQModelNode** link = &Bucket(model->hash); *link; link = &(*link)->hashNext) {
        if (*link == model) {
            *link = model->hashNext;
            break;
        }
    }
    if (model->prev)
        model->prev->next = model->next;
    else
        registry.head = model->next;
    if (model->next)
        model->next->prev = model->prev;
    else
        registry.tail = model->prev;
    model->next = nullptr;
    model->prev = nullptr;
    model->hashNext = nullptr;
    if (--registry.count == 0) FreeTable();
}

// ---- Names that failed to open ------------------------------------------------

// Lives as long as the module, by design: a name that failed once is not
// tried again while the file module's search path stays as it was. A game
// folder added or the search path cleared can make the name resolve, so the
// list is forgotten then.
char** missingNames = nullptr;
int missingCount = 0;
unsigned long missingGeneration = 0;
constexpr int kListStep = 10;

void ForgetMissing() {
    for (int i = 0; i < missingCount; ++i) VEKQ_FREE(missingNames[i]);
    VEKQ_FREE(missingNames);
    missingNames = nullptr;
    missingCount = 0;
}

bool IsMissing(const char* name) {
    const unsigned long generation = vekFileIO_SearchPathGeneration();
    if (generation != missingGeneration) {
        ForgetMissing();
        missingGeneration = generation;
    }
    for (int i = 0; i < missingCount; ++i)
        if (std::strcmp(missingNames[i], name) == 0) return true;
    return false;
}

void AddMissing(const char* name) {
    if (missingCount % kListStep == 0) {
        auto** grown = static_cast<char**>(
            AllocArray(static_cast<size_t>(missingCount) + kListStep, sizeof(char*), kMissingListTag, __LINE__));
        // Without memory the name is simply not remembered: the next load
        // tries the file again, which is harmless.
        if (!grown) return;
        if (missingNames) std::memcpy(grown, missingNames, sizeof(char*) * static_cast<size_t>(missingCount));
        VEKQ_FREE(missingNames);
        missingNames = grown;
    }
    const size_t length = std::strlen(name) + 1;
    char* copy = static_cast<char*>(AllocBlock(length, kMissingListTag, __LINE__));
    if (!copy) return;
    std::memcpy(copy, name, length);
    missingNames[missingCount++] = copy;
}

// ---- Reading ------------------------------------------------------------------

// The reasons of the file module for a file that would not open at all, as
// opposed to one that opened and could not be read whole.
bool DidNotOpen(const char* reason) {
    static constexpr const char* kNotOpened[] = {"no such file", "a directory", "not a regular file", "cannot open"};
    for (const char* r : kNotOpened)
        if (std::strcmp(reason, r) == 0) return true;
    return false;
}

}  // namespace

bool IsInitialized() {
    return initialized != 0;
}
bool IsFinalizing() {
    return finalizing != 0;
}
vekQModelBase* RegistryHead() {
    return static_cast<vekQModelBase*>(registry.head);
}

namespace {

// The model registered under the normalised `key` of hash `hash`, or null.
vekQModelBase* FindKey(const char* key, size_t hash) {
    if (!registry.buckets) return nullptr;
    for (vekQModelNode* cur = Bucket(hash); cur; cur = cur->hashNext)
        if (cur->hash == hash && std::strcmp(cur->name, key) == 0) return static_cast<vekQModelBase*>(cur);
    return nullptr;
}

}  // namespace

vekQModelBase* RegistryLookup(const char* name) {
    if (!name || !registry.buckets) return nullptr;
    char key[kPathSize];
    size_t hash = 0;
    if (!MakeKey(name, key, &hash)) return nullptr;
    return FindKey(key, hash);
}

bool RegistryContains(const vekQModelBase* model) {
    // A registered model's hash is that of its name, set when it was
    // appended (the name never changes after): its bucket is found without
    // hashing the name again. Any other model is in no bucket, whatever its
    // hash says, and the search is by address.
    return model && InBucket(model, model->hash);
}

long LoadModelFile(vekQMD3Model* model, const char* path, bool* notOpened) {
    if (notOpened) *notOpened = false;
    void* file = nullptr;
    unsigned long long size = 0;
    if (vekFileIO_OpenRead(path, kMaxModelFileSize, &file, &size) < 0) {
        if (notOpened) *notOpened = DidNotOpen(vekFileIO_LastReadError());
        return E_FAIL;
    }
    // Read at offsets rather than whole: the frames land where they are kept,
    // not in a copy of the file first.
    const long parsed = model->Parse(file, size);
    vekFileIO_CloseRead(file);
    if (parsed < 0 || model->RebuildRenderData() < 0) return E_FAIL;
    // Building the render data gives each surface the box of its frame 0;
    // the model's box is theirs together.
    model->ComputeBox();
    model->CountTotals();
    return 0;
}

long LoadHandle(const char* name, bool loadSkins, int shaderTypeSwitch, vekQInstanceBase** out) {
    if (!initialized) return E_FAIL;
    if (out) *out = nullptr;
    // The colour applies to this one load, whatever becomes of it.
    const uint32_t color = settings.MeshColor;
    settings.MeshColor = kWhite;

    char path[kPathSize];
    if (!out || !CompleteModelName(name, path, sizeof(path))) return E_FAIL;
    char key[kPathSize];
    size_t hash = 0;
    if (!MakeKey(path, key, &hash)) return E_FAIL;

    vekQModelBase* model = FindKey(key, hash);
    bool fresh = false;
    if (!model) {
        if (IsMissing(key) || !HasModelExtension(path)) return E_FAIL;
        vekQMD3Model* md3 = VEKQ_NEW(vekQMD3Model, key);
        if (!md3) return E_FAIL;
        md3->SetFileName(path);
        md3->SetRenderInputs(key, shaderTypeSwitch ? kSwitchedShaderType : kDefaultShaderType, color);
        bool notOpened = false;
        if (LoadModelFile(md3, path, &notOpened) < 0 || !RegistryAppend(md3)) {
            if (notOpened) AddMissing(key);
            DeleteObject(static_cast<vekQModelNode*>(md3));
            return E_FAIL;
        }
        if (loadSkins) ApplySkinFiles(md3, path);
        model = md3;
        fresh = true;
    }
    vekQInstanceBase* instance = model->CreateInstance();
    if (!instance) {
        // No instance, no handle: a model read just now for it would be
        // left with none, so it goes again.
        if (fresh && model->GetNumInstances() == 0) {
            RegistryUnlink(model);
            DeleteObject(static_cast<vekQModelNode*>(model));
        }
        return E_FAIL;
    }
    *out = instance;
    return 0;
}

long DestroyHandle(vekQInstanceBase* instance) {
    if (!initialized || !instance) return E_FAIL;
    vekQModelBase* model = instance->GetModel();
    if (!RegistryContains(model)) return E_FAIL;
    const size_t hash = model->hash;
    if (model->DestroyInstance(instance) < 0) return E_FAIL;
    // An owned attachment of the instance may have been an instance of the
    // same model and taken the model with it: look, by address only, before
    // touching it.
    if (InBucket(model, hash) && model->GetNumInstances() == 0) {
        RegistryUnlink(model);
        DeleteObject(static_cast<vekQModelNode*>(model));
    }
    return 0;
}

}  // namespace vekq

using namespace vekq;

long vekQModel_Initialize() {
    if (initialized) return 0;
    initialized = 1;
    registry = Registry();
    RegisterConsole();
    return 0;
}

long vekQModel_Finalize() {
    if (!initialized) return E_FAIL;
    vekQModelNode* head = registry.head;
    FreeTable();
    registry = Registry();
    // Every model goes, so owned attachments need no destroying of their own
    // (their models may already be gone earlier in the chain).
    finalizing = 1;
    DeleteObject(head);
    finalizing = 0;
    initialized = 0;
    return 0;
}

long vekQModel_LoadModel(char* name, void** handle, int loadSkins, int shaderTypeSwitch) {
    // The pointer to the handle is written without a test by the original
    // contract; a null one is refused instead of written through.
    if (!IsInitialized()) return E_FAIL;
    if (handle) *handle = nullptr;
    vekQInstanceBase* instance = nullptr;
    const long result = LoadHandle(name, loadSkins != 0, shaderTypeSwitch, handle ? &instance : nullptr);
    if (result >= 0) *handle = instance;
    return result;
}

long vekQModel_DestroyModel(void** handle) {
    if (!handle || !*handle) return E_FAIL;
    if (DestroyHandle(static_cast<vekQInstanceBase*>(*handle)) < 0) return E_FAIL;
    *handle = nullptr;
    return 0;
}
