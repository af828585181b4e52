// The library frame: start and stop, the registry of loaded models, loading
// and destroying instance handles, and the names that failed to open.
#include "registry.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "alloc.h"
#include "console.h"
#include "instance.h"
#include "settings.h"
#include "skins.h"
#include "vekQModel.h"
#include "zyFileIO.h"

namespace vekq {

Settings settings;
char modelFolder[256];
void* forcedShader = nullptr;
unsigned char drawFlag = 0;

namespace {

int initialized = 0;
int finalizing = 0;
vekQModelBase* registryHead = nullptr;

// Names that failed to open; lives as long as the module, by design: a name
// that failed once is never tried again.
char** missingNames = nullptr;
int missingCount = 0;
constexpr int kListStep = 10;

bool IsMissing(const char* name) {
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

}  // namespace

bool IsInitialized() {
    return initialized != 0;
}
bool IsFinalizing() {
    return finalizing != 0;
}
vekQModelBase* RegistryHead() {
    return registryHead;
}

vekQModelBase* RegistryLookup(const char* name) {
    for (vekQModelNode* cur = registryHead; cur; cur = cur->next)
        if (strncasecmp(cur->name, name, kPathSize) == 0) return static_cast<vekQModelBase*>(cur);
    return nullptr;
}

void RegistryAppend(vekQModelBase* model) {
    if (!registryHead) {
        registryHead = model;
        return;
    }
    vekQModelNode* last = registryHead;
    while (last->next) last = last->next;
    last->next = model;
}

bool RegistryContains(const vekQModelBase* model) {
    for (vekQModelNode* cur = registryHead; cur; cur = cur->next)
        if (cur == model) return true;
    return false;
}

void RegistryUnlink(vekQModelBase* model) {
    if (registryHead == model) {
        registryHead = static_cast<vekQModelBase*>(model->next);
    } else {
        for (vekQModelNode* cur = registryHead; cur; cur = cur->next) {
            if (cur->next == model) {
                cur->next = model->next;
                break;
            }
        }
    }
    model->next = nullptr;
}

}  // namespace vekq

using namespace vekq;

long vekQModel_Initialize() {
    if (initialized) return 0;
    initialized = 1;
    registryHead = nullptr;
    RegisterConsole();
    return 0;
}

long vekQModel_Finalize() {
    if (!initialized) return E_FAIL;
    vekQModelBase* head = registryHead;
    registryHead = nullptr;
    // Every model goes, so owned attachments need no destroying of their own
    // (their models may already be gone earlier in the chain).
    finalizing = 1;
    DeleteObject(static_cast<vekQModelNode*>(head));
    finalizing = 0;
    initialized = 0;
    return 0;
}

long vekQModel_LoadModel(char* name, void** handle, int loadSkins, int shaderTypeSwitch) {
    if (!initialized) return E_FAIL;
    settings.DefaultShaderType = shaderTypeSwitch ? 5 : 3;
    long result = E_FAIL;
    // The pointer to the handle is written without a test by the original
    // contract; a null one is refused instead of written through.
    if (handle) *handle = nullptr;
    char path[kPathSize];
    vekQModelBase* model = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;
    bool fresh = false;

    if (!name || !handle) goto done;
    {
        const size_t length = std::strlen(name);
        const bool addExtension = std::strchr(name, '.') == nullptr;
        const char* extension = addExtension ? ".md3" : "";
        // A name that does not fit the buffer once completed is refused,
        // rather than cut to another file's name.
        if (length + std::strlen(extension) >= kPathSize) goto done;
        std::memcpy(path, name, length);
        std::memcpy(path + length, extension, std::strlen(extension) + 1);
        for (char* c = path; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    model = RegistryLookup(path);
    if (IsMissing(path)) goto done;
    if (!model) {
        file = vekCreateFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            AddMissing(path);
            goto done;
        }
        if (!std::strstr(path, ".md3")) {
            vekCloseHandle(file);
            goto done;
        }
        vekQMD3Model* md3 = VEKQ_NEW(vekQMD3Model, path);
        if (!md3) {
            vekCloseHandle(file);
            goto done;
        }
        if (md3->Load(file) < 0) {
            DeleteObject(static_cast<vekQModelNode*>(md3));
            vekCloseHandle(file);
            goto done;
        }
        md3->SetFileName(path);
        vekCloseHandle(file);
        RegistryAppend(md3);
        if (loadSkins) ApplySkinFiles(md3, path);
        model = md3;
        fresh = true;
    }
    {
        vekQInstanceBase* instance = model->CreateInstance();
        if (!instance) {
            // No instance, no handle: a model read just now for it would be
            // left with none, so it goes again.
            if (fresh && model->GetNumInstances() == 0) {
                RegistryUnlink(model);
                DeleteObject(static_cast<vekQModelNode*>(model));
            }
            goto done;
        }
        *handle = instance;
        result = 0;
    }
done:
    settings.MeshColor = 0xFFFFFFFFu;
    return result;
}

long vekQModel_DestroyModel(void** handle) {
    if (!initialized || !handle || !*handle) return E_FAIL;
    auto* instance = static_cast<vekQInstanceBase*>(*handle);
    vekQModelBase* model = instance->GetModel();
    if (!RegistryContains(model)) return E_FAIL;
    model->DestroyInstance(instance);
    // An owned attachment of the instance may have been an instance of the
    // same model and taken the model with it: look before touching it.
    if (RegistryContains(model) && model->GetNumInstances() == 0) {
        RegistryUnlink(model);
        DeleteObject(static_cast<vekQModelNode*>(model));
    }
    *handle = nullptr;
    return 0;
}
