// An OpenGL ES 2.0 context on the offscreen display for tests, brought up as the demo
// brings up its display.
#ifndef GL_CONTEXT_H
#define GL_CONTEXT_H

#include <stdint.h>
#include <vector>

// Makes a context of the given size current on the calling thread; the
// first call in a process decides the size. Fails the calling test when
// EGL cannot be brought up.
void make_test_gl_context(int width = 64, int height = 64);

// The colour buffer as RGBA bytes, bottom row first (as glReadPixels).
std::vector<uint8_t> read_test_pixels(void);

#endif
