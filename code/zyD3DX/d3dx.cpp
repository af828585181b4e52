// The D3DX math subset with the published D3DX conventions: row vectors
// (v' = v * M), translation in the fourth row, left-handed rotations.
// Results are computed into locals first, so that `out` may alias an input.
// A null pointer argument gives a null result and writes nothing.
#define ZYD3DX_API VEK_EXPORT
#include <cmath>

#include "vekD3DX.h"

namespace {

D3DXMATRIX MakeIdentity() {
    D3DXMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

D3DXMATRIX Product(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    return r;
}

// Left-handed turns, as D3DXMatrixRotationX/Y/Z define them.
D3DXMATRIX RotationX(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    D3DXMATRIX m = MakeIdentity();
    m._22 = c;
    m._23 = s;
    m._32 = -s;
    m._33 = c;
    return m;
}

D3DXMATRIX RotationY(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    D3DXMATRIX m = MakeIdentity();
    m._11 = c;
    m._13 = -s;
    m._31 = s;
    m._33 = c;
    return m;
}

D3DXMATRIX RotationZ(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    D3DXMATRIX m = MakeIdentity();
    m._11 = c;
    m._12 = s;
    m._21 = -s;
    m._22 = c;
    return m;
}

}  // namespace

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    if (!out) return nullptr;
    *out = MakeIdentity();
    return out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    if (!out || !a || !b) return nullptr;
    *out = Product(*a, *b);
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    if (!out) return nullptr;
    D3DXMATRIX m = MakeIdentity();
    m._41 = x;
    m._42 = y;
    m._43 = z;
    *out = m;
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
    if (!out) return nullptr;
    D3DXMATRIX m = MakeIdentity();
    m._11 = sx;
    m._22 = sy;
    m._33 = sz;
    *out = m;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
    if (!out) return nullptr;
    *out = RotationY(angle);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
    if (!out) return nullptr;
    *out = Product(Product(RotationZ(roll), RotationX(pitch)), RotationY(yaw));
    return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    if (!out || !v || !m) return nullptr;
    const float x = v->x, y = v->y, z = v->z;
    const float rx = x * m->_11 + y * m->_21 + z * m->_31 + m->_41;
    const float ry = x * m->_12 + y * m->_22 + z * m->_32 + m->_42;
    const float rz = x * m->_13 + y * m->_23 + z * m->_33 + m->_43;
    // As in D3DX, a resulting w of 0 gives infinities rather than a refusal:
    // the caller asked for a projective transform through the w = 0 plane.
    const float w = x * m->_14 + y * m->_24 + z * m->_34 + m->_44;
    *out = D3DXVECTOR3{rx / w, ry / w, rz / w};
    return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    if (!out || !v || !m) return nullptr;
    const float x = v->x, y = v->y, z = v->z;
    *out = D3DXVECTOR3{x * m->_11 + y * m->_21 + z * m->_31, x * m->_12 + y * m->_22 + z * m->_32,
                       x * m->_13 + y * m->_23 + z * m->_33};
    return out;
}
