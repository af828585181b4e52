// PLACEHOLDER: this family is not built yet; every function answers like
// the interface default so that the library links. Replaced whole when the
// family is written.
#include "model.h"
#include "vekQModel.h"
namespace vekq {
int vekQMD3Model::Optimize() { return 0; }
long vekQMD3Model::EnableMesh(const char*, int) { return E_FAIL; }
int vekQSurface::Merge(vekQSurface*) { return 0; }
void vekQSurface::MoveTo(vekQSurface*) {}
}  // namespace vekq
int vekQModel_OptimizeModel(void*) { return 0; }
long vekQModel_EnableMesh(void*, char*, int) { return E_FAIL; }
