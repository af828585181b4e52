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

// 0, also when already initialised (nothing happens then). Registers the
// console group "QModel".
VEKQ_API long vekQModel_Initialize();
// Deletes every model and instance still loaded (every handle becomes
// invalid). E_FAIL when not initialised. The settings, the console
// registrations and the list of names that failed to open stay.
VEKQ_API long vekQModel_Finalize();
// name: path, ".md3" added when it holds no '.' at all; lower-cased. The
// handle receives a new instance. loadSkins: apply the "*.skin" files of the
// model's folder when the file is read for the first time. shaderTypeSwitch:
// shaders get DEFAULT_TYPE 5 instead of 3. E_FAIL, with *handle null, when
// not initialised, for a null name or handle, a name that does not fit 255
// characters once completed, a file that does not open (the name is then
// remembered and never tried again), a name without ".md3", a file that does
// not parse, or no memory; nothing stays loaded from a failed first load.
// Every call, failed or not, sets the mesh colour back to white.
VEKQ_API long vekQModel_LoadModel(char* name, void** handle, int loadSkins, int shaderTypeSwitch);
// Destroys the instance with what it loaded onto its tags and sets *handle to
// null; the model goes with its last instance. E_FAIL, with nothing changed,
// when not initialised, for a null handle pointer or handle, or an instance
// of no loaded model.
VEKQ_API long vekQModel_DestroyModel(void** handle);

// ---- Model queries -------------------------------------------------------------
// Each returns E_FAIL for a null handle and, where it takes a mesh, tag or skin
// index, for one outside the model's; outputs are written only on success and
// a null output pointer is skipped.

VEKQ_API long vekQModel_GetModelName(void* handle, char* out);
// first: triangle total; second: vertex total.
VEKQ_API long vekQModel_GetModelInfo(void* handle, unsigned long* first, unsigned long* second);
VEKQ_API long vekQModel_GetNumTags(void* handle, int* out);
// E_FAIL also for a model without frames (no tag records to name).
VEKQ_API long vekQModel_GetTagName(void* handle, int tag, char* out);
VEKQ_API long vekQModel_GetNumMeshes(void* handle, int* out);
VEKQ_API long vekQModel_GetMeshName(void* handle, int mesh, char* out);
VEKQ_API long vekQModel_GetNumMeshSkins(void* handle, int mesh, int* out);
VEKQ_API long vekQModel_GetMeshSkinName(void* handle, int mesh, int skin, char* out);
// The skin chosen for the mesh; an override shader (SetMeshShader) does not
// change it.
VEKQ_API long vekQModel_GetMeshSkin(void* handle, int mesh, int* out);
// E_FAIL, with the skin unchanged, for a skin outside the mesh's skins.
VEKQ_API long vekQModel_SetMeshSkin(void* handle, int mesh, int skin);
// Draws the mesh with `shader` (not owned) instead of its skins until ended:
// null ends the override and selects skin 0. The skin chosen stays while an
// override is set.
VEKQ_API long vekQModel_SetMeshShader(void* handle, int mesh, void* shader);
VEKQ_API long vekQModel_GetMeshInfo(void* handle, int mesh, unsigned long* vertices, unsigned long* triangles,
                                    int* frames);
// text receives at most size - 1 characters and is zero-filled first.
VEKQ_API long vekQModel_GetModelMeshInfo(void* handle, int index, char* text, int size);
VEKQ_API long vekQModel_EnumHierarchy(void* handle, void (*callback)(char* name, void* context), void* context);
VEKQ_API long vekQModel_SelectNode(void* handle, char* name);
// Offers every skin shader of every mesh; stops as soon as the callback
// returns 0. 0 for any non-null handle, a null callback included.
VEKQ_API long vekQModel_EnumShaders(void* handle, int (*callback)(void* shader, void* context), void* context);

// ---- Saving ----------------------------------------------------------------------

// path null: the model's own file. The file is written into a temporary of
// its own beside the target and replaces it only when complete. E_FAIL when
// not initialised, for a null handle, a path of 256 characters or more, a
// model without a file name, a model with neither frames nor surfaces (the
// file would not load), a target that is a folder, FIFO, device or socket,
// or a file that cannot be written: the target is then as it was and nothing
// is left beside it. A symbolic link to a regular file writes that file and
// stays a link. An existing target keeps its permission bits (and its owner
// where the process may set it).
VEKQ_API long vekQModel_SaveModel(void* handle, char* path);
// Copies the model's file into base + folder + "\\backup_<day>\\name.<hh_mm_ss>".
// An earlier backup is never replaced: a second one within the same second
// is named "name.<hh_mm_ss>.1", then ".2", ... (up to 999). E_FAIL when not
// initialised, for a null handle, a file name without a folder, a name that
// would exceed 255 characters, or a folder or copy that cannot be made; the
// model's file is never touched.
VEKQ_API long vekQModel_BackupModel(void* handle);

// ---- Tags and attachments ----------------------------------------------------------
// Tag names compare without regard to case. A tag index outside the model's
// tags, or a name that names none, is E_FAIL with nothing changed.

// *index receives the tag, or -1 (with E_FAIL) when the name names none.
VEKQ_API long vekQModel_FindTag(void* handle, char* name, int* index);
// The child stays the caller's (not owned) and must not carry the owner, so
// that attachments form a tree; null detaches. A model the slot owned goes.
// E_FAIL, with the slot unchanged, for a child that is not a model instance or
// that hangs on the owned model it would replace.
VEKQ_API long vekQModel_AttachModel(void* handle, int tag, void* child);
VEKQ_API long vekQModel_AttachModel(void* handle, char* tagName, void* child);
// Loads fileName (with skins) and hangs it on the tag, owned by the slot and
// destroyed with it; null or empty detaches. E_FAIL when the file does not
// load or the tag does not take it: the slot keeps what it held and nothing
// stays loaded.
VEKQ_API long vekQModel_AttachModel(void* handle, int tag, char* fileName);
// Called with param every time the tag is drawn; a null callback ends it.
VEKQ_API long vekQModel_AttachCustom(void* handle, char* tagName, void (*callback)(void*), void* param);
// Any index is taken; one outside the tags highlights none.
VEKQ_API long vekQModel_HighlightTag(void* handle, int tag);
// matrix: a D3DXMATRIX, or null to clear the tag's local matrix.
VEKQ_API long vekQModel_SetTagMatrix(void* handle, int tag, void* matrix);
// Degrees: a = yaw, b = roll, c = pitch; all zero clears the local matrix.
VEKQ_API long vekQModel_SetTagMatrix(void* handle, int tag, float a, float b, float c);
// The tag's frame-0 matrix in the drawing axes. E_FAIL also for a model
// without frames or a null out; out is written only on success.
VEKQ_API long vekQModel_GetTagLocal(void* handle, char* tagName, D3DXMATRIX* out);
// The tag's matrix in the instance's current pose, with its local matrix.
// E_FAIL also for a model without frames or a null out.
VEKQ_API long vekQModel_GetTagAnimated(void* handle, char* tagName, D3DXMATRIX* out);

// ---- Animation ---------------------------------------------------------------------
// 0 for any non-null handle, E_FAIL for null.

VEKQ_API long vekQModel_EnableAnimation(void* handle, int enable);
VEKQ_API long vekQModel_RewindAnimation(void* handle, int frameA, int frameB, float lerp);
// time: frame number; its fraction blends toward the next frame.
VEKQ_API long vekQModel_RewindAnimation(void* handle, float time);
// -2147467264.0 (E_FAIL as a float) for a null handle.
VEKQ_API float vekQModel_GetFrame(void* handle);
// E_FAIL's value as an int for a null handle.
VEKQ_API int vekQModel_GetNumFrames(void* handle);
// -100.0: no time of its own.
VEKQ_API long vekQModel_SetTime(void* handle, float time);

// ---- Boxes (min and max point to D3DXVECTOR3; written only when a box exists) ----------
// Each returns 0 for any non-null handle, whether or not a box was produced,
// and E_FAIL for null; when there is no box (no surfaces and nothing attached)
// the vectors keep what the caller put there, so a caller that must know
// fills them first (for instance with min above max) and compares.
// Model box: stored at load, in the file's axes (x, y, z as stored, z up).
// Instance box: the model box and the instance boxes of the attachments
// placed by their first-frame tags, in the file's axes.
// Posed box (GetInstBoxI): the blended vertices of the current pose and the
// attachments' instance boxes placed by the animated tags, in the drawing
// axes (box y = file z, box z = file y), the space of the tag matrices. An
// instance whose model has no surfaces still has the box of its attachments.

VEKQ_API long vekQModel_GetModelBox(void* handle, void* min, void* max);
VEKQ_API long vekQModel_GetInstBox(void* handle, void* min, void* max);
VEKQ_API long vekQModel_GetInstBoxI(void* handle, void* min, void* max);

// ---- Rendering ---------------------------------------------------------------------

// time -100.0 keeps the shader library's time; skin < 0 uses each mesh's skin.
// 0 for any non-null handle: a surface the shader library fails to draw is
// skipped.
VEKQ_API long vekQModel_Render(void* handle, void* shader, float time, unsigned char drawFlag, int skin);
// The vertex colour of the surfaces built by the next load only (models
// already loaded keep theirs); every load sets it back to white.
VEKQ_API void vekQModel_SetMeshColor(unsigned long color);
// Drawn instead of every surface's own shader (autosprite shaders excepted)
// until set back to null.
VEKQ_API void vekQModel_SetForcedShader(void* shader);

// ---- Oscillation ---------------------------------------------------------------------

VEKQ_API float vekQModel_GetOscOffset();
// out: a D3DXMATRIX (64 bytes).
VEKQ_API void vekQModel_GetBonusCWMatrix(void* out);

// ---- Processing ----------------------------------------------------------------------
// Every edit returns E_FAIL when not initialised or for a null handle. An
// edit that fails leaves the model as it was: a success means the edit was
// made. Edits work on the model, so every instance of it sees them.

// 0 also when nothing changed (no triangles to take normals from); E_FAIL,
// with every normal as it was, when the working memory cannot be had.
VEKQ_API long vekQModel_RecomputeNormals(void* handle);
// Frame bounds recomputed from the vertices, for every frame: bounds = the box
// of that frame's vertices over all surfaces (coordinate x 1/64 x the
// surface's scale, the file's axes), local origin = the centre of the bounds,
// radius = the distance from it to the farthest vertex (never short of it).
// A frame that no surface gives a vertex keeps its record; frame names, tags,
// vertices and normals are left as they are. E_FAIL, changing nothing, when
// the library is not initialised or the handle is null; else 0.
VEKQ_API long vekQModel_RecomputeBounds(void* handle);
// matrix in the drawing axes. E_FAIL also for a null matrix.
VEKQ_API long vekQModel_Transform(void* handle, D3DXMATRIX* matrix);
// Prints the distinct vertices on the console.
VEKQ_API long vekQModel_Analyze(void* handle);
// keep: `count` entries, nonzero keeps the frame of that index; entries past
// the last frame are ignored. E_FAIL for a negative count, a null keep with a
// count, a surface whose frame count differs from the model's, or no memory.
VEKQ_API long vekQModel_Compress(void* handle, int* keep, int count);
// E_FAIL when not initialised, 0 for a null handle, else 1 when a surface was
// removed, 0 when none was, and E_FAIL when the memory for the merges cannot
// be had (the model as it was).
VEKQ_API int vekQModel_OptimizeModel(void* handle);
// Replaces frames first .. first + count - 1 by newCount frames blended from
// them; later frames move down. Preconditions, else E_FAIL with nothing
// changed: first >= 0, 2 <= newCount <= count, first + count <= frames, and
// every surface with vertices has the model's frame count. newCount == count
// is 0 with nothing changed. E_FAIL also when the memory cannot be had.
VEKQ_API long vekQModel_Resample(void* handle, int first, int count, int newCount);
// name: a mesh name (a trailing "_..." of the stored name may be left out).
// E_FAIL for a null handle or name, or a name that names no mesh.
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
