// The offscreen display: a pbuffer of a given size on Mesa's surfaceless
// platform, for machines with no screen, the tests and offline captures.
#include <time.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include "display.h"
#include "monotonic_clock.h"

struct offscreen_display_info {
  uint64_t next_refresh_ns;  // monotonic time of the next pretended refresh
};

static offscreen_display_info* offscreen_of(vc_display* d) {
  return (offscreen_display_info*)d->backend;
}

static bool offscreen_open(vc_display* d, char*, size_t) {
  d->backend = new offscreen_display_info{};
  return true;
}

static void* offscreen_native_display(vc_display*) { return EGL_DEFAULT_DISPLAY; }

static EGLSurface offscreen_create_surface(vc_display*, EGLDisplay dpy, EGLConfig config,
                                          const EGL_DISPMANX_WINDOW_T* window,
                                          const EGLint*) {
  const EGLint size[] = {EGL_WIDTH, window->width, EGL_HEIGHT, window->height, EGL_NONE};
  return eglCreatePbufferSurface(dpy, config, size);
}

// A pbuffer swap returns at once and flushes nothing. A window's swap
// hands the frame over and holds the program back while the frame before
// is still being drawn; here the frame is finished before the next one
// starts, or the driver keeps queueing frames' commands and vertex copies
// and memory grows by megabytes a second. The offscreen display then keeps
// the pace of a 60 Hz screen, as a swap waiting for the vertical blank
// would, so that motions stepped once per frame run as they do on a real
// display.
static void offscreen_present(vc_display* d, EGLDisplay, EGLSurface) {
  glFinish();
  const uint64_t refresh_ns = 1000000000u / 60;
  offscreen_display_info* h = offscreen_of(d);
  uint64_t now_ns = monotonic_ns();
  if (h->next_refresh_ns + refresh_ns < now_ns)
    h->next_refresh_ns = now_ns;  // fell behind (a slow frame): do not try to catch up
  h->next_refresh_ns += refresh_ns;
  struct timespec next = monotonic_timespec(h->next_refresh_ns);
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
}

static bool offscreen_viewer_asked_to_leave(vc_display*) { return false; }

static void offscreen_close(vc_display* d) {
  delete offscreen_of(d);
  d->backend = nullptr;
}

// Offscreen frames are read back and saved: 8 bits a channel, so that
// EGL's order does not settle on a 16-bit buffer.
static const EGLint offscreen_config_attribs[] = {
  EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
  EGL_NONE,
};

static constexpr vc_display_ops offscreen_ops(void) {
  vc_display_ops ops = {};
  ops.open = offscreen_open;
  ops.egl_platform = EGL_PLATFORM_SURFACELESS_MESA;
  ops.native_display = offscreen_native_display;
  ops.config_attribs = offscreen_config_attribs;
  ops.create_surface = offscreen_create_surface;
  ops.present = offscreen_present;
  ops.viewer_asked_to_leave = offscreen_viewer_asked_to_leave;
  ops.close = offscreen_close;
  return ops;
}

const vc_display_ops display_offscreen_ops = offscreen_ops();
