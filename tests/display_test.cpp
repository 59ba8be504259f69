// The display back-ends' choices that need no screen: which back-end a
// machine gets and the reason it prints, the console display's mode and
// CRTC choices from a card's tables, and the terminal it takes over.
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "console_input.h"
#include "display_kms.h"
#include "vcegl.h"

namespace {

// Ends the process with status 0 when the display chosen is offscreen at
// the given size, else 3.
void exit_whether_offscreen(uint32_t want_width, uint32_t want_height) {
  uint32_t width = 0;
  uint32_t height = 0;
  graphics_get_display_size(0, &width, &height);
  exit(vc_platform_is_headless() && width == want_width && height == want_height ? 0 : 3);
}

void use_drm_device(const char* device) {
  unsetenv("WAYLAND_DISPLAY");
  setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);  // no default Wayland socket either
  unsetenv("DISPLAY");
  unsetenv("VC_DISPLAY");
  unsetenv("VC_HEADLESS_SIZE");
  if (device)
    setenv("VC_DRM_DEVICE", device, 1);
  else
    unsetenv("VC_DRM_DEVICE");
}

// In a child process of its own (the choice is made once a process):
// with no X display and VC_DRM_DEVICE as given, the display is offscreen.
void expect_offscreen_with_reason(const char* device, const char* reason) {
  EXPECT_EXIT((use_drm_device(device), exit_whether_offscreen(1920, 1080)),
              testing::ExitedWithCode(0), reason)
      << "VC_DRM_DEVICE=" << (device ? device : "(unset)");
}

}  // namespace

TEST(DisplayChoice, OffscreenWithTheConsoleDisplaysReasonOnOneLine) {
  expect_offscreen_with_reason(
      "/nonexistent/card0",
      "^No Wayland display, no X display, and no console display: /nonexistent/card0: No such "
      "file or directory; "
      "drawing offscreen at 1920x1080\n$");
  expect_offscreen_with_reason("/dev/null",
                               "console display: /dev/null is not a DRM device; drawing");
  if (access("/dev/dri", F_OK) != 0)
    expect_offscreen_with_reason(nullptr, "console display: no DRM card in /dev/dri; drawing");
}

TEST(DisplayChoice, AskedForOffscreenSaysNothing) {
  EXPECT_EXIT((use_drm_device("/nonexistent/card0"), vc_platform_use_headless(320, 200),
               exit_whether_offscreen(320, 200)),
              testing::ExitedWithCode(0), "^$");
}

// VC_DISPLAY forces one display: offscreen silently, the others or
// nothing, ending the process with the reason when they cannot be used.
TEST(DisplayChoice, NamedDisplayIsUsedOrTheRunEndsSayingWhy) {
  EXPECT_EXIT((use_drm_device("/nonexistent/card0"), setenv("VC_DISPLAY", "offscreen", 1),
               exit_whether_offscreen(1920, 1080)),
              testing::ExitedWithCode(0), "^$");
  const struct {
    const char* name;
    const char* message;
  } refused[] = {
    {"wayland", "^VC_DISPLAY=wayland, but it cannot be used: no Wayland display\n$"},
    {"x11", "^VC_DISPLAY=x11, but it cannot be used: no X display\n$"},
    {"kms", "^VC_DISPLAY=kms, but it cannot be used: /nonexistent/card0: No such file"},
    {"X11", "^VC_DISPLAY should be wayland, x11, kms or offscreen, not \"X11\"\n$"},
  };
  for (const auto& r : refused)
    EXPECT_EXIT((use_drm_device("/nonexistent/card0"), setenv("VC_DISPLAY", r.name, 1),
                 exit_whether_offscreen(1920, 1080)),
                testing::ExitedWithCode(1), r.message)
        << r.name;
}

namespace {

drmModeModeInfo mode(uint16_t width, uint16_t height, bool preferred = false) {
  drmModeModeInfo m = {};
  m.hdisplay = width;
  m.vdisplay = height;
  m.type = DRM_MODE_TYPE_DRIVER | (preferred ? DRM_MODE_TYPE_PREFERRED : 0);
  return m;
}

}  // namespace

TEST(ConsoleDisplay, ScreensPreferredModeElseItsLargest) {
  drmModeModeInfo preferred_second[] = {mode(1920, 1080), mode(1280, 720, true), mode(640, 480)};
  EXPECT_EQ(kms_preferred_mode(preferred_second, 3), 1);
  drmModeModeInfo none_preferred[] = {mode(1024, 768), mode(1920, 1200), mode(1920, 1080)};
  EXPECT_EQ(kms_preferred_mode(none_preferred, 3), 1);
  EXPECT_EQ(kms_preferred_mode(nullptr, 0), -1);
}

TEST(ConsoleDisplay, CrtcThatAnEncoderCanDriveKeepingTheCurrentOne) {
  struct {
    std::vector<uint32_t> possible;
    int current, count, chosen;
  } cases[] = {
    {{0x6}, 2, 3, 2},         // already driving the screen: kept
    {{0x6}, -1, 3, 1},        // none driving it: the first the encoder can
    {{0x1, 0x4}, 1, 3, 0},    // current one out of the encoders' reach
    {{0x8}, -1, 3, -1},       // only a CRTC the card does not have
    {{}, -1, 2, -1},          // no encoder
  };
  for (const auto& c : cases)
    EXPECT_EQ(kms_choose_crtc(c.possible.data(), (int)c.possible.size(), c.current, c.count),
              c.chosen)
        << "current " << c.current;
}

TEST(ConsoleInput, EscapeAloneIsAKeyAndArrowSequencesAreNot) {
  struct {
    const char* bytes;
    bool escape;
  } cases[] = {
    {"\x1b", true}, {"ab\x1b", true}, {"\x1b" "x", true}, {"\x1b[A", false},
    {"\x1bOP", false}, {"q\n", false}, {"\x1b[A\x1b", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(console_holds_escape(c.bytes, strlen(c.bytes)), c.escape) << c.bytes + 1;
}

TEST(ConsoleInput, TerminalTakesKeysWithoutEchoAndGetsItsModeBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << strerror(errno);
  struct termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);

  console_input_start(slave);
  struct termios during;
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));
  EXPECT_TRUE(during.c_lflag & ISIG) << "Ctrl-C must still interrupt";
  EXPECT_FALSE(console_input_wants_leave()) << "nothing typed yet, and no wait for it";
  ASSERT_EQ(write(master, "x\x1b[B", 4), 4);
  usleep(20000);
  EXPECT_FALSE(console_input_wants_leave());
  ASSERT_EQ(write(master, "\x1b", 1), 1);
  usleep(20000);
  EXPECT_TRUE(console_input_wants_leave());
  console_input_stop();

  struct termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
  close(master);
  close(slave);
}

TEST(ConsoleInput, TermAndIntAskToLeaveAndTheirHandlersComeBack) {
  for (int sig : {SIGTERM, SIGINT}) {
    console_input_start(-1);
    EXPECT_FALSE(console_input_wants_leave());
    raise(sig);
    EXPECT_TRUE(console_input_wants_leave()) << strsignal(sig);
    console_input_stop();
    struct sigaction now;
    sigaction(sig, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << strsignal(sig);
  }
}
