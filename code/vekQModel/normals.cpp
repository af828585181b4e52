// PLACEHOLDER: this family is not built yet; every function answers like
// the interface default so that the library links. Replaced whole when the
// family is written.
#include "model.h"
#include "vekQModel.h"
namespace vekq {
void vekQMD3Model::RecomputeNormals() {}
void vekQSurface::RecomputeNormals() {}
}  // namespace vekq
long vekQModel_RecomputeNormals(void*) { return E_FAIL; }
