// Shaders, geometry, surfaces, the two draw calls, the matrix stack, the
// shader time and the call log.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "pointer_table.h"
#include "zyFastMath.h"
#include "zyFileIO.h"
#include "zyTestHooks.h"
#include "zysh_internal.h"

namespace zysh {

// Expects alpha in the top byte and stores it last, as red, green, blue, alpha. 0x80FF0000 gives
// 1, 0, 0 and 128 / 255, about 0.502.
void ColorFromARGB(uint32_t argb, float* out) {
    out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

void UnpackNormal(uint16_t packed, float* out) {
    // Both paths have to leave drawing axes in out, since BlendStreams stores the result without
    // exchanging anything. The optional routine fills out itself; the fallback decodes file axes
    // and swaps the second and third components below.
    if (vekQFastMath_UnpackNormal) {
        vekQFastMath_UnpackNormal(&packed, out);
        return;
    }
    float file[3];
    zyFastMath_DecodeFileAxes(packed, file);
    out[0] = file[0];
    out[1] = file[2];
    out[2] = file[1];
}

namespace {

// Below this length a vector counts as zero and is not divided by its length, in BlendStreams as
// in the camera helpers.
constexpr float kMinNormalLength = 1e-12f;
// Counts the terminator, so a folder name keeps at most 255 characters.
constexpr size_t kFolderChars = 256;
constexpr int kFirstSurfType = 5, kLastSurfType = 6;

// Says which type the void pointer of an Entry may be cast back to. Each object is entered once,
// under its own address, with the kind it was created as.
enum class Kind { Shader, Geometry, Surface };

struct Entry {
    Kind kind;
    void* object;
};

// The one set of state behind all the calls here. The handle table decides whether a pointer from
// a caller may be used at all; the counters, the log, the stack and the time stand beside it.
struct State {
    // Looked up at every call with a handle and changed at every create and
    // destroy: open-addressing tables, which report a shortage of memory
    // instead of throwing it.
    zyshared::PointerTable<Entry> handles;
    // Holds the creator's share of each geometry under the same address as its entry in handles,
    // which carries only a bare pointer. Both tables must gain and lose a geometry together.
    zyshared::PointerTable<std::shared_ptr<Geometry>> geometries;
    // Numbers shown in handle names. They only count up: neither a destroy nor zysh_Reset gives
    // one back, so a name in the log keeps meaning one object.
    unsigned nextShader = 1, nextGeometry = 1, nextSurface = 1;
    // Raised only once an object is in the handle table and lowered when it leaves, so a failed
    // create does not show in them.
    unsigned long liveShaders = 0, liveGeometries = 0, liveSurfaces = 0;
    std::vector<zyshCall> calls;
    bool logging = false;  // the call log is for tests, which turn it on
    // Good for one call: the next vekQShader_CreateSurface clears it and fails.
    bool failNextSurface = false;
    std::vector<D3DXMATRIX> stack;  // composed tops, the last is the current one
    float time = 0.0f;
};

// Function-local so that hosts calling in from their own static constructors
// find it built.
State& S() {
    static State state;
    return state;
}

D3DXMATRIX Identity() {
    D3DXMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Looks the address up before anything behind it is read, so a null, foreign or already destroyed
// pointer gives null, as does a handle of another kind. The cast is unchecked: T has to be the
// type that belongs to the kind passed.
template <class T>
T* Find(const void* handle, Kind kind) {
    if (!handle) return nullptr;
    Entry* entry = S().handles.Find(handle);
    if (!entry || entry->kind != kind) return nullptr;
    return static_cast<T*>(entry->object);
}

std::string Num(long long v) {
    return std::to_string(v);
}
std::string Unum(unsigned long long v) {
    return std::to_string(v);
}
std::string Flt(float v) {
    char text[32];
    // Nine significant digits are enough to read the same float back: 0.1f becomes 0.100000001.
    // The longest results, with sign, point and exponent, stay well within the 32 characters.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}
std::string Mat(const D3DXMATRIX* m) {
    if (!m) return "null";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i) text += ' ';
        // Goes row by row: i = 6 is m[1][2], the third number of the second row.
        text += Flt(m->m[i / 4][i % 4]);
    }
    return text;
}

// Collects one call; recorded when it goes out of scope, so that the result
// set on every return path is in it.
class Call {
public:
    // The log switch is read once, so a record is either complete or not begun, even if logging is
    // switched while the call runs.
    explicit Call(const char* fn) : active_(S().logging) {
        if (active_) call_.fn = fn;
    }
    // A destructor is noexcept by default, so an exception leaving this one would end the program;
    // hence the catch. Records are ordered by when calls end, not by when they begin.
    ~Call() {
        if (!active_) return;
        try {
            S().calls.push_back(std::move(call_));
        } catch (const std::bad_alloc&) {
            // The log is for inspection only; a call it cannot hold is dropped.
        }
    }
    // A copy would record the same call a second time.
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // Arguments are formatted only while the log records, so that a host
    // drawing with the log off pays nothing for it.
    Call& Text(const char* text) {
        if (active_) call_.args.emplace_back(text ? text : "null");
        return *this;
    }
    Call& Int(long long v) {
        if (active_) call_.args.push_back(Num(v));
        return *this;
    }
    Call& Uint(unsigned long long v) {
        if (active_) call_.args.push_back(Unum(v));
        return *this;
    }
    Call& Float(float v) {
        if (active_) call_.args.push_back(Flt(v));
        return *this;
    }
    // The name is looked up now, not when the record is stored. The destroy functions therefore
    // pass their handle here before erasing it, and the log shows shader#3 rather than ptr.
    Call& Ptr(const void* p) {
        if (active_) {
            call_.args.push_back(zysh_HandleName(p));
            // Only pointer arguments go into ptrs, so a position in ptrs is not the position in
            // args.
            call_.ptrs.push_back(p);
        }
        return *this;
    }
    // A pointer argument shown as something else: "ptr" or "null".
    Call& RawPtr(const void* p) {
        if (active_) {
            call_.args.emplace_back(p ? "ptr" : "null");
            call_.ptrs.push_back(p);
        }
        return *this;
    }
    // A matrix argument, shown as its numbers.
    Call& Matrix(const D3DXMATRIX* m) {
        if (active_) {
            call_.args.push_back(Mat(m));
            call_.ptrs.push_back(m);
        }
        return *this;
    }
    // The last result set wins. The create functions for geometry and surfaces set null at the
    // start and overwrite it on success, which covers all their early returns.
    void Result(const char* text) {
        if (active_) call_.result = text;
    }
    // Call it after the object is in the handle table and has its id, or the name comes out as ptr
    // or with the wrong number.
    void ResultHandle(const void* handle) {
        if (active_) call_.result = zysh_HandleName(handle);
    }
    void ResultInt(long long v) {
        if (active_) call_.result = Num(v);
    }
    void ResultFloat(float v) {
        if (active_) call_.result = Flt(v);
    }
    // Hands the status back so that a return statement can log and return it at once.
    long Status(long status) {
        ResultInt(status);
        return status;
    }

private:
    bool active_;
    zyshCall call_;
};

// Whether every one of the `count` indices lies in [0, vertexCount), for a
// count within kZyshMaxElements. No early exit, and ints compared with ints,
// so that the check vectorises.
bool IndicesBelow(const int* indices, unsigned long count, unsigned long vertexCount) {
    // Keeps the narrowing of vertexCount to int below from changing its value.
    static_assert(kZyshMaxElements <= static_cast<unsigned long>(INT32_MAX));
    const int limit = static_cast<int>(vertexCount);
    int outside = 0;
    // With a vertexCount of 3, the indices 0, 2, 3 set outside to 1 at the last one. A count of
    // zero reads nothing and passes, even with null indices.
    for (unsigned long i = 0; i < count; ++i) outside |= (indices[i] < 0) | (indices[i] >= limit);
    return outside == 0;
}

// Room for the streams, with the texture coordinates (which no blend
// changes) copied from the geometry the first time.
void MakeStreamRoom(Surface& s) {
    const size_t n = s.vertexCount;
    // The sizes serve as the mark that the streams exist. They are fixed by vertexCount, so once
    // made the arrays are not resized again and the texture coordinates are not copied again.
    if (s.positions.size() == n * 3 && s.normals.size() == n * 3 && s.texCoords.size() == n * 2) return;
    s.positions.resize(n * 3);
    s.normals.resize(n * 3);
    // Resized last: if any of the three throws, the size test above fails next time and the copy
    // is not skipped.
    s.texCoords.resize(n * 2);
    // firstVertex and vertexCount were checked against the geometry in vekQShader_CreateSurface,
    // so the range is not checked again.
    const vertex_t* v = s.geometry->vertices.data() + s.firstVertex;
    for (size_t i = 0; i < n; ++i) {
        s.texCoords[i * 2 + 0] = v[i].tex[0];
        s.texCoords[i * 2 + 1] = v[i].tex[1];
    }
}

// The geometry's vertex range of the surface as streams, second and third
// components exchanged.
void StreamsFromGeometry(Surface& s) {
    // Positions and normals are rewritten even when the room exists, as a blend may have filled
    // it. A vertex at 1, 2, 3 becomes 1, 3, 2.
    MakeStreamRoom(s);
    const vertex_t* v = s.geometry->vertices.data() + s.firstVertex;
    for (size_t i = 0; i < s.vertexCount; ++i) {
        s.positions[i * 3 + 0] = v[i].pos[0];
        s.positions[i * 3 + 1] = v[i].pos[2];
        s.positions[i * 3 + 2] = v[i].pos[1];
        s.normals[i * 3 + 0] = v[i].normal[0];
        s.normals[i * 3 + 1] = v[i].normal[2];
        s.normals[i * 3 + 2] = v[i].normal[1];
    }
}

// (1 - f) * a + f * b into the streams, normals renormalised.
void BlendStreams(Surface& surface, const vekQPackedVertex* a, const vekQPackedVertex* b, float f) {
    // Both a and b must hold vertexCount packed vertices; nothing here can check that. The weight
    // is not clamped either, so f = 1.5 gives g = -0.5 and carries on past b.
    MakeStreamRoom(surface);
    const float g = 1.0f - f;
    for (unsigned long i = 0; i < surface.vertexCount; ++i) {
        // File axes in, drawing axes out: the file's z goes second.
        const float x = g * (a[i].x * kPackedUnit) + f * (b[i].x * kPackedUnit);
        const float y = g * (a[i].y * kPackedUnit) + f * (b[i].y * kPackedUnit);
        const float z = g * (a[i].z * kPackedUnit) + f * (b[i].z * kPackedUnit);
        float* p = &surface.positions[i * 3];
        p[0] = x;
        p[1] = z;
        p[2] = y;
        float na[3], nb[3];
        // These come back in drawing axes already, so unlike the position they are blended and
        // stored in order.
        UnpackNormal(a[i].normal, na);
        UnpackNormal(b[i].normal, nb);
        float n[3] = {g * na[0] + f * nb[0], g * na[1] + f * nb[1], g * na[2] + f * nb[2]};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Opposite normals cancel halfway: 0, 0, 1 and 0, 0, -1 at f = 0.5 sum to zero. That
        // vector is stored as it is, since dividing would fill the stream with NaN.
        if (length > kMinNormalLength) {
            n[0] /= length;
            n[1] /= length;
            n[2] /= length;
        }
        float* q = &surface.normals[i * 3];
        q[0] = n[0];
        q[1] = n[1];
        q[2] = n[2];
    }
}

// What the last draw showed made into the streams.
void MakePendingStreams(Surface& surface) {
    // Taken and cleared first, so a second request with no draw in between finds None and returns
    // the streams as they stand.
    const Surface::Pending pending = surface.pending;
    surface.pending = Surface::Pending::None;
    // Streams never made show the geometry, as they would have at creation.
    const bool made = surface.positions.size() == surface.vertexCount * 3;
    // None without streams arises when vekQShader_SetSurfaceFrames drops a waiting blend before
    // anyone asked for it. There is then nothing older to show, so the geometry is used.
    if (pending == Surface::Pending::Geometry || (pending == Surface::Pending::None && !made)) {
        StreamsFromGeometry(surface);
    } else if (pending == Surface::Pending::Blend) {
        const size_t n = surface.vertexCount;
        // Frames lie end to end, n vertices each, so frame 2 of a 10-vertex surface starts at
        // vertex 20. The indices still fit the frames because handing over new ones cancels a
        // waiting blend.
        BlendStreams(surface, surface.frames + surface.pendingA * n, surface.frames + surface.pendingB * n,
                     surface.pendingF);
    }
}

// Draws to the target, if there is one: the frames `frames` chooses from
// the buffer objects, or with null `frames` the streams. E_FAIL when GL
// refuses the buffer objects.
long Draw(Shader& shader, Surface& surface, const FrameChoice* frames) {
    // Counted before the target is looked at, so the number includes draws that put nothing on a
    // screen and draws that GL refuses.
    ++shader.draws;
    if (!HaveTarget()) return S_OK;
    const D3DXMATRIX world = S().stack.empty() ? Identity() : S().stack.back();
    return DrawSurfaceGL(shader, surface, world, frames) ? S_OK : E_FAIL;
}

// The index of the handed-over frame that `p` starts, or -1 when it starts
// none (compared as addresses: the pointer may belong to anything).
long FrameIndex(const Surface& surface, const vekQPackedVertex* p) {
    // Also keeps frameBytes from being zero in the division below.
    if (!surface.frames || surface.vertexCount == 0) return -1;
    const uintptr_t base = reinterpret_cast<uintptr_t>(surface.frames);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t frameBytes = surface.vertexCount * sizeof(vekQPackedVertex);
    if (at < base || (at - base) % frameBytes != 0) return -1;
    const uintptr_t index = (at - base) / frameBytes;
    // For 10 vertices and 2 frames, a pointer to vertex 10 gives 1, one to vertex 15 was turned
    // away by the remainder, and one to vertex 20, just past the end, gives 2 and so -1.
    return index < surface.frameCount ? static_cast<long>(index) : -1;
}

}  // namespace

// Reads the time without making a log record, unlike vekQShader_GetTime.
float ShaderTime() {
    return S().time;
}

}  // namespace zysh

using namespace zysh;

// ---- Shaders ------------------------------------------------------------------

namespace {

// A shader with the base folder `folder`, or the one in force when null.
long MakeShader(const char* name, const char* folder, int flags, int type, void** out, Call& call) {
    // The caller has put the arguments into call already; this adds the result. With a null out
    // nothing is created, and every later failure writes null through it.
    if (!out) return call.Status(E_FAIL);
    Shader* shader = new (std::nothrow) Shader;
    if (!shader) {
        *out = nullptr;
        return call.Status(E_FAIL);
    }
    shader->id = S().nextShader++;
    shader->name = name ? name : "";
    shader->flags = flags;
    shader->type = type;
    if (folder) {
        // Reads no further than 255 characters, so a longer folder is cut instead of refused.
        shader->baseFolder.assign(folder, strnlen(folder, kFolderChars - 1));
    } else {
        char current[kFolderChars] = {};
        // Copied at creation, so the shader keeps this folder even if another one comes into force
        // before it is resolved.
        vekFileIO_GetFolder(current, nullptr);
        current[kFolderChars - 1] = '\0';
        shader->baseFolder = current;
    }
    bool added = false;
    // The table entry is what makes the pointer a handle. Without it no later call could find or
    // destroy the shader, so the object is deleted; its number stays used up.
    if (!S().handles.Insert(shader, Entry{Kind::Shader, shader}, &added)) {
        delete shader;
        *out = nullptr;
        return call.Status(E_FAIL);
    }
    ++S().liveShaders;
    *out = shader;
    // A success is logged as the new handle, while the caller gets S_OK; failures are logged as
    // their status.
    call.ResultHandle(shader);
    return S_OK;
}

}  // namespace

long vekQShader_CreateShader(const char* name, int flags, int type, void** out, int reserved) {
    Call call("vekQShader_CreateShader");
    call.Text(name).Int(flags).Int(type).Ptr(out).Int(reserved);
    return MakeShader(name, nullptr, flags, type, out, call);
}

long vekQShader_CreateShaderInFolder(const char* name, const char* folder, int flags, int type, void** out) {
    Call call("vekQShader_CreateShaderInFolder");
    call.Text(name).Text(folder).Int(flags).Int(type).Ptr(out);
    return MakeShader(name, folder, flags, type, out, call);
}

// Makes no record of its own, so the call appears in the log once, from the overload it forwards
// to.
long vekQShader_CreateShader(const char* name, int flags, DEFAULT_TYPE type, void** out, int reserved) {
    return vekQShader_CreateShader(name, flags, static_cast<int>(type), out, reserved);
}

void vekQShader_DestroyShader(void** slot) {
    Call call("vekQShader_DestroyShader");
    call.Ptr(slot ? *slot : nullptr);
    if (!slot) return;
    Shader* shader = Find<Shader>(*slot, Kind::Shader);
    if (!shader) return;
    // Out of the table before the delete, so no entry is left pointing at freed memory. A handle
    // that was not found above leaves the caller's slot untouched.
    S().handles.Erase(shader);
    --S().liveShaders;
    delete shader;
    *slot = nullptr;
}

int vekQShader_IsAutosprite(void* handle) {
    Call call("vekQShader_IsAutosprite");
    call.Ptr(handle);
    Shader* shader = Find<Shader>(handle, Kind::Shader);
    int result = 0;
    if (shader) {
        // scriptAutosprite is read only after this has run. Marked names are checked at each call,
        // so a name may be marked after its shader was created.
        ResolveShader(*shader);
        result = (shader->scriptAutosprite || IsMarkedAutosprite(shader->name)) ? 1 : 0;
    }
    call.ResultInt(result);
    return result;
}

// ---- Geometry -----------------------------------------------------------------

void* vekQShader_CreateGeometry(vertex_t* vertices, unsigned long vertexCount, int* indices, unsigned long indexCount) {
    Call call("vekQShader_CreateGeometry");
    call.Ptr(vertices).Uint(vertexCount).Ptr(indices).Uint(indexCount);
    call.Result("null");
    // A null array is accepted as long as its count is zero.
    if ((vertexCount && !vertices) || (indexCount && !indices)) return nullptr;
    // Has to come before IndicesBelow, which relies on counts within this limit.
    if (vertexCount > kZyshMaxElements || indexCount > kZyshMaxElements) return nullptr;
    if (!IndicesBelow(indices, indexCount, vertexCount)) return nullptr;
    std::shared_ptr<Geometry> geometry;
    try {
        geometry = std::make_shared<Geometry>();
        geometry->vertices.assign(vertices, vertices + vertexCount);
        geometry->indices.assign(indices, indices + indexCount);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    bool added = false;
    if (!S().geometries.Insert(geometry.get(), geometry, &added)) return nullptr;
    // The second of two inserts: if it fails the first is taken back, so the tables agree. The id
    // is given only after both, so a failed create uses no number.
    if (!S().handles.Insert(geometry.get(), Entry{Kind::Geometry, geometry.get()}, &added)) {
        S().geometries.Erase(geometry.get());
        return nullptr;
    }
    geometry->id = S().nextGeometry++;
    ++S().liveGeometries;
    call.ResultHandle(geometry.get());
    return geometry.get();
}

// Takes the handle by value, so the caller's own pointer is not set to null as it is for shaders
// and surfaces.
void vekQShader_DestroyGeometry(void* handle) {
    Call call("vekQShader_DestroyGeometry");
    call.Ptr(handle);
    if (!Find<Geometry>(handle, Kind::Geometry)) return;
    S().handles.Erase(handle);
    S().geometries.Erase(handle);  // surfaces still using it keep their share
    --S().liveGeometries;
}

// ---- Surfaces -----------------------------------------------------------------

void* vekQShader_CreateSurface(void* shader, void* geometry, int firstVertex, int firstIndex, unsigned long vertexCount,
                               unsigned long indexCount, int lightmap, int surfType, void* userData, float sortValue,
                               int flags, int reserved) {
    Call call("vekQShader_CreateSurface");
    call.Ptr(shader).Ptr(geometry).Int(firstVertex).Int(firstIndex).Uint(vertexCount);
    call.Uint(indexCount).Int(lightmap).Int(surfType).Ptr(userData).Float(sortValue);
    call.Int(flags).Int(reserved);
    call.Result("null");
    // Tested before the arguments, so the forced failure is used up even by a call that would have
    // failed anyway.
    if (S().failNextSurface) {
        S().failNextSurface = false;
        return nullptr;
    }
    // A null shader is allowed; any other value must be a live shader handle.
    if (shader && !Find<Shader>(shader, Kind::Shader)) return nullptr;
    const std::shared_ptr<Geometry>* g = S().geometries.Find(geometry);
    if (!geometry || !g) return nullptr;
    const Geometry& data = **g;
    if (firstVertex < 0 || firstIndex < 0 || surfType < kFirstSurfType || surfType > kLastSurfType) return nullptr;
    const unsigned long v0 = static_cast<unsigned long>(firstVertex);
    const unsigned long i0 = static_cast<unsigned long>(firstIndex);
    // Comparing with what remains avoids a sum that could overflow. With 100 vertices and
    // firstVertex 90, a count of 20 exceeds the 10 left and is refused. The first test keeps the
    // subtraction from wrapping.
    if (v0 > data.vertices.size() || vertexCount > data.vertices.size() - v0) return nullptr;
    if (i0 > data.indices.size() || indexCount > data.indices.size() - i0) return nullptr;
    // Every index of the geometry is below its vertex count already: a
    // surface over all its vertices needs no second look.
    if (v0 != 0 || vertexCount != data.vertices.size()) {
        // Indices count from the surface's first vertex, not the geometry's. With firstVertex 40
        // and vertexCount 10, index 5 means vertex 45 and index 45 is refused.
        if (!IndicesBelow(data.indices.data() + i0, indexCount, vertexCount)) return nullptr;
    }
    Surface* surface = nullptr;
    try {
        surface = new Surface;
        surface->shader = shader;
        // A share of its own, so the vertices outlive vekQShader_DestroyGeometry until the surface
        // goes too.
        surface->geometry = *g;
        surface->geometryHandle = geometry;
        surface->firstVertex = v0;
        surface->firstIndex = i0;
        surface->vertexCount = vertexCount;
        surface->indexCount = indexCount;
        surface->lightmap = lightmap;
        surface->surfType = surfType;
        surface->userData = userData;
        surface->sortValue = sortValue;
        surface->flags = flags;
        // A model's load makes many surfaces that are drawn from their
        // buffer objects and never asked for streams: those are made when
        // first needed.
        surface->pending = Surface::Pending::Geometry;
    } catch (const std::bad_alloc&) {
        // Still null when the allocation itself threw, and deleting null does nothing.
        delete surface;
        return nullptr;
    }
    bool added = false;
    if (!S().handles.Insert(surface, Entry{Kind::Surface, surface}, &added)) {
        delete surface;
        return nullptr;
    }
    surface->id = S().nextSurface++;
    ++S().liveSurfaces;
    call.ResultHandle(surface);
    return surface;
}

void vekQShader_DestroySurface(void** slot) {
    Call call("vekQShader_DestroySurface");
    call.Ptr(slot ? *slot : nullptr);
    if (!slot) return;
    Surface* surface = Find<Surface>(*slot, Kind::Surface);
    if (!surface) return;
    S().handles.Erase(surface);
    --S().liveSurfaces;
    // Must precede the delete, since it works on the surface.
    ReleaseSurfaceGL(*surface);
    delete surface;
    *slot = nullptr;
}

void vekQShader_GetSurfaceStreams(void* handle, vekStreams* out, unsigned long* reserved) {
    Call call("vekQShader_GetSurfaceStreams");
    call.Ptr(handle).Ptr(out).Ptr(reserved);
    if (!out) return;
    *out = vekStreams{nullptr, nullptr, nullptr, 0};
    Surface* surface = Find<Surface>(handle, Kind::Surface);
    if (!surface) return;
    try {
        // The work put off by the draws happens here. The pointers handed out below belong to the
        // surface: a later blend changes what they show, and destroying the surface ends them.
        MakePendingStreams(*surface);
    } catch (const std::bad_alloc&) {
        // Streams there is no room for are none: *out stays empty, and the
        // next call tries again.
        surface->positions.clear();
        surface->normals.clear();
        surface->texCoords.clear();
        surface->pending = Surface::Pending::Geometry;
        return;
    }
    out->positions = surface->positions.data();
    out->normals = surface->normals.data();
    out->texCoords = surface->texCoords.data();
    out->vertexCount = surface->vertexCount;
}

long vekQShader_SetSurfaceFrames(void* handle, const vekQPackedVertex* frames, unsigned long frameCount) {
    Call call("vekQShader_SetSurfaceFrames");
    call.Ptr(handle).RawPtr(frames).Uint(frameCount);
    Surface* surface = Find<Surface>(handle, Kind::Surface);
    if (!surface) return call.Status(E_FAIL);
    // Any of these takes the frames back. It also rules out a zero vertexCount before the division
    // in the next line.
    const bool withdraw = !frames || frameCount == 0 || surface->vertexCount == 0;
    // Dividing the limit avoids overflow in frameCount times vertexCount. If the limit were 1000,
    // a surface of 300 vertices could have 3 frames but not 4.
    if (!withdraw && frameCount > kZyshMaxElements / surface->vertexCount) return call.Status(E_FAIL);
    if (surface->pending == Surface::Pending::Blend)
        surface->pending = Surface::Pending::None;  // its frames may be gone
    // Only the pointer is kept. The caller's array must stay in place until it is replaced or
    // withdrawn, or the surface is destroyed.
    surface->frames = withdraw ? nullptr : frames;
    surface->frameCount = withdraw ? 0 : frameCount;
    // Raised even for the same pointer, so that new contents at an old address can be told apart.
    ++surface->framesVersion;
    return call.Status(S_OK);
}

// ---- Drawing ------------------------------------------------------------------

long vekQShader_DrawSurface(void* shaderHandle, void* reserved, void* surfaceHandle, unsigned long c0, unsigned long c1,
                            unsigned long c2, unsigned long c3, unsigned char drawFlag) {
    Call call("vekQShader_DrawSurface");
    call.Ptr(shaderHandle).Ptr(reserved).Ptr(surfaceHandle).Uint(c0).Uint(c1).Uint(c2);
    call.Uint(c3).Int(drawFlag);
    Shader* shader = Find<Shader>(shaderHandle, Kind::Shader);
    Surface* surface = Find<Surface>(surfaceHandle, Kind::Surface);
    if (!shader || !surface) return call.Status(E_FAIL);
    // Only noted, so drawing costs no stream work; it replaces a blend still waiting from an
    // earlier draw. Beyond the two handles, the arguments are just logged.
    surface->pending = Surface::Pending::Geometry;
    FrameChoice geometry;
    geometry.geometry = true;
    return call.Status(Draw(*shader, *surface, &geometry));
}

long vekQShader_DrawSurfaceLerp(void* shaderHandle, void* reserved, void* surfaceHandle, const vekQPackedVertex* a,
                                const vekQPackedVertex* b, float f, unsigned char drawFlag) {
    Call call("vekQShader_DrawSurfaceLerp");
    call.Ptr(shaderHandle).Ptr(reserved).Ptr(surfaceHandle);
    call.RawPtr(a).RawPtr(b).Float(f).Int(drawFlag);
    Shader* shader = Find<Shader>(shaderHandle, Kind::Shader);
    Surface* surface = Find<Surface>(surfaceHandle, Kind::Surface);
    // A NaN or infinite weight would spread into every blended position and normal.
    if (!shader || !surface || !a || !b || !std::isfinite(f)) return call.Status(E_FAIL);
    // Both pointers must start handed-over frames. If only one does, the pair is blended on the
    // CPU below.
    const long frameA = FrameIndex(*surface, a), frameB = FrameIndex(*surface, b);
    if (frameA >= 0 && frameB >= 0) {
        // Handed-over frames: the GPU blends them; the streams wait until
        // they are asked for.
        surface->pending = Surface::Pending::Blend;
        surface->pendingA = static_cast<unsigned long>(frameA);
        surface->pendingB = static_cast<unsigned long>(frameB);
        surface->pendingF = f;
        FrameChoice pair;
        pair.pair = FramePair{surface->pendingA, surface->pendingB, f};
        return call.Status(Draw(*shader, *surface, &pair));
    }
    // The streams are about to hold the result itself, so nothing may be left waiting that would
    // overwrite it.
    surface->pending = Surface::Pending::None;
    try {
        BlendStreams(*surface, a, b, f);
    } catch (const std::bad_alloc&) {
        surface->positions.clear();
        surface->normals.clear();
        surface->texCoords.clear();
        surface->pending = Surface::Pending::Geometry;
        return call.Status(E_FAIL);
    }
    // Null frames make the draw use the streams just blended.
    return call.Status(Draw(*shader, *surface, nullptr));
}

// ---- Matrix stack and time ----------------------------------------------------

long vekQShader_PushMatrix(const D3DXMATRIX* matrix) {
    Call call("vekQShader_PushMatrix");
    call.Matrix(matrix);
    if (!matrix || S().stack.size() >= static_cast<size_t>(kZyshMaxMatrixDepth)) return call.Status(E_FAIL);
    const D3DXMATRIX top = S().stack.empty() ? Identity() : S().stack.back();
    D3DXMATRIX composed;
    // Vectors are rows in D3DX, so the new matrix acts first and the enclosing ones after it.
    // Pushing a move by 10 along x and then a scale by 2 takes x = 1 to 2 and then to 12.
    D3DXMatrixMultiply(&composed, matrix, &top);
    S().stack.push_back(composed);
    return call.Status(S_OK);
}

long vekQShader_PopMatrix(void) {
    Call call("vekQShader_PopMatrix");
    if (S().stack.empty()) return call.Status(E_FAIL);
    // Each entry is already composed with those under it, so dropping the last one restores the
    // earlier transform without an inverse.
    S().stack.pop_back();
    return call.Status(S_OK);
}

long vekQShader_GetMatrix(D3DXMATRIX* out) {
    Call call("vekQShader_GetMatrix");
    call.Ptr(out);
    if (!out) return call.Status(E_FAIL);
    *out = S().stack.empty() ? Identity() : S().stack.back();
    return call.Status(S_OK);
}

void vekQShader_SetTime(float time) {
    Call call("vekQShader_SetTime");
    call.Float(time);
    S().time = time;
}

float vekQShader_GetTime(void) {
    Call call("vekQShader_GetTime");
    call.ResultFloat(S().time);
    return S().time;
}

// ---- Inspection ---------------------------------------------------------------

const std::vector<zyshCall>& zysh_GetCalls(void) {
    // Refers to the live log: later recorded calls and zysh_ClearCalls change it, so take a copy
    // to keep a state.
    return S().calls;
}
void zysh_ClearCalls(void) {
    S().calls.clear();
}
void zysh_SetLogEnabled(int enabled) {
    S().logging = enabled != 0;
}

// Must not make a Call record itself, because Call uses it to format its arguments. A destroyed
// handle is no longer in the table and reads as ptr.
std::string zysh_HandleName(const void* handle) {
    if (!handle) return "null";
    const Entry* entry = S().handles.Find(handle);
    if (!entry) return "ptr";
    switch (entry->kind) {
        case Kind::Shader:
            return "shader#" + std::to_string(static_cast<const Shader*>(entry->object)->id);
        case Kind::Geometry:
            return "geometry#" + std::to_string(static_cast<const Geometry*>(entry->object)->id);
        case Kind::Surface:
            return "surface#" + std::to_string(static_cast<const Surface*>(entry->object)->id);
    }
    // Reached only by a value outside the enumeration.
    return "ptr";
}

zyshLiveCounts zysh_GetLiveCounts(void) {
    return {S().liveShaders, S().liveGeometries, S().liveSurfaces};
}
void zysh_FailNextCreateSurface(void) {
    S().failNextSurface = true;
}
void zysh_MarkAutosprite(const char* name) {
    MarkAutosprite(name);
}

bool zysh_GetShaderInfo(const void* handle, zyshShaderInfo* out) {
    Shader* shader = Find<Shader>(handle, Kind::Shader);
    if (!shader || !out) return false;
    ResolveShader(*shader);
    out->name = shader->name;
    out->type = shader->type;
    out->autosprite = (shader->scriptAutosprite || IsMarkedAutosprite(shader->name)) ? 1 : 0;
    out->imagePath = shader->imagePath;
    out->missingImages = shader->missingImages;
    out->draws = shader->draws;
    return true;
}

std::vector<std::string> zysh_TakeWarnings(void) {
    return TakeWarnings();
}

// Gives copies, and either output may be null if it is not wanted.
bool zysh_GetGeometry(const void* handle, std::vector<vertex_t>* vertices, std::vector<int>* indices) {
    const Geometry* geometry = Find<Geometry>(handle, Kind::Geometry);
    if (!geometry) return false;
    if (vertices) *vertices = geometry->vertices;
    if (indices) *indices = geometry->indices;
    return true;
}

bool zysh_GetSurfaceInfo(const void* handle, zyshSurfaceInfo* out) {
    const Surface* surface = Find<Surface>(handle, Kind::Surface);
    if (!surface || !out) return false;
    *out = zyshSurfaceInfo{surface->shader,   surface->geometryHandle, surface->vertexCount, surface->indexCount,
                           surface->surfType, surface->frames,         surface->frameCount};
    return true;
}

int zysh_GetMatrixDepth(void) {
    return static_cast<int>(S().stack.size());
}

// Objects, their counts and numbers, and the log switch stay as they are; handles remain usable.
void zysh_Reset(void) {
    S().calls.clear();
    S().stack.clear();
    S().time = 0.0f;
    S().failNextSurface = false;
    ClearShaderState();
}

// ---- Camera helpers -------------------------------------------------------------

namespace {
D3DXVECTOR3 Sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
D3DXVECTOR3 Normal(const D3DXVECTOR3& v) {
    const float length = std::sqrt(Dot(v, v));
    // Returns zero instead of dividing, which zysh_LookAt passes on when eye and target coincide
    // or up lies along the view.
    if (length <= kMinNormalLength) return {0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}
}  // namespace

D3DXMATRIX* zysh_LookAt(const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up, D3DXMATRIX* out) {
    if (!eye || !at || !up || !out) return out;
    const D3DXVECTOR3 z = Normal(Sub(*at, *eye));
    const D3DXVECTOR3 x = Normal(Cross(*up, z));
    // Needs no normalising: z and x are unit vectors at right angles.
    const D3DXVECTOR3 y = Cross(z, x);
    *out = D3DXMATRIX{};
    out->_11 = x.x, out->_12 = y.x, out->_13 = z.x;
    out->_21 = x.y, out->_22 = y.y, out->_23 = z.y;
    out->_31 = x.z, out->_32 = y.z, out->_33 = z.z;
    // Moves the eye to the origin. From 0, 0, -5 towards the origin with y up, z is 0, 0, 1 and
    // _43 is 5, so the target ends up 5 in front.
    out->_41 = -Dot(x, *eye), out->_42 = -Dot(y, *eye), out->_43 = -Dot(z, *eye);
    out->_44 = 1.0f;
    return out;
}

// The angle is in radians. The aspect must not be zero and the two planes must differ, as both are
// divided by.
D3DXMATRIX* zysh_Perspective(float fovY, float aspect, float zn, float zf, D3DXMATRIX* out) {
    if (!out) return out;
    const float yScale = 1.0f / std::tan(fovY * 0.5f);
    const float xScale = yScale / aspect;
    *out = D3DXMATRIX{};
    out->_11 = xScale;
    out->_22 = yScale;
    out->_33 = zf / (zf - zn);
    out->_34 = 1.0f;
    // Maps depth to 0 at zn and 1 at zf after the division by w. For 1 and 101, _33 is 1.01 and
    // _43 is -1.01: z = 1 gives 0, z = 101 gives 101 / 101.
    out->_43 = -zn * zf / (zf - zn);
    return out;
}

void zysh_SetCamera(const D3DXMATRIX* view, const D3DXMATRIX* projection) {
    // A null matrix stands for the identity.
    SetCameraState(view ? *view : Identity(), projection ? *projection : Identity());
}
