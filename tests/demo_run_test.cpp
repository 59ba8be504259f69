// The real demo executable, run as a user runs it: headless for a whole
// timeline, and in a window on an X server of the test's own.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clock.h"
#include "emulation.h"
#include "files.h"
#include "pictures.h"
#include "scratch.h"
// Xlib after gtest: its macros (None, Bool) clash with gtest's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>

namespace {

// Starts the demo from the assets folder with the given environment
// additions, its stdout and stderr going to out_path.
pid_t start_demo(const std::vector<std::string>& env, const std::string& out_path) {
  pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& e : env)
      putenv(strdup(e.c_str()));
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    if (chdir(DEMO_ASSETS_DIR) != 0)
      _exit(127);
    char* argv[] = {(char*)"demo", nullptr};
    exec_target_program(DEMO_BINARY_DIR "/demo", argv);
    _exit(127);
  }
  return pid;
}

// Waits up to timeout seconds; returns the exit status, or -1 on a timeout
// (the process is then killed).
int wait_for_exit(pid_t pid, double timeout) {
  double deadline = seconds_now() + timeout;
  int status = 0;
  while (seconds_now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    usleep(50000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

}  // namespace

// A display size query that fails ends start-up on its assertion in every
// build, the optimised ones too: the assertion's text is in the program.
TEST(DemoRun, DisplaySizeAssertionIsKeptInTheBuild) {
  std::string program = read_text_file(DEMO_BINARY_DIR "/demo");
  ASSERT_FALSE(program.empty());
  EXPECT_NE(program.find("success >= 0"), std::string::npos);
}

// Which software renderer draws, where no GPU does, is Mesa's choice on
// every architecture: the demo sets no GALLIUM_DRIVER for itself.
TEST(DemoRun, RendererIsLeftToMesa) {
  std::string program = read_text_file(DEMO_BINARY_DIR "/demo");
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.find("GALLIUM_DRIVER"), std::string::npos);
}

TEST(DemoRun, HeadlessRunPlaysTheWholeTimelineAndExitsZero) {
  std::string out = testing::TempDir() + "demo_headless.out";
  double started = seconds_now();
  pid_t pid = start_demo({"VC_HEADLESS_SIZE=96x54", "DISPLAY="}, out);
  int status = wait_for_exit(pid, 240);
  double elapsed = seconds_now() - started;
  std::string text = read_text_file(out);

  EXPECT_EQ(status, 0) << text;
  EXPECT_GE(elapsed, 62.0);
  size_t extensions = text.find("GL extensions provided: ");
  size_t widescreen = text.find("Widescreen mode activated!\n");
  EXPECT_NE(extensions, std::string::npos) << text;
  EXPECT_NE(widescreen, std::string::npos) << text;
  EXPECT_LT(extensions, widescreen);
}

// Offscreen as on every display, Ctrl-C, SIGTERM and SIGHUP end a run
// that shows frames at the next frame, with status 0. Its output goes to a
// terminal, so that its lines come as they are printed.
TEST(DemoRun, LeaveSignalEndsAnOffscreenRunWithStatusZero) {
  const double within_s = under_emulation() ? 15.0 : 5.0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << strerror(errno);
    pid_t pid = fork();
    if (pid == 0) {
      putenv((char*)"VC_HEADLESS_SIZE=96x54");
      putenv((char*)"DISPLAY=");
      dup2(slave, 1);
      dup2(slave, 2);
      if (chdir(DEMO_ASSETS_DIR) != 0)
        _exit(127);
      char* argv[] = {(char*)"demo", nullptr};
      exec_target_program(DEMO_BINARY_DIR "/demo", argv);
      _exit(127);
    }
    close(slave);
    // The clock starts after this line; a second later frames are shown.
    std::string said;
    double deadline = seconds_now() + (under_emulation() ? 120 : 60);
    while (said.find("Widescreen mode activated!") == std::string::npos &&
           seconds_now() < deadline) {
      struct pollfd p = {master, POLLIN, 0};
      char buf[512];
      ssize_t n = poll(&p, 1, 100) > 0 ? read(master, buf, sizeof buf) : 0;
      if (n < 0)
        break;
      said.append(buf, (size_t)(n > 0 ? n : 0));
    }
    usleep(1000000);
    kill(pid, sig);
    double sent = seconds_now();
    int status = wait_for_exit(pid, 30);
    close(master);
    EXPECT_NE(said.find("Widescreen mode activated!"), std::string::npos) << said;
    EXPECT_EQ(status, 0) << strsignal(sig) << "\n" << said;
    EXPECT_LT(seconds_now() - sent, within_s) << strsignal(sig);
  }
}

namespace {

// An X server of the test's own, so that nothing depends on the caller's
// display.
struct test_x_server {
  pid_t pid = -1;
  std::string name;
  Display* dpy = nullptr;

  // Xvfb takes the first free display number and says which (-displayfd),
  // so that tests running side by side never share a server.
  bool start(const char* geometry) {
    int number_pipe[2];
    if (pipe(number_pipe) != 0)
      return false;
    pid = fork();
    if (pid == 0) {
      close(number_pipe[0]);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string fd = std::to_string(number_pipe[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry, "-nolisten",
             "tcp", (char*)nullptr);
      _exit(127);
    }
    close(number_pipe[1]);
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
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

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

// Openbox on the server, once it manages the screen; -1 when it does not
// within 10 s.
pid_t start_openbox(const test_x_server& x) {
  pid_t wm = fork();
  if (wm == 0) {
    setenv("DISPLAY", x.name.c_str(), 1);
    execlp("openbox", "openbox", "--sm-disable", (char*)nullptr);
    _exit(127);
  }
  bool managed = false;
  for (int tries = 0; tries < 100 && !managed; tries++) {
    usleep(100000);
    managed = has_root_property(x.dpy, "_NET_SUPPORTING_WM_CHECK");
  }
  return managed ? wm : -1;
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

TEST(DemoRun, X11WindowCoversTheScreenAndEscapeEndsTheRunCleanly) {
  if (access("/usr/bin/Xvfb", X_OK) != 0)
    GTEST_SKIP() << "Xvfb is not installed";
  test_x_server x;
  ASSERT_TRUE(x.start("800x500x24")) << "Xvfb did not start";

  // A screen saver that would start after a second without input.
  XSetScreenSaver(x.dpy, 1, 0, DontPreferBlanking, AllowExposures);
  XSync(x.dpy, False);

  std::string out = testing::TempDir() + "demo_x11.out";
  pid_t pid = start_demo({"DISPLAY=" + x.name, "VC_DISPLAY=x11"}, out);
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
TEST(DemoRun, X11WindowIsFullScreenUnderAStackingWindowManager) {
  if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/openbox", X_OK) != 0)
    GTEST_SKIP() << "Xvfb or openbox is not installed";
  test_x_server x;
  ASSERT_TRUE(x.start("800x500x24")) << "Xvfb did not start";
  pid_t wm = start_openbox(x);
  ASSERT_GT(wm, 0) << "openbox did not start";

  std::string out = testing::TempDir() + "demo_openbox.out";
  pid_t pid = start_demo({"DISPLAY=" + x.name, "VC_DISPLAY=x11"}, out);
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
  kill(wm, SIGTERM);
  waitpid(wm, nullptr, 0);
}

// Two monitors side by side, as XRandR 1.5 describes a desktop of two
// screens, under a window manager that knows them: the window covers one
// monitor exactly, and the scene (drawn at that monitor's size) fills it.
TEST(DemoRun, X11WindowCoversOneOfTwoMonitorsAndTheSceneFillsIt) {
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
  pid_t wm = start_openbox(x);
  ASSERT_GT(wm, 0) << "openbox did not start";

  std::string out = testing::TempDir() + "demo_monitors.out";
  pid_t pid = start_demo({"DISPLAY=" + x.name, "VC_DISPLAY=x11"}, out);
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
  kill(wm, SIGTERM);
  waitpid(wm, nullptr, 0);
}
