// The shared bob-and-turn matrices of objects drawn with bonus motion.
//
// One set for the whole library, driven by the kernel clock and recomputed
// lazily, at most once per kernel tick, by UpdateOscillation. Every user in a
// tick sees the same values. Host thread only; unguarded.
#pragma once

#include "vekD3DX.h"

namespace vekq {

// Vertical offset of the bob at the last recomputation (0.0 before any).
extern float OscOffset;
// Turn about the y axis by +angle / -angle. Until the first recomputation
// with BonusAnim on they hold the identity (not all-zero storage), so a host
// that asks for the turn while the motion is off gets a usable matrix.
extern D3DXMATRIX BonusCWMatrix;
extern D3DXMATRIX BonusCCWMatrix;
// Translation by (0, OscOffset, 0); identity while BonusAnim is 0.
extern D3DXMATRIX OscBobMatrix;
// OscBobMatrix * BonusCWMatrix (bob, then turn by +angle); identity while
// BonusAnim is 0.
extern D3DXMATRIX OscBobCWMatrix;
// OscBobMatrix * BonusCCWMatrix (bob, then turn by -angle); identity while
// BonusAnim is 0.
extern D3DXMATRIX OscBobCCWMatrix;

// Brings the matrices up to the kernel clock. With BonusAnim 0 it sets the
// three bob matrices to the identity and leaves the rest. Otherwise it
// recomputes everything when the kernel tick count changed since the last
// recomputation. Call before reading any of the matrices above.
void UpdateOscillation();

}  // namespace vekq
