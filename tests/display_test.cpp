// The display's choices that need no screen: which back-end a machine gets
// and the reason it prints, the size it draws at, the WIDTHxHEIGHT reader,
// and the signals that end a run on any of them. The console's choices
// from a card's tables are kms_choice_test's, its VT and keys
// console_vt_test's.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display.h"
#include "display_testing.h"
#include "drawing_size.h"
#include "files.h"
#include "leave_signals.h"
#include "refused_user.h"
#include "scratch.h"
#include "signal_handlers.h"
#include "size_text.h"
#include "vcegl.h"

namespace {

void set_or_unset(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

// The display chosen in this process, with what the choice said on stderr.
struct choice_made {
  bool offscreen;
  uint32_t width, height;
  std::string said;
};

void choose_display(uint32_t* width, uint32_t* height) {
  graphics_get_display_size(0, width, height);
}

choice_made display_chosen(void) {
  testing::internal::CaptureStderr();
  uint32_t width = 0;
  uint32_t height = 0;
  choose_display(&width, &height);
  std::string said = testing::internal::GetCapturedStderr();
  return {vc_platform_is_offscreen(), width, height, said};
}

// A machine with no Wayland socket and no X display; each choice is made
// anew with VC_DRM_DEVICE, VC_OFFSCREEN_SIZE and VC_DISPLAY as given. The
// environment and the choice are put back after.
class DisplayChoice : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : touched_) {
      const char* value = getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    unsetenv("WAYLAND_DISPLAY");
    setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);  // no default Wayland socket either
    unsetenv("DISPLAY");
  }
  void TearDown() override {
    vc_platform_choose_again();
    for (const char* name : touched_)
      set_or_unset(name, saved_[name] ? saved_[name]->c_str() : nullptr);
  }
  static void use(const char* device, const char* offscreen_size, const char* display) {
    vc_platform_choose_again();
    set_or_unset("VC_DRM_DEVICE", device);
    set_or_unset("VC_OFFSCREEN_SIZE", offscreen_size);
    unsetenv("VC_HEADLESS_SIZE");
    set_or_unset("VC_DISPLAY", display);
  }

 private:
  const char* const touched_[7] = {"WAYLAND_DISPLAY",   "XDG_RUNTIME_DIR", "DISPLAY",
                                   "VC_OFFSCREEN_SIZE", "VC_HEADLESS_SIZE", "VC_DISPLAY",
                                   "VC_DRM_DEVICE"};
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace

// Offscreen, at the size asked for or 1920x1080: silently when asked for,
// else with the console display's reason on one line. said is a part of
// what is printed; empty, nothing at all.
TEST_F(DisplayChoice, OffscreenAtItsSizeSayingWhyWhenNotAskedFor) {
  const struct {
    const char* device;
    const char* offscreen_size;
    const char* display;
    uint32_t width, height;
    const char* said;
  } cases[] = {
      {"/nonexistent/card0", nullptr, nullptr, 1920, 1080,
       "No Wayland display: WAYLAND_DISPLAY is not set and /nonexistent has no wayland-N socket; "
       "no X display: DISPLAY is not set; no console display: /nonexistent/card0: No such file "
       "or directory; drawing offscreen at 1920x1080\n"},
      {"/dev/null", nullptr, nullptr, 1920, 1080,
       "console display: /dev/null is not a DRM device; drawing"},
      {"/nonexistent/card0", nullptr, "offscreen", 1920, 1080, ""},
      {"/nonexistent/card0", "640x480", nullptr, 640, 480, ""},
      {"/nonexistent/card0", "640x480", "x11", 640, 480, ""},
      {"/nonexistent/card0", "640", nullptr, 1920, 1080,
       "VC_OFFSCREEN_SIZE should be WIDTHxHEIGHT, using 1920x1080\n"},
      {"/nonexistent/card0", "0x480", nullptr, 1920, 1080, "VC_OFFSCREEN_SIZE should be"},
      {"/nonexistent/card0", "640x480 ", nullptr, 1920, 1080,
       "VC_OFFSCREEN_SIZE should be WIDTHxHEIGHT, using 1920x1080\n"},
  };
  for (const auto& c : cases) {
    use(c.device, c.offscreen_size, c.display);
    choice_made made = display_chosen();
    std::string where = std::string("VC_DRM_DEVICE=") + c.device +
                        " VC_OFFSCREEN_SIZE=" + (c.offscreen_size ? c.offscreen_size : "(unset)") +
                        " VC_DISPLAY=" + (c.display ? c.display : "(unset)");
    EXPECT_TRUE(made.offscreen) << where;
    EXPECT_EQ(made.width, c.width) << where;
    EXPECT_EQ(made.height, c.height) << where;
    if (*c.said)
      EXPECT_NE(made.said.find(c.said), std::string::npos) << where << ": " << made.said;
    else
      EXPECT_EQ(made.said, "") << where;
  }
  if (access("/dev/dri", F_OK) != 0) {
    use(nullptr, nullptr, nullptr);
    EXPECT_NE(display_chosen().said.find("console display: no DRM card in /dev/dri; drawing"),
              std::string::npos);
  }
}

// vc_platform_use_offscreen wins over VC_OFFSCREEN_SIZE and says nothing;
// the choice is then kept, whatever the environment says later.
TEST_F(DisplayChoice, AskedForOffscreenSaysNothingAndTheChoiceIsKept) {
  use("/nonexistent/card0", "640x480", nullptr);
  vc_platform_use_offscreen(320, 200);
  choice_made made = display_chosen();
  EXPECT_TRUE(made.offscreen);
  EXPECT_EQ(made.width, 320u);
  EXPECT_EQ(made.height, 200u);
  EXPECT_EQ(made.said, "");

  setenv("VC_DISPLAY", "wayland", 1);
  made = display_chosen();
  EXPECT_TRUE(made.offscreen);
  EXPECT_EQ(made.width, 320u);
  EXPECT_EQ(made.said, "");
}

// VC_HEADLESS_SIZE, the offscreen size's older name, still works where
// VC_OFFSCREEN_SIZE is not set, and a refusal names the one read.
TEST_F(DisplayChoice, OffscreenSizeUnderItsOlderName) {
  const struct {
    const char* offscreen_size;
    const char* older_name_size;
    uint32_t width, height;
    const char* said;
  } cases[] = {
      {nullptr, "640x480", 640, 480, ""},
      {"320x200", "640x480", 320, 200, ""},
      {nullptr, "640", 1920, 1080, "VC_HEADLESS_SIZE should be WIDTHxHEIGHT, using 1920x1080\n"},
      {"640", "320x200", 1920, 1080,
       "VC_OFFSCREEN_SIZE should be WIDTHxHEIGHT, using 1920x1080\n"},
  };
  for (const auto& c : cases) {
    use("/nonexistent/card0", c.offscreen_size, nullptr);
    setenv("VC_HEADLESS_SIZE", c.older_name_size, 1);
    choice_made made = display_chosen();
    std::string where = std::string("VC_OFFSCREEN_SIZE=") +
                        (c.offscreen_size ? c.offscreen_size : "(unset)") +
                        " VC_HEADLESS_SIZE=" + c.older_name_size;
    EXPECT_TRUE(made.offscreen) << where;
    EXPECT_EQ(made.width, c.width) << where;
    EXPECT_EQ(made.height, c.height) << where;
    EXPECT_EQ(made.said, c.said) << where;
  }
}

// VC_DISPLAY naming a display that cannot be used, or none, ends the
// process saying why.
TEST_F(DisplayChoice, NamedDisplayThatCannotBeUsedEndsTheRunSayingWhy) {
  const struct {
    const char* name;
    const char* message;
  } refused[] = {
    {"wayland",
     "^VC_DISPLAY=wayland, but it cannot be used: no Wayland display: WAYLAND_DISPLAY is not "
     "set and /nonexistent has no wayland-N socket\n$"},
    {"x11", "^VC_DISPLAY=x11, but it cannot be used: no X display: DISPLAY is not set\n$"},
    {"kms",
     "^VC_DISPLAY=kms, but it cannot be used: no console display: /nonexistent/card0: No such "
     "file"},
    {"X11", "^VC_DISPLAY should be wayland, x11, kms or offscreen, not \"X11\"\n$"},
  };
  uint32_t width = 0;
  uint32_t height = 0;
  for (const auto& r : refused) {
    use("/nonexistent/card0", nullptr, r.name);
    EXPECT_EXIT(choose_display(&width, &height), testing::ExitedWithCode(1), r.message) << r.name;
  }
}

namespace {

// A socket file bound at path: its descriptor, or -1.
int bind_socket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (fd >= 0 && bind(fd, (sockaddr*)&address, sizeof address) == 0)
    return fd;
  if (fd >= 0)
    close(fd);
  return -1;
}

// A socket file that nothing listens on, as a compositor that ended
// leaves it: connecting to it is refused.
bool make_stale_socket(const std::string& path) {
  int fd = bind_socket(path);
  if (fd >= 0)
    close(fd);
  return fd >= 0;
}

}  // namespace

// Without WAYLAND_DISPLAY (a session over ssh, a service) the wayland-N
// sockets of the runtime folder are tried in N's order, and the reason
// names each one tried; other names and files that are not sockets are
// not tried.
TEST_F(DisplayChoice, WaylandSocketsOfTheRuntimeFolderAreTriedInTheirOrder) {
  scratch_folder runtime("display-runtime");
  for (const char* name : {"wayland-10", "wayland-2", "wayland-x", "wayland-"})
    ASSERT_TRUE(make_stale_socket(runtime.file(name))) << name;
  for (const char* name : {"wayland-1", "wayland-2.lock"})
    ASSERT_TRUE(write_file(runtime.file(name), std::string()));
  setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
  uint32_t width = 0, height = 0;
  use("/nonexistent/card0", nullptr, "wayland");
  EXPECT_EXIT(choose_display(&width, &height), testing::ExitedWithCode(1),
              "^VC_DISPLAY=wayland, but it cannot be used: no Wayland display: WAYLAND_DISPLAY "
              "is not set and none of wayland-2, wayland-10 in /tmp/display-runtime[^ ]* "
              "answers\n$");
  setenv("WAYLAND_DISPLAY", "wayland-2", 1);
  EXPECT_EXIT(choose_display(&width, &height), testing::ExitedWithCode(1),
              "no Wayland display: WAYLAND_DISPLAY=wayland-2 does not answer");
}

// A compositor that hangs keeps its socket, which still takes connections
// (the kernel queues them) but never answers: the demo gives up on it.
TEST_F(DisplayChoice, ACompositorThatNeverAnswersIsGivenUpOn) {
  scratch_folder runtime("display-runtime");
  int fd = bind_socket(runtime.file("wayland-1"));
  ASSERT_GE(fd, 0);
  ASSERT_EQ(listen(fd, 4), 0);
  setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
  uint32_t width = 0, height = 0;
  use("/nonexistent/card0", nullptr, "wayland");
  EXPECT_EXIT(choose_display(&width, &height), testing::ExitedWithCode(1),
              "^VC_DISPLAY=wayland, but it cannot be used: no Wayland display: the compositor "
              "does not answer\n$");
  close(fd);
}

// The size the demo draws at: the window's own up to 1920x1080, else the
// largest of the window's shape within it; VC_DRAW_SIZE's size or
// "native" instead, and anything else refused, keeping the rule's size.
TEST(DrawingSize, WindowsOwnUpTo1080pElseTheLargestOfItsShapeWithin) {
  const struct {
    vc_size window;
    const char* asked;
    bool taken;
    vc_size drawn;
  } cases[] = {
      {{1280, 720}, nullptr, true, {1280, 720}},
      {{1920, 1080}, nullptr, true, {1920, 1080}},
      {{1024, 768}, nullptr, true, {1024, 768}},
      {{3840, 2160}, nullptr, true, {1920, 1080}},
      {{2560, 1440}, nullptr, true, {1920, 1080}},
      {{2560, 1600}, nullptr, true, {1728, 1080}},   // 16:10 is taller: its height limits
      {{5120, 1440}, nullptr, true, {1920, 540}},    // a wide monitor: its width does
      {{1080, 1920}, nullptr, true, {608, 1080}},    // turned: 607.5 rounds up
      {{1921, 1}, nullptr, true, {1920, 1}},          // never a side of 0
      {{3840, 2160}, "native", true, {3840, 2160}},
      {{3840, 2160}, "1280x720", true, {1280, 720}},
      {{1280, 720}, "2560x1440", true, {2560, 1440}},
      {{3840, 2160}, "large", false, {1920, 1080}},
      {{3840, 2160}, "0x720", false, {1920, 1080}},
      {{1280, 720}, "", false, {1280, 720}},
  };
  for (const auto& c : cases) {
    vc_size drawn = {};
    std::string where = std::to_string(c.window.width) + "x" + std::to_string(c.window.height) +
                        " asked " + (c.asked ? c.asked : "(nothing)");
    EXPECT_EQ(vc_drawing_size(c.window, c.asked, &drawn), c.taken) << where;
    EXPECT_EQ(drawn.width, c.drawn.width) << where;
    EXPECT_EQ(drawn.height, c.drawn.height) << where;
  }
}

// How the compositor fills the window with the drawing: a viewport where
// it has one; else a whole buffer scale; else the window's own pixels.
TEST(DrawingSize, ScalingCompositorFillsTheWindowWithTheBuffer) {
  const struct {
    vc_size window;  // logical
    int32_t output_scale;
    vc_size drawing;
    bool has_viewporter;
    vc_wayland_buffer buffer;
  } cases[] = {
      {{640, 360}, 2, {1280, 720}, true, {{1280, 720}, 1, true}},
      {{3840, 2160}, 1, {1920, 1080}, true, {{1920, 1080}, 1, true}},
      {{1920, 1080}, 2, {1920, 1080}, true, {{1920, 1080}, 1, true}},
      {{640, 360}, 2, {1280, 720}, false, {{1280, 720}, 2, false}},
      {{1920, 1080}, 2, {1920, 1080}, false, {{1920, 1080}, 1, false}},  // 4K at scale 2
      {{1280, 720}, 1, {1280, 720}, false, {{1280, 720}, 1, false}},
      // No whole scale from the window to the drawing: the window's pixels.
      {{3840, 2160}, 1, {1920, 1080}, false, {{3840, 2160}, 1, false}},
      {{1280, 800}, 3, {1728, 1080}, false, {{3840, 2400}, 3, false}},
      {{1000, 500}, 2, {3000, 1000}, false, {{2000, 1000}, 2, false}},
      {{640, 360}, 0, {640, 360}, false, {{640, 360}, 1, false}},
  };
  for (const auto& c : cases) {
    vc_wayland_buffer buffer =
        vc_wayland_buffer_for(c.window, c.output_scale, c.drawing, c.has_viewporter);
    std::string where = std::to_string(c.window.width) + "x" + std::to_string(c.window.height) +
                        " at scale " + std::to_string(c.output_scale) + ", drawing " +
                        std::to_string(c.drawing.width) + "x" + std::to_string(c.drawing.height) +
                        (c.has_viewporter ? " with" : " without") + " a viewporter";
    EXPECT_EQ(buffer.size.width, c.buffer.size.width) << where;
    EXPECT_EQ(buffer.size.height, c.buffer.size.height) << where;
    EXPECT_EQ(buffer.scale, c.buffer.scale) << where;
    EXPECT_EQ(buffer.viewport, c.buffer.viewport) << where;
  }
}

// Mesa's CPU renderer gets a rasterising thread more than the cores, and a
// number the user gave is kept.
TEST(CpuRendering, OneThreadMoreThanTheCoresUnlessTheEnvironmentSays) {
  unsetenv("LP_NUM_THREADS");
  vc_spread_cpu_rendering();
  ASSERT_NE(getenv("LP_NUM_THREADS"), nullptr);
  EXPECT_EQ(atol(getenv("LP_NUM_THREADS")), sysconf(_SC_NPROCESSORS_ONLN) + 1);
  setenv("LP_NUM_THREADS", "1", 1);
  vc_spread_cpu_rendering();
  EXPECT_STREQ(getenv("LP_NUM_THREADS"), "1");
  unsetenv("LP_NUM_THREADS");
}

// The one WIDTHxHEIGHT reader behind VC_OFFSCREEN_SIZE, VC_DRM_MODE and
// capture --size: what it takes, where it stops (rest, or null when it
// refuses), and that a refused text leaves the size as it was.
TEST(SizeText, ReadsWidthByHeightUpToTheLargestAndStopsAfterIt) {
  const struct {
    const char* text;
    uint32_t max;
    uint32_t width, height;
    const char* rest;
  } cases[] = {
      {"640x480", 16384, 640, 480, ""},
      {"1x1", 16384, 1, 1, ""},
      {"16384x16384", 16384, 16384, 16384, ""},
      {"8192x8192", 8192, 8192, 8192, ""},
      {"+640x+480", 16384, 640, 480, ""},
      {" 640x 480", 16384, 640, 480, ""},
      {"1920x1080@50", 16384, 1920, 1080, "@50"},
      {"640x480 ", 16384, 640, 480, " "},
      {"640x480x2", 16384, 640, 480, "x2"},
      {"", 16384, 0, 0, nullptr},
      {"640", 16384, 0, 0, nullptr},
      {"640x", 16384, 0, 0, nullptr},
      {"x480", 16384, 0, 0, nullptr},
      {"640 x480", 16384, 0, 0, nullptr},
      {"640X480", 16384, 0, 0, nullptr},
      {"640*480", 16384, 0, 0, nullptr},
      {"0x480", 16384, 0, 0, nullptr},
      {"640x0", 16384, 0, 0, nullptr},
      {"16385x480", 16384, 0, 0, nullptr},
      {"640x16385", 16384, 0, 0, nullptr},
      {"8193x480", 8192, 0, 0, nullptr},
      {"-640x480", 16384, 0, 0, nullptr},
      {"640x-480", 16384, 0, 0, nullptr},
      {"4294967936x480", 16384, 0, 0, nullptr},  // 640 more than 32 bits hold
      {"-4294966656x480", 16384, 0, 0, nullptr},
      {"99999999999999999999x1", 16384, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    uint32_t width = 7, height = 9;
    const char* rest = parse_size_prefix(c.text, c.max, &width, &height);
    if (c.rest) {
      ASSERT_NE(rest, nullptr);
      EXPECT_STREQ(rest, c.rest);
    } else {
      EXPECT_EQ(rest, nullptr);
    }
    EXPECT_EQ(width, c.rest ? c.width : 7u);
    EXPECT_EQ(height, c.rest ? c.height : 9u);

    bool whole = c.rest && !*c.rest;
    width = 7;
    height = 9;
    EXPECT_EQ(parse_size_text(c.text, c.max, &width, &height), whole);
    EXPECT_EQ(width, whole ? c.width : 7u);
    EXPECT_EQ(height, whole ? c.height : 9u);
  }
}

TEST(LeaveSignals, OnceRunningTheyAskToLeaveAndEveryHandlerComesBack) {
  std::map<int, void (*)(int)> had = handlers_of(caught_signals);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    leave_signals_start();
    leave_signals_running();
    EXPECT_FALSE(leave_signals_asked());
    struct sigaction tstp;
    sigaction(SIGTSTP, nullptr, &tstp);
    EXPECT_EQ(tstp.sa_handler, SIG_IGN) << "Ctrl-Z would freeze the screen";
    raise(sig);
    EXPECT_TRUE(leave_signals_asked()) << strsignal(sig);
    leave_signals_stop();
    EXPECT_EQ(handlers_of(caught_signals), had) << strsignal(sig);
  }
}

// The display chosen for a run answers the leave signals, the offscreen
// one too; a program that chose the offscreen display itself (the capture
// tool) keeps its own.
TEST_F(DisplayChoice, RunOnAnyDisplayAnswersTheLeaveSignalsButNotAProgramsOwnOffscreen) {
  std::map<int, void (*)(int)> had = handlers_of(caught_signals);
  use(nullptr, "64x36", nullptr);
  display_chosen();
  EXPECT_NE(handlers_of({SIGTERM})[SIGTERM], had[SIGTERM]) << "VC_OFFSCREEN_SIZE's run";
  vc_platform_choose_again();
  EXPECT_EQ(handlers_of(caught_signals), had) << "not given back when the display closed";

  vc_platform_use_offscreen(64, 36);
  display_chosen();
  EXPECT_EQ(handlers_of(caught_signals), had) << "the program's own offscreen display";
}

// A card this user may not open (a file of mode 0 stands in for it:
// sysfs cannot tell of its screens, so it is taken to have one) ends the
// run with status 1, saying what it could not take, why and what to do,
// after the other displays' reasons; the offscreen display is still had
// when asked for. A refused card that sysfs shows without connectors (a
// device node of /dev/null's numbers) leaves the offscreen display.
TEST_F(DisplayChoice, ScreenRefusedToTheUserEndsTheRunSayingWhatToDo) {
  refused_user user;
  std::string why;
  if (!user.find(&why))
    GTEST_SKIP() << why;
  scratch_folder folder("display-refused");
  ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);
  const std::string card = folder.file("card0");
  ASSERT_TRUE(write_file(card, std::string()));
  ASSERT_EQ(chmod(card.c_str(), 0), 0);
  const std::string others =
      "; no Wayland display: WAYLAND_DISPLAY is not set and /nonexistent has no wayland-N "
      "socket; no X display: DISPLAY is not set";
  const struct {
    const char* display;
    int status;
    std::string said;
  } cases[] = {
      {nullptr, 1,
       "^Cannot take the screen: " + card + ": Permission denied: [^;]+" + others +
           "; VC_DISPLAY=offscreen draws without a screen\n$"},
      {"kms", 1,
       "^VC_DISPLAY=kms, but it cannot be used: no console display: " + card +
           ": Permission denied: [^;]+\n$"},
      {"offscreen", 0, "^offscreen 1920x1080\n$"},
  };
  uint32_t width = 0, height = 0;
  auto choose_as_user = [&] {
    if (!user.become())
      exit(3);
    choose_display(&width, &height);
    fprintf(stderr, "%s %ux%u\n", vc_platform_is_offscreen() ? "offscreen" : "shown", width,
            height);
    exit(0);
  };
  for (const auto& c : cases) {
    use(card.c_str(), nullptr, c.display);
    EXPECT_EXIT(choose_as_user(), testing::ExitedWithCode(c.status), c.said)
        << (c.display ? c.display : "(unset)");
  }

  const std::string no_screen = folder.file("card1");
  if (mknod(no_screen.c_str(), S_IFCHR, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node: " << strerror(errno);
  if (access("/sys/dev/char/1:3", F_OK) != 0)
    GTEST_SKIP() << "no sysfs for /dev/null";
  use(no_screen.c_str(), nullptr, nullptr);
  EXPECT_EXIT(choose_as_user(), testing::ExitedWithCode(0),
              "^No Wayland display: [^;]+; no X display: DISPLAY is not set; no console display: " +
                  no_screen +
                  ": Permission denied: [^;]+; drawing offscreen at 1920x1080\noffscreen "
                  "1920x1080\n$");
}

// stdout into a file or a pipe (a service's journal) is line-buffered
// from the display's choice on, so that its lines keep their place among
// stderr's.
TEST_F(DisplayChoice, StdoutIsLineBufferedFromTheChoiceOn) {
  const std::string out = scratch("display-stdout");
  auto choose_with_stdout_in_a_file = [&] {
    if (!freopen(out.c_str(), "w", stdout))
      exit(3);
    printf("before the choice");  // the stream takes its buffering now
    bool line_buffered_before = __flbf(stdout) != 0;
    uint32_t width = 0, height = 0;
    choose_display(&width, &height);
    fprintf(stderr, "line-buffered before %d, after %d\n", line_buffered_before,
            __flbf(stdout) != 0);
    exit(0);
  };
  use(nullptr, "64x36", nullptr);
  EXPECT_EXIT(choose_with_stdout_in_a_file(), testing::ExitedWithCode(0),
              "^line-buffered before 0, after 1\n$");
}
