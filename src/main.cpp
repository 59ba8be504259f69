// The entry point: brings up a full-screen OpenGL ES 2.0 surface, loads
// every scene's assets, starts the song with the clock, runs the frame loop
// and tears the EGL objects down when the timeline is over.
#undef NDEBUG  // the display-size check ends start-up in every build
#include <assert.h>
#include <stdio.h>
#include <stdlib.h>

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include "bcm_host.h"
#include "omxaudio.h"
#include "timing.h"
#include "vcegl.h"

#ifndef DEMO_SONG_PATH
#define DEMO_SONG_PATH "/usr/local/share/chompy/zore3.wav"
#endif

static EGLDisplay edpy;
static EGLSurface esfc;
static EGLContext ectxt;
static EGL_DISPMANX_WINDOW_T nativewindow;

static const EGLint attr[] = {
  EGL_BUFFER_SIZE, 16,
  EGL_DEPTH_SIZE, 16,
  EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
  EGL_NONE
};

static const EGLint ctxattr[] = {
  EGL_CONTEXT_CLIENT_VERSION, 2,
  EGL_NONE
};

static bool swap_frame(void) { return vcegl_swap_buffers(edpy, esfc); }

int main(int argc, char* argv[]) {
  (void)argc;
  (void)argv;
  EGLConfig ecfg;
  EGLint num_config;
  uint32_t width, height;

  edpy = vcegl_get_display(EGL_DEFAULT_DISPLAY);
  if (edpy == EGL_NO_DISPLAY) {
    fprintf(stderr, "Got no EGL display\n");
    return 1;
  }

  if (!eglInitialize(edpy, NULL, NULL)) {
    fprintf(stderr, "Unable to initialize EGL (%d)\n", eglGetError());
    return 1;
  }

  if (!vcegl_choose_config(edpy, attr, &ecfg, 1, &num_config)) {
    fprintf(stderr, "Failed to choose config (%x)\n", eglGetError());
    return 1;
  }
  if (num_config != 1) {
    fprintf(stderr, "Didn't get exactly one config, but %d\n", num_config);
    // With no config there is nothing to create the surface with.
    if (num_config < 1) {
      fprintf(stderr, "No EGL config offers a 16-bit colour and depth buffer with OpenGL ES 2.0\n");
      return 1;
    }
  }

  bcm_host_init();

  int32_t success = graphics_get_display_size(0, &width, &height);
  assert(success >= 0);
  (void)success;

  VC_RECT_T dst_rect = {0, 0, (int32_t)width, (int32_t)height};
  VC_RECT_T src_rect = {0, 0, (int32_t)(width << 16), (int32_t)(height << 16)};

  DISPMANX_DISPLAY_HANDLE_T dispman_display = vc_dispmanx_display_open(0);
  DISPMANX_UPDATE_HANDLE_T dispman_update = vc_dispmanx_update_start(0);
  DISPMANX_ELEMENT_HANDLE_T dispman_element = vc_dispmanx_element_add(
      dispman_update, dispman_display, 0, &dst_rect, 0, &src_rect, DISPMANX_PROTECTION_NONE,
      NULL, NULL, DISPMANX_NO_ROTATE);

  nativewindow.element = dispman_element;
  nativewindow.width = (int)width;
  nativewindow.height = (int)height;
  vc_dispmanx_update_submit_sync(dispman_update);

  esfc = vcegl_create_window_surface(edpy, ecfg, &nativewindow, NULL);
  if (esfc == EGL_NO_SURFACE) {
    fprintf(stderr, "Unable to create EGL surface (%x)\n", eglGetError());
    return 1;
  }

  ectxt = eglCreateContext(edpy, ecfg, EGL_NO_CONTEXT, ctxattr);
  if (ectxt == EGL_NO_CONTEXT) {
    fprintf(stderr, "Unable to create EGL context (%x)\n", eglGetError());
    return 1;
  }

  eglMakeCurrent(edpy, esfc, esfc, ectxt);

  const GLubyte* extensions = glGetString(GL_EXTENSIONS);
  printf("GL extensions provided: %s\n", extensions ? (const char*)extensions : "none.");

  for (unsigned i = 0; i < num_effects; i++)
    if (sequence[i].methods->preinit_assets)
      sequence[i].methods->preinit_assets();

  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glEnable(GL_DEPTH_TEST);

  disp.width = (int32_t)width;
  disp.height = (int32_t)height;
  disp.borders = widescreen_borders(disp.width, disp.height);
  printf(disp.borders ? "Widescreen mode activated!\n" : "Non-widescreen mode\n");

  omxaudio_init();
  int err = omxaudio_load(DEMO_SONG_PATH);
  if (err != 0) {
    fprintf(stderr, "OMX playback failed to initialise (%x)\n", err);
    exit(1);
  }

  start_time = gettime();
  omxaudio_play(0);

  const frame_hooks hooks = {gettime, swap_frame};
  run_frame_loop(sequence, num_effects, &hooks);

  eglDestroyContext(edpy, ectxt);
  eglDestroySurface(edpy, esfc);
  eglTerminate(edpy);
  return 0;
}
