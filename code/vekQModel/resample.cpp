// Frame resampling: a run of frames replaced by fewer frames blended from the
// two nearest source frames, the frames after the run moving down.
#include <cmath>
#include <cstring>

#include "alloc.h"
#include "instance.h"
#include "model.h"
#include "registry.h"
#include "vekQModel.h"
#include "zyFastMath.h"

namespace vekq {

namespace {

// Where output frame i of the run takes its data: source frames first + lo
// and first + hi, blended by frac.
struct Sample {
    int lo;
    int hi;
    float frac;
};

// The sampling rule: step = (count - 1) / (newCount - 1) in single
// precision, x = i * step; lo and hi are held at the model's last frame.
Sample SampleOf(int i, int first, int count, int newCount, int frameCount) {
    const float step = static_cast<float>(static_cast<double>(count - 1) / static_cast<double>(newCount - 1));
    const double x = static_cast<double>(i) * static_cast<double>(step);
    const int t = static_cast<int>(x);
    const int last = frameCount - first - 1;
    Sample s;
    s.lo = t < last ? t : last;
    s.hi = s.lo + 1 < last ? s.lo + 1 : last;
    s.frac = static_cast<float>(x - static_cast<double>(t));
    return s;
}

inline float Blend(float a, float b, float keep, float frac) {
    return keep * a + frac * b;
}

// New frame record from the two source records: bounds, local origin and
// radius blended, the name of the nearer source, so that readers which use
// frame records find them meaningful.
void BlendFrame(vekQMD3Frame* out, const vekQMD3Frame& a, const vekQMD3Frame& b, float frac) {
    const float keep = 1.0f - frac;
    for (int k = 0; k < 3; ++k) {
        out->boundsMin[k] = Blend(a.boundsMin[k], b.boundsMin[k], keep, frac);
        out->boundsMax[k] = Blend(a.boundsMax[k], b.boundsMax[k], keep, frac);
        out->localOrigin[k] = Blend(a.localOrigin[k], b.localOrigin[k], keep, frac);
    }
    out->radius = Blend(a.radius, b.radius, keep, frac);
    std::memcpy(out->name, frac < 0.5f ? a.name : b.name, sizeof(out->name));
}

// Tag A whole (name included), with origin and axes blended toward B; the
// axes are not renormalised.
void BlendTag(vekQMD3Tag* out, const vekQMD3Tag& a, const vekQMD3Tag& b, float frac) {
    const float keep = 1.0f - frac;
    *out = a;
    for (int k = 0; k < 3; ++k) out->origin[k] = Blend(a.origin[k], b.origin[k], keep, frac);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) out->axis[r][k] = Blend(a.axis[r][k], b.axis[r][k], keep, frac);
}

void BlendVertex(vekQMD3Vertex* out, const vekQMD3Vertex& a, const vekQMD3Vertex& b, float frac) {
    const float keep = 1.0f - frac;
    // Between two int16 values, so always inside the range.
    out->x = static_cast<int16_t>(std::trunc(Blend(a.x, b.x, keep, frac)));
    out->y = static_cast<int16_t>(std::trunc(Blend(a.y, b.y, keep, frac)));
    out->z = static_cast<int16_t>(std::trunc(Blend(a.z, b.z, keep, frac)));
    float na[3], nb[3];
    vekQFastMath_UnpackNormal(&a.normal, na);
    vekQFastMath_UnpackNormal(&b.normal, nb);
    const float n[3] = {Blend(na[0], nb[0], keep, frac), Blend(na[1], nb[1], keep, frac),
                        Blend(na[2], nb[2], keep, frac)};
    const float lengthSq = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (lengthSq > 0.0f) {
        const float inverse = 1.0f / std::sqrt(lengthSq);
        const float unit[3] = {n[0] * inverse, n[1] * inverse, n[2] * inverse};
        vekQFastMath_PackNormal(unit, &out->normal);
    } else {
        // Opposite normals blended half-way leave no direction: the nearer
        // source's normal stands.
        out->normal = frac < 0.5f ? a.normal : b.normal;
    }
}

// Lays out `newTotal` frames of `perFrame` records from the old `frameCount`
// frames: those before the run and after it copied, the new ones blended.
template <class Record, class BlendFn>
void ResampleFrames(Record* out, const Record* in, size_t perFrame, int first, int count, int newCount, int frameCount,
                    BlendFn blend) {
    const size_t before = static_cast<size_t>(first) * perFrame;
    const size_t after = static_cast<size_t>(frameCount - first - count) * perFrame;
    if (before) std::memcpy(out, in, before * sizeof(Record));
    if (after)
        std::memcpy(out + static_cast<size_t>(first + newCount) * perFrame,
                    in + static_cast<size_t>(first + count) * perFrame, after * sizeof(Record));
    for (int i = 0; i < newCount; ++i) {
        const Sample s = SampleOf(i, first, count, newCount, frameCount);
        const Record* a = in + static_cast<size_t>(first + s.lo) * perFrame;
        const Record* b = in + static_cast<size_t>(first + s.hi) * perFrame;
        Record* o = out + static_cast<size_t>(first + i) * perFrame;
        for (size_t k = 0; k < perFrame; ++k) blend(o + k, a[k], b[k], s.frac);
    }
}

}  // namespace

long vekQMD3Model::Resample(int first, int count, int newCount) {
    const int F = header.frameCount;
    if (first < 0 || count < 2 || newCount < 2 || newCount > count || static_cast<int64_t>(F) - first - count < 0)
        return E_FAIL;
    if (newCount == count) return 0;
    const int surfaceCount = surfaces ? header.surfaceCount : 0;
    // Surfaces whose vertex frames are not the model's frames could not
    // follow: the model would come out inconsistent, so it is refused whole.
    for (int i = 0; i < surfaceCount; ++i)
        if (surfaces[i].header.vertexCount > 0 && surfaces[i].header.frameCount != F) return E_FAIL;

    // Everything new is had before anything changes: a failed allocation
    // leaves the model as it was.
    const int newTotal = F - count + newCount;
    FrameArrays fresh;
    if (!fresh.Allocate(*this, newTotal)) return E_FAIL;
    const size_t tagCount = header.tagCount > 0 ? static_cast<size_t>(header.tagCount) : 0;
    ResampleFrames(fresh.frames, frames, 1, first, count, newCount, F, BlendFrame);
    if (fresh.tags) ResampleFrames(fresh.tags, tags, tagCount, first, count, newCount, F, BlendTag);
    for (int i = 0; i < surfaceCount; ++i) {
        const vekQSurface& s = surfaces[i];
        if (fresh.vertices[i])
            ResampleFrames(fresh.vertices[i], s.vertices, static_cast<size_t>(s.header.vertexCount), first, count,
                           newCount, F, BlendVertex);
    }
    fresh.Install(*this, newTotal);
    return 0;
}

}  // namespace vekq

using namespace vekq;

long vekQModel_Resample(void* handle, int first, int count, int newCount) {
    if (!IsInitialized() || !handle) return E_FAIL;
    vekQModelBase* model = static_cast<vekQInstanceBase*>(handle)->GetModel();
    return model ? model->Resample(first, count, newCount) : E_FAIL;
}
