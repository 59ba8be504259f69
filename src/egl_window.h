// The full-screen EGL window with its OpenGL ES 2.0 context: the display
// bring-up and shutdown that the demo, the capture tool and the tests share.
#ifndef EGL_WINDOW_H
#define EGL_WINDOW_H

#include <stdint.h>

#include <EGL/egl.h>

#include "bcm_host.h"

struct egl_window_info {
  EGLDisplay edpy;
  EGLSurface esfc;
  EGLContext ectxt;
  // The window surface refers to it for as long as the surface exists.
  EGL_DISPMANX_WINDOW_T nativewindow;
  uint32_t width;
  uint32_t height;
};

// EGL display, initialisation and config; the host interface and the
// display size; a full-screen DispmanX element; the window surface and an
// OpenGL ES 2.0 context, made current. On a failure prints why on stderr
// and returns 1, the process status to end with; else 0.
int egl_window_bring_up(egl_window_info* w);

// Swaps the buffers. False once the viewer has asked to leave.
bool egl_window_swap(egl_window_info* w);

// Destroys the context and the surface and terminates the display.
void egl_window_shut_down(egl_window_info* w);

#endif
