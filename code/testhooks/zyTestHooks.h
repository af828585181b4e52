// Test hooks of the host modules: call logs, inspection of their objects and
// fault injection. The modules export these functions for the project's own
// tests, benchmarks and fuzz targets; hosts have no use for them, so this
// header is not installed with the interface.
#pragma once

#include <string>
#include <vector>

#include "zyFileIO.h"
#include "zyKernel.h"
#include "zyMemLeak.h"
#include "zyWin.h"
#include "zysh.h"

// ---- Memory tracker ---------------------------------------------------------

// Fault injection for tests: the allocation after `count` more successful ones
// fails (once); -1 (any negative count) never. A successful allocation is one
// reported with vekMemLeak_Alloc. Allocators ask vekMemLeak_ShouldFail before
// each allocation: a nonzero answer means "treat this allocation as failed",
// and is given exactly once per FailAfter; the failure itself is still to be
// reported with vekMemLeak_AllocFailed.
ZYMEMLEAK_API void vekMemLeak_FailAfter(long count);

// ---- File module ------------------------------------------------------------

// Test hook: after `bytes` more bytes have been written by vekWriteFile, every
// further write comes up short, as on a full disk. -1 turns the fault off.
ZYFILEIO_API void vekFileIO_FailWritesAfter(long bytes);

// ---- Windows calls ----------------------------------------------------------

// Inspection: blocks allocated and not yet freed.
ZYWIN_API size_t zyWin_GetBlockCount(void);
// Test hook: a non-null time is returned by every later GetLocalTime; null
// restores the real clock.
ZYWIN_API void zyWin_SetLocalTime(const SYSTEMTIME* fixed);

// ---- Inspection interface (tests and tools) ----------------------------------

// One recorded call of a vekQShader_ function, arguments as text in order:
// integers in decimal, pointers as handle names ("null", "shader#3",
// "geometry#1", "surface#2", "ptr" for any other), floats with %.9g, matrices
// as 16 numbers separated by blanks (or "null"), names as the text itself (or
// "null"). For the void** arguments of DestroyShader and DestroySurface the
// handle in the slot is named. `ptrs` holds every pointer argument but names,
// in order (the raw values, the slot's content for void**), so that tests can tell
// which frame DrawSurfaceLerp got. `result`: the handle made by a Create call,
// the status of a long call, the value of GetTime and IsAutosprite; empty for
// void calls.
struct zyshCall {
    std::string fn;
    std::vector<std::string> args;
    std::vector<const void*> ptrs;
    std::string result;
};
ZYSH_API const std::vector<zyshCall>& zysh_GetCalls(void);
ZYSH_API void zysh_ClearCalls(void);
// Recording off (the default: nothing is formatted or kept) or on.
ZYSH_API void zysh_SetLogEnabled(int enabled);
// Handle name as used in the call log ("shader#3"...), "null" for null.
ZYSH_API std::string zysh_HandleName(const void* handle);

struct zyshLiveCounts {
    unsigned long shaders, geometries, surfaces;
};
ZYSH_API zyshLiveCounts zysh_GetLiveCounts(void);

// The next vekQShader_CreateSurface returns null.
ZYSH_API void zysh_FailNextCreateSurface(void);
// Marks a shader name as autosprite (as "deformVertexes autosprite" would);
// names compare without regard to case, separators or extension.
ZYSH_API void zysh_MarkAutosprite(const char* name);

ZYSH_API bool zysh_GetGeometry(const void* geometry, std::vector<vertex_t>* vertices, std::vector<int>* indices);
struct zyshSurfaceInfo {
    void* shader;
    void* geometry;
    unsigned long vertexCount, indexCount;
    int surfType;
    const vekQPackedVertex* frames;  // as last handed over, null when none
    unsigned long frameCount;
};
ZYSH_API bool zysh_GetSurfaceInfo(const void* surface, zyshSurfaceInfo* out);
ZYSH_API int zysh_GetMatrixDepth(void);
// Test hook: targets made later act as if the driver offered at most `limit`
// samples per pixel (1: no multisampling, so supersampling; 0: no limit).
ZYSH_API void zysh_SetSampleLimit(int limit);
// Clears the call log, the autosprite marks, the pending surface failure, the
// cached shader scripts and the matrix stack, and sets the time to 0; live
// objects stay.
ZYSH_API void zysh_Reset(void);

// ---- Inspection (tests and tools) --------------------------------------------

// Call log: one entry per call of a vek3DAPI_ or GLPort_ function, in call
// order, getters included. `fn` is the function's name as declared (both
// SetupBlending forms are "vek3DAPI_SetupBlending", with one or two
// arguments); `args` holds one text per argument, in the declared order:
//   integers (kinds, stages, flags of lighting, shading values, modes,
//   factors, primitives)                          "%d"         e.g. "256"
//   colours and the vertex format                 "0x%08lX"    e.g. "0xFF0000FF"
//   floats                                        "%.9g"       e.g. "0.5"
//   pointers (textures, out pointers)             "null" or "ptr"
//   D3DXVECTOR3                                   "x y z", each %.9g, or "null"
//   D3DXMATRIX                                    16 numbers %.9g, row by row,
//                                                 separated by one blank, or "null"
// The log keeps at most VEK_KERNEL_MAX_CALLS entries and the line list at most
// VEK_KERNEL_MAX_LINE_VERTICES vertices; later ones are dropped until cleared,
// so that a host drawing every frame does not grow without bound.
#define VEK_KERNEL_MAX_CALLS 262144
#define VEK_KERNEL_MAX_LINE_VERTICES 1048576
struct vekKernelCall {
    std::string fn;
    std::vector<std::string> args;
};
ZYKERNEL_API const std::vector<vekKernelCall>& vekKernel_GetCalls(void);
// Clears the call log and the line list.
ZYKERNEL_API void vekKernel_ClearCalls(void);
// Lines drawn through GLPort (batches of primitive 2, axes and cages) since
// the last clear, two vertices each, with the diffuse colour of each vertex;
// positions are in world space: transformed by the world transform in force
// when the batch ended (and for the axes by their matrix first).
struct vekKernelLineVertex {
    float x, y, z;
    unsigned long argb;
};
ZYKERNEL_API const std::vector<vekKernelLineVertex>& vekKernel_GetLineVertices(void);

// State of one texture stage and the blending, for tests.
struct vekKernelStageState {
    void* texture;
    int colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    int blendMode;  // a VEK3DAPI_BLENDMODE, or -1 for factors that match none
    int blendSource, blendDestination;
    size_t pushed;  // depth of the stage's shading stack
};
ZYKERNEL_API long vekKernel_GetStageState(int stage, vekKernelStageState* out);
// Back to the initial 3D API and GLPort state, with an empty call log and line
// list. The console, the timer and the draw hooks stay.
ZYKERNEL_API void vekKernel_ResetState(void);

// Drawing hook for the overlays: when set, every batch of lines (an ended
// primitive-2 batch, the axes, a cage) is handed to drawLines with its
// vertices in the space of the world transform (not transformed; the axes
// already placed by their matrix) and the world transform (kind 256) in
// force, besides being recorded (the shader library installs one while a
// render target is current). The hooks are copied. Null, or a null drawLines:
// record only.
struct vekKernelDrawHooks {
    void (*drawLines)(const vekKernelLineVertex* vertices, size_t count, const D3DXMATRIX* world, void* ctx);
    void* ctx;
};
ZYKERNEL_API void vekKernel_SetDrawHooks(const vekKernelDrawHooks* hooks);
