// PLACEHOLDER: this family is not built yet; every function answers like
// the interface default so that the library links. Replaced whole when the
// family is written.
#include "console.h"
namespace vekq {
void RegisterConsole() {}
}  // namespace vekq
