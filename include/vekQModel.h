// zyModel: the exported interface of the model library.
//
// A host initialises the library once, loads MD3 models into instance handles
// (one shared model object per file, any number of instances), animates,
// attaches, draws, inspects, edits and saves them, and destroys the handles.
// Results are 0 for success and E_FAIL (negative) for failure unless a
// function says otherwise. Every function that takes a handle returns E_FAIL
// for a null handle. Name buffers passed in must hold 64 characters for tag,
// mesh and skin names and 256 for model and file names.
#pragma once

#include "vekD3DX.h"
#include "vekWinTypes.h"

#ifndef VEKQ_API
#define VEKQ_API VEK_EXPORT
#endif

// ---- Frame and loading ---------------------------------------------------------

VEKQ_API long vekQModel_Initialize();
VEKQ_API long vekQModel_Finalize();
// name: path, ".md3" added when it holds no '.' at all; lower-cased. The
// handle receives a new instance (null on failure). loadSkins: apply the
// "*.skin" files of the model's folder when the file is read for the first
// time. shaderTypeSwitch: shaders get DEFAULT_TYPE 5 instead of 3.
VEKQ_API long vekQModel_LoadModel(char* name, void** handle, int loadSkins, int shaderTypeSwitch);
VEKQ_API long vekQModel_DestroyModel(void** handle);

// ---- Model queries -------------------------------------------------------------

VEKQ_API long vekQModel_GetModelName(void* handle, char* out);
// first: triangle total; second: vertex total.
VEKQ_API long vekQModel_GetModelInfo(void* handle, unsigned long* first, unsigned long* second);
VEKQ_API long vekQModel_GetNumTags(void* handle, int* out);
VEKQ_API long vekQModel_GetTagName(void* handle, int tag, char* out);
VEKQ_API long vekQModel_GetNumMeshes(void* handle, int* out);
VEKQ_API long vekQModel_GetMeshName(void* handle, int mesh, char* out);
VEKQ_API long vekQModel_GetNumMeshSkins(void* handle, int mesh, int* out);
VEKQ_API long vekQModel_GetMeshSkinName(void* handle, int mesh, int skin, char* out);
VEKQ_API long vekQModel_GetMeshSkin(void* handle, int mesh, int* out);
VEKQ_API long vekQModel_SetMeshSkin(void* handle, int mesh, int skin);
VEKQ_API long vekQModel_SetMeshShader(void* handle, int mesh, void* shader);
VEKQ_API long vekQModel_GetMeshInfo(void* handle, int mesh, unsigned long* vertices, unsigned long* triangles,
                                    int* frames);
VEKQ_API long vekQModel_GetModelMeshInfo(void* handle, int index, char* text, int size);
VEKQ_API long vekQModel_EnumHierarchy(void* handle, void (*callback)(char* name, void* context), void* context);
VEKQ_API long vekQModel_SelectNode(void* handle, char* name);
// Stops as soon as the callback returns 0.
VEKQ_API long vekQModel_EnumShaders(void* handle, int (*callback)(void* shader, void* context), void* context);

// ---- Saving ----------------------------------------------------------------------

// path null: the model's own file. The file is written into a temporary of
// its own beside the target and replaces it only when complete: on every
// failure (E_FAIL) the target is as it was and no temporary is left. The
// target must be a regular file or not exist: a folder, FIFO, device or
// socket is refused (E_FAIL) and left alone; a symbolic link to a regular
// file writes that file and stays a link. An existing target keeps its
// permission bits (and its owner where the process may set it). A model with
// neither frames nor surfaces is refused (E_FAIL): the file would not load.
VEKQ_API long vekQModel_SaveModel(void* handle, char* path);
// Copies the model's file into base + folder + "\\backup_<day>\\name.<hh_mm_ss>".
// An earlier backup is never replaced: a second one within the same second
// is named "name.<hh_mm_ss>.1", then ".2", ... (up to 999). E_FAIL when the
// file cannot be copied or a name would exceed 255 characters.
VEKQ_API long vekQModel_BackupModel(void* handle);

// ---- Tags and attachments ----------------------------------------------------------

VEKQ_API long vekQModel_FindTag(void* handle, char* name, int* index);
// The child stays the caller's (not owned); null detaches.
VEKQ_API long vekQModel_AttachModel(void* handle, int tag, void* child);
VEKQ_API long vekQModel_AttachModel(void* handle, char* tagName, void* child);
// Loads fileName (with skins) and hangs it on the tag, owned by the slot.
VEKQ_API long vekQModel_AttachModel(void* handle, int tag, char* fileName);
VEKQ_API long vekQModel_AttachCustom(void* handle, char* tagName, void (*callback)(void*), void* param);
VEKQ_API long vekQModel_HighlightTag(void* handle, int tag);
// matrix: a D3DXMATRIX, or null to clear the tag's local matrix.
VEKQ_API long vekQModel_SetTagMatrix(void* handle, int tag, void* matrix);
// Degrees: a = yaw, b = roll, c = pitch; all zero clears the local matrix.
VEKQ_API long vekQModel_SetTagMatrix(void* handle, int tag, float a, float b, float c);
VEKQ_API long vekQModel_GetTagLocal(void* handle, char* tagName, D3DXMATRIX* out);
VEKQ_API long vekQModel_GetTagAnimated(void* handle, char* tagName, D3DXMATRIX* out);

// ---- Animation ---------------------------------------------------------------------

VEKQ_API long vekQModel_EnableAnimation(void* handle, int enable);
VEKQ_API long vekQModel_RewindAnimation(void* handle, int frameA, int frameB, float lerp);
VEKQ_API long vekQModel_RewindAnimation(void* handle, float time);
// -2147467264.0 for a null handle.
VEKQ_API float vekQModel_GetFrame(void* handle);
// E_FAIL's value as an int for a null handle.
VEKQ_API int vekQModel_GetNumFrames(void* handle);
// -100.0: no time of its own.
VEKQ_API long vekQModel_SetTime(void* handle, float time);

// ---- Boxes (min and max point to D3DXVECTOR3; written only when a box exists) ----------
// All three are in the model's file axes (x, y, z as stored; drawing exchanges
// y and z). Model box: stored at load. Instance box: the model box and the
// instance boxes of the attachments placed by their first-frame tags.
// Posed box (GetInstBoxI): the blended vertices of the current pose and the
// attachments' instance boxes placed by the animated tags. An instance whose
// model has no surfaces still has the box of its attachments.

VEKQ_API long vekQModel_GetModelBox(void* handle, void* min, void* max);
VEKQ_API long vekQModel_GetInstBox(void* handle, void* min, void* max);
VEKQ_API long vekQModel_GetInstBoxI(void* handle, void* min, void* max);

// ---- Rendering ---------------------------------------------------------------------

// time -100.0 keeps the shader library's time; skin < 0 uses each mesh's skin.
VEKQ_API long vekQModel_Render(void* handle, void* shader, float time, unsigned char drawFlag, int skin);
VEKQ_API void vekQModel_SetMeshColor(unsigned long color);
VEKQ_API void vekQModel_SetForcedShader(void* shader);

// ---- Oscillation ---------------------------------------------------------------------

VEKQ_API float vekQModel_GetOscOffset();
// out: a D3DXMATRIX (64 bytes).
VEKQ_API void vekQModel_GetBonusCWMatrix(void* out);

// ---- Processing ----------------------------------------------------------------------

VEKQ_API long vekQModel_RecomputeNormals(void* handle);
// Frame bounds recomputed from the vertices, for every frame: bounds = the box
// of that frame's vertices over all surfaces (coordinate x 1/64 x the
// surface's scale, the file's axes), local origin = the centre of the bounds,
// radius = the distance from it to the farthest vertex (never short of it).
// A frame that no surface gives a vertex keeps its record; frame names, tags,
// vertices and normals are left as they are. E_FAIL, changing nothing, when
// the library is not initialised or the handle is null; else 0.
VEKQ_API long vekQModel_RecomputeBounds(void* handle);
VEKQ_API long vekQModel_Transform(void* handle, D3DXMATRIX* matrix);
VEKQ_API long vekQModel_Analyze(void* handle);
// keep: `count` entries, nonzero keeps the frame of that index.
VEKQ_API long vekQModel_Compress(void* handle, int* keep, int count);
// E_FAIL when not initialised, 0 for a null handle, else 1 when a surface was
// removed and 0 when none was.
VEKQ_API int vekQModel_OptimizeModel(void* handle);
VEKQ_API long vekQModel_Resample(void* handle, int first, int count, int newCount);
VEKQ_API long vekQModel_EnableMesh(void* handle, char* name, int enable);

// ---- Level of detail -------------------------------------------------------------------

// One model in up to five level files (name, name_1 ... name_4) plus the
// variant name_fp, loaded relative to the file module's base folder.
//
// Create builds every path as base folder + "models\\folder\\name" (+ "_N"),
// and the loader adds ".md3" only to a path that holds no '.' at all: a base
// folder whose path holds a '.' (a hidden or temporary folder) makes every
// level fail. Use a base folder without dots: for instance a relative one,
// such as "content/" with the current folder above the content root (the
// zymodel tool works so).
//
// Copies (copy constructor and assignment) take instances of their own: each
// loaded slot of the source is loaded again through the registry by its model
// name, so the copy shares the models but never the instances, and every
// instance is released exactly once. The new instances start as Create leaves
// them (animation off at frame 0); the source instances' pose, shader time,
// tag matrices, attachments and callbacks are not copied.
//
// Names: a folder and name that do not fit modelName (255 characters) leave
// it empty, and Create then fails; so does a path (base folder and name) that
// does not fit 255 characters.
class VEKQ_API vekQLODModel {
public:
    vekQLODModel(char* name, char* folder, int loadSkins);
    vekQLODModel(const vekQLODModel& source);
    vekQLODModel& operator=(const vekQLODModel& source);
    virtual ~vekQLODModel();

    long Create();
    void Destroy();
    int IsCreated();
    char* GetModelName();
    int GetNumLODs();
    // Slots 0-4 the levels, 5 the "_fp" variant; null outside 0-5.
    void* GetModel(int slot);
    void* GetLOD(int level);
    void GetModelInfo(int level, unsigned long* first, unsigned long* second);
    void SetScale(float x, float y, float z);
    void SetOffset(float x, float y, float z);
    // flags: 1 centre, 2 bob, 4 bob and turn, 8 bob and turn back; any nonzero
    // value places the level by position, scale and offset.
    void Render(int level, unsigned long flags, D3DXVECTOR3* position, float scale);
    void Rewind(float frame);
    void SetTime(float time);
    void GetBox(D3DXVECTOR3* min, D3DXVECTOR3* max);
    void Centry();
    long AttachModel(char* tagName, vekQLODModel* other);
    long AttachCustom(char* tagName, void (*callback)(void*), void* param);
    long SetTagAngles(char* tagName, float a, float b, float c);
    long SetTagMatrix(char* tagName, D3DXMATRIX* matrix);
    int GetTagLocal(char* tagName, D3DXMATRIX* out);

protected:
    char modelName[256];
    void* models[6];
    int numLODs;
    int loadSkins;
    int created;
    D3DXVECTOR3 boxMin;
    D3DXVECTOR3 boxMax;
    D3DXVECTOR3 center;
    D3DXVECTOR3 scale;
    D3DXVECTOR3 offset;

private:
    void CopyFrom(const vekQLODModel& source);
};
