// PLACEHOLDER: this family is not built yet; every function answers like
// the interface default so that the library links. Replaced whole when the
// family is written.
#include "skins.h"
namespace vekq {
void ApplySkinFiles(vekQModelBase*, const char*) {}
void ApplySkinFile(vekQModelBase*, const char*) {}
}  // namespace vekq
