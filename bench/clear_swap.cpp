// The floor for start-up and memory: the smallest program of ours that
// shows frames the way the demo does (the same display stand-in, config and
// context), clearing and swapping only.
//
//   clear-swap [FRAMES]     (headless at VC_HEADLESS_SIZE, else as the demo)
#include <stdio.h>
#include <stdlib.h>

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include "vcegl.h"

int main(int argc, char** argv) {
  static const EGLint attr[] = {EGL_BUFFER_SIZE, 16, EGL_DEPTH_SIZE, 16,
                                EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  static const EGLint ctxattr[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  int frames = argc > 1 ? atoi(argv[1]) : 120;

  EGLDisplay dpy = vcegl_get_display(EGL_DEFAULT_DISPLAY);
  EGLConfig config;
  EGLint count = 0;
  if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr) ||
      !vcegl_choose_config(dpy, attr, &config, 1, &count) || count < 1) {
    fprintf(stderr, "clear-swap: no EGL display with OpenGL ES 2.0 (%x)\n", eglGetError());
    return 1;
  }
  bcm_host_init();
  uint32_t width = 0, height = 0;
  graphics_get_display_size(0, &width, &height);
  EGL_DISPMANX_WINDOW_T window = {1, (int)width, (int)height};
  EGLSurface surface = vcegl_create_window_surface(dpy, config, &window, nullptr);
  EGLContext context = eglCreateContext(dpy, config, EGL_NO_CONTEXT, ctxattr);
  if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT ||
      !eglMakeCurrent(dpy, surface, surface, context)) {
    fprintf(stderr, "clear-swap: cannot create a %ux%u surface (%x)\n", width, height,
            eglGetError());
    return 1;
  }
  glViewport(0, 0, (GLsizei)width, (GLsizei)height);
  for (int i = 0; i < frames; i++) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!vcegl_swap_buffers(dpy, surface))
      break;
  }
  eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroySurface(dpy, surface);
  eglDestroyContext(dpy, context);
  eglTerminate(dpy);
  return 0;
}
