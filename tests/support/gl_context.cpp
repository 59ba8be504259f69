#include "gl_context.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "vcegl.h"

static test_gl_context test_gl_0;

const test_gl_context& make_test_gl_context(int width, int height) {
  test_gl_context* gl = &test_gl_0;
  if (gl->context)
    return *gl;
  vc_platform_use_headless((uint32_t)width, (uint32_t)height);
  gl->display = vcegl_get_display(EGL_DEFAULT_DISPLAY);
  EXPECT_NE(gl->display, EGL_NO_DISPLAY);
  EXPECT_TRUE(eglInitialize(gl->display, nullptr, nullptr));
  const EGLint attr[] = {EGL_BUFFER_SIZE, 16, EGL_DEPTH_SIZE, 16,
                         EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config;
  EGLint count = 0;
  EXPECT_TRUE(vcegl_choose_config(gl->display, attr, &config, 1, &count));
  EXPECT_EQ(count, 1);
  EGL_DISPMANX_WINDOW_T window = {1, width, height};
  gl->surface = vcegl_create_window_surface(gl->display, config, &window, nullptr);
  EXPECT_NE(gl->surface, EGL_NO_SURFACE);
  const EGLint ctxattr[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  gl->context = eglCreateContext(gl->display, config, EGL_NO_CONTEXT, ctxattr);
  EXPECT_NE(gl->context, EGL_NO_CONTEXT);
  eglMakeCurrent(gl->display, gl->surface, gl->surface, gl->context);
  gl->width = width;
  gl->height = height;
  return *gl;
}

std::vector<uint8_t> read_test_pixels(void) {
  const test_gl_context& gl = test_gl_0;
  std::vector<uint8_t> pixels((size_t)gl.width * gl.height * 4);
  glReadPixels(0, 0, gl.width, gl.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}
