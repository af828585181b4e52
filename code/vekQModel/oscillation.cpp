// PLACEHOLDER: this family is not built yet; every function answers like
// the interface default so that the library links. Replaced whole when the
// family is written.
#include "vekQModel.h"
float vekQModel_GetOscOffset() { return 0.0f; }
void vekQModel_GetBonusCWMatrix(void*) {}
