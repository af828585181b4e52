// Drawing an instance: the surface pass through the shader library, blended
// between the instance's two frames, then the tag pass that places attached
// instances and callbacks on the tags' animated matrices, with the tag-marker
// and normals overlays drawn through the kernel's 3D API and GLPort calls.
//
// Drawing allocates nothing and never changes the model; it writes only the
// shader time (see vekQModel_Render), the matrix stack (balanced), the 3D API
// state touched by the overlays, the library-wide drawFlag and, through
// Update, the instance's animation fields.
#include "render.h"

#include <algorithm>

#include "instance.h"
#include "settings.h"
#include "tags.h"
#include "vekQModel.h"
#include "zyKernel.h"
#include "zysh.h"

namespace vekq {

namespace {

// Vertex colours passed to the shader library's plain draw: no tint.
constexpr unsigned long kNoTint = 0xFFFFFFFFul;

// Tag marker: axes of length 4 and a white cage of edge 2 around the tag;
// opaque for the highlighted tag, half transparent for the others.
constexpr float kMarkerAxisLength = 4.0f;
constexpr float kMarkerCageHalf = 1.0f;
constexpr unsigned long kAlphaHighlighted = 0xFF000000ul;
constexpr unsigned long kAlphaNormal = 0x80000000ul;
constexpr unsigned long kRed = 0x00FF0000ul;
constexpr unsigned long kGreen = 0x0000FF00ul;
constexpr unsigned long kBlue = 0x000000FFul;
constexpr unsigned long kWhite = 0x00FFFFFFul;

// Normals overlay: white at the vertex, blue at the tip.
constexpr unsigned long kNormalBase = 0xFFFFFFFFul;
constexpr unsigned long kNormalTip = 0xFF0000FFul;
constexpr unsigned long kLineVertexFormat = 0x142ul;
constexpr int kPrimitiveLines = 2;
constexpr float kLineVertexW = 0.5f;

// Texture-stage setup shared by both overlays: stage 0 and stage 1.
constexpr int kStage0 = 0;
constexpr int kStage1 = 1;
void SetupOverlayStages() {
    vek3DAPI_SetTexture(kStage0, nullptr);
    vek3DAPI_SetTexture(kStage1, nullptr);
    vek3DAPI_SetupShading(kStage0, 2, 0, 4, 2, 0, 4);
    vek3DAPI_SetupShading(kStage1, 2, 1, 1, 2, 1, 1);
}
constexpr int kNormalsBlendSource = 5;
constexpr int kNormalsBlendDestination = 6;

void DrawTagMarker(bool highlighted) {
    D3DXMATRIX world;
    D3DXMATRIX saved;
    // The status is not looked at: the marker is drawn wherever the stack
    // says, and a failing stack leaves `world` as the identity.
    D3DXMatrixIdentity(&world);
    vekQShader_GetMatrix(&world);
    vek3DAPI_GetTransform(VEK3DAPI_TRANSFORM_WORLD, &saved);
    vek3DAPI_SetTransform(VEK3DAPI_TRANSFORM_WORLD, &world);
    int lighting = 0;
    vek3DAPI_GetLightingEnabled(&lighting);
    vek3DAPI_SetLightingEnabled(0);
    vek3DAPI_PushShading(kStage0);
    vek3DAPI_PushShading(kStage1);
    SetupOverlayStages();
    vek3DAPI_SetupBlending(VEK3DAPI_BLEND_ALPHA);

    const unsigned long alpha = highlighted ? kAlphaHighlighted : kAlphaNormal;
    const D3DXVECTOR3 lengths = {kMarkerAxisLength, kMarkerAxisLength, kMarkerAxisLength};
    GLPort_RenderCoordsAxises(&lengths, alpha | kRed, alpha | kGreen, alpha | kBlue, nullptr);
    const D3DXVECTOR3 cageMin = {-kMarkerCageHalf, -kMarkerCageHalf, -kMarkerCageHalf};
    const D3DXVECTOR3 cageMax = {kMarkerCageHalf, kMarkerCageHalf, kMarkerCageHalf};
    GLPort_RenderCage(&cageMin, &cageMax, alpha | kWhite);

    vek3DAPI_SetTransform(VEK3DAPI_TRANSFORM_WORLD, &saved);
    vek3DAPI_SetLightingEnabled(lighting);
    vek3DAPI_PopShading(kStage0);
    vek3DAPI_PopShading(kStage1);
}

// One line per vertex along its normal, in the streams the shader library
// kept from the draw just made. Leaves the texture, shading and blending
// state it set; restores the world transform only when it set it.
void DrawNormals(void* renderSurface, int vertexCount) {
    D3DXMATRIX world;
    D3DXMATRIX saved;
    const long status = vekQShader_GetMatrix(&world);
    if (status >= 0) {
        vek3DAPI_GetTransform(VEK3DAPI_TRANSFORM_WORLD, &saved);
        vek3DAPI_SetTransform(VEK3DAPI_TRANSFORM_WORLD, &world);
    }
    vekStreams streams = {};
    vekQShader_GetSurfaceStreams(renderSurface, &streams, nullptr);
    SetupOverlayStages();
    vek3DAPI_SetupBlending(kNormalsBlendSource, kNormalsBlendDestination);
    GLPort_SetVertexFormat(kLineVertexFormat);
    GLPort_BeginPrimitive(kPrimitiveLines);
    // The streams are the shader library's: never read past what it holds,
    // whatever the surface header claims.
    long count = 0;
    if (streams.positions && streams.normals && vertexCount > 0)
        count = std::min<long>(vertexCount, static_cast<long>(streams.vertexCount));
    const float length = settings.NormalLength;
    for (long v = 0; v < count; ++v) {
        const float* p = streams.positions + 3 * v;
        const float* n = streams.normals + 3 * v;
        GLPort_Diffuse(kNormalBase);
        GLPort_Vertex(p[0], p[1], p[2], kLineVertexW);
        GLPort_Diffuse(kNormalTip);
        GLPort_Vertex(p[0] + n[0] * length, p[1] + n[1] * length, p[2] + n[2] * length, kLineVertexW);
    }
    GLPort_EndPrimitive();
    if (status >= 0) vek3DAPI_SetTransform(VEK3DAPI_TRANSFORM_WORLD, &saved);
}

}  // namespace

long vekQSurface::RenderSurface(vekQModelInstance* instance, void* shader, int skin) {
    if (!renderSurface || !enabled || !instance) return 0;

    // Shader choice, first match wins: the mesh's override, the caller's
    // shader, then a skin (the argument, else the mesh's current skin, else
    // 0), clamped to the skins there are.
    void* chosen = nullptr;
    if (overrideShader) {
        chosen = overrideShader;
    } else if (shader) {
        chosen = shader;
    } else {
        int index = 0;
        if (skin >= 0)
            index = skin;
        else if (currentSkin >= 0)
            index = currentSkin;
        if (index > skinCount - 1) index = skinCount - 1;
        if (index >= 0 && skinShaders) chosen = skinShaders[index];
    }
    // Autosprite shaders orient the surface themselves and are never replaced.
    if (forcedShader && vekQShader_IsAutosprite(chosen) == 0) chosen = forcedShader;

    long status;
    if (header.frameCount < 2 || !vertices) {
        status = vekQShader_DrawSurface(chosen, nullptr, renderSurface, kNoTint, kNoTint, kNoTint, kNoTint, drawFlag);
    } else {
        // Neither frame may lie beyond this surface's own frames: a surface
        // can hold fewer frames than its model.
        int a = 0;
        int b = 0;
        float f = 0.0f;
        instance->SafeFrames(header.frameCount, &a, &b, &f);
        const auto* packed = reinterpret_cast<const vekQPackedVertex*>(vertices);
        const size_t perFrame = static_cast<size_t>(header.vertexCount);
        status = vekQShader_DrawSurfaceLerp(chosen, nullptr, renderSurface, packed + static_cast<size_t>(a) * perFrame,
                                            packed + static_cast<size_t>(b) * perFrame, f, drawFlag);
    }
    if (status < 0) return status;
    if (settings.ShowNormals) DrawNormals(renderSurface, header.vertexCount);
    return 0;
}

void vekQMD3Model::Render(vekQInstanceBase* base, void* shader, int skin) {
    // Every instance of an MD3 model is a vekQModelInstance.
    auto* instance = static_cast<vekQModelInstance*>(base);
    if (!instance) return;

    const bool ownTime = instance->timeOverride != kNoTime;
    float kernelTime = 0.0f;
    if (ownTime) {
        kernelTime = vekTimer_GetTime(0);
        vekQShader_SetTime(instance->timeOverride);
    }
    instance->Update();
    if (surfaces)
        for (int i = 0; i < header.surfaceCount; ++i) surfaces[i].RenderSurface(instance, shader, skin);
    // Attachments run at the kernel's current time, not at the time the
    // shader library had before this instance set its own.
    if (ownTime) vekQShader_SetTime(kernelTime);

    const int highlight = instance->GetHighlight();
    for (int t = 0; t < header.tagCount; ++t) {
        // A tag without a record places what hangs there on the identity.
        D3DXMATRIX m;
        PlacedTagMatrix(this, instance, t, true, &m);
        // A push the stack refuses must not be popped, or the caller's own
        // matrix would go; nothing is drawn on that tag then, rather than
        // drawn in the wrong place.
        if (vekQShader_PushMatrix(&m) < 0) continue;
        if (settings.ShowDummies) DrawTagMarker(t == highlight);
        const vekQTagSlot* slot = instance->Slot(t);
        if (slot && slot->attached) RenderInstance(slot->attached, shader, kNoTime, drawFlag, skin);
        // Read again: a callback hung on the attachment may have changed
        // this instance's slots while it was drawn.
        slot = instance->Slot(t);
        if (slot && slot->callback) slot->callback(slot->callbackParam);
        vekQShader_PopMatrix();
    }
}

long RenderInstance(vekQInstanceBase* instance, void* shader, float time, unsigned char flag, int skin) {
    if (!instance) return E_FAIL;
    vekQModelBase* model = instance->GetModel();
    const bool timed = time != kNoTime;
    float previous = 0.0f;
    if (timed) {
        previous = vekQShader_GetTime();
        vekQShader_SetTime(time);
    }
    drawFlag = flag;
    if (model) model->Render(instance, shader, skin);
    if (timed) vekQShader_SetTime(previous);
    return 0;
}

}  // namespace vekq

using namespace vekq;

long vekQModel_Render(void* handle, void* shader, float time, unsigned char flag, int skin) {
    return RenderInstance(static_cast<vekQInstanceBase*>(handle), shader, time, flag, skin);
}

void vekQModel_SetMeshColor(unsigned long color) {
    settings.MeshColor = static_cast<uint32_t>(color);
}

void vekQModel_SetForcedShader(void* shader) {
    forcedShader = shader;
}
