/*
 * Keeps one process-wide offscreen window, whose set ectxt marks it as already up. Reading pixels
 * takes the size from the same record, so make_test_gl_context() has to run first.
 */
#include "gl_context.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "egl_window.h"
#include "vcegl.h"

static egl_window_info test_window_0;

void make_test_gl_context(int width, int height) {
  egl_window_info* w = &test_window_0;
  if (w->ectxt)
    return;
  vc_platform_use_offscreen((uint32_t)width, (uint32_t)height);
  ASSERT_EQ(egl_window_bring_up(w), 0) << "no offscreen OpenGL ES 2.0 surface";
}

std::vector<uint8_t> read_test_pixels(void) {
  const egl_window_info* w = &test_window_0;
  std::vector<uint8_t> pixels((size_t)w->width * w->height * 4);
  glReadPixels(0, 0, (GLsizei)w->width, (GLsizei)w->height, GL_RGBA, GL_UNSIGNED_BYTE,
               pixels.data());
  return pixels;
}
