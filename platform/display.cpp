// The display side of the stand-in: the VideoCore host calls, DispmanX and
// the EGL seam, over an X11 window or a headless pbuffer.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "bcm_host.h"
#include "vcegl.h"

enum display_backend { BACKEND_UNCHOSEN, BACKEND_X11, BACKEND_HEADLESS };

struct vc_display_info {
  display_backend backend;
  uint32_t width;
  uint32_t height;
  Display* xdpy;
  Window xwin;
  Atom wm_delete;
  EGLint native_visual;  // visual of the config chosen last, for the window
  DISPMANX_ELEMENT_HANDLE_T next_element;
};

static vc_display_info vc_display_0 = {BACKEND_UNCHOSEN, 1920, 1080, nullptr, 0, 0, 0, 1};

void vc_platform_use_headless(uint32_t width, uint32_t height) {
  vc_display_0.backend = BACKEND_HEADLESS;
  vc_display_0.width = width;
  vc_display_0.height = height;
}

static bool parse_size(const char* text, uint32_t* width, uint32_t* height) {
  unsigned w = 0, h = 0;
  char tail = 0;
  if (sscanf(text, "%ux%u%c", &w, &h, &tail) != 2 || w == 0 || h == 0 || w > 16384 ||
      h > 16384)
    return false;
  *width = w;
  *height = h;
  return true;
}

// Mesa's software renderer for 32-bit ARM. llvmpipe's generated code
// computes wrong results there (seen on every frame under emulation, where
// no GPU exists); softpipe is slower but exact. A Pi renders on its GPU and
// never uses either; GALLIUM_DRIVER set by the user still wins.
static void prefer_exact_software_renderer(void) {
#if defined(__arm__)
  setenv("GALLIUM_DRIVER", "softpipe", 0);
#endif
}

// X11 when an X display opens, otherwise headless at 1920x1080.
static void choose_backend(void) {
  vc_display_info* d = &vc_display_0;
  if (d->backend != BACKEND_UNCHOSEN)
    return;
  const char* forced = getenv("VC_HEADLESS_SIZE");
  if (forced) {
    if (!parse_size(forced, &d->width, &d->height))
      fprintf(stderr, "VC_HEADLESS_SIZE should be WIDTHxHEIGHT, using %ux%u\n", d->width,
              d->height);
    d->backend = BACKEND_HEADLESS;
    return;
  }
  d->xdpy = XOpenDisplay(nullptr);
  if (d->xdpy) {
    int screen = DefaultScreen(d->xdpy);
    d->width = (uint32_t)DisplayWidth(d->xdpy, screen);
    d->height = (uint32_t)DisplayHeight(d->xdpy, screen);
    d->backend = BACKEND_X11;
  } else {
    d->backend = BACKEND_HEADLESS;
  }
}

bool vc_platform_is_headless(void) {
  choose_backend();
  return vc_display_0.backend == BACKEND_HEADLESS;
}

void bcm_host_init(void) { choose_backend(); }

int32_t graphics_get_display_size(const uint16_t display_number, uint32_t* width,
                                  uint32_t* height) {
  choose_backend();
  if (display_number != 0)
    return -1;
  *width = vc_display_0.width;
  *height = vc_display_0.height;
  return 0;
}

DISPMANX_DISPLAY_HANDLE_T vc_dispmanx_display_open(uint32_t device) { return device + 1; }

DISPMANX_UPDATE_HANDLE_T vc_dispmanx_update_start(int32_t) { return 1; }

int vc_dispmanx_update_submit_sync(DISPMANX_UPDATE_HANDLE_T) {
  if (vc_display_0.xdpy)
    XSync(vc_display_0.xdpy, False);
  return 0;
}

static Cursor invisible_cursor(Display* xdpy, Window win) {
  static char empty[8] = {0};
  Pixmap bits = XCreateBitmapFromData(xdpy, win, empty, 8, 8);
  XColor black = {};
  Cursor cursor = XCreatePixmapCursor(xdpy, bits, bits, &black, &black, 0, 0);
  XFreePixmap(xdpy, bits);
  return cursor;
}

// A borderless window over the whole screen, asked of the window manager
// as a full-screen window, with the pointer hidden.
static Window create_fullscreen_window(vc_display_info* d, const VC_RECT_T* rect) {
  Display* xdpy = d->xdpy;
  int screen = DefaultScreen(xdpy);
  Window root = RootWindow(xdpy, screen);

  XVisualInfo want = {};
  want.visualid = (VisualID)d->native_visual;
  int found = 0;
  XVisualInfo* vis = d->native_visual ? XGetVisualInfo(xdpy, VisualIDMask, &want, &found)
                                      : nullptr;
  Visual* visual = vis ? vis->visual : DefaultVisual(xdpy, screen);
  int depth = vis ? vis->depth : DefaultDepth(xdpy, screen);

  XSetWindowAttributes attrs = {};
  attrs.colormap = XCreateColormap(xdpy, root, visual, AllocNone);
  attrs.background_pixel = BlackPixel(xdpy, screen);
  attrs.border_pixel = 0;
  attrs.event_mask = KeyPressMask | StructureNotifyMask;
  Window win = XCreateWindow(xdpy, root, rect->x, rect->y, (unsigned)rect->width,
                             (unsigned)rect->height, 0, depth, InputOutput, visual,
                             CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
  if (vis)
    XFree(vis);

  XStoreName(xdpy, win, "chompy");
  Atom wm_state = XInternAtom(xdpy, "_NET_WM_STATE", False);
  Atom fullscreen = XInternAtom(xdpy, "_NET_WM_STATE_FULLSCREEN", False);
  XChangeProperty(xdpy, win, wm_state, XA_ATOM, 32, PropModeReplace,
                  (unsigned char*)&fullscreen, 1);
  d->wm_delete = XInternAtom(xdpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(xdpy, win, &d->wm_delete, 1);
  XDefineCursor(xdpy, win, invisible_cursor(xdpy, win));
  XMapRaised(xdpy, win);
  return win;
}

DISPMANX_ELEMENT_HANDLE_T vc_dispmanx_element_add(
    DISPMANX_UPDATE_HANDLE_T, DISPMANX_DISPLAY_HANDLE_T, int32_t, const VC_RECT_T* dest_rect,
    DISPMANX_RESOURCE_HANDLE_T, const VC_RECT_T*, DISPMANX_PROTECTION_T, VC_DISPMANX_ALPHA_T*,
    DISPMANX_CLAMP_T*, DISPMANX_TRANSFORM_T) {
  vc_display_info* d = &vc_display_0;
  choose_backend();
  if (d->backend == BACKEND_X11 && !d->xwin)
    d->xwin = create_fullscreen_window(d, dest_rect);
  return d->next_element++;
}

EGLDisplay vcegl_get_display(EGLNativeDisplayType) {
  choose_backend();
  prefer_exact_software_renderer();
  if (vc_display_0.backend == BACKEND_X11)
    return eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, vc_display_0.xdpy, nullptr);
  return eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

EGLBoolean vcegl_choose_config(EGLDisplay dpy, const EGLint* attr, EGLConfig* configs,
                               EGLint config_size, EGLint* num_config) {
  enum { max_attrs = 64 };
  EGLint with_surface[max_attrs];
  int n = 0;
  while (attr[n] != EGL_NONE && n < max_attrs - 8) {
    with_surface[n] = attr[n];
    with_surface[n + 1] = attr[n + 1];
    n += 2;
  }
  with_surface[n++] = EGL_SURFACE_TYPE;
  if (vc_display_0.backend == BACKEND_X11) {
    with_surface[n++] = EGL_WINDOW_BIT;
  } else {
    // Offscreen frames are read back and saved: ask for 8 bits a channel so
    // that the sort does not settle on a 16-bit buffer.
    with_surface[n++] = EGL_PBUFFER_BIT;
    with_surface[n++] = EGL_RED_SIZE;
    with_surface[n++] = 8;
    with_surface[n++] = EGL_GREEN_SIZE;
    with_surface[n++] = 8;
    with_surface[n++] = EGL_BLUE_SIZE;
    with_surface[n++] = 8;
  }
  with_surface[n] = EGL_NONE;

  EGLBoolean ok = eglChooseConfig(dpy, with_surface, configs, config_size, num_config);
  if (ok && *num_config > 0)
    eglGetConfigAttrib(dpy, configs[0], EGL_NATIVE_VISUAL_ID, &vc_display_0.native_visual);
  return ok;
}

EGLSurface vcegl_create_window_surface(EGLDisplay dpy, EGLConfig config,
                                       EGL_DISPMANX_WINDOW_T* window,
                                       const EGLint* attrib_list) {
  vc_display_info* d = &vc_display_0;
  if (d->backend == BACKEND_X11 && d->xwin)
    return eglCreateWindowSurface(dpy, config, (EGLNativeWindowType)d->xwin, attrib_list);
  const EGLint size[] = {EGL_WIDTH, window->width, EGL_HEIGHT, window->height, EGL_NONE};
  return eglCreatePbufferSurface(dpy, config, size);
}

static bool viewer_asked_to_leave(vc_display_info* d) {
  bool leave = false;
  while (XPending(d->xdpy)) {
    XEvent event;
    XNextEvent(d->xdpy, &event);
    if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Escape)
      leave = true;
    if (event.type == ClientMessage && (Atom)event.xclient.data.l[0] == d->wm_delete)
      leave = true;
    if (event.type == DestroyNotify)
      leave = true;
  }
  return leave;
}

// A pbuffer swap returns at once. The headless display keeps the pace of a
// 60 Hz screen instead, as a swap waiting for the vertical blank would, so
// that motions stepped once per frame run as they do on a real display.
static void wait_for_headless_refresh(void) {
  static const long refresh_ns = 1000000000L / 60;
  static struct timespec next;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long now_ns = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
  long long next_ns = (long long)next.tv_sec * 1000000000LL + next.tv_nsec;
  if (next_ns < now_ns - refresh_ns)
    next_ns = now_ns;  // fell behind (a slow frame): do not try to catch up
  next_ns += refresh_ns;
  next.tv_sec = (time_t)(next_ns / 1000000000LL);
  next.tv_nsec = (long)(next_ns % 1000000000LL);
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
}

bool vcegl_swap_buffers(EGLDisplay dpy, EGLSurface surface) {
  eglSwapBuffers(dpy, surface);
  vc_display_info* d = &vc_display_0;
  if (d->backend == BACKEND_X11 && d->xwin)
    return !viewer_asked_to_leave(d);
  wait_for_headless_refresh();
  return true;
}
