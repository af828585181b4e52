// The console group "QModel": its five commands and two variables.
#pragma once

namespace vekq {

// Registers the commands and variables in their order and sets both
// variables to 0. Called by Initialize on every call that finds the library
// uninitialised.
void RegisterConsole();

}  // namespace vekq
