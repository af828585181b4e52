// PLACEHOLDER: this family is not built yet; every function answers like
// the interface default so that the library links. Replaced whole when the
// family is written.
#include <cstring>
#include "vekQModel.h"
vekQLODModel::vekQLODModel(char*, char*, int) { std::memset(modelName, 0, sizeof(modelName)); numLODs = 0; created = 0; loadSkins = 0; for (auto& m : models) m = nullptr; }
vekQLODModel::vekQLODModel(const vekQLODModel& o) { CopyFrom(o); }
vekQLODModel& vekQLODModel::operator=(const vekQLODModel& o) { CopyFrom(o); return *this; }
vekQLODModel::~vekQLODModel() {}
void vekQLODModel::CopyFrom(const vekQLODModel&) { std::memset(modelName, 0, sizeof(modelName)); numLODs = 0; created = 0; loadSkins = 0; for (auto& m : models) m = nullptr; }
long vekQLODModel::Create() { return E_FAIL; }
void vekQLODModel::Destroy() {}
int vekQLODModel::IsCreated() { return created; }
char* vekQLODModel::GetModelName() { return modelName; }
int vekQLODModel::GetNumLODs() { return numLODs; }
void* vekQLODModel::GetModel(int) { return nullptr; }
void* vekQLODModel::GetLOD(int) { return nullptr; }
void vekQLODModel::GetModelInfo(int, unsigned long*, unsigned long*) {}
void vekQLODModel::SetScale(float, float, float) {}
void vekQLODModel::SetOffset(float, float, float) {}
void vekQLODModel::Render(int, unsigned long, D3DXVECTOR3*, float) {}
void vekQLODModel::Rewind(float) {}
void vekQLODModel::SetTime(float) {}
void vekQLODModel::GetBox(D3DXVECTOR3*, D3DXVECTOR3*) {}
void vekQLODModel::Centry() {}
long vekQLODModel::AttachModel(char*, vekQLODModel*) { return E_FAIL; }
long vekQLODModel::AttachCustom(char*, void (*)(void*), void*) { return E_FAIL; }
long vekQLODModel::SetTagAngles(char*, float, float, float) { return E_FAIL; }
long vekQLODModel::SetTagMatrix(char*, D3DXMATRIX*) { return E_FAIL; }
int vekQLODModel::GetTagLocal(char*, D3DXMATRIX*) { return 0; }
