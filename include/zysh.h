// Shader library zysh: shaders, geometry, surface objects, drawing, the matrix
// stack and the shader time.
//
// Axes: geometry and packed vertices arrive in the file's axes (z up); the
// library exchanges the second and third components of every position and
// normal it draws, so the streams it returns and the matrix stack work in the
// drawing axes (y up).
//
// Drawing happens through OpenGL while the host has made a render target
// current (zysh_CreateTarget / zysh_MakeCurrent); without one, every call is
// recorded and computed (blends, streams) but nothing is drawn.
#pragma once

#include <string>
#include <vector>

#include "vekD3DX.h"
#include "vekWinTypes.h"

#ifndef ZYSH_API
#define ZYSH_API VEK_EXPORT
#endif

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

// Writes a shader handle into *out (never null for a non-null `out`). Returns 0.
ZYSH_API long vekQShader_CreateShader(const char* name, int flags, DEFAULT_TYPE type, void** out, int reserved);
ZYSH_API long vekQShader_CreateShader(const char* name, int flags, int type, void** out, int reserved);
ZYSH_API void vekQShader_DestroyShader(void** shader);
// Copies the vertices and indices; the caller frees its arrays afterwards.
ZYSH_API void* vekQShader_CreateGeometry(vertex_t* vertices, unsigned long vertexCount, int* indices,
                                         unsigned long indexCount);
ZYSH_API void vekQShader_DestroyGeometry(void* geometry);
// Null on failure.
ZYSH_API void* vekQShader_CreateSurface(void* shader, void* geometry, int firstVertex, int firstIndex,
                                        unsigned long vertexCount, unsigned long indexCount, int lightmap,
                                        int surfType, void* userData, float sortValue, int flags, int reserved);
ZYSH_API void vekQShader_DestroySurface(void** surface);

// Draws the surface's own geometry under the top of the matrix stack.
// Negative on failure.
ZYSH_API long vekQShader_DrawSurface(void* shader, void* reserved, void* surface, unsigned long c0,
                                     unsigned long c1, unsigned long c2, unsigned long c3, unsigned char drawFlag);
// Draws (1 - f) * a + f * b of two frames of packed vertices (the surface's
// vertex count of each), positions in 1/64 units.
ZYSH_API long vekQShader_DrawSurfaceLerp(void* shader, void* reserved, void* surface, const vekQPackedVertex* a,
                                         const vekQPackedVertex* b, float f, unsigned char drawFlag);
ZYSH_API int vekQShader_IsAutosprite(void* shader);
ZYSH_API void vekQShader_GetSurfaceStreams(void* surface, vekStreams* out, unsigned long* reserved);

// A push makes the new top = pushed * old top (the pushed matrix applies first).
ZYSH_API long vekQShader_PushMatrix(const D3DXMATRIX* matrix);
ZYSH_API long vekQShader_PopMatrix(void);
ZYSH_API long vekQShader_GetMatrix(D3DXMATRIX* out);
ZYSH_API void vekQShader_SetTime(float time);
ZYSH_API float vekQShader_GetTime(void);

// ---- Inspection interface (tests and tools) ----------------------------------

// One recorded call, arguments as text: integers in decimal, pointers as
// handle names ("null", "shader#3", "geometry#1", "surface#2", "ptr"), floats
// with %.9g, matrices as 16 numbers.
struct zyshCall {
    std::string fn;
    std::vector<std::string> args;
};
ZYSH_API const std::vector<zyshCall>& zysh_GetCalls(void);
ZYSH_API void zysh_ClearCalls(void);
// Handle name as used in the call log ("shader#3"...), "null" for null.
ZYSH_API std::string zysh_HandleName(const void* handle);

struct zyshLiveCounts {
    unsigned long shaders, geometries, surfaces;
};
ZYSH_API zyshLiveCounts zysh_GetLiveCounts(void);

// The next vekQShader_CreateSurface returns null.
ZYSH_API void zysh_FailNextCreateSurface(void);
// Marks a shader name as autosprite (as "deformVertexes autosprite" would).
ZYSH_API void zysh_MarkAutosprite(const char* name);

struct zyshShaderInfo {
    std::string name;
    int type;
    int autosprite;
    std::string imagePath;  // image the name resolved to, empty when none (checker)
};
// False for an unknown handle.
ZYSH_API bool zysh_GetShaderInfo(const void* shader, zyshShaderInfo* out);
ZYSH_API bool zysh_GetGeometry(const void* geometry, std::vector<vertex_t>* vertices, std::vector<int>* indices);
struct zyshSurfaceInfo {
    void* shader;
    void* geometry;
    unsigned long vertexCount, indexCount;
    int surfType;
};
ZYSH_API bool zysh_GetSurfaceInfo(const void* surface, zyshSurfaceInfo* out);
ZYSH_API int zysh_GetMatrixDepth(void);
// Clears the call log, the autosprite marks and the matrix stack, and resets the
// time; live objects stay.
ZYSH_API void zysh_Reset(void);

// ---- Host-side drawing ---------------------------------------------------------

// Creates a headless render target of width x height (EGL, surfaceless with a
// framebuffer object) and makes it current. 0 on success, negative when no
// OpenGL context can be had.
ZYSH_API long zysh_CreateTarget(int width, int height);
ZYSH_API void zysh_DestroyTarget(void);
ZYSH_API int zysh_HasTarget(void);
// Camera: view and projection in D3DX row-vector convention (drawing axes).
ZYSH_API void zysh_SetCamera(const D3DXMATRIX* view, const D3DXMATRIX* projection);
ZYSH_API void zysh_Clear(uint32_t argb);
// RGBA rows, top row first; width * height * 4 bytes.
ZYSH_API bool zysh_ReadPixels(std::vector<uint8_t>* rgba, int* width, int* height);
ZYSH_API bool zysh_SavePNG(const char* path);
