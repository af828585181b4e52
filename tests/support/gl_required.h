// Whether a drawing test may skip: only where OpenGL cannot be had here.
// ./test.sh installs Mesa and sets ZYMODEL_REQUIRE_GL=1; run by hand, Mesa's
// EGL driver being installed says the same (ZYMODEL_REQUIRE_GL=0 opts out).
// Where a render target must be possible, one that cannot be made is a
// failure, never a skip: a shader that stops compiling would otherwise turn
// every picture test into a skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zytest {

inline bool GlRequired() {
    if (const char* required = std::getenv("ZYMODEL_REQUIRE_GL")) return std::strcmp(required, "0") != 0;
    std::error_code ignored;
    return std::filesystem::exists("/usr/share/glvnd/egl_vendor.d/50_mesa.json", ignored);
}

}  // namespace zytest

// In a test or its SetUp: goes on when `made` (a render target was made),
// fails where OpenGL is required, skips where it cannot be had.
#define ZYTEST_NEED_GL(made)                                                                        \
    do {                                                                                            \
        if (!(made)) {                                                                              \
            if (::zytest::GlRequired()) FAIL() << "no OpenGL render target, though OpenGL is here"; \
            GTEST_SKIP() << "no OpenGL here (Mesa's EGL driver is not installed)";                  \
        }                                                                                           \
    } while (false)
