// Shared helpers of the drawing tests: reading the call logs of the shader
// library and the kernel, matrices from the log, matrix comparison, and the
// real-model corpus (corpus.h).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "vekD3DX.h"
#include "zyKernel.h"
#include "zyTestHooks.h"
#include "zysh.h"

namespace zytest {

// Recorded shader-library calls named `fn`, in order.
inline std::vector<zyshCall> ShaderCalls(const std::string& fn) {
    std::vector<zyshCall> out;
    for (const zyshCall& c : zysh_GetCalls())
        if (c.fn == fn) out.push_back(c);
    return out;
}
// Index in the shader library's log of every call named `fn`.
inline std::vector<size_t> ShaderCallIndices(const std::string& fn) {
    std::vector<size_t> out;
    const auto& calls = zysh_GetCalls();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].fn == fn) out.push_back(i);
    return out;
}
inline std::vector<vekKernelCall> KernelCalls(const std::string& fn) {
    std::vector<vekKernelCall> out;
    for (const vekKernelCall& c : vekKernel_GetCalls())
        if (c.fn == fn) out.push_back(c);
    return out;
}
inline std::vector<std::string> KernelFunctionNames() {
    std::vector<std::string> out;
    for (const vekKernelCall& c : vekKernel_GetCalls()) out.push_back(c.fn);
    return out;
}

// Numbers of a logged argument list from argument `first` on (a matrix logged
// as one text of 16 numbers or as 16 texts reads the same).
inline std::vector<float> NumbersFrom(const std::vector<std::string>& args, size_t first) {
    std::vector<float> out;
    for (size_t i = first; i < args.size(); ++i) {
        std::string text = args[i];
        for (char& ch : text)
            if (ch == ',' || ch == '[' || ch == ']' || ch == '(' || ch == ')') ch = ' ';
        std::istringstream in(text);
        float v;
        while (in >> v) out.push_back(v);
    }
    return out;
}

inline D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}
inline D3DXMATRIX Mul(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &a, &b);
    return m;
}
inline D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}
inline D3DXVECTOR3 Transform(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &v, &m);
    return out;
}

inline ::testing::AssertionResult MatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected,
                                             float tolerance = 1e-4f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(std::fabs(actual.m[r][c] - expected.m[r][c]) <= tolerance)) {
                std::ostringstream msg;
                msg << "element [" << r << "][" << c << "] is " << actual.m[r][c] << ", expected " << expected.m[r][c]
                    << "\nactual:";
                for (int i = 0; i < 16; ++i) msg << " " << actual.m[i / 4][i % 4];
                msg << "\nexpected:";
                for (int i = 0; i < 16; ++i) msg << " " << expected.m[i / 4][i % 4];
                return ::testing::AssertionFailure() << msg.str();
            }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult VectorNear(const D3DXVECTOR3& a, const D3DXVECTOR3& e, float tolerance = 1e-4f) {
    if (std::fabs(a.x - e.x) <= tolerance && std::fabs(a.y - e.y) <= tolerance && std::fabs(a.z - e.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << e.x << ", "
                                         << e.y << ", " << e.z << ")";
}

}  // namespace zytest
