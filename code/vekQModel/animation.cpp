// PLACEHOLDER: this family is not built yet; every function answers like
// the interface default so that the library links. Replaced whole when the
// family is written.
#include "instance.h"
#include "vekQModel.h"
namespace vekq {
void vekQModelInstance::Update() {}
void vekQModelInstance::Rewind(int, int, float) {}
void vekQModelInstance::SafeFrames(int, int* a, int* b, float* f) const { *a = 0; *b = 0; *f = 0; }
}  // namespace vekq
long vekQModel_EnableAnimation(void*, int) { return E_FAIL; }
long vekQModel_RewindAnimation(void*, int, int, float) { return E_FAIL; }
long vekQModel_RewindAnimation(void*, float) { return E_FAIL; }
float vekQModel_GetFrame(void*) { return -2147467264.0f; }
int vekQModel_GetNumFrames(void* handle) { return handle ? static_cast<vekq::vekQInstanceBase*>(handle)->GetNumFrames() : static_cast<int>(E_FAIL); }
long vekQModel_SetTime(void*, float) { return E_FAIL; }
