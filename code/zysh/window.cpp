// A render target over a host's window: the host (a viewer) owns the context
// and the window's framebuffer; the target draws into framebuffer objects of
// that context and is copied into the window once a frame.
#include "zysh_internal.h"

#if ZYSH_HAVE_GL
#include <epoxy/gl.h>
#endif

long zysh_CreateWindowTarget(int width, int height, int samples) {
#if ZYSH_HAVE_GL
    // Without a current context GL names no version (and the target fails).
    if (!glGetString(GL_VERSION)) return E_FAIL;
    return zysh::CreateTargetGL(width, height, samples, true);
#else
    (void)width;
    (void)height;
    (void)samples;
    return E_FAIL;
#endif
}

bool zysh_PresentTarget(int x, int y, int w, int h) {
#if ZYSH_HAVE_GL
    unsigned framebuffer = 0;
    int width = 0, height = 0;
    if (!zysh::PictureFramebufferGL(&framebuffer, &width, &height)) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const bool same = width == w && height == h;
    glBlitFramebuffer(0, 0, width, height, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
#else
    (void)x;
    (void)y;
    (void)w;
    (void)h;
    return false;
#endif
}
