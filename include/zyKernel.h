// Kernel module zyKernel: console, timer, the 3D API state and the GLPort_
// immediate-mode drawing that the library's overlays use.
#pragma once

#include <string>
#include <vector>

#include "vekD3DX.h"
#include "vekWinTypes.h"

#ifndef ZYKERNEL_API
#define ZYKERNEL_API VEK_EXPORT
#endif

// ---- Console ---------------------------------------------------------------

// Handler of registered commands: (command id, argument count, arguments).
typedef long (*vekConsoleHandler)(unsigned int id, int argc, char** argv);
// Variable validator: receives the new text; 0 rejects it.
typedef int (*vekVariableValidator)(const char* text);

enum PARAM_TYPE { PARAM_STRING = 0, PARAM_FLOAT = 1, PARAM_INT = 2 };

// A console variable: its text and, for the numeric kinds, the number.
struct vekVariable;

// `argCount` arguments of which the last `optional` may be left out. A second
// registration of the same name (ignoring case) replaces the first.
ZYKERNEL_API void vekConsole_RegisterCommand(const char* group, const char* name, int argCount,
                                             vekConsoleHandler handler, unsigned long id, int optional,
                                             int flags);
// Finds or creates the variable; a new one takes `defaultText`.
ZYKERNEL_API vekVariable* vekConsole_GetVar(const char* name, PARAM_TYPE type, const char* defaultText,
                                            vekVariableValidator validator);
// Renders the integer with "%d" into 16 chars, offers it to the validators,
// and stores it when none refused. Returns nonzero when stored.
ZYKERNEL_API int vekVariable_SetInt(vekVariable* var, int value);
ZYKERNEL_API int vekVariable_GetInt(const vekVariable* var);
ZYKERNEL_API const char* vekVariable_GetText(const vekVariable* var);
ZYKERNEL_API void vekVariable_AddValidator(vekVariable* var, vekVariableValidator validator);

ZYKERNEL_API void vekConsole_Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
ZYKERNEL_API void vekConsole_UrgentPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Host side: splits `line` into blank-separated words, finds the command by
// name without regard to case and calls its handler with its id, the number of
// arguments given and the argument strings. E_FAIL for an unknown command or
// fewer arguments than the required ones (argCount - optional); 0 otherwise.
// A variable's name followed by a value sets the variable.
ZYKERNEL_API long vekConsole_Execute(const char* line);
// Where printed text goes (standard output by default; null restores it). The
// callback receives exactly the formatted text of each print.
ZYKERNEL_API void vekConsole_SetOutput(void (*output)(const char* text, void* context), void* context);
// Inspection: number of registration calls received (all of them, including
// replacements), for start-up tests.
ZYKERNEL_API unsigned long vekConsole_GetRegistrationCount(void);
ZYKERNEL_API vekVariable* vekConsole_FindVar(const char* name);

// ---- Timer -----------------------------------------------------------------

ZYKERNEL_API unsigned long vekTimer_GetFrame(void);
ZYKERNEL_API unsigned long vekTimer_GetTicks(int timer);
ZYKERNEL_API float vekTimer_GetDeltaTime(int timer);
ZYKERNEL_API float vekTimer_GetTime(int timer);
// One kernel frame: frame number + 1, delta time = deltaTime, time += deltaTime,
// ticks = time in milliseconds.
ZYKERNEL_API void vekTimer_Step(float deltaTime);
ZYKERNEL_API void vekTimer_Set(unsigned long frame, unsigned long ticks, float time, float deltaTime);

// ---- 3D API state ------------------------------------------------------------

enum VEK3DAPI_BLENDMODE { VEK3DAPI_BLEND_NONE = 0, VEK3DAPI_BLEND_ADD = 1, VEK3DAPI_BLEND_MODULATE = 2,
                          VEK3DAPI_BLEND_ALPHA = 3 };

#define VEK3DAPI_TRANSFORM_WORLD 256

ZYKERNEL_API long vek3DAPI_GetTransform(int kind, D3DXMATRIX* out);
ZYKERNEL_API long vek3DAPI_SetTransform(int kind, const D3DXMATRIX* matrix);
ZYKERNEL_API long vek3DAPI_GetLightingEnabled(int* enabled);
ZYKERNEL_API long vek3DAPI_SetLightingEnabled(int enabled);
ZYKERNEL_API long vek3DAPI_PushShading(int stage);
ZYKERNEL_API long vek3DAPI_PopShading(int stage);
ZYKERNEL_API long vek3DAPI_SetTexture(int stage, void* texture);
ZYKERNEL_API long vek3DAPI_SetupShading(int stage, int colorOp, int colorArg1, int colorArg2, int alphaOp,
                                        int alphaArg1, int alphaArg2);
ZYKERNEL_API long vek3DAPI_SetupBlending(VEK3DAPI_BLENDMODE mode);
ZYKERNEL_API long vek3DAPI_SetupBlending(int sourceFactor, int destinationFactor);

// ---- GLPort immediate-mode drawing -------------------------------------------

ZYKERNEL_API void GLPort_SetVertexFormat(unsigned long format);
// 2: separate lines, vertices taken two by two.
ZYKERNEL_API void GLPort_BeginPrimitive(int primitive);
ZYKERNEL_API void GLPort_Diffuse(unsigned long argb);
ZYKERNEL_API void GLPort_Vertex(float x, float y, float z, float w);
ZYKERNEL_API void GLPort_EndPrimitive(void);
// Three axes from the origin of the world transform with the given lengths and
// colours (0xAARRGGBB); `matrix` null means the world transform alone.
ZYKERNEL_API void GLPort_RenderCoordsAxises(const D3DXVECTOR3* lengths, unsigned long colorX, unsigned long colorY,
                                            unsigned long colorZ, const D3DXMATRIX* matrix);
ZYKERNEL_API void GLPort_RenderCage(const D3DXVECTOR3* min, const D3DXVECTOR3* max, unsigned long argb);

// ---- Inspection (tests and tools) --------------------------------------------

// One recorded call: the function name and its arguments as text (integers in
// decimal, colours and flags in hex with 0x, floats with %.9g, pointers as
// "null" or "ptr", matrices as 16 numbers).
struct vekKernelCall {
    std::string fn;
    std::vector<std::string> args;
};
ZYKERNEL_API const std::vector<vekKernelCall>& vekKernel_GetCalls(void);
ZYKERNEL_API void vekKernel_ClearCalls(void);
// Lines drawn through GLPort since the last clear, two vertices each, with the
// diffuse colour of each vertex and the world transform in force.
struct vekKernelLineVertex {
    float x, y, z;
    unsigned long argb;
};
ZYKERNEL_API const std::vector<vekKernelLineVertex>& vekKernel_GetLineVertices(void);

// Drawing hook for the overlays: when set, the kernel's GLPort calls and world
// transform are handed to it (the shader library installs one while a render
// target is current). Null: record only.
struct vekKernelDrawHooks {
    void (*drawLines)(const vekKernelLineVertex* vertices, size_t count, const D3DXMATRIX* world, void* ctx);
    void* ctx;
};
ZYKERNEL_API void vekKernel_SetDrawHooks(const vekKernelDrawHooks* hooks);
