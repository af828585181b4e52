// PLACEHOLDER: this family is not built yet; every function answers like
// the interface default so that the library links. Replaced whole when the
// family is written.
#include "tags.h"
#include "instance.h"
#include "vekQModel.h"
namespace vekq {
float FastRSqrt(float) { return 0; }
void FastNormalize(float*) {}
void TagToMatrix(const float*, const float[3][3], D3DXMATRIX*) {}
void MatrixToTag(float*, float[3][3], const D3DXMATRIX*) {}
long vekQMD3Model::AttachModel(vekQInstanceBase*, int, void*, int) { return E_FAIL; }
long vekQMD3Model::AttachCustom(vekQInstanceBase*, int, TagCallback, void*) { return E_FAIL; }
int vekQMD3Model::FindTag(const char*) { return -1; }
long vekQMD3Model::GetTagLocal(int, D3DXMATRIX*) { return E_FAIL; }
long vekQMD3Model::GetTagAnimated(vekQInstanceBase*, int, D3DXMATRIX*) { return E_FAIL; }
long vekQModelInstance::SetTagMatrix(int, D3DXMATRIX*) { return E_FAIL; }
}  // namespace vekq
long vekQModel_FindTag(void*, char*, int*) { return E_FAIL; }
long vekQModel_AttachModel(void*, int, void*) { return E_FAIL; }
long vekQModel_AttachModel(void*, char*, void*) { return E_FAIL; }
long vekQModel_AttachModel(void*, int, char*) { return E_FAIL; }
long vekQModel_AttachCustom(void*, char*, void (*)(void*), void*) { return E_FAIL; }
long vekQModel_HighlightTag(void*, int) { return E_FAIL; }
long vekQModel_SetTagMatrix(void*, int, void*) { return E_FAIL; }
long vekQModel_SetTagMatrix(void*, int, float, float, float) { return E_FAIL; }
long vekQModel_GetTagLocal(void*, char*, D3DXMATRIX*) { return E_FAIL; }
long vekQModel_GetTagAnimated(void*, char*, D3DXMATRIX*) { return E_FAIL; }
