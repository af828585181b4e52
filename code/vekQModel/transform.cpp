// Geometry transform: vertices, normals and tags of every frame through one
// matrix, in the drawing axes (the file's second and third coordinates
// exchanged), row vectors as in D3DX.
#include <cmath>

#include "instance.h"
#include "model.h"
#include "registry.h"
#include "settings.h"
#include "tags.h"
#include "vekQModel.h"
#include "zyFastMath.h"

namespace vekq {

namespace {

constexpr float kInt16Min = -32768.0f;
constexpr float kInt16Max = 32767.0f;

// A transformed coordinate in stored units back into the int16 of the record:
// truncated toward zero, and held at the ends of the range where the record
// cannot hold the value (a value that is no number, from a projective matrix
// whose w came out 0, stores 0).
int16_t StoreCoordinate(float units) {
    if (std::isnan(units)) return 0;
    if (units <= kInt16Min) return static_cast<int16_t>(-32768);
    if (units >= kInt16Max) return static_cast<int16_t>(32767);
    return static_cast<int16_t>(std::trunc(units));
}

}  // namespace

void vekQSurface::Transform(const D3DXMATRIX* m) {
    const float unit = settings.VertexScale;
    const float perUnit = 1.0f / settings.VertexScale;
    const int64_t records = static_cast<int64_t>(header.frameCount) * header.vertexCount;
    for (int64_t i = 0; vertices && i < records; ++i) {
        vekQMD3Vertex& v = vertices[i];
        const D3DXVECTOR3 p = {static_cast<float>(v.x) * unit, static_cast<float>(v.z) * unit,
                               static_cast<float>(v.y) * unit};
        D3DXVECTOR3 n;
        vekQFastMath_UnpackNormal(&v.normal, &n.x);
        D3DXVECTOR3 pt, nt;
        D3DXVec3TransformCoord(&pt, &p, m);
        D3DXVec3TransformNormal(&nt, &n, m);
        v.x = StoreCoordinate(pt.x * perUnit);
        v.z = StoreCoordinate(pt.y * perUnit);
        v.y = StoreCoordinate(pt.z * perUnit);
        // A matrix that flattens the normal to nothing leaves no direction to
        // store; the vertex keeps the one it had.
        const float lengthSq = nt.x * nt.x + nt.y * nt.y + nt.z * nt.z;
        if (lengthSq > 0.0f && std::isfinite(lengthSq)) {
            const float inverse = 1.0f / std::sqrt(lengthSq);
            const float normal[3] = {nt.x * inverse, nt.y * inverse, nt.z * inverse};
            vekQFastMath_PackNormal(normal, &v.normal);
        }
    }
    ComputeBox();
}

void vekQMD3Model::Transform(const D3DXMATRIX* m) {
    if (!m) return;
    for (int i = 0; surfaces && i < header.surfaceCount; ++i) surfaces[i].Transform(m);
    const int64_t records = static_cast<int64_t>(header.frameCount) * header.tagCount;
    for (int64_t i = 0; tags && i < records; ++i) {
        vekQMD3Tag& tag = tags[i];
        D3DXMATRIX t, moved;
        TagToMatrix(tag.origin, tag.axis, &t);
        D3DXMatrixMultiply(&moved, &t, m);
        MatrixToTag(tag.origin, tag.axis, &moved);
    }
    RebuildRenderData();
    ComputeBox();
}

}  // namespace vekq

using namespace vekq;

long vekQModel_Transform(void* handle, D3DXMATRIX* matrix) {
    if (!IsInitialized() || !handle || !matrix) return E_FAIL;
    vekQModelBase* model = static_cast<vekQInstanceBase*>(handle)->GetModel();
    if (model) model->Transform(matrix);
    return 0;
}
