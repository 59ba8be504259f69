// The X11 display: a borderless window over the whole screen of the X
// server named by DISPLAY, asked of the window manager as a full-screen
// window, with the screen saver held off while it runs.
#include <stdio.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>

#include "console_input.h"
#include "display.h"

// A window manager that will not make the window full screen is asked no
// more than this.
enum { max_full_screen_requests = 8 };

struct x11_display_info {
  Display* xdpy;
  Window xwin;
  Atom wm_delete;
  Atom wm_state;
  Atom wm_state_fullscreen;
  int full_screen_requests;
};

static x11_display_info* x11_of(vc_display* d) { return (x11_display_info*)d->backend; }

static bool x11_open(vc_display* d, char* why, size_t why_size) {
  Display* xdpy = XOpenDisplay(nullptr);
  if (!xdpy) {
    snprintf(why, why_size, "no X display");
    return false;
  }
  x11_display_info* x = new x11_display_info{};
  x->xdpy = xdpy;
  d->backend = x;
  int screen = DefaultScreen(xdpy);
  d->width = (uint32_t)DisplayWidth(xdpy, screen);
  d->height = (uint32_t)DisplayHeight(xdpy, screen);
  console_input_start(-1);  // SIGINT, SIGTERM and SIGHUP end the run as Escape does
  return true;
}

static void* x11_native_display(vc_display* d) { return x11_of(d)->xdpy; }

static Cursor invisible_cursor(Display* xdpy, Window win) {
  static char empty[8] = {0};
  Pixmap bits = XCreateBitmapFromData(xdpy, win, empty, 8, 8);
  XColor black = {};
  Cursor cursor = XCreatePixmapCursor(xdpy, bits, bits, &black, &black, 0, 0);
  XFreePixmap(xdpy, bits);
  return cursor;
}

// EWMH's request to a window manager for a mapped window, which it acts on
// whenever it comes. The property set before mapping is read only by a
// window manager that is already running when the window appears (an
// Xwayland one may start with its first client, after it).
static void ask_for_full_screen(x11_display_info* x) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = x->xwin;
  event.xclient.message_type = x->wm_state;
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // _NET_WM_STATE_ADD
  event.xclient.data.l[1] = (long)x->wm_state_fullscreen;
  event.xclient.data.l[3] = 1;  // from an application
  XSendEvent(x->xdpy, DefaultRootWindow(x->xdpy), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(x->xdpy);
  x->full_screen_requests++;
}

// Whether the window's inside covers the screen from its corner, as it
// does full screen, and not with a title bar or border around it.
static bool covers_screen(x11_display_info* x) {
  XWindowAttributes attrs;
  int left = 0, top = 0;
  Window child;
  if (!XGetWindowAttributes(x->xdpy, x->xwin, &attrs) ||
      !XTranslateCoordinates(x->xdpy, x->xwin, attrs.root, 0, 0, &left, &top, &child))
    return false;
  return left == 0 && top == 0 && attrs.width == WidthOfScreen(attrs.screen) &&
         attrs.height == HeightOfScreen(attrs.screen);
}

// A borderless window over the whole screen in the chosen config's visual,
// asked of the window manager as a full-screen window, with the pointer
// hidden.
static void x11_show_window(vc_display* d, const VC_RECT_T* rect) {
  x11_display_info* x = x11_of(d);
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
  x->wm_state = XInternAtom(xdpy, "_NET_WM_STATE", False);
  x->wm_state_fullscreen = XInternAtom(xdpy, "_NET_WM_STATE_FULLSCREEN", False);
  XChangeProperty(xdpy, win, x->wm_state, XA_ATOM, 32, PropModeReplace,
                  (unsigned char*)&x->wm_state_fullscreen, 1);
  x->wm_delete = XInternAtom(xdpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(xdpy, win, &x->wm_delete, 1);
  XDefineCursor(xdpy, win, invisible_cursor(xdpy, win));
  XMapRaised(xdpy, win);
  XSync(xdpy, False);
  x->xwin = win;
  ask_for_full_screen(x);

  int event_base, error_base;
  if (XScreenSaverQueryExtension(xdpy, &event_base, &error_base))
    XScreenSaverSuspend(xdpy, True);  // and DPMS; undone when the connection closes
}

static EGLSurface x11_create_surface(vc_display* d, EGLDisplay dpy, EGLConfig config,
                                     const EGL_DISPMANX_WINDOW_T*, const EGLint* attribs) {
  return eglCreateWindowSurface(dpy, config, (EGLNativeWindowType)x11_of(d)->xwin, attribs);
}

// The X server's swap keeps its own pace. From the first frame on, a
// SIGTERM ends the run at the next frame.
static void x11_present(vc_display*, EGLDisplay, EGLSurface) { console_input_running(); }

// Reads the window's events. A window manager that took the window as an
// ordinary one (it moved or resized it) is asked again for full screen.
static bool x11_viewer_asked_to_leave(vc_display* d) {
  x11_display_info* x = x11_of(d);
  bool leave = false;
  bool placed = false;
  while (XPending(x->xdpy)) {
    XEvent event;
    XNextEvent(x->xdpy, &event);
    if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Escape)
      leave = true;
    if (event.type == ClientMessage && (Atom)event.xclient.data.l[0] == x->wm_delete)
      leave = true;
    if (event.type == DestroyNotify)
      leave = true;
    if (event.type == ConfigureNotify || event.type == ReparentNotify || event.type == MapNotify)
      placed = true;
  }
  if (placed && x->full_screen_requests < max_full_screen_requests && !covers_screen(x))
    ask_for_full_screen(x);
  return leave || console_input_wants_leave();
}

// The X server takes the window down with the connection, when the
// process ends.
static void x11_close(vc_display* d) {
  console_input_stop();
  delete x11_of(d);
  d->backend = nullptr;
}

static const EGLint x11_config_attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_NONE};

static constexpr vc_display_ops x11_ops(void) {
  vc_display_ops ops = {};
  ops.open = x11_open;
  ops.egl_platform = EGL_PLATFORM_X11_KHR;
  ops.native_display = x11_native_display;
  ops.config_attribs = x11_config_attribs;
  ops.show_window = x11_show_window;
  ops.create_surface = x11_create_surface;
  ops.present = x11_present;
  ops.viewer_asked_to_leave = x11_viewer_asked_to_leave;
  ops.close = x11_close;
  return ops;
}

const vc_display_ops display_x11_ops = x11_ops();
