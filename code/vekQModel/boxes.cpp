// PLACEHOLDER: this family is not built yet; every function answers like
// the interface default so that the library links. Replaced whole when the
// family is written.
#include "instance.h"
#include "vekQModel.h"
namespace vekq {
int vekQMD3Model::GetModelBox(D3DXVECTOR3* min, D3DXVECTOR3* max) {
    if (header.surfaceCount <= 0) return 0;
    *min = boxMin; *max = boxMax; return 1;
}
int vekQMD3Model::GetSurfaceBoxes(vekQInstanceBase*, D3DXVECTOR3*, D3DXVECTOR3*) { return 0; }
void vekQSurface::GetFrameBox(vekQModelInstance*, D3DXVECTOR3*, D3DXVECTOR3*) const {}
long vekQModelInstance::GetInstBox(void*, void*) { return 0; }
long vekQModelInstance::GetInstBoxI(void*, void*) { return 0; }
}  // namespace vekq
long vekQModel_GetModelBox(void* handle, void* min, void* max) {
    if (!handle) return E_FAIL;
    static_cast<vekq::vekQInstanceBase*>(handle)->GetModel()->GetModelBox(static_cast<D3DXVECTOR3*>(min), static_cast<D3DXVECTOR3*>(max));
    return 0;
}
long vekQModel_GetInstBox(void*, void*, void*) { return E_FAIL; }
long vekQModel_GetInstBoxI(void*, void*, void*) { return E_FAIL; }
