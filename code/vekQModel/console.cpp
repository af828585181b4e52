// The console group "QModel": registration, the handler of its five
// commands, and the reloading of every model.
#include "console.h"

#include <climits>
#include <cstdlib>

#include "model.h"
#include "registry.h"
#include "settings.h"
#include "zyKernel.h"

namespace vekq {

namespace {

constexpr const char* kGroup = "QModel";

enum CommandId : unsigned int {
    kShowDummies = 6001,
    kShowNormals = 6002,
    kLerpDelay = 6003,
    kBonusAnim = 6004,
    kReloadModels = 6005,
};

struct CommandRow {
    const char* name;
    int argCount;
    unsigned int id;
    int optional;
};

// In the order of registration.
constexpr CommandRow kCommands[] = {
    {"ShowDummies", 1, kShowDummies, 0}, {"ShowNormals", 2, kShowNormals, 1},   {"LerpDelay", 1, kLerpDelay, 1},
    {"BonusAnim", 1, kBonusAnim, 0},     {"ReloadModels", 0, kReloadModels, 0},
};

constexpr const char* kSceletonVar = "qm_sceleton";
constexpr const char* kCleanHierVar = "qm_cleanhier";

// Kept for the life of the module; nothing in the library reads them.
vekVariable* sceletonVar = nullptr;
vekVariable* cleanHierVar = nullptr;

// Decimal integer as the standard conversion reads it (blanks, sign,
// digits up to the first other character; 0 when there are none). Values
// beyond the int range are held at its ends instead of overflowing.
int ToInt(const char* text) {
    if (!text) return 0;
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

float ToFloat(const char* text) {
    return text ? std::strtof(text, nullptr) : 0.0f;
}

// The argument `index`, or null when the console passed fewer. The commands
// were registered with their first argument required, but a handler that is
// called directly must not read past what it was given.
const char* Arg(int argc, char** argv, int index) {
    return (argv && index < argc) ? argv[index] : nullptr;
}

long Handler(unsigned int id, int argc, char** argv) {
    switch (id) {
        case kShowDummies:
            if (const char* a = Arg(argc, argv, 0)) settings.ShowDummies = ToInt(a);
            break;
        case kShowNormals:
            if (const char* a = Arg(argc, argv, 0)) settings.ShowNormals = ToInt(a);
            if (argc > 1)
                if (const char* b = Arg(argc, argv, 1)) settings.NormalLength = ToFloat(b);
            break;
        case kLerpDelay:
            if (argc != 0)
                if (const char* a = Arg(argc, argv, 0)) settings.LerpDelay = ToInt(a);
            vekConsole_Print("LerpDelay = %d", settings.LerpDelay);
            break;
        case kBonusAnim:
            if (const char* a = Arg(argc, argv, 0)) settings.BonusAnim = ToInt(a);
            break;
        case kReloadModels:
            ReloadModels();
            vekConsole_Print("\nOK");
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace

void ReloadModels() {
    // A reload can destroy other models: an owned attachment that hung on a
    // tag the new file no longer has goes, and its model with it when that
    // was its last instance. Such a model is unlinked from the registry, so
    // the walk reads each next link only after the reload. The model being
    // reloaded itself always stays: its instances stay, and attachments form
    // no cycle, so none of them hangs below what is destroyed.
    for (vekQModelNode* model = RegistryHead(); model; model = model->next)
        static_cast<vekQModelBase*>(model)->Reload();
}

void RegisterConsole() {
    for (const CommandRow& row : kCommands)
        vekConsole_RegisterCommand(kGroup, row.name, row.argCount, Handler, row.id, row.optional, 0);
    sceletonVar = vekConsole_GetVar(kSceletonVar, PARAM_INT, "0", nullptr);
    cleanHierVar = vekConsole_GetVar(kCleanHierVar, PARAM_INT, "0", nullptr);
    if (sceletonVar) vekVariable_SetInt(sceletonVar, 0);
    if (cleanHierVar) vekVariable_SetInt(cleanHierVar, 0);
}

}  // namespace vekq
