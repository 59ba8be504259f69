// The X11 display: a borderless window over the whole screen of the X
// server named by DISPLAY, full screen by the window manager's leave.
#include <stdio.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "display.h"

struct x11_display_info {
  Display* xdpy;
  Window xwin;
  Atom wm_delete;
};

static x11_display_info x11_display_0;

static bool x11_open(vc_display* d, char* why, size_t why_size) {
  x11_display_info* x = &x11_display_0;
  x->xdpy = XOpenDisplay(nullptr);
  if (!x->xdpy) {
    snprintf(why, why_size, "no X display");
    return false;
  }
  int screen = DefaultScreen(x->xdpy);
  d->width = (uint32_t)DisplayWidth(x->xdpy, screen);
  d->height = (uint32_t)DisplayHeight(x->xdpy, screen);
  return true;
}

static void* x11_native_display(vc_display*) { return x11_display_0.xdpy; }

static Cursor invisible_cursor(Display* xdpy, Window win) {
  static char empty[8] = {0};
  Pixmap bits = XCreateBitmapFromData(xdpy, win, empty, 8, 8);
  XColor black = {};
  Cursor cursor = XCreatePixmapCursor(xdpy, bits, bits, &black, &black, 0, 0);
  XFreePixmap(xdpy, bits);
  return cursor;
}

// A borderless window over the whole screen in the chosen config's visual,
// asked of the window manager as a full-screen window, with the pointer
// hidden.
static void x11_show_window(vc_display* d, const VC_RECT_T* rect) {
  x11_display_info* x = &x11_display_0;
  if (x->xwin)
    return;
  Display* xdpy = x->xdpy;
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
  x->wm_delete = XInternAtom(xdpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(xdpy, win, &x->wm_delete, 1);
  XDefineCursor(xdpy, win, invisible_cursor(xdpy, win));
  XMapRaised(xdpy, win);
  XSync(xdpy, False);
  x->xwin = win;
}

static EGLSurface x11_create_surface(vc_display*, EGLDisplay dpy, EGLConfig config,
                                     const EGL_DISPMANX_WINDOW_T*, const EGLint* attribs) {
  return eglCreateWindowSurface(dpy, config, (EGLNativeWindowType)x11_display_0.xwin, attribs);
}

// The X server's swap keeps its own pace.
static void x11_present(vc_display*, EGLDisplay, EGLSurface) {}

static bool x11_viewer_asked_to_leave(vc_display*) {
  x11_display_info* x = &x11_display_0;
  bool leave = false;
  while (XPending(x->xdpy)) {
    XEvent event;
    XNextEvent(x->xdpy, &event);
    if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Escape)
      leave = true;
    if (event.type == ClientMessage && (Atom)event.xclient.data.l[0] == x->wm_delete)
      leave = true;
    if (event.type == DestroyNotify)
      leave = true;
  }
  return leave;
}

static const EGLint x11_config_attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_NONE};

// The X server takes its window down with the connection.
const vc_display_ops display_x11_ops = {
  x11_open,
  EGL_PLATFORM_X11_KHR,
  x11_native_display,
  x11_config_attribs,
  nullptr,
  x11_show_window,
  x11_create_surface,
  x11_present,
  x11_viewer_asked_to_leave,
  nullptr,
};
