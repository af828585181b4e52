// The 3D API state and the GLPort immediate-mode lines. Every call is
// recorded in the call log; lines are kept in world space for inspection and
// handed, in the world transform's space, to the draw hook when one is set.
#define ZYKERNEL_API VEK_EXPORT
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "zyKernel.h"
#include "zyTestHooks.h"

namespace {

// Direct3D texture-stage and blend numbers used for the defaults and modes.
constexpr int kOpDisable = 1;
constexpr int kOpSelectArg1 = 2;
constexpr int kOpModulate = 4;
constexpr int kArgCurrent = 1;
constexpr int kArgTexture = 2;
constexpr int kBlendZero = 1;
constexpr int kBlendOne = 2;
constexpr int kBlendSrcAlpha = 5;
constexpr int kBlendInvSrcAlpha = 6;
constexpr int kBlendDestColor = 9;
constexpr int kBlendFactorMin = 1;
constexpr int kBlendFactorMax = 17;
// Marks a factor pair that matches none of the named modes.
constexpr int kNoMode = -1;

constexpr int kPrimitiveLines = 2;
constexpr int kNoPrimitive = -1;
constexpr unsigned long kWhite = 0xFFFFFFFFul;

struct BlendFactors {
    int mode, source, destination;
};
// Read in both directions: from mode to factors and from factors to mode. The first entry is also
// the starting blend of State, so its place matters.
constexpr BlendFactors kModes[] = {{VEK3DAPI_BLEND_NONE, kBlendOne, kBlendZero},
                                   {VEK3DAPI_BLEND_ADD, kBlendOne, kBlendOne},
                                   {VEK3DAPI_BLEND_MODULATE, kBlendDestColor, kBlendZero},
                                   {VEK3DAPI_BLEND_ALPHA, kBlendSrcAlpha, kBlendInvSrcAlpha}};

struct Shading {
    void* texture = nullptr;
    // Order: colour operation, its two arguments, alpha operation, its two arguments. ResetStages,
    // vek3DAPI_SetupShading and vekKernel_GetStageState all rely on it.
    int values[6] = {};
};

// The blend belongs to no stage, yet it is saved with the stage's shading so that a pop brings
// both back.
struct Saved {
    Shading shading;
    BlendFactors blend;
};

struct Stage {
    Shading shading;
    std::vector<Saved> stack;
};

struct State {
    // A kind that was never set has no entry and reads as identity.
    std::map<int, D3DXMATRIX> transforms;
    int lighting = 1;
    Stage stages[VEK3DAPI_STAGE_COUNT];
    BlendFactors blend = kModes[0];
    unsigned long vertexFormat = 0;
    int primitive = kNoPrimitive;
    // Stays in force across primitives until the next GLPort_Diffuse.
    unsigned long diffuse = kWhite;
    // Vertices gathered between GLPort_BeginPrimitive and GLPort_EndPrimitive, before any
    // transform.
    std::vector<vekKernelLineVertex> batch;
    std::vector<vekKernelCall> calls;
    // World-space copies, in pairs, of the lines emitted so far, up to
    // VEK_KERNEL_MAX_LINE_VERTICES.
    std::vector<vekKernelLineVertex> lines;
    vekKernelDrawHooks hooks{nullptr, nullptr};

    State() { ResetStages(); }
    // Stage 0 modulates its texture with the current colour and takes alpha from the texture; the
    // other stages start disabled. Assigning a new Stage also drops its texture and its saved
    // shadings.
    void ResetStages() {
        for (int s = 0; s < VEK3DAPI_STAGE_COUNT; ++s) {
            stages[s] = Stage{};
            const int colorOp = s == 0 ? kOpModulate : kOpDisable;
            const int alphaOp = s == 0 ? kOpSelectArg1 : kOpDisable;
            const int values[6] = {colorOp, kArgTexture, kArgCurrent, alphaOp, kArgTexture, kArgCurrent};
            for (int i = 0; i < 6; ++i) stages[s].shading.values[i] = values[i];
        }
    }
};

State& S() {
    static State* state = new State;  // outlives every static destructor
    return *state;
}

bool ValidStage(int stage) {
    return stage >= 0 && stage < VEK3DAPI_STAGE_COUNT;
}

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Returns a copy, so later changes to the transform do not reach a caller that is still using it.
D3DXMATRIX World() {
    const auto& transforms = S().transforms;
    auto it = transforms.find(VEK3DAPI_TRANSFORM_WORLD);
    return it == transforms.end() ? Identity() : it->second;
}

// ---- Call log texts ----------------------------------------------------------

std::string Int(long value) {
    return std::to_string(value);
}

std::string Hex(unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08lX", value);
    return text;
}

std::string Float(float value) {
    char text[32];
    // Nine significant digits are enough to tell any two float values apart.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// Logs only whether a pointer was given, since addresses would differ from run to run.
std::string Pointer(const void* p) {
    return p ? "ptr" : "null";
}

std::string Vector(const D3DXVECTOR3* v) {
    if (!v) return "null";
    return Float(v->x) + " " + Float(v->y) + " " + Float(v->z);
}

std::string Matrix(const D3DXMATRIX* m) {
    if (!m) return "null";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i) text += ' ';
        // Walks the matrix row by row; i = 6 reads m[1][2].
        text += Float(m->m[i / 4][i % 4]);
    }
    return text;
}

void Log(const char* fn, std::vector<std::string> args) {
    auto& calls = S().calls;
    // Once the log is full, new entries are dropped and the earliest are kept. The logged call
    // itself still takes effect.
    if (calls.size() >= VEK_KERNEL_MAX_CALLS) return;
    calls.push_back(vekKernelCall{fn, std::move(args)});
}

// ---- Lines ---------------------------------------------------------------------

// Records a batch in world space and hands it to the hook in the world
// transform's own space.
void EmitLines(const std::vector<vekKernelLineVertex>& vertices) {
    if (vertices.empty()) return;
    State& s = S();
    const D3DXMATRIX world = World();
    for (const vekKernelLineVertex& v : vertices) {
        // The limit stops only the recording; the hook below still receives the whole batch.
        if (s.lines.size() >= VEK_KERNEL_MAX_LINE_VERTICES) break;
        const D3DXVECTOR3 local{v.x, v.y, v.z};
        D3DXVECTOR3 placed;
        D3DXVec3TransformCoord(&placed, &local, &world);
        s.lines.push_back(vekKernelLineVertex{placed.x, placed.y, placed.z, v.argb});
    }
    // The hook gets the vertices before the world transform and must apply the matrix itself. Both
    // pointers refer to data that lives only for this call.
    if (s.hooks.drawLines) s.hooks.drawLines(vertices.data(), vertices.size(), &world, s.hooks.ctx);
}

// Applies the caller's matrix, if there is one, to a point. EmitLines then adds the world
// transform on top, so the matrix places the point within world's local space.
vekKernelLineVertex Placed(float x, float y, float z, unsigned long argb, const D3DXMATRIX* matrix) {
    D3DXVECTOR3 v{x, y, z};
    if (matrix) D3DXVec3TransformCoord(&v, &v, matrix);
    return vekKernelLineVertex{v.x, v.y, v.z, argb};
}

}  // namespace

// ---- 3D API ----------------------------------------------------------------------

long vek3DAPI_GetTransform(int kind, D3DXMATRIX* out) {
    // Logged before the argument check, as in the other API calls, so failed calls show up in the
    // log too.
    Log("vek3DAPI_GetTransform", {Int(kind), Pointer(out)});
    if (!out) return E_FAIL;
    const auto& transforms = S().transforms;
    auto it = transforms.find(kind);
    *out = it == transforms.end() ? Identity() : it->second;
    return S_OK;
}

long vek3DAPI_SetTransform(int kind, const D3DXMATRIX* matrix) {
    Log("vek3DAPI_SetTransform", {Int(kind), Matrix(matrix)});
    if (!matrix) return E_FAIL;
    S().transforms[kind] = *matrix;
    return S_OK;
}

long vek3DAPI_GetLightingEnabled(int* enabled) {
    Log("vek3DAPI_GetLightingEnabled", {Pointer(enabled)});
    if (!enabled) return E_FAIL;
    *enabled = S().lighting;
    return S_OK;
}

long vek3DAPI_SetLightingEnabled(int enabled) {
    Log("vek3DAPI_SetLightingEnabled", {Int(enabled)});
    // Stored as given, not reduced to 0 or 1, and the getter returns the same number.
    S().lighting = enabled;
    return S_OK;
}

long vek3DAPI_PushShading(int stage) {
    Log("vek3DAPI_PushShading", {Int(stage)});
    if (!ValidStage(stage)) return E_FAIL;
    Stage& st = S().stages[stage];
    // A full stack refuses the push and leaves everything as it was, so a caller that ignores the
    // failure will later pop one level too many.
    if (st.stack.size() >= VEK3DAPI_MAX_SHADING_DEPTH) return E_FAIL;
    st.stack.push_back(Saved{st.shading, S().blend});
    return S_OK;
}

long vek3DAPI_PopShading(int stage) {
    Log("vek3DAPI_PopShading", {Int(stage)});
    if (!ValidStage(stage)) return E_FAIL;
    Stage& st = S().stages[stage];
    if (st.stack.empty()) return E_FAIL;
    st.shading = st.stack.back().shading;
    // The blend is shared by all stages, so popping one stage changes it for every other. Push
    // stage 1 under alpha blending, switch to additive, pop stage 1, and alpha blending is back
    // everywhere.
    S().blend = st.stack.back().blend;
    st.stack.pop_back();
    return S_OK;
}

long vek3DAPI_SetTexture(int stage, void* texture) {
    Log("vek3DAPI_SetTexture", {Int(stage), Pointer(texture)});
    if (!ValidStage(stage)) return E_FAIL;
    // Only the pointer is kept; it is never read through here, and ownership stays with the
    // caller.
    S().stages[stage].shading.texture = texture;
    return S_OK;
}

long vek3DAPI_SetupShading(int stage, int colorOp, int colorArg1, int colorArg2, int alphaOp, int alphaArg1,
                           int alphaArg2) {
    Log("vek3DAPI_SetupShading",
        {Int(stage), Int(colorOp), Int(colorArg1), Int(colorArg2), Int(alphaOp), Int(alphaArg1), Int(alphaArg2)});
    if (!ValidStage(stage)) return E_FAIL;
    const int values[6] = {colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2};
    // Only the stage is checked; operations and arguments are stored as they come.
    for (int i = 0; i < 6; ++i) S().stages[stage].shading.values[i] = values[i];
    return S_OK;
}

// Sets the factor pair belonging to a named mode. An unknown mode fails and keeps the current
// blend.
long vek3DAPI_SetupBlending(VEK3DAPI_BLENDMODE mode) {
    Log("vek3DAPI_SetupBlending", {Int(static_cast<int>(mode))});
    for (const BlendFactors& m : kModes) {
        if (m.mode == static_cast<int>(mode)) {
            S().blend = m;
            return S_OK;
        }
    }
    return E_FAIL;
}

// Takes raw factors from 1 to 17 and looks for the mode they amount to: 5 and 6 are recorded as
// VEK3DAPI_BLEND_ALPHA, while 3 and 4 are kept with kNoMode.
long vek3DAPI_SetupBlending(int sourceFactor, int destinationFactor) {
    Log("vek3DAPI_SetupBlending", {Int(sourceFactor), Int(destinationFactor)});
    const auto valid = [](int f) { return f >= kBlendFactorMin && f <= kBlendFactorMax; };
    if (!valid(sourceFactor) || !valid(destinationFactor)) return E_FAIL;
    BlendFactors blend{kNoMode, sourceFactor, destinationFactor};
    for (const BlendFactors& m : kModes)
        if (m.source == sourceFactor && m.destination == destinationFactor) blend.mode = m.mode;
    S().blend = blend;
    return S_OK;
}

// ---- GLPort ------------------------------------------------------------------------

void GLPort_SetVertexFormat(unsigned long format) {
    Log("GLPort_SetVertexFormat", {Hex(format)});
    S().vertexFormat = format;
}

void GLPort_BeginPrimitive(int primitive) {
    Log("GLPort_BeginPrimitive", {Int(primitive)});
    S().primitive = primitive;
    // Vertices left over from a primitive that was never ended are discarded here.
    S().batch.clear();
}

void GLPort_Diffuse(unsigned long argb) {
    Log("GLPort_Diffuse", {Hex(argb)});
    // Affects only vertices added afterwards, because GLPort_Vertex copies the colour into each
    // one. The two ends of a line may therefore differ.
    S().diffuse = argb;
}

void GLPort_Vertex(float x, float y, float z, float w) {
    Log("GLPort_Vertex", {Float(x), Float(y), Float(z), Float(w)});
    State& s = S();
    // Only line primitives gather vertices; for other kinds, or outside a primitive, the call is
    // merely logged. The w value goes to the log and nowhere else.
    if (s.primitive == kPrimitiveLines && s.batch.size() < VEK_KERNEL_MAX_LINE_VERTICES)
        s.batch.push_back(vekKernelLineVertex{x, y, z, s.diffuse});
}

void GLPort_EndPrimitive(void) {
    Log("GLPort_EndPrimitive", {});
    State& s = S();
    std::vector<vekKernelLineVertex> batch;
    // Empties the shared batch before EmitLines can run the hook.
    batch.swap(s.batch);
    if (s.primitive == kPrimitiveLines) {
        // Each line needs two vertices, so an odd last one is dropped: five vertices give two
        // lines.
        if (batch.size() % 2) batch.pop_back();
        EmitLines(batch);
    }
    // From here until the next GLPort_BeginPrimitive, vertices are ignored.
    s.primitive = kNoPrimitive;
}

void GLPort_RenderCoordsAxises(const D3DXVECTOR3* lengths, unsigned long colorX, unsigned long colorY,
                               unsigned long colorZ, const D3DXMATRIX* matrix) {
    Log("GLPort_RenderCoordsAxises", {Vector(lengths), Hex(colorX), Hex(colorY), Hex(colorZ), Matrix(matrix)});
    if (!lengths) return;
    // Three lines from the origin, one along each axis. Lengths of (2, 3, 4) end the last one at
    // (0, 0, 4) before the matrix is applied. This bypasses the batch, so an open primitive is not
    // disturbed.
    EmitLines({Placed(0, 0, 0, colorX, matrix), Placed(lengths->x, 0, 0, colorX, matrix),
               Placed(0, 0, 0, colorY, matrix), Placed(0, lengths->y, 0, colorY, matrix),
               Placed(0, 0, 0, colorZ, matrix), Placed(0, 0, lengths->z, colorZ, matrix)});
}

void GLPort_RenderCage(const D3DXVECTOR3* min, const D3DXVECTOR3* max, unsigned long argb) {
    Log("GLPort_RenderCage", {Vector(min), Vector(max), Hex(argb)});
    if (!min || !max) return;
    // Bits 1, 2 and 4 choose max over min for x, y and z, so 0 is the min corner, 7 the max corner
    // and 5 is (max x, min y, max z).
    const auto corner = [&](int bits) {
        return vekKernelLineVertex{(bits & 1) ? max->x : min->x, (bits & 2) ? max->y : min->y,
                                   (bits & 4) ? max->z : min->z, argb};
    };
    std::vector<vekKernelLineVertex> edges;
    for (int from = 0; from < 8; ++from) {
        for (int axis = 1; axis < 8; axis <<= 1) {
            // Goes only from the min side to the max side of an axis, so each edge appears once:
            // 12 edges, 24 vertices. Corner 5 adds just the edge to corner 7, and corner 7 adds
            // none.
            if (from & axis) continue;
            edges.push_back(corner(from));
            edges.push_back(corner(from | axis));
        }
    }
    EmitLines(edges);
}

// ---- Inspection ----------------------------------------------------------------------

const std::vector<vekKernelCall>& vekKernel_GetCalls(void) {
    return S().calls;
}

// Clears only the two records; transforms, shading, blending and hooks stay.
void vekKernel_ClearCalls(void) {
    S().calls.clear();
    S().lines.clear();
}

const std::vector<vekKernelLineVertex>& vekKernel_GetLineVertices(void) {
    return S().lines;
}

// Not logged, so looking at a stage leaves the call log as it was. The blend reported is the
// shared one, whichever stage is asked for.
long vekKernel_GetStageState(int stage, vekKernelStageState* out) {
    if (!ValidStage(stage) || !out) return E_FAIL;
    const State& s = S();
    const Stage& st = s.stages[stage];
    const int* v = st.shading.values;
    *out = vekKernelStageState{
        st.shading.texture,  v[0],           v[1], v[2], v[3], v[4], v[5], s.blend.mode, s.blend.source,
        s.blend.destination, st.stack.size()};
    return S_OK;
}

void vekKernel_ResetState(void) {
    State& s = S();
    // Set aside because the fresh State below has none. Everything else goes back to its defaults,
    // including the call log and the recorded lines.
    const vekKernelDrawHooks hooks = s.hooks;
    s = State();
    s.hooks = hooks;
}

void vekKernel_SetDrawHooks(const vekKernelDrawHooks* hooks) {
    // The struct is copied, so the caller need not keep it. Null, or a struct without drawLines,
    // removes the hook, and its ctx is dropped too.
    S().hooks = (hooks && hooks->drawLines) ? *hooks : vekKernelDrawHooks{nullptr, nullptr};
}
