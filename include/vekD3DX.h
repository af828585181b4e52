// The D3DX math subset the library uses: 4x4 float matrices and 3-vectors with
// the published D3DX conventions. Row vectors: v' = v * M, translation in the
// fourth row; D3DXMatrixMultiply(out, A, B) = A * B, so A acts first.
#pragma once

#include "vekWinTypes.h"

#ifndef ZYD3DX_API
#define ZYD3DX_API VEK_EXPORT
#endif

struct D3DXVECTOR3 {
    float x, y, z;
};

struct D3DXMATRIX {
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
};

// As published: degrees to radians in single precision (0.017453292f).
#define D3DX_PI (3.141592654f)
#define D3DXToRadian(degree) ((degree) * (D3DX_PI / 180.0f))

static_assert(sizeof(D3DXVECTOR3) == 12, "D3DXVECTOR3 is three floats");
static_assert(sizeof(D3DXMATRIX) == 64, "D3DXMATRIX is sixteen floats");

// Each function writes its result to `out` and returns `out`. `out` may alias an
// input for the multiply and the vector transforms. A null pointer argument
// gives a null result and writes nothing.
ZYD3DX_API D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
ZYD3DX_API D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
ZYD3DX_API D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz);
// Left-handed turn about +y by `angle` radians: the x axis goes to -z for +pi/2.
ZYD3DX_API D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
// Roll about z first, then pitch about x, then yaw about y.
ZYD3DX_API D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll);
// (v, 1) * M, divided by the resulting w (w = 0 gives infinities, as in D3DX).
ZYD3DX_API D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (v, 0) * M: the upper 3x3 part only.
ZYD3DX_API D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// Not used by the library itself; hosts and tools need it.
ZYD3DX_API D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
