// The in-memory model: the registry node, the model interface of 46 virtual
// operations with their defaults, the MD3 model and its per-surface record.
//
// One vekQMD3Model per loaded file is shared by all its instances. Every
// object and array is a tracked, zero-filled block (alloc.h). The operations
// are defined in the source file of their family: reader.cpp (Parse, Read),
// writer.cpp (Save, Write), renderdata.cpp, queries.cpp, tags.cpp, boxes.cpp,
// render.cpp, normals.cpp, transform.cpp, analyze.cpp, resample.cpp,
// merge.cpp; model.cpp keeps the life of the object.
#pragma once

#include "alloc.h"
#include "blendbox.h"
#include "md3format.h"
#include "vekD3DX.h"
#include "vekWinTypes.h"
#include "zysh.h"

namespace vekq {

class vekQInstanceBase;
class vekQModelInstance;
class ByteReader;

// Callback types of the exported interface.
typedef void (*TagCallback)(void* param);
typedef int (*ShaderEnumCallback)(void* shader, void* context);
typedef void (*HierarchyCallback)(char* name, void* context);

// Copies a fixed-width name field (which a file may fill without a
// terminator) into `out` of `outSize` bytes, always terminated.
void CopyName(char* out, size_t outSize, const char* field, size_t fieldSize);

// What the shader-library resources of a model are built from. Each model
// keeps its own, taken when it loads, so that every later rebuild (after an
// edit, a reload) builds what its load built, whatever was loaded since.
struct RenderInputs {
    const char* shaderFolder;  // re-roots shader names that carry a drive
    int shaderType;            // type of every shader the model makes
    uint32_t meshColor;        // vertex colour of the geometry
    // The base folder shader names are relative to, taken once for a whole
    // build; null has each shader take the one in force.
    const char* baseFolder;
};

// ---- vekQSurface -----------------------------------------------------------

class vekQSurface {
public:
    vekQSurface();
    ~vekQSurface();
    vekQSurface(const vekQSurface&) = delete;
    vekQSurface& operator=(const vekQSurface&) = delete;

    vekQMD3SurfaceHeader header;
    vekQMD3Shader* shaders;      // shaderCount records as read, + one per added skin
    vekQMD3Triangle* triangles;  // triangleCount
    vekQMD3TexCoord* texCoords;  // vertexCount
    vekQMD3Vertex* vertices;     // frameCount * vertexCount, frame by frame
    int32_t enabled;             // drawn only while nonzero
    float scale;                 // factor on frame 0 for geometry and boxes
    int32_t geometryVertexCount;
    int32_t geometryIndexCount;
    void* geometry;
    void* renderSurface;   // null: not drawn
    void** skinShaders;    // skinCount handles
    void* overrideShader;  // not owned
    int32_t currentSkin;
    int32_t skinCount;
    // Records room of both `shaders` and `skinShaders` made by AddSkin, which
    // grows them by half again so that many skins cost linear time; 0 when
    // either array was made elsewhere (room for exactly skinCount).
    int32_t skinCapacity;
    D3DXVECTOR3 boxMin, boxMax;  // frame 0, file axes
    // The records that bound posed boxes, per frame pair; forgotten at every
    // hand-over of the frames, which follows every change of them.
    mutable BlendBoxCache boxCache;

    // Boxes (model.cpp).
    void ComputeBox();
    void GetBox(D3DXVECTOR3* min, D3DXVECTOR3* max) const;

    // Queries (queries.cpp).
    bool MatchesName(const char* name) const;
    void GetInfo(unsigned long* vertices, unsigned long* trianglesOut, int* frames) const;

    // Render resources (renderdata.cpp). CreateRenderData releases what an
    // earlier build made before it builds; E_FAIL when memory is short or
    // the shader library refuses the surface object. `scratch` has room for
    // the surface's vertices (header.vertexCount): the geometry is built
    // there and copied by the shader library, so one block serves a whole
    // model.
    long CreateRenderData(const RenderInputs& inputs, vertex_t* scratch);
    void ReleaseRenderData();
    // Tells the shader library the vertex frames its surface object draws:
    // after the render data are built, and after every change of `vertices`
    // or of their contents that does not build them again (the shader library
    // reads the array at draws until the next hand-over).
    void HandOverFrames();
    // Destroys the skin shader handles and frees skinShaders.
    void ReleaseSkinShaders();
    long AddSkin(const char* shaderName, int shaderType);

    // Reader and writer (reader.cpp, writer.cpp). Read parses the surface
    // at the reader's current position; it builds no render resources.
    long Read(ByteReader& in);
    long Write(HANDLE file);

    // Drawing and boxes (render.cpp, boxes.cpp).
    long RenderSurface(vekQModelInstance* instance, void* shader, int skin);
    void GetFrameBox(vekQModelInstance* instance, D3DXVECTOR3* min, D3DXVECTOR3* max) const;

    // Editing (transform.cpp, analyze.cpp, merge.cpp); the other edits work
    // on the whole model, whose frames the surfaces share.
    void Transform(const D3DXMATRIX* m);
    void Analyze(int* total, int* unique) const;
    void MoveTo(vekQSurface* destination);
};

// ---- Model class tree ------------------------------------------------------

class vekQModelNode {
public:
    // `modelName` is kept as given (cut at kPathSize - 1 characters); the
    // registry hands in the normalised name.
    explicit vekQModelNode(const char* modelName);
    virtual ~vekQModelNode();  // deletes next, and so the rest of the chain

    // What a lookup compares comes first, in the cache line that holds the
    // start of the name: a lookup among a hundred thousand models touches one
    // line of each model of its bucket.
    vekQModelNode* hashNext;  // next model of the same name bucket
    size_t hash;              // of name, set by the registry
    char name[kPathSize];
    vekQModelNode* next;  // registry order: load order
    vekQModelNode* prev;
};

class vekQModelBase : public vekQModelNode {
public:
    explicit vekQModelBase(const char* modelName);
    ~vekQModelBase() override;  // deletes the instance chain

    vekQInstanceBase* instances;  // head of the instance list, creation order
    vekQInstanceBase* lastInstance;
    int32_t instanceCount;

    virtual void Reload() {}
    // Parses a whole model file from memory; E_FAIL for anything that does
    // not hold together. Builds no render resources (RebuildRenderData) and
    // no boxes: building the render data gives the surfaces theirs.
    virtual long Parse(const uint8_t*, size_t) { return E_FAIL; }
    virtual long Save(HANDLE) { return E_FAIL; }
    virtual vekQInstanceBase* CreateInstance() { return nullptr; }
    // Unlinks and deletes one of this model's instances; E_FAIL (nothing
    // changed) for null and for an instance not in this model's list.
    virtual long DestroyInstance(vekQInstanceBase* instance);
    virtual int GetNumInstances();
    // Links a new instance at the end of the list.
    void AppendInstance(vekQInstanceBase* instance);
    virtual void Render(vekQInstanceBase*, void*, int) {}
    virtual int GetNumTags() { return 0; }
    virtual long GetTagName(int, char*) { return E_FAIL; }
    virtual int GetNumMeshes() { return 0; }
    virtual long GetMeshName(int, char*) { return E_FAIL; }
    virtual long GetNumMeshSkins(int, int*) { return E_FAIL; }
    virtual long GetMeshSkinName(int, int, char*) { return E_FAIL; }
    virtual long GetMeshSkin(int, int*) { return E_FAIL; }
    virtual long SetMeshSkin(int, int) { return E_FAIL; }
    virtual long SetMeshShader(int, void*) { return E_FAIL; }
    virtual long GetMeshInfo(int, unsigned long*, unsigned long*, int*) { return E_FAIL; }
    virtual uint32_t GetNumVertices() { return 0; }
    virtual uint32_t GetNumTriangles() { return 0; }
    virtual int FindMesh(const char*) { return -1; }
    virtual long AddSkin(const char*, const char*) { return E_FAIL; }
    virtual void GetFileName(char* out) {
        if (out) out[0] = 0;
    }
    virtual void SetFileName(const char*) {}
    virtual long AttachModel(vekQInstanceBase*, int, void*, int) { return E_FAIL; }
    virtual long AttachCustom(vekQInstanceBase*, int, TagCallback, void*) { return E_FAIL; }
    virtual int FindTag(const char*) { return -1; }
    virtual int GetNumFrames() { return 0; }
    virtual int GetModelBox(D3DXVECTOR3*, D3DXVECTOR3*) { return 0; }
    virtual long EnumShaders(ShaderEnumCallback, void*) { return E_FAIL; }
    virtual long RecomputeNormals() { return 0; }
    virtual void Analyze() {}
    virtual vekQMD3Tag* GetTag(int) { return nullptr; }
    virtual long GetTagLocal(int, D3DXMATRIX*) { return E_FAIL; }
    virtual long GetTagAnimated(vekQInstanceBase*, int, D3DXMATRIX*) { return E_FAIL; }
    virtual int GetSurfaceBoxes(vekQInstanceBase*, D3DXVECTOR3*, D3DXVECTOR3*) { return 0; }
    virtual void Transform(const D3DXMATRIX*) {}
    virtual long EnableMesh(const char*, int) { return E_FAIL; }
    virtual long Compress(int*, int) { return E_FAIL; }
    virtual long Resample(int, int, int) { return E_FAIL; }
    virtual int Optimize() { return 0; }
    virtual void ReleaseRenderData() {}
    // Builds every surface's render resources again from the model's own
    // render inputs; E_FAIL when a surface could not be built (the others
    // are built all the same).
    virtual long RebuildRenderData() { return 0; }
    virtual long GetModelMeshInfo(int index, char* text, int size);
    virtual long EnumHierarchy(HierarchyCallback, void*) { return E_FAIL; }
    virtual long SelectNode(const char*) { return E_FAIL; }
};

class vekQMD3Model : public vekQModelBase {
public:
    explicit vekQMD3Model(const char* modelName);
    ~vekQMD3Model() override;

    vekQMD3Header header;
    vekQMD3ScaleBlock scaleBlock;
    int32_t hasScaleBlock;
    vekQMD3ExtraBlock extraBlock;
    int32_t hasExtraBlock;
    vekQMD3Frame* frames;   // frameCount
    vekQMD3Tag* tags;       // frameCount * tagCount, frame by frame
    vekQSurface* surfaces;  // surfaceCount, NewArray
    int32_t totalVertices;
    int32_t totalTriangles;
    char filePath[kPathSize];
    D3DXVECTOR3 boxMin, boxMax;
    // The render inputs of the load (see RenderInputs).
    char shaderFolder[kPathSize];
    int32_t shaderType;
    uint32_t meshColor;

    RenderInputs Inputs() const { return RenderInputs{shaderFolder, shaderType, meshColor, nullptr}; }
    // Records the render inputs of a load of the model named `name`.
    void SetRenderInputs(const char* modelName, int type, uint32_t color);
    // The vertex and triangle totals from what was built.
    void CountTotals();

    // model.cpp
    void Reload() override;
    void ReleaseData();
    void ComputeBox();
    int GetNumTags() override { return header.tagCount; }
    int GetNumMeshes() override { return header.surfaceCount; }
    int GetNumFrames() override { return header.frameCount; }
    uint32_t GetNumVertices() override { return static_cast<uint32_t>(totalVertices); }
    uint32_t GetNumTriangles() override { return static_cast<uint32_t>(totalTriangles); }
    void GetFileName(char* out) override;
    void SetFileName(const char* path) override;
    vekQInstanceBase* CreateInstance() override;  // instance.cpp

    // reader.cpp / writer.cpp
    long Parse(const uint8_t* data, size_t size) override;
    // The same from a handle of vekFileIO_OpenRead of `size` bytes.
    long Parse(void* file, uint64_t size);
    long Parse(ByteReader& in);
    long Save(HANDLE file) override;

    // queries.cpp
    long GetTagName(int tag, char* out) override;
    long GetMeshName(int mesh, char* out) override;
    long GetNumMeshSkins(int mesh, int* out) override;
    long GetMeshSkinName(int mesh, int skin, char* out) override;
    long GetMeshSkin(int mesh, int* out) override;
    long SetMeshSkin(int mesh, int skin) override;
    long SetMeshShader(int mesh, void* shader) override;
    long GetMeshInfo(int mesh, unsigned long* vertices, unsigned long* triangles, int* frames) override;
    int FindMesh(const char* meshName) override;
    long AddSkin(const char* meshPattern, const char* shaderName) override;
    long EnumShaders(ShaderEnumCallback callback, void* context) override;
    vekQMD3Tag* GetTag(int tag) override;

    // tags.cpp
    long AttachModel(vekQInstanceBase* instance, int tag, void* child, int owned) override;
    long AttachCustom(vekQInstanceBase* instance, int tag, TagCallback callback, void* param) override;
    int FindTag(const char* tagName) override;
    long GetTagLocal(int tag, D3DXMATRIX* out) override;
    long GetTagAnimated(vekQInstanceBase* instance, int tag, D3DXMATRIX* out) override;

    // boxes.cpp
    int GetModelBox(D3DXVECTOR3* min, D3DXVECTOR3* max) override;
    int GetSurfaceBoxes(vekQInstanceBase* instance, D3DXVECTOR3* min, D3DXVECTOR3* max) override;

    // render.cpp
    void Render(vekQInstanceBase* instance, void* shader, int skin) override;

    // renderdata.cpp
    void ReleaseRenderData() override;
    long RebuildRenderData() override;

    // editing
    long RecomputeNormals() override;                            // normals.cpp
    void Transform(const D3DXMATRIX* m) override;                // transform.cpp
    void Analyze() override;                                     // analyze.cpp
    long Compress(int* keep, int count) override;                // analyze.cpp
    long Resample(int first, int count, int newCount) override;  // resample.cpp
    int Optimize() override;                                     // merge.cpp
    long EnableMesh(const char* meshName, int enable) override;  // merge.cpp
};

// The frame-major arrays of a model for a new frame count: frame records, tag
// records and every surface's vertex frames. An edit that changes the frames
// (compression, resampling) has them all at once through Allocate, so that it
// either gets every array or changes nothing, fills them from the model's
// current arrays, and then installs them (model.cpp).
// Whatever is not installed goes with the scope.
struct FrameArrays {
    ScopedScratch blocks;
    vekQMD3Frame* frames = nullptr;      // frameCount records, null for none
    vekQMD3Tag* tags = nullptr;          // frameCount * tagCount records, null for none
    vekQMD3Vertex** vertices = nullptr;  // per surface: frameCount * vertexCount records, null for none
    int surfaceCount = 0;

    // False when any array cannot be had (the model is untouched).
    bool Allocate(const vekQMD3Model& model, int frameCount);
    // Replaces the model's arrays by these (the old ones are freed) and sets
    // the frame counts of the model and of every surface.
    void Install(vekQMD3Model& model, int frameCount);
};

// Name pattern of skins and "$file" lines: the name lower-cased, the pattern
// unchanged; empty matches all, '*' ends the test with a match (queries.cpp).
bool MatchNamePattern(const char* name, const char* pattern);

}  // namespace vekq
