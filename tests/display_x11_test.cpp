// The X11 back-end: which monitor its window goes on, and the real demo in
// a window on an X server of the test's own (Xvfb), alone and under a
// stacking window manager (openbox), on one screen and on two monitors.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "display_x11.h"
#include "emulation.h"
#include "files.h"
#include "pictures.h"
#include "scratch.h"
#include "wait.h"
// Xlib after gtest: its macros (None, Bool) clash with gtest's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>

// The monitor an X11 window goes on: the pointer's, else the primary one,
// else the first.
TEST(X11Display, WindowGoesOnThePointersMonitorElseThePrimaryOne) {
  const x11_monitor side_by_side[] = {{0, 0, 1280, 720, false}, {1280, 0, 1280, 720, true}};
  const x11_monitor no_primary[] = {{0, 0, 1920, 1080, false}, {-1280, 0, 1280, 1024, false}};
  const struct {
    const x11_monitor* monitors;
    int count;
    int pointer_x, pointer_y;
    int chosen;
  } cases[] = {
      {side_by_side, 2, 100, 100, 0},   {side_by_side, 2, 1279, 719, 0},
      {side_by_side, 2, 1280, 0, 1},    {side_by_side, 2, 2559, 719, 1},
      {side_by_side, 2, 2560, 0, 1},    {side_by_side, 2, 100, 720, 1},
      {no_primary, 2, -1, 500, 1},      {no_primary, 2, -1281, 0, 0},
      {no_primary, 1, 5000, 5000, 0},   {side_by_side, 0, 0, 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(x11_choose_monitor(c.monitors, c.count, c.pointer_x, c.pointer_y), c.chosen)
        << c.count << " monitors, pointer at " << c.pointer_x << "," << c.pointer_y;
}

namespace {

// An X server of the test's own, so that nothing depends on the caller's
// display.
struct test_x_server {
  child_process server;
  std::string name;
  Display* dpy = nullptr;

  // Xvfb takes the first free display number and says which (-displayfd),
  // so that tests running side by side never share a server.
  bool start(const char* geometry) {
    int number_pipe[2];
    if (pipe2(number_pipe, O_CLOEXEC) != 0)
      return false;
    // Only the writing end goes to Xvfb: dup() makes it a descriptor
    // without close-on-exec.
    int writing_end = dup(number_pipe[1]);
    close(number_pipe[1]);
    server.start({"Xvfb", "-displayfd", std::to_string(writing_end), "-screen", "0", geometry,
                  "-nolisten", "tcp"});
    close(writing_end);
    FILE* said = fdopen(number_pipe[0], "r");
    int number = -1;
    if (fscanf(said, "%d", &number) == 1) {
      name = ":" + std::to_string(number);
      dpy = XOpenDisplay(name.c_str());
    }
    fclose(said);
    return dpy != nullptr;
  }

  ~test_x_server() {
    if (dpy)
      XCloseDisplay(dpy);
  }
};

// The demo on that server, its stdout and stderr going to out_path.
pid_t start_demo(const test_x_server& x, const std::string& out_path) {
  child_setup demo;
  demo.environment = {"DISPLAY=" + x.name, "VC_DISPLAY=x11"};
  demo.output = out_path;
  demo.folder = DEMO_ASSETS_DIR;
  demo.ours = true;
  return start_child({DEMO_BINARY_DIR "/demo"}, demo);
}

// The window of that title among top's descendants (a window manager
// puts the windows it manages into frames of its own).
Window find_window(Display* dpy, Window top, const char* title) {
  Window root_return, parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  XQueryTree(dpy, top, &root_return, &parent, &children, &count);
  for (unsigned i = 0; i < count && !found; i++) {
    char* name = nullptr;
    if (XFetchName(dpy, children[i], &name) && name) {
      if (std::string(name) == title)
        found = children[i];
      XFree(name);
    }
    if (!found)
      found = find_window(dpy, children[i], title);
  }
  if (children)
    XFree(children);
  return found;
}

Window wait_for_window(Display* dpy, const char* title) {
  Window win = 0;
  // Up to 3 minutes: under emulation on a busy machine the demo's start-up
  // has taken over a minute.
  for (int tries = 0; tries < 1800 && !win; tries++) {
    usleep(100000);
    win = find_window(dpy, DefaultRootWindow(dpy), title);
  }
  return win;
}

// The window's inside on the screen: its corner in root coordinates and
// its size.
XRectangle placement(Display* dpy, Window win) {
  XWindowAttributes attrs = {};
  XGetWindowAttributes(dpy, win, &attrs);
  int left = -1, top = -1;
  Window child;
  XTranslateCoordinates(dpy, win, attrs.root, 0, 0, &left, &top, &child);
  return {(short)left, (short)top, (unsigned short)attrs.width, (unsigned short)attrs.height};
}

// The window's placement once holds(placement) is true, or as it is after
// 10 s (a window manager takes its time on a busy machine).
template <typename Holds>
XRectangle placement_once(Display* dpy, Window win, Holds holds) {
  XRectangle placed = placement(dpy, win);
  for (int tries = 0; tries < 100 && !holds(placed); tries++) {
    usleep(100000);
    placed = placement(dpy, win);
  }
  return placed;
}

void press_escape(Display* dpy, Window win) {
  XEvent key = {};
  key.xkey.type = KeyPress;
  key.xkey.display = dpy;
  key.xkey.window = win;
  key.xkey.root = DefaultRootWindow(dpy);
  key.xkey.same_screen = True;
  key.xkey.keycode = XKeysymToKeycode(dpy, XK_Escape);
  XSendEvent(dpy, win, True, KeyPressMask, &key);
  XFlush(dpy);
}

bool has_root_property(Display* dpy, const char* name);

// Openbox on the server; true once it manages the screen, false when it
// does not within 10 s.
bool start_openbox(const test_x_server& x, child_process* wm) {
  child_setup openbox;
  openbox.environment = {"DISPLAY=" + x.name};
  return wm->start({"openbox", "--sm-disable"}, openbox) &&
         eventually([&] { return has_root_property(x.dpy, "_NET_SUPPORTING_WM_CHECK"); }, 10);
}

// The screen's pixels in that rectangle.
rgb_image screen_image(Display* dpy, XRectangle area) {
  rgb_image image;
  XImage* x = XGetImage(dpy, DefaultRootWindow(dpy), area.x, area.y, area.width, area.height,
                        AllPlanes, ZPixmap);
  if (!x)
    return image;
  image.width = area.width;
  image.height = area.height;
  for (int y = 0; y < image.height; y++)
    for (int left = 0; left < image.width; left++) {
      unsigned long pixel = XGetPixel(x, left, y);
      image.rgb.push_back((uint8_t)((pixel & x->red_mask) >> 16));
      image.rgb.push_back((uint8_t)((pixel & x->green_mask) >> 8));
      image.rgb.push_back((uint8_t)(pixel & x->blue_mask));
    }
  XDestroyImage(x);
  return image;
}

bool has_root_property(Display* dpy, const char* name) {
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, name, False), 0, 1, False,
                     AnyPropertyType, &type, &format, &count, &after, &data);
  if (data)
    XFree(data);
  return count > 0;
}

}  // namespace

TEST(X11Display, WindowCoversTheScreenAndEscapeEndsTheRunCleanly) {
  if (access("/usr/bin/Xvfb", X_OK) != 0)
    GTEST_SKIP() << "Xvfb is not installed";
  test_x_server x;
  ASSERT_TRUE(x.start("800x500x24")) << "Xvfb did not start";

  // A screen saver that would start after a second without input.
  XSetScreenSaver(x.dpy, 1, 0, DontPreferBlanking, AllowExposures);
  XSync(x.dpy, False);

  std::string out = scratch("demo_x11.out");
  pid_t pid = start_demo(x, out);
  Window win = wait_for_window(x.dpy, "chompy");
  ASSERT_NE(win, 0u) << read_text_file(out);

  XRectangle placed = placement(x.dpy, win);
  EXPECT_EQ(placed.width, 800);
  EXPECT_EQ(placed.height, 500);

  // The screen saver is held off while the window is up.
  sleep(3);
  XScreenSaverInfo* saver = XScreenSaverAllocInfo();
  XScreenSaverQueryInfo(x.dpy, DefaultRootWindow(x.dpy), saver);
  EXPECT_EQ(saver->state, ScreenSaverOff);
  XFree(saver);

  press_escape(x.dpy, win);
  int status = wait_for_exit(pid, 30);
  std::string text = read_text_file(out);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("Widescreen mode activated!"), std::string::npos) << text;
}

// A stacking window manager puts a title bar and border around a window
// unless it is full screen: the window's inside must still start at the
// screen's corner and cover it.
TEST(X11Display, WindowIsFullScreenUnderAStackingWindowManager) {
  if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/openbox", X_OK) != 0)
    GTEST_SKIP() << "Xvfb or openbox is not installed";
  test_x_server x;
  ASSERT_TRUE(x.start("800x500x24")) << "Xvfb did not start";
  child_process wm;
  ASSERT_TRUE(start_openbox(x, &wm)) << "openbox did not start";

  std::string out = scratch("demo_openbox.out");
  pid_t pid = start_demo(x, out);
  Window win = wait_for_window(x.dpy, "chompy");
  ASSERT_NE(win, 0u) << read_text_file(out);
  XRectangle placed =
      placement_once(x.dpy, win, [](XRectangle r) { return r.y == 0 && r.height == 500; });
  EXPECT_EQ(placed.x, 0);
  EXPECT_EQ(placed.y, 0);
  EXPECT_EQ(placed.width, 800);
  EXPECT_EQ(placed.height, 500);

  press_escape(x.dpy, win);
  EXPECT_EQ(wait_for_exit(pid, 30), 0) << read_text_file(out);
}

// Two monitors side by side, as XRandR 1.5 describes a desktop of two
// screens, under a window manager that knows them: the window covers one
// monitor exactly, and the scene (drawn at that monitor's size) fills it.
TEST(X11Display, WindowCoversOneOfTwoMonitorsAndTheSceneFillsIt) {
  if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/openbox", X_OK) != 0)
    GTEST_SKIP() << "Xvfb or openbox is not installed";
  if (under_emulation())
    GTEST_SKIP() << "the monitor choice is the same code natively; the pictures cost minutes here";
  test_x_server x;
  ASSERT_TRUE(x.start("2560x720x24")) << "Xvfb did not start";
  // The server's one output becomes the left monitor; the right one has
  // none, as a monitor set up by hand (xrandr --setmonitor) has.
  Window root = DefaultRootWindow(x.dpy);
  XRRScreenResources* resources = XRRGetScreenResources(x.dpy, root);
  const XRectangle monitors[] = {{0, 0, 1280, 720}, {1280, 0, 1280, 720}};
  for (int i = 0; i < 2; i++) {
    bool with_output = i == 0 && resources && resources->noutput > 0;
    XRRMonitorInfo* monitor = XRRAllocateMonitor(x.dpy, with_output ? 1 : 0);
    monitor->name = XInternAtom(x.dpy, i == 0 ? "LEFT" : "RIGHT", False);
    monitor->x = monitors[i].x;
    monitor->y = monitors[i].y;
    monitor->width = monitors[i].width;
    monitor->height = monitors[i].height;
    monitor->mwidth = 338;
    monitor->mheight = 190;
    if (with_output)
      monitor->outputs[0] = resources->outputs[0];
    XRRSetMonitor(x.dpy, root, monitor);
    XRRFreeMonitors(monitor);
  }
  if (resources)
    XRRFreeScreenResources(resources);
  int count = 0;
  XRRFreeMonitors(XRRGetMonitors(x.dpy, root, True, &count));
  ASSERT_EQ(count, 2) << "the X server did not take the two monitors";
  child_process wm;
  ASSERT_TRUE(start_openbox(x, &wm)) << "openbox did not start";

  std::string out = scratch("demo_monitors.out");
  pid_t pid = start_demo(x, out);
  Window win = wait_for_window(x.dpy, "chompy");
  ASSERT_NE(win, 0u) << read_text_file(out);
  auto same = [](XRectangle a, XRectangle b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  };
  XRectangle placed = placement_once(
      x.dpy, win, [&](XRectangle r) { return same(r, monitors[0]) || same(r, monitors[1]); });
  EXPECT_TRUE(same(placed, monitors[0]) || same(placed, monitors[1]))
      << "the window's inside is " << placed.width << "x" << placed.height << " at " << placed.x
      << "," << placed.y;

  // The photograph, the whole of it within the monitor.
  sleep(3);
  rgb_image shot = shrunk(screen_image(x.dpy, placed), 2);
  std::vector<int> times;
  for (int t = 0; t < 11000; t += 500)
    times.push_back(t);
  std::map<int, rgb_image> frames = rendered_frames(scratch("monitor-frames"), 640, 360, times);
  ASSERT_FALSE(frames.empty()) << "the capture tool rendered nothing";
  frame_match sundown = best_match(shot, frames, 0, 11000);
  printf("the monitor shows the sundown at %d ms, differing by %.1f\n", sundown.time,
         sundown.difference);
  EXPECT_LT(sundown.difference, 6.0);

  press_escape(x.dpy, win);
  EXPECT_EQ(wait_for_exit(pid, 30), 0) << read_text_file(out);
  EXPECT_NE(read_text_file(out).find("X11 window: monitor "), std::string::npos);
}
