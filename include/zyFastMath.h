// Fast-math module zyFastMath: MD3's 16-bit packed normal.
//
// Encoding in the file's axes (z up): high byte the azimuth (latitude), low
// byte the angle from +z (longitude), each angle times 255/(2*pi); decoding
// gives (cos lat * sin lng, sin lat * sin lng, cos lng).
//
// The two exported function pointers work in the drawing axes (y up): Unpack
// decodes and returns the normal with its second and third components
// exchanged; Pack exchanges them back before encoding.
//
// Encoding takes the direction of the vector (any length) and gives the code
// whose decoded direction is nearest; a zero or non-finite vector gives the
// code 0, straight up (+z in the file's axes, +y in the drawing axes). Null
// pointers are ignored (nothing is written).
#pragma once

#include <stddef.h>

#include "vekWinTypes.h"

#ifndef ZYFASTMATH_API
#define ZYFASTMATH_API VEK_EXPORT
#endif

typedef void (*vekQFastMath_PackNormalFn)(const float* normal, uint16_t* packed);
typedef void (*vekQFastMath_UnpackNormalFn)(const uint16_t* packed, float* normal);

// Pack(float[3] unit normal in drawing axes, packed out).
ZYFASTMATH_API extern vekQFastMath_PackNormalFn vekQFastMath_PackNormal;
// Unpack(packed in, float[3] out in drawing axes).
ZYFASTMATH_API extern vekQFastMath_UnpackNormalFn vekQFastMath_UnpackNormal;

// The same conversions in the file's axes, for tools that read files directly.
ZYFASTMATH_API void zyFastMath_DecodeFileAxes(uint16_t packed, float* normal);
ZYFASTMATH_API uint16_t zyFastMath_EncodeFileAxes(const float* normal);

// Decodes `count` codes in the file's axes, as zyFastMath_DecodeFileAxes
// does (bit for bit the components vekQFastMath_UnpackNormal gives, second
// and third exchanged back): the code of record i at `packed` + i *
// `packedStride` bytes, its three floats at `normals` + i * `normalStride`
// bytes. For the vertex records of a frame and the vertices built from
// them, without a call per normal. Null pointers are ignored.
ZYFASTMATH_API void zyFastMath_DecodeNormalsFileAxes(const void* packed, size_t packedStride, size_t count,
                                                     void* normals, size_t normalStride);

// Packs `count` normals in the drawing axes, three floats each one after
// another, into packed[0 .. count - 1]: each code is exactly the one
// vekQFastMath_PackNormal gives for the same three floats, for any input
// (zero and non-finite vectors included), at a fraction of the cost per
// normal. Null pointers are ignored (nothing is written).
ZYFASTMATH_API void zyFastMath_PackNormalsDrawing(const float* normals, size_t count, uint16_t* packed);
