// PLACEHOLDER: this family is not built yet; every function answers like
// the interface default so that the library links. Replaced whole when the
// family is written.
#include "model.h"
#include "vekQModel.h"
namespace vekq {
long vekQMD3Model::Resample(int, int, int) { return E_FAIL; }
long vekQSurface::Resample(int, int, int, int) { return E_FAIL; }
}  // namespace vekq
long vekQModel_Resample(void*, int, int, int) { return E_FAIL; }
