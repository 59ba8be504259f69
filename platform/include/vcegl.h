// The seam between the demo and Mesa's EGL. The Pi's EGL has one platform
// and takes a DispmanX window; Mesa needs the display opened on the
// back-end chosen here (Wayland, X11, the console's GBM, or surfaceless
// when there is no screen), a config of the back-end's surface type, a
// native window of the back-end's own type (or a pbuffer when offscreen),
// and the back-end's pacing and events around each swap.
#ifndef VCEGL_H
#define VCEGL_H

#include <EGL/egl.h>

#include "bcm_host.h"

// Stands in for eglGetDisplay: opens the EGL display on the chosen backend.
EGLDisplay vcegl_get_display(EGLNativeDisplayType display_id);

// Stands in for eglChooseConfig: adds the backend's surface type to attr.
EGLBoolean vcegl_choose_config(EGLDisplay dpy, const EGLint* attr, EGLConfig* configs,
                               EGLint config_size, EGLint* num_config);

// Stands in for eglCreateWindowSurface on a DispmanX window.
EGLSurface vcegl_create_window_surface(EGLDisplay dpy, EGLConfig config,
                                       EGL_DISPMANX_WINDOW_T* window,
                                       const EGLint* attrib_list);

// Stands in for eglSwapBuffers. Returns false once the viewer has asked to
// leave (Escape, the window manager's close, or a SIGINT, SIGTERM or
// SIGHUP: leave_signals.h).
bool vcegl_swap_buffers(EGLDisplay dpy, EGLSurface surface);

// Makes the next display the offscreen one at the given size, whatever X
// server exists (tests and offline captures), whose program keeps its own
// handling of SIGINT, SIGTERM and SIGHUP. VC_OFFSCREEN_SIZE=WxH in the
// environment makes a run's display offscreen.
void vc_platform_use_offscreen(uint32_t width, uint32_t height);

#endif
