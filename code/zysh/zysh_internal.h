// Internals of the shader library shared by its sources: the objects behind
// the handles, the shader-name resolution and the OpenGL back end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zyTestHooks.h"
#include "zysh.h"
#include "zyshScript.h"

namespace zysh {

struct Shader {
    unsigned id = 0;
    std::string name;
    int flags = 0;
    int type = 0;
    // The base folder in force when the shader was made: the name is relative
    // to it, whenever it is resolved.
    std::string baseFolder;
    // Filled on first need (ResolveShader), never at creation, so that making
    // shaders while loading models costs no file access.
    bool resolved = false;
    bool scriptAutosprite = false;
    bool plainWhite = false;  // the built-in "white": drawn white, not checked
    // The script, or one lit stage of the name's own image when there is none.
    std::shared_ptr<const ShaderScript> script;
    // Real paths of each stage's images, empty where an image is missing.
    std::vector<std::vector<std::string>> stageImages;
    std::vector<std::string> missingImages;  // as written, without extension, once each
    std::string imagePath;                   // the first image found, empty when none
    unsigned long draws = 0;
    // The textures of each stage's images in target `textureGeneration`
    // (0 where not yet looked up), so that drawing looks nothing up by name.
    unsigned long textureGeneration = 0;
    std::vector<std::vector<unsigned>> stageTextures;
};

struct Geometry {
    unsigned id = 0;
    std::vector<vertex_t> vertices;
    std::vector<int> indices;
};

// Buffer objects of one surface in one render target: every frame handed
// over, then the geometry's own one (positions and normals in the drawing
// axes, frame after frame), texture coordinates, colours and indices, made
// once per hand-over; and streams blended by the shader library itself,
// filled again at each draw that needs them. The objects go with the last
// owner while their target lives (with the target's context otherwise).
struct SurfaceBuffers {
    unsigned long generation = 0, version = 0;
    unsigned positions = 0, normals = 0, texCoords = 0, colors = 0, indices = 0;
    unsigned streamPositions = 0, streamNormals = 0;
    unsigned long geometryFrame = 0;  // the frame that holds the geometry's vertices
    bool oneColor = false;            // every vertex of this colour (RGBA):
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    size_t frameBytes = 0;  // of the positions and of the normals
    SurfaceBuffers() = default;
    SurfaceBuffers(const SurfaceBuffers&) = delete;
    SurfaceBuffers& operator=(const SurfaceBuffers&) = delete;
    ~SurfaceBuffers();
};

struct Surface {
    unsigned id = 0;
    void* shader = nullptr;
    // The surface keeps its geometry's data alive, so a geometry destroyed
    // before its surface leaves nothing dangling.
    std::shared_ptr<Geometry> geometry;
    void* geometryHandle = nullptr;
    unsigned long firstVertex = 0, firstIndex = 0;
    unsigned long vertexCount = 0, indexCount = 0;
    int lightmap = 0, surfType = 0;
    void* userData = nullptr;
    float sortValue = 0.0f;
    int flags = 0;
    // Streams as last drawn (drawing axes): 3, 3 and 2 floats per vertex,
    // made only when asked for (vekQShader_GetSurfaceStreams) or when a draw
    // blends frames that were not handed over.
    std::vector<float> positions, normals, texCoords;
    // Frames handed over by the model library (vekQShader_SetSurfaceFrames):
    // read at draws, never owned.
    const vekQPackedVertex* frames = nullptr;
    unsigned long frameCount = 0;
    unsigned long framesVersion = 0;  // one more at every hand-over
    // What the streams are to show and do not show yet: the geometry's one
    // frame, or a blend of two handed-over frames.
    enum class Pending { None, Geometry, Blend } pending = Pending::None;
    unsigned long pendingA = 0, pendingB = 0;
    float pendingF = 0.0f;
    // The surface's buffer objects in a render target (buffers.cpp), shared
    // with the draws that wait for the picture to be read.
    std::shared_ptr<SurfaceBuffers> buffers;
};

// Frames of a draw from buffer objects: frames a and b of the buffers
// blended by f (the geometry's own frame is SurfaceBuffers::geometryFrame).
struct FramePair {
    unsigned long a = 0, b = 0;
    float f = 0.0f;
};

// ---- Shader names (shaders.cpp) -------------------------------------------------

// Fills the resolved fields of `shader` once: script entry, image path.
void ResolveShader(Shader& shader);
// True when the name was marked with zysh_MarkAutosprite.
bool IsMarkedAutosprite(const std::string& name);
void MarkAutosprite(const char* name);
void ClearShaderState();  // marks, the script cache and the warnings
// Warnings about scripts not yet taken; taking them clears the list.
std::vector<std::string> TakeWarnings();
// The shader time (vekQShader_SetTime).
float ShaderTime();

// ---- OpenGL back end (gl.cpp) -------------------------------------------------

// 0xAARRGGBB as four floats, red first.
void ColorFromARGB(uint32_t argb, float* out);

bool HaveTarget();
// Draws the surface's triangles under `world` and the camera with the
// shader's stages, from its buffer objects: the frames `frames` names (with
// the geometry's own frame standing for `geometry`), or with null `frames`
// its streams. At once for opaque shaders, at the next read of the pixels (in
// sort order) for the others; nothing for a nodraw shader. False, with
// nothing drawn, when GL refuses the buffer objects.
struct FrameChoice {
    bool geometry = false;  // the geometry's own frame, not `pair`
    FramePair pair;
};
bool DrawSurfaceGL(Shader& shader, Surface& surface, const D3DXMATRIX& world, const FrameChoice* frames);
// zysh_CreateTarget's work; with `hostContext` over the OpenGL context
// current now (a host's window, window.cpp) instead of an EGL one of its own.
long CreateTargetGL(int width, int height, int samples, bool hostContext);
// Draws the surfaces waiting and names the framebuffer that holds the
// target's picture (multisamples resolved) and its size in pixels. False
// without a target.
bool PictureFramebufferGL(unsigned* framebuffer, int* width, int* height);
// Lets go of the surface's buffer objects (draws still waiting keep theirs).
void ReleaseSurfaceGL(Surface& surface);
// Deletes buffer objects of target `generation` while that target lives.
void DeleteBuffersGL(unsigned long generation, const unsigned* names, int count);

// ---- Buffer objects (buffers.cpp) ----------------------------------------------

// Makes the surface's buffer objects current in target `generation` (its
// context current) with its frames and geometry, uploading only after a
// hand-over or in a new target. False when GL refuses; the surface then has
// none.
bool PrepareSurfaceBuffers(Surface& surface, unsigned long generation);
// Fills `buffers`' streams with the surface's streams. False when GL refuses.
bool FillStreamBuffers(SurfaceBuffers& buffers, const Surface& surface);
// Packed normal to the drawing axes (the fast-math module's decoding).
void UnpackNormal(uint16_t packed, float* out);
// MD3 coordinates are stored in 1/64 units.
constexpr float kPackedUnit = 1.0f / 64.0f;
// The camera last set (identity until the host sets one).
void SetCameraState(const D3DXMATRIX& view, const D3DXMATRIX& projection);

// ---- Images (images.cpp) ------------------------------------------------------

// Decodes an image file to RGBA rows, top row first. False when the file does
// not read or decode, or is larger than kMaxImageSide on a side.
constexpr int kMaxImageSide = 8192;
bool DecodeImage(const std::string& path, std::vector<uint8_t>* rgba, int* width, int* height);
// Decodes image bytes the same way.
bool DecodeImageBytes(const uint8_t* bytes, size_t size, std::vector<uint8_t>* rgba, int* width, int* height);
// The next smaller image of a mipmap chain: half the size on each side (at
// least 1), each texel the rounded mean of the 2 x 2 block it covers, each
// channel on its own (a side of 1 counts its texel twice; an odd side's last
// row or column is left out, as drivers do). False, `out` untouched, for a
// 1 x 1 image, a null image or a size below 1.
bool HalveImage(const uint8_t* rgba, int width, int height, std::vector<uint8_t>* out, int* outWidth, int* outHeight);
// Writes RGBA rows (top row first) as a PNG file.
bool WritePNG(const char* path, const uint8_t* rgba, int width, int height);
// Writes `size` bytes as the file `path` through a temporary beside it that
// replaces the file only when complete (vekFileIO_CreateTemporary): false, the
// file as it was, when the target is no regular file or a write fails.
bool WriteWholeFile(const char* path, const void* data, size_t size);
}  // namespace zysh
