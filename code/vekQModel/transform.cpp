// PLACEHOLDER: this family is not built yet; every function answers like
// the interface default so that the library links. Replaced whole when the
// family is written.
#include "model.h"
#include "vekQModel.h"
namespace vekq {
void vekQMD3Model::Transform(const D3DXMATRIX*) {}
void vekQSurface::Transform(const D3DXMATRIX*) {}
}  // namespace vekq
long vekQModel_Transform(void*, D3DXMATRIX*) { return E_FAIL; }
