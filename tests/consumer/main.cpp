// Links the installed library and drives it through its exported interface:
// start, a failed load of a missing file, stop.
#include <vekQModel.h>

#include <cstdio>

int main() {
    if (vekQModel_Initialize() != 0) return 1;
    void* handle = reinterpret_cast<void*>(1);
    char name[] = "no_such_folder_for_consumer/none";
    const long loaded = vekQModel_LoadModel(name, &handle, 0, 0);
    const bool ok = loaded == E_FAIL && handle == nullptr && vekQModel_Finalize() == 0;
    std::printf("consumer %s\n", ok ? "ok" : "failed");
    return ok ? 0 : 1;
}
