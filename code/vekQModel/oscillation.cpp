// The shared bob-and-turn matrices and the exported oscillation functions.
#include "oscillation.h"

#include <cmath>
#include <cstring>

#include "settings.h"
#include "vekQModel.h"
#include "zyKernel.h"

namespace vekq {

namespace {

constexpr D3DXMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

uint32_t lastOscTick = 0;
// False until the first recomputation, and again while the motion is off: the
// tick count alone cannot tell a first request (or one after switching the
// motion back on) from a repeat within the same tick.
bool oscCurrent = false;

}  // namespace

// Before any turn has been computed the matrices are the identity rather
// than zero-filled storage: a host asking for the turn while the motion is
// off (or before the clock ran) gets a matrix that places things unchanged.
float OscOffset = 0.0f;
D3DXMATRIX BonusCWMatrix = kIdentity;
D3DXMATRIX BonusCCWMatrix = kIdentity;
D3DXMATRIX OscBobMatrix = kIdentity;
D3DXMATRIX OscBobCWMatrix = kIdentity;
D3DXMATRIX OscBobCCWMatrix = kIdentity;

void UpdateOscillation() {
    if (settings.BonusAnim == 0) {
        OscBobMatrix = kIdentity;
        OscBobCWMatrix = kIdentity;
        OscBobCCWMatrix = kIdentity;
        // Switched on again, the motion resumes from the clock at once, even
        // within the tick of the last recomputation.
        oscCurrent = false;
        return;
    }
    const uint32_t ticks = static_cast<uint32_t>(vekTimer_GetTicks(0));
    if (oscCurrent && ticks == lastOscTick) return;
    oscCurrent = true;
    lastOscTick = ticks;
    const float offset = std::sin(vekTimer_GetTime(0) * settings.OscFrequency) * settings.OscAmplitude;
    const float angle = vekTimer_GetTime(0) * settings.OscSpinRate;
    D3DXMATRIX lift;
    D3DXMatrixTranslation(&lift, 0.0f, offset, 0.0f);
    D3DXMatrixRotationY(&BonusCWMatrix, angle);
    D3DXMatrixRotationY(&BonusCCWMatrix, -angle);
    OscBobMatrix = lift;
    OscOffset = offset;
    // Lifted first, then turned about the y axis through the model's origin.
    D3DXMatrixMultiply(&OscBobCWMatrix, &lift, &BonusCWMatrix);
    D3DXMatrixMultiply(&OscBobCCWMatrix, &lift, &BonusCCWMatrix);
}

}  // namespace vekq

float vekQModel_GetOscOffset() {
    return vekq::OscOffset;
}

void vekQModel_GetBonusCWMatrix(void* out) {
    vekq::UpdateOscillation();
    // The caller passes a D3DXMATRIX; a null pointer receives nothing.
    if (out) std::memcpy(out, &vekq::BonusCWMatrix, sizeof(D3DXMATRIX));
}
