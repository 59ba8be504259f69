// The X11 display: a borderless window over one monitor of the X server
// named by DISPLAY (the whole screen when it has one), asked of the window
// manager as a full-screen window, with the screen saver held off while it
// runs. X11 does not scale windows: the demo draws at the monitor's size.
#include <stdio.h>
#include <stdlib.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>

#include <vector>

#include "display.h"
#include "display_x11.h"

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
  x11_monitor monitor;  // the one the window covers
  int monitor_index;    // among the server's, as EWMH counts them
};

static x11_display_info* x11_of(vc_display* d) { return (x11_display_info*)d->backend; }

static bool inside(const x11_monitor& m, int x, int y) {
  return x >= m.x && y >= m.y && x - m.x < (int)m.width && y - m.y < (int)m.height;
}

int x11_choose_monitor(const x11_monitor* monitors, int count, int pointer_x, int pointer_y) {
  for (int i = 0; i < count; i++)
    if (inside(monitors[i], pointer_x, pointer_y))
      return i;
  for (int i = 0; i < count; i++)
    if (monitors[i].primary)
      return i;
  return count > 0 ? 0 : -1;
}

// The server's monitors: RandR 1.5's where it has them, else Xinerama's,
// else the whole screen as one. Both list them in the same order, the one
// EWMH's monitor indices use.
static std::vector<x11_monitor> monitors_of(Display* xdpy) {
  std::vector<x11_monitor> monitors;
  Window root = DefaultRootWindow(xdpy);
  int event_base, error_base, major = 0, minor = 0;
  if (XRRQueryExtension(xdpy, &event_base, &error_base) &&
      XRRQueryVersion(xdpy, &major, &minor) && (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(xdpy, root, True, &count);
    for (int i = 0; i < count; i++)
      monitors.push_back({info[i].x, info[i].y, (unsigned)info[i].width,
                          (unsigned)info[i].height, info[i].primary != 0});
    if (info)
      XRRFreeMonitors(info);
  } else if (XineramaQueryExtension(xdpy, &event_base, &error_base) && XineramaIsActive(xdpy)) {
    int count = 0;
    XineramaScreenInfo* info = XineramaQueryScreens(xdpy, &count);
    for (int i = 0; i < count; i++)
      monitors.push_back({info[i].x_org, info[i].y_org, (unsigned)info[i].width,
                          (unsigned)info[i].height, i == 0});
    if (info)
      XFree(info);
  }
  if (monitors.empty()) {
    int screen = DefaultScreen(xdpy);
    monitors.push_back(
        {0, 0, (unsigned)DisplayWidth(xdpy, screen), (unsigned)DisplayHeight(xdpy, screen), true});
  }
  return monitors;
}

// The monitor a new window goes on, as window managers place them: the
// pointer's, else the primary one.
static void choose_monitor(x11_display_info* x) {
  std::vector<x11_monitor> monitors = monitors_of(x->xdpy);
  Window root, child;
  int pointer_x = -1, pointer_y = -1, win_x, win_y;
  unsigned buttons;
  XQueryPointer(x->xdpy, DefaultRootWindow(x->xdpy), &root, &child, &pointer_x, &pointer_y,
                &win_x, &win_y, &buttons);
  x->monitor_index = x11_choose_monitor(monitors.data(), (int)monitors.size(), pointer_x,
                                        pointer_y);
  x->monitor = monitors[(size_t)x->monitor_index];
  if (monitors.size() > 1)
    fprintf(stderr, "X11 window: monitor %d of %zu, %ux%u at +%d+%d\n", x->monitor_index + 1,
            monitors.size(), x->monitor.width, x->monitor.height, x->monitor.x, x->monitor.y);
}

static bool x11_open(vc_display* d, char* why, size_t why_size) {
  Display* xdpy = XOpenDisplay(nullptr);
  if (!xdpy) {
    const char* named = getenv("DISPLAY");
    if (named && *named)
      snprintf(why, why_size, "DISPLAY=%s does not answer", named);
    else
      snprintf(why, why_size, "DISPLAY is not set");
    return false;
  }
  x11_display_info* x = new x11_display_info{};
  x->xdpy = xdpy;
  d->backend = x;
  choose_monitor(x);
  d->width = x->monitor.width;
  d->height = x->monitor.height;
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

// Whether the window manager says it has this EWMH feature.
static bool wm_supports(Display* xdpy, const char* name) {
  Atom supported = XInternAtom(xdpy, "_NET_SUPPORTED", False);
  Atom wanted = XInternAtom(xdpy, name, False);
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(xdpy, DefaultRootWindow(xdpy), supported, 0, 4096, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32) {
    for (unsigned long i = 0; i < count && !found; i++)
      found = ((Atom*)data)[i] == wanted;
  }
  if (data)
    XFree(data);
  return found;
}

// With more than one monitor: full screen on the window's monitor alone,
// where the window manager takes EWMH's request for it.
static void ask_for_monitor(x11_display_info* x) {
  if (!wm_supports(x->xdpy, "_NET_WM_FULLSCREEN_MONITORS"))
    return;
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = x->xwin;
  event.xclient.message_type = XInternAtom(x->xdpy, "_NET_WM_FULLSCREEN_MONITORS", False);
  event.xclient.format = 32;
  for (int edge = 0; edge < 4; edge++)  // top, bottom, left, right
    event.xclient.data.l[edge] = x->monitor_index;
  event.xclient.data.l[4] = 1;  // from an application
  XSendEvent(x->xdpy, DefaultRootWindow(x->xdpy), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(x->xdpy);
}

// Whether the window's inside covers its monitor from its corner, as it
// does full screen, and not with a title bar or border around it.
static bool covers_monitor(x11_display_info* x) {
  XWindowAttributes attrs;
  int left = 0, top = 0;
  Window child;
  if (!XGetWindowAttributes(x->xdpy, x->xwin, &attrs) ||
      !XTranslateCoordinates(x->xdpy, x->xwin, attrs.root, 0, 0, &left, &top, &child))
    return false;
  return left == x->monitor.x && top == x->monitor.y && (unsigned)attrs.width == x->monitor.width &&
         (unsigned)attrs.height == x->monitor.height;
}

// A borderless window of the given size at its monitor's corner in the
// config's visual, placed there by the program (so that the window manager
// keeps it on that monitor), asked of the window manager as a full-screen
// window, with the pointer hidden.
static void put_up_window(x11_display_info* x, EGLint visual_id, int width, int height) {
  Display* xdpy = x->xdpy;
  int screen = DefaultScreen(xdpy);
  Window root = RootWindow(xdpy, screen);

  XVisualInfo want = {};
  want.visualid = (VisualID)visual_id;
  int found = 0;
  XVisualInfo* vis = visual_id ? XGetVisualInfo(xdpy, VisualIDMask, &want, &found) : nullptr;
  Visual* visual = vis ? vis->visual : DefaultVisual(xdpy, screen);
  int depth = vis ? vis->depth : DefaultDepth(xdpy, screen);

  XSetWindowAttributes attrs = {};
  attrs.colormap = XCreateColormap(xdpy, root, visual, AllocNone);
  attrs.background_pixel = BlackPixel(xdpy, screen);
  attrs.border_pixel = 0;
  attrs.event_mask = KeyPressMask | StructureNotifyMask;
  int left = x->monitor.x, top = x->monitor.y;
  Window win = XCreateWindow(xdpy, root, left, top, (unsigned)width, (unsigned)height, 0, depth,
                             InputOutput, visual,
                             CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
  if (vis)
    XFree(vis);
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = USPosition | USSize;
  hints->x = left;
  hints->y = top;
  hints->width = width;
  hints->height = height;
  XSetWMNormalHints(xdpy, win, hints);
  XFree(hints);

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
  if (x->monitor.width != (unsigned)DisplayWidth(xdpy, screen) ||
      x->monitor.height != (unsigned)DisplayHeight(xdpy, screen))
    ask_for_monitor(x);

  int event_base, error_base;
  if (XScreenSaverQueryExtension(xdpy, &event_base, &error_base))
    XScreenSaverSuspend(xdpy, True);  // and DPMS; undone when the connection closes
}

static EGLSurface x11_create_surface(vc_display* d, EGLDisplay dpy, EGLConfig config,
                                     const EGL_DISPMANX_WINDOW_T* window, const EGLint* attribs) {
  x11_display_info* x = x11_of(d);
  if (!x->xwin) {
    EGLint visual = 0;
    eglGetConfigAttrib(dpy, config, EGL_NATIVE_VISUAL_ID, &visual);
    put_up_window(x, visual, window->width, window->height);
  }
  return eglCreateWindowSurface(dpy, config, (EGLNativeWindowType)x->xwin, attribs);
}

// The X server's swap keeps its own pace.
static void x11_present(vc_display*, EGLDisplay, EGLSurface) {}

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
  if (placed && x->full_screen_requests < max_full_screen_requests && !covers_monitor(x))
    ask_for_full_screen(x);
  return leave;
}

// The X server takes the window down with the connection, which stays for
// EGL until the process ends (display.h).
static void x11_close(vc_display* d) {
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
  ops.create_surface = x11_create_surface;
  ops.present = x11_present;
  ops.viewer_asked_to_leave = x11_viewer_asked_to_leave;
  ops.close = x11_close;
  return ops;
}

const vc_display_ops display_x11_ops = x11_ops();
