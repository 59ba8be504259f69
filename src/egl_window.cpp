/*
 * Puts an EGL surface and an OpenGL ES 2.0 context on a Dispmanx element that covers display 0.
 * Bring-up fills the caller's struct step by step, and the swap and the shutdown take their
 * handles from it, so both need a bring-up that returned 0. A failed step returns at once.
 */
#include "egl_window.h"

#undef NDEBUG  // the display-size check ends start-up in every build
#include <assert.h>
#include <stdio.h>

#include "vcegl.h"

// Name and value pairs up to EGL_NONE. EGL treats both sizes as minimums, so a deeper config may
// match.
static const EGLint attr[] = {
  EGL_BUFFER_SIZE, 16,
  EGL_DEPTH_SIZE, 16,
  EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
  EGL_NONE
};

// Without the version EGL would create an OpenGL ES 1.x context.
static const EGLint ctxattr[] = {
  EGL_CONTEXT_CLIENT_VERSION, 2,
  EGL_NONE
};

int egl_window_bring_up(egl_window_info* w) {
  EGLConfig ecfg;
  EGLint num_config;

  w->edpy = vcegl_get_display(EGL_DEFAULT_DISPLAY);
  if (w->edpy == EGL_NO_DISPLAY) {
    fprintf(stderr, "Got no EGL display\n");
    return 1;
  }

  if (!eglInitialize(w->edpy, NULL, NULL)) {
    fprintf(stderr, "Unable to initialize EGL (%d)\n", eglGetError());
    return 1;
  }

  if (!vcegl_choose_config(w->edpy, attr, &ecfg, 1, &num_config)) {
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

  // Has to come before the display-size and Dispmanx calls below.
  bcm_host_init();

  int32_t success = graphics_get_display_size(0, &w->width, &w->height);
  assert(success >= 0);
  (void)success;

  VC_RECT_T dst_rect = {0, 0, (int32_t)w->width, (int32_t)w->height};
  // Dispmanx takes the source in 16.16 fixed point but the destination in whole pixels: a width of
  // 1920 becomes 1920 << 16 = 125829120.
  VC_RECT_T src_rect = {0, 0, (int32_t)(w->width << 16), (int32_t)(w->height << 16)};

  DISPMANX_DISPLAY_HANDLE_T dispman_display = vc_dispmanx_display_open(0);
  DISPMANX_UPDATE_HANDLE_T dispman_update = vc_dispmanx_update_start(0);
  DISPMANX_ELEMENT_HANDLE_T dispman_element = vc_dispmanx_element_add(
      dispman_update, dispman_display, 0, &dst_rect, 0, &src_rect, DISPMANX_PROTECTION_NONE,
      NULL, NULL, DISPMANX_NO_ROTATE);

  w->nativewindow.element = dispman_element;
  w->nativewindow.width = (int)w->width;
  w->nativewindow.height = (int)w->height;
  // The element takes effect with this submit, which waits until the update is applied.
  vc_dispmanx_update_submit_sync(dispman_update);

  w->esfc = vcegl_create_window_surface(w->edpy, ecfg, &w->nativewindow, NULL);
  if (w->esfc == EGL_NO_SURFACE) {
    fprintf(stderr, "Unable to create EGL surface (%x)\n", eglGetError());
    return 1;
  }

  w->ectxt = eglCreateContext(w->edpy, ecfg, EGL_NO_CONTEXT, ctxattr);
  if (w->ectxt == EGL_NO_CONTEXT) {
    fprintf(stderr, "Unable to create EGL context (%x)\n", eglGetError());
    return 1;
  }

  // Binds the context to the calling thread, so GL calls belong on that thread.
  eglMakeCurrent(w->edpy, w->esfc, w->esfc, w->ectxt);
  return 0;
}

bool egl_window_swap(egl_window_info* w) { return vcegl_swap_buffers(w->edpy, w->esfc); }

// The display goes last, because both destroy calls need it initialised.
void egl_window_shut_down(egl_window_info* w) {
  eglDestroyContext(w->edpy, w->ectxt);
  eglDestroySurface(w->edpy, w->esfc);
  eglTerminate(w->edpy);
}
