// Drawing instances.
#pragma once

namespace vekq {

class vekQInstanceBase;

// Core of vekQModel_Render: draws `instance` and everything hung on its tags
// with `shader` (null: each mesh's own choice) and skin `skin` (negative: the
// mesh's current skin), under shader time `time` (kNoTime: the shader
// library's current time, which is otherwise restored after the draw), with
// the draw flag `flag`. E_FAIL for a null instance; 0 otherwise.
long RenderInstance(vekQInstanceBase* instance, void* shader, float time, unsigned char flag, int skin);

}  // namespace vekq
