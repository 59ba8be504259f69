// The display back-ends behind the VideoCore and EGL stand-ins: a Wayland
// or X11 window, the kernel's KMS display (a console with no display
// server) or an offscreen surface. Each is one table of operations in a file of its
// own; display.cpp chooses one and calls it.
#ifndef DISPLAY_H
#define DISPLAY_H

#include <stddef.h>
#include <stdint.h>

#include <EGL/egl.h>

#include "bcm_host.h"

struct vc_display_ops;

// The largest side a display size asked for by name may have
// (VC_OFFSCREEN_SIZE, VC_DRM_MODE).
enum { vc_largest_display_side = 16384 };

// The display the stand-in has chosen. Its back-end's own state is a
// record that the back-end's open makes and its close frees; every
// operation reaches it through the display it is handed.
struct vc_display {
  const vc_display_ops* ops;
  uint32_t width;  // the size drawn at, once open
  uint32_t height;
  void* backend;  // the back-end's record, while it is open
  // Set by an open that failed because this machine has a screen that this
  // user may not take: the KMS display's card is refused to them
  // (EACCES, EPERM), or another display server holds it. The choice of
  // the first display then ends the run with why, which says what the
  // user can do, rather than draw offscreen where nobody sees it; a card
  // with no screen, or none at all, still leaves the offscreen display.
  bool screen_refused;
};

struct vc_display_ops {
  // Opens the device, makes the back-end's record in d->backend and sets
  // d->width and d->height (but for the offscreen display, whose size is
  // display.cpp's to give). Returns false, with the reason in why and
  // d->backend null, when this back-end cannot be used here.
  bool (*open)(vc_display* d, char* why, size_t why_size);
  // The EGL platform and the native display handed to eglGetPlatformDisplay.
  EGLenum egl_platform;
  void* (*native_display)(vc_display* d);
  // What a config must offer to draw here (its surface type and more),
  // attribute pairs ended by EGL_NONE.
  const EGLint* config_attribs;
  // Whether a config of this native visual can be shown; null takes any.
  bool (*takes_visual)(vc_display* d, EGLint visual);
  // Makes the surface of the window's size in the config, putting the
  // full-screen window up with it; what the back-end needs of the config
  // (its native visual) it reads from the config here.
  EGLSurface (*create_surface)(vc_display* d, EGLDisplay dpy, EGLConfig config,
                               const EGL_DISPMANX_WINDOW_T* window, const EGLint* attribs);
  // Waits, before eglSwapBuffers, until the display can take another
  // frame; null when the swap or present keeps the pace.
  void (*before_swap)(vc_display* d, EGLDisplay dpy, EGLSurface surface);
  // Shows the frame that eglSwapBuffers has just finished, at the pace of
  // the display's refresh.
  void (*present)(vc_display* d, EGLDisplay dpy, EGLSurface surface);
  // True once the viewer has asked to leave.
  bool (*viewer_asked_to_leave)(vc_display* d);
  // Gives the screen back as it was and frees the record and what else the
  // back-end holds for itself. The native display (the Wayland or X
  // connection, the card with its GBM device and surface) stays open until
  // the process ends: the program's EGL display is made on it, and the
  // program terminates EGL with its context still current, which leaves
  // EGL's surfaces there until exit. Runs once, at the end of the process,
  // or when a test chooses again after the offscreen display.
  void (*close)(vc_display* d);
};

// Asks Mesa's CPU renderer for one rasterising thread more than there are
// cores (LP_NUM_THREADS), unless the environment already names a number.
// Called before EGL is initialised.
void vc_spread_cpu_rendering(void);

extern const vc_display_ops display_wayland_ops;
extern const vc_display_ops display_x11_ops;
extern const vc_display_ops display_kms_ops;
extern const vc_display_ops display_offscreen_ops;

#endif
