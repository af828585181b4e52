// PLACEHOLDER: this family is not built yet; every function answers like
// the interface default so that the library links. Replaced whole when the
// family is written.
#include "model.h"
#include "vekQModel.h"
namespace vekq {
void vekQMD3Model::Analyze() {}
void vekQSurface::Analyze(int*, int*) const {}
long vekQMD3Model::Compress(int*, int) { return E_FAIL; }
long vekQSurface::Compress(const int*, int, int, int) { return E_FAIL; }
}  // namespace vekq
long vekQModel_Analyze(void*) { return E_FAIL; }
long vekQModel_Compress(void*, int*, int) { return E_FAIL; }
