// Kernel module zyKernel: console, timer, the 3D API state and the GLPort_
// immediate-mode drawing that the library's overlays use.
//
// Host thread only: nothing here is locked.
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

// A fixed underlying type: any int is a value of these enums, so that a
// caller's unknown value is refused instead of being undefined.
enum PARAM_TYPE : int { PARAM_STRING = 0, PARAM_FLOAT = 1, PARAM_INT = 2 };

// A console variable: its text and, for the numeric kinds, the number.
struct vekVariable;

// `argCount` arguments of which the last `optional` may be left out. A second
// registration of the same name (ignoring case, in any group) replaces the
// first. A null name or handler registers nothing (but is counted). `flags` is
// kept and not interpreted.
ZYKERNEL_API void vekConsole_RegisterCommand(const char* group, const char* name, int argCount,
                                             vekConsoleHandler handler, unsigned long id, int optional, int flags);
// Finds (ignoring case) or creates the variable; a new one takes `defaultText`
// (null: empty) without offering it to validators. A non-null `validator` is
// added to the variable's validators unless it is there already. Null for a
// null name. The object lives as long as the module.
ZYKERNEL_API vekVariable* vekConsole_GetVar(const char* name, PARAM_TYPE type, const char* defaultText,
                                            vekVariableValidator validator);
// Renders the integer with "%d" into 16 chars, offers it to the validators,
// and stores it when none refused. Returns nonzero when stored.
ZYKERNEL_API int vekVariable_SetInt(vekVariable* var, int value);
// Offers `text` to the validators and stores it when none refused; the number
// is read from it with the standard decimal conversions (0 when it holds
// none). Returns nonzero when stored.
ZYKERNEL_API int vekVariable_SetText(vekVariable* var, const char* text);
// The number of the variable (0 for a null variable). For a float variable
// GetInt is its value truncated toward zero (0 when out of range).
ZYKERNEL_API int vekVariable_GetInt(const vekVariable* var);
ZYKERNEL_API float vekVariable_GetFloat(const vekVariable* var);
// The text, valid until the variable is set again ("" for a null variable).
ZYKERNEL_API const char* vekVariable_GetText(const vekVariable* var);
ZYKERNEL_API void vekVariable_AddValidator(vekVariable* var, vekVariableValidator validator);

// printf-style; the text may have any length and is passed on as it stands
// (no line feed added). UrgentPrint also flushes standard output.
ZYKERNEL_API void vekConsole_Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
ZYKERNEL_API void vekConsole_UrgentPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Host side: splits `line` into blank-separated words, finds the command by
// name without regard to case and calls its handler with its id, the number of
// arguments given (all of them, also beyond argCount) and the argument strings
// (argv[argc] is null; the strings live during the call). E_FAIL for a null or
// empty line, an unknown command or fewer arguments than the required ones
// (argCount - optional); otherwise the handler's result when negative, else 0.
// A variable's name followed by a value sets the variable (the words after the
// name joined by single blanks): 0 when stored, E_FAIL when a validator
// refused it. A variable's name alone prints "name = text\n". Commands come
// before variables of the same name. Nothing is printed for errors.
ZYKERNEL_API long vekConsole_Execute(const char* line);
// Where printed text goes (standard output by default; null restores it). The
// callback receives exactly the formatted text of each print.
ZYKERNEL_API void vekConsole_SetOutput(void (*output)(const char* text, void* context), void* context);
// Inspection: number of registration calls received (all of them, including
// replacements), for start-up tests.
ZYKERNEL_API unsigned long vekConsole_GetRegistrationCount(void);
// The variable of that name (ignoring case), or null.
ZYKERNEL_API vekVariable* vekConsole_FindVar(const char* name);

// ---- Timer -----------------------------------------------------------------
// One kernel clock; every timer index reads it. It starts at frame 0, ticks 0,
// time 0 and delta time 0.

ZYKERNEL_API unsigned long vekTimer_GetFrame(void);
ZYKERNEL_API unsigned long vekTimer_GetTicks(int timer);
ZYKERNEL_API float vekTimer_GetDeltaTime(int timer);
ZYKERNEL_API float vekTimer_GetTime(int timer);
// One kernel frame: frame number + 1, delta time = deltaTime, time += deltaTime,
// ticks = time in milliseconds, rounded (0 for a negative time). A non-finite
// deltaTime counts as 0.
ZYKERNEL_API void vekTimer_Step(float deltaTime);
// Sets all four as given (non-finite times as 0).
ZYKERNEL_API void vekTimer_Set(unsigned long frame, unsigned long ticks, float time, float deltaTime);

// ---- 3D API state ------------------------------------------------------------
// Results: 0, or E_FAIL for a null out pointer, a stage outside
// 0 .. VEK3DAPI_STAGE_COUNT - 1, an unknown blend mode or factor, a pop of an
// empty shading stack or a push beyond VEK3DAPI_MAX_SHADING_DEPTH.
//
// State: one transform per kind (identity until set), the lighting flag
// (initially 1), per stage a texture and the six shading values (Direct3D's
// defaults: stage 0 modulate texture by current, alpha texture; the others
// disabled), and the blending (mode NONE = factors ONE, ZERO). Factors use the
// Direct3D blend numbers (ZERO 1, ONE 2, SRCALPHA 5, INVSRCALPHA 6,
// DESTCOLOR 9, ... up to 17); the modes set: NONE (2, 1), ADD (2, 2),
// MODULATE (9, 1), ALPHA (5, 6). PushShading(stage) saves the stage's texture,
// shading values and the blending; PopShading(stage) restores them.

enum VEK3DAPI_BLENDMODE : int {
    VEK3DAPI_BLEND_NONE = 0,
    VEK3DAPI_BLEND_ADD = 1,
    VEK3DAPI_BLEND_MODULATE = 2,
    VEK3DAPI_BLEND_ALPHA = 3
};

#define VEK3DAPI_TRANSFORM_WORLD 256
#define VEK3DAPI_STAGE_COUNT 8
#define VEK3DAPI_MAX_SHADING_DEPTH 64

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
// Vertices are in the space of the world transform (kind 256) in force when
// the batch ends. The vertex format is kept and not interpreted.

ZYKERNEL_API void GLPort_SetVertexFormat(unsigned long format);
// 2: separate lines, vertices taken two by two (an odd last vertex is
// dropped). Other primitives are recorded in the call log only. A Begin
// without an End before it drops the unfinished batch.
ZYKERNEL_API void GLPort_BeginPrimitive(int primitive);
// Colour (0xAARRGGBB) of the vertices that follow; initially 0xFFFFFFFF.
ZYKERNEL_API void GLPort_Diffuse(unsigned long argb);
// `w` is recorded and not used: positions are (x, y, z). Outside a batch the
// vertex is recorded in the call log only.
ZYKERNEL_API void GLPort_Vertex(float x, float y, float z, float w);
// Ends the batch: its lines are recorded and handed to the draw hook.
ZYKERNEL_API void GLPort_EndPrimitive(void);
// Three axes from the origin of the world transform with the given lengths and
// colours (0xAARRGGBB): origin to (lx, 0, 0) in colorX, to (0, ly, 0) in
// colorY, to (0, 0, lz) in colorZ. A non-null `matrix` places them first (the
// vertices are v * matrix, in the world transform); null means the world
// transform alone. Null lengths draw nothing.
ZYKERNEL_API void GLPort_RenderCoordsAxises(const D3DXVECTOR3* lengths, unsigned long colorX, unsigned long colorY,
                                            unsigned long colorZ, const D3DXMATRIX* matrix);
// The 12 edges of the box between the corners min and max, one colour; null
// corners draw nothing. With the corners numbered by bits (x = 1, y = 2,
// z = 4 set: that coordinate from max), the edges run from corner i to corner
// i | bit for every i from 0 to 7 and every bit 1, 2, 4 not set in i, in that
// order.
ZYKERNEL_API void GLPort_RenderCage(const D3DXVECTOR3* min, const D3DXVECTOR3* max, unsigned long argb);
