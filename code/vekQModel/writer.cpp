// PLACEHOLDER: this family is not built yet; every function answers like
// the interface default so that the library links. Replaced whole when the
// family is written.
#include "model.h"
#include "vekQModel.h"
namespace vekq {
long vekQMD3Model::Save(HANDLE) { return E_FAIL; }
long vekQSurface::Write(HANDLE) { return E_FAIL; }
}  // namespace vekq
long vekQModel_SaveModel(void*, char*) { return E_FAIL; }
long vekQModel_BackupModel(void*) { return E_FAIL; }
