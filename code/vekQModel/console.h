// The console group "QModel": its five commands and two variables.
#pragma once

namespace vekq {

// Registers the commands ("ShowDummies" 6001, "ShowNormals" 6002,
// "LerpDelay" 6003, "BonusAnim" 6004, "ReloadModels" 6005) and the
// variables "qm_sceleton" and "qm_cleanhier" (kind 2, default "0") in that
// order, and sets both variables to 0. Called by Initialize on every call
// that finds the library uninitialised.
void RegisterConsole();

// Calls every registered model's Reload, in registry order; each instance's
// tag slots follow its model's new tag count. What "ReloadModels" does
// before it prints "\nOK".
void ReloadModels();

}  // namespace vekq
