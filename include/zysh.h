// Shader library zysh: shaders, geometry, surface objects, drawing, the matrix
// stack and the shader time.
//
// Axes: geometry and packed vertices arrive in the file's axes (z up); the
// library exchanges the second and third components of every position and
// normal it draws, so the streams it returns and the matrix stack work in the
// drawing axes (y up).
//
// Drawing happens through OpenGL while the host has made a render target
// current (zysh_CreateTarget); without one, every call is recorded and
// computed (blends, streams; a blend of handed-over frames when its streams
// are asked for) but nothing is drawn and no image is read.
//
// Shader names: a name is looked up in the "*.shader" scripts of the base
// folder's "scripts" folder (files in name order, a later definition of a name
// replacing an earlier one; a broken file is read up to the fault, with a
// warning) and is drawn by the script's stages. Without a script the name is
// the image of one lit, opaque stage. Images lie under the base folder
// (vekFileIO_GetFolder at creation): as given or with ".tga", ".jpg" or ".png"
// in place of or after the extension. Leading separators are dropped; a name
// with a ".." component is never opened. A missing image draws a checker; the
// name "white" without an image draws plain white.
//
// Stages: map, clampMap, animMap (at the shader time), "$whiteimage" and
// "$lightmap" as white; blendFunc (add, filter, blend, GL_ factor pairs),
// alphaFunc GT0 / LT128 / GE128, depthWrite, depthFunc equal; rgbGen identity,
// identityLighting, vertex, exactVertex, lightingDiffuse, const, wave; alphaGen
// const, vertex, wave, portal (as 1); tcGen environment; tcMod scroll, scale,
// rotate, turb (the first four of a stage), stretch, transform, all computed
// per vertex on the GPU. Per shader: cull, nomipmaps, nopicmip,
// surfaceparm nodraw (never drawn), deformVertexes wave, bulge, move and
// normal (the first three, on the GPU, see zyshScript.h), autosprite and
// autosprite2 (reported, not applied) and sort. animMap shows at most its
// first eight images. Opaque shaders (sort 3 and below) draw at
// once; the others wait for the next zysh_ReadPixels and then draw in rising
// sort order, each with the vertices, camera and shader time of its draw call.
// Other keywords are ignored.
//
// All calls come from one thread (the host's render thread).
#pragma once

#include <string>
#include <vector>

#include "vekD3DX.h"
#include "vekWinTypes.h"

#ifndef ZYSH_API
#define ZYSH_API VEK_EXPORT
#endif

constexpr unsigned long kZyshMaxElements = 1ul << 24;  // vertices or indices of one geometry
constexpr int kZyshMaxMatrixDepth = 1024;

enum DEFAULT_TYPE { DEFAULT_TYPE_3 = 3, DEFAULT_TYPE_5 = 5 };

// The 44-byte vertex handed to CreateGeometry.
struct vertex_t {
    float pos[3];
    float tex[2];
    float tex2[2];
    float normal[3];
    uint32_t color;
};
static_assert(sizeof(vertex_t) == 44, "vertex_t is 44 bytes");

// The 8-byte MD3 vertex record: three int16 coordinates in 1/64 units and the
// 16-bit packed normal.
struct vekQPackedVertex {
    int16_t x, y, z;
    uint16_t normal;
};
static_assert(sizeof(vekQPackedVertex) == 8, "vekQPackedVertex is 8 bytes");

// Streams of a surface as last drawn: positions and normals, three floats per
// vertex each, in the drawing axes.
struct vekStreams {
    float* positions;
    float* normals;
    float* texCoords;
    unsigned long vertexCount;
};

// Writes a new shader handle into *out (never null for a non-null `out`) and
// returns 0; E_FAIL for a null `out`. A null name is taken as "". Each call
// makes a handle of its own, to be destroyed once.
ZYSH_API long vekQShader_CreateShader(const char* name, int flags, DEFAULT_TYPE type, void** out, int reserved);
ZYSH_API long vekQShader_CreateShader(const char* name, int flags, int type, void** out, int reserved);
// As vekQShader_CreateShader, with the base folder the name is relative to
// given by the caller: `folder` as vekFileIO_GetFolder wrote it (a caller
// making many shaders at once asks for it once, not once per shader), or
// null for the one in force now. Same results as vekQShader_CreateShader.
ZYSH_API long vekQShader_CreateShaderInFolder(const char* name, const char* folder, int flags, int type, void** out);
// Releases *shader and sets *shader to null; a null or unknown handle is left alone.
ZYSH_API void vekQShader_DestroyShader(void** shader);
// Copies the vertices and indices; the caller frees its arrays afterwards.
// Null when an array is null with a nonzero count, an index lies outside
// 0 .. vertexCount - 1, or the counts are beyond kZyshMaxElements.
ZYSH_API void* vekQShader_CreateGeometry(vertex_t* vertices, unsigned long vertexCount, int* indices,
                                         unsigned long indexCount);
// Releases the geometry handle; surfaces made on it keep their own share of its
// data and go on drawing. A null or unknown handle is left alone.
ZYSH_API void vekQShader_DestroyGeometry(void* geometry);
// A surface draws `indexCount` indices from `firstIndex` of the geometry, each
// relative to `firstVertex`, over `vertexCount` vertices from `firstVertex`.
// `surfType` 5: one frame (DrawSurface), 6: several (DrawSurfaceLerp).
// Null on failure: unknown geometry, unknown non-null shader, ranges outside
// the geometry, an index at or beyond vertexCount, another surfType, or
// zysh_FailNextCreateSurface.
ZYSH_API void* vekQShader_CreateSurface(void* shader, void* geometry, int firstVertex, int firstIndex,
                                        unsigned long vertexCount, unsigned long indexCount, int lightmap, int surfType,
                                        void* userData, float sortValue, int flags, int reserved);
// Releases *surface and sets it to null; a null or unknown handle is left alone.
ZYSH_API void vekQShader_DestroySurface(void** surface);

// Draws the surface's own geometry under the top of the matrix stack and
// keeps its positions and normals (drawing axes) as the surface's streams.
// E_FAIL for a null or unknown shader or surface, and (nothing drawn) when the
// render target refuses the surface's buffer objects.
ZYSH_API long vekQShader_DrawSurface(void* shader, void* reserved, void* surface, unsigned long c0, unsigned long c1,
                                     unsigned long c2, unsigned long c3, unsigned char drawFlag);
// Draws (1 - f) * a + f * b of two frames of packed vertices (the surface's
// vertex count of each), positions in 1/64 units; the blended normals are
// normalised. Positions and normals are kept as the surface's streams in the
// drawing axes. E_FAIL for a null or unknown shader or surface, a null frame
// or an f that is not finite, and (nothing drawn) when the render target
// refuses the surface's buffer objects.
ZYSH_API long vekQShader_DrawSurfaceLerp(void* shader, void* reserved, void* surface, const vekQPackedVertex* a,
                                         const vekQPackedVertex* b, float f, unsigned char drawFlag);
// Hands over the surface's vertex frames: `frameCount` frames of the
// surface's vertex count each, frame after frame, in the file's layout (the
// model library's own array). The shader library reads them (never writes,
// never frees) when it draws or is asked for the streams, until the next
// hand-over for this surface or its destruction, so the array must live that
// long and be handed over again whenever it is replaced or its contents
// change. With a render target they are uploaded once into buffer objects and
// DrawSurfaceLerp, given two frames of this array, blends them on the GPU;
// without one it only notes the frames and the weight, and the streams are
// blended when they are asked for. Frames from anywhere else are blended at
// once, as before. A null array or a count of 0 withdraws the frames. A
// hand-over drops a blend not yet made into streams (its frames may be gone):
// until the next draw the streams stay as they were last made. E_FAIL for an
// unknown surface, or more than kZyshMaxElements records in all.
ZYSH_API long vekQShader_SetSurfaceFrames(void* surface, const vekQPackedVertex* frames, unsigned long frameCount);
// 1 for a shader whose script says "deformVertexes autosprite" (or
// autosprite2) or whose name was marked; 0 otherwise and for unknown handles.
ZYSH_API int vekQShader_IsAutosprite(void* shader);
// The surface's streams as last drawn (before any draw: its geometry's);
// the pointers stay valid until the surface is drawn again or destroyed. An
// unknown surface gives null pointers and a count of 0.
ZYSH_API void vekQShader_GetSurfaceStreams(void* surface, vekStreams* out, unsigned long* reserved);

// A push makes the new top = pushed * old top (the pushed matrix applies first).
// E_FAIL for a null matrix or a stack already kZyshMaxMatrixDepth deep.
ZYSH_API long vekQShader_PushMatrix(const D3DXMATRIX* matrix);
// E_FAIL when the stack is empty.
ZYSH_API long vekQShader_PopMatrix(void);
// The top of the stack, identity when it is empty. E_FAIL for a null `out`.
ZYSH_API long vekQShader_GetMatrix(D3DXMATRIX* out);
ZYSH_API void vekQShader_SetTime(float time);
ZYSH_API float vekQShader_GetTime(void);

// ---- Inspection for hosts and tools ---------------------------------------------

struct zyshShaderInfo {
    std::string name;
    int type;
    int autosprite;
    std::string imagePath;  // first image the shader resolved to, empty when none (checker)
    // Images of the shader's stages that were not found, as written without
    // extension ("textures/x/y"), each once.
    std::vector<std::string> missingImages;
    unsigned long draws;  // DrawSurface and DrawSurfaceLerp calls with this shader
};
// False for an unknown handle; *out is then left as it was.
ZYSH_API bool zysh_GetShaderInfo(const void* shader, zyshShaderInfo* out);
// Warnings about shader scripts (unreadable files, faults in a file) since the
// last call, one line each without a prefix; the list is then cleared.
ZYSH_API std::vector<std::string> zysh_TakeWarnings(void);

// ---- Host-side drawing ---------------------------------------------------------

// Creates a headless render target of width x height (EGL, surfaceless with a
// framebuffer object; a pbuffer where surfaceless contexts are missing) and
// makes it current, replacing a target that exists. While it exists the
// kernel's line overlays draw into it too. `samples` per pixel for smooth
// edges (1: none): multisampling, cut to the driver's most; where the driver
// has none, or is a software rasteriser (whose multisampling costs more than
// the larger picture), the target is drawn ceil(sqrt(samples)) times larger
// on a side and averaged when read (as far as the driver's largest size
// allows). 0 on
// success, negative when no OpenGL context can be had or the size is outside
// 1 .. kZyshMaxTargetSide or samples outside 1 .. kZyshMaxSamples.
constexpr int kZyshMaxTargetSide = 8192;
constexpr int kZyshMaxSamples = 16;
ZYSH_API long zysh_CreateTarget(int width, int height, int samples = 1);
ZYSH_API void zysh_DestroyTarget(void);
// A render target over the OpenGL context the host has made current (a
// window's, for a viewer) instead of an EGL context of its own: drawing goes
// to framebuffer objects of width x height in that context, read as with
// zysh_CreateTarget. The context must be OpenGL 3.0 or later with the
// compatibility profile and stay current while the target lives, and
// zysh_DestroyTarget must run while it is still current. Results as
// zysh_CreateTarget's; a call without a current context fails.
ZYSH_API long zysh_CreateWindowTarget(int width, int height, int samples = 1);
// Copies the target's picture (waiting surfaces drawn first) into the current
// context's own framebuffer (0) at x, y, w, h (pixels from the bottom left),
// scaled when the sizes differ, and leaves framebuffer 0 bound for the host's
// own drawing (the next zysh_Clear binds the target's again). False without a
// target.
ZYSH_API bool zysh_PresentTarget(int x, int y, int w, int h);
// Multisamples per pixel of the current target (0 without one); *scale (when
// given) receives its supersampling factor (1: none).
ZYSH_API int zysh_GetTargetSampling(int* scale);
ZYSH_API int zysh_HasTarget(void);
// With `grey`, a missing image draws as plain mid grey, lit and blended as
// any image, instead of the checker: for pictures made where a checker would
// be taken for the model's own colours (a thumbnail drawn without the game's
// images). Holds for the targets created after the call; false (the checker)
// until called.
ZYSH_API void zysh_SetMissingImageGrey(bool grey);
// Camera: view and projection in D3DX row-vector convention (drawing axes),
// the projection mapping depth to 0 .. 1 as D3DX does. A null matrix means
// identity. Kept across targets; identity until set.
ZYSH_API void zysh_SetCamera(const D3DXMATRIX* view, const D3DXMATRIX* projection);
// Left-handed look-at view (D3DXMatrixLookAtLH): the camera at `eye` looks
// along +z of its space towards `at`, `up` giving +y. Returns out.
ZYSH_API D3DXMATRIX* zysh_LookAt(const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up, D3DXMATRIX* out);
// Left-handed perspective (D3DXMatrixPerspectiveFovLH): vertical field of view
// in radians, width / height, near and far distances. Returns out.
ZYSH_API D3DXMATRIX* zysh_Perspective(float fovY, float aspect, float zn, float zf, D3DXMATRIX* out);
// Clears colour (0xAARRGGBB) and depth of the target, forgets the surfaces
// waiting to be drawn and sets the count of drawn triangles to 0; nothing
// without a target.
ZYSH_API void zysh_Clear(uint32_t argb);
// Triangles drawn since the target was made or last cleared (nodraw shaders
// and lines not counted; waiting surfaces counted when drawn).
ZYSH_API unsigned long zysh_DrawnTriangles(void);
// Draws the surfaces waiting, then gives RGBA rows, top row first; width *
// height * 4 bytes. Colours are straight (not multiplied by alpha); alpha is
// the coverage of what was drawn over the clear colour's alpha: an opaque
// clear colour gives 255 everywhere. False without a target.
ZYSH_API bool zysh_ReadPixels(std::vector<uint8_t>* rgba, int* width, int* height);
// Writes the target's pixels as a PNG file, through a temporary beside it that
// replaces the file only when complete. False without a target or when the
// file cannot be written (a full disk, or a path that is a folder, FIFO,
// device or socket), the file then as it was.
ZYSH_API bool zysh_SavePNG(const char* path);
