// The display back-ends' choices that need no screen: which back-end a
// machine gets and the reason it prints, the console display's mode and
// CRTC choices from a card's tables, the terminal it takes over and the
// keys it reads, and the signals that end a run.
#include <linux/input.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <drm_fourcc.h>
#include <gtest/gtest.h>

#include "console_vt.h"
#include "kms_choice.h"
#include "drawing_size.h"
#include "files.h"
#include "leave_signals.h"
#include "scratch.h"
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
    const char* headless_size;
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
    setenv("VC_HEADLESS_SIZE", c.headless_size, 1);
    choice_made made = display_chosen();
    std::string where = std::string("VC_OFFSCREEN_SIZE=") +
                        (c.offscreen_size ? c.offscreen_size : "(unset)") +
                        " VC_HEADLESS_SIZE=" + c.headless_size;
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

// A socket file that nothing listens on, as a compositor that ended
// leaves it: connecting to it is refused.
bool make_stale_socket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  bool made = fd >= 0 && bind(fd, (sockaddr*)&address, sizeof address) == 0;
  close(fd);
  return made;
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
    vc_window_buffer buffer;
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
    vc_window_buffer buffer =
        vc_window_buffer_for(c.window, c.output_scale, c.drawing, c.has_viewporter);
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

namespace {

// Modes with real timings (CEA-861 and VESA), so that their refresh comes
// out of the pixel clock and totals as a screen's do.
struct timing {
  uint16_t width, height, htotal, vtotal;
  uint32_t clock_khz;
  bool interlaced;
};

const timing p1080_60 = {1920, 1080, 2200, 1125, 148500, false};
const timing p1080_5994 = {1920, 1080, 2200, 1125, 148352, false};
const timing p1080_50 = {1920, 1080, 2640, 1125, 148500, false};
const timing p1080_30 = {1920, 1080, 2200, 1125, 74250, false};
const timing p1080_24 = {1920, 1080, 2750, 1125, 74250, false};
const timing p1080_120 = {1920, 1080, 2200, 1125, 297000, false};
const timing i1080_60 = {1920, 1080, 2200, 1125, 74250, true};
const timing p720_60 = {1280, 720, 1650, 750, 74250, false};
const timing p720_5994 = {1280, 720, 1650, 750, 74176, false};
const timing uhd_30 = {3840, 2160, 4400, 2250, 297000, false};
const timing uhd_60 = {3840, 2160, 4400, 2250, 594000, false};
const timing dci_24 = {4096, 2160, 5500, 2250, 297000, false};
const timing dci_60 = {4096, 2160, 4400, 2250, 594000, false};
const timing qhd_60 = {2560, 1440, 2720, 1481, 241500, false};  // 59.95 Hz
const timing wuxga_60 = {1920, 1200, 2080, 1235, 154000, false};  // 59.95 Hz
const timing sxga_75 = {1280, 1024, 1688, 1066, 135000, false};   // 75.02 Hz
const timing pal_i50 = {720, 576, 864, 625, 13500, true};
const timing vga_60 = {640, 480, 800, 525, 25175, false};  // 59.94 Hz

drmModeModeInfo mode(const timing& t, bool preferred = false) {
  drmModeModeInfo m = {};
  m.clock = t.clock_khz;
  m.hdisplay = t.width;
  m.htotal = t.htotal;
  m.vdisplay = t.height;
  m.vtotal = t.vtotal;
  m.flags = t.interlaced ? DRM_MODE_FLAG_INTERLACE : 0;
  m.type = DRM_MODE_TYPE_DRIVER | (preferred ? DRM_MODE_TYPE_PREFERRED : 0);
  return m;
}

std::vector<drmModeModeInfo> modes(std::initializer_list<timing> list) {
  std::vector<drmModeModeInfo> all;
  for (const timing& t : list)
    all.push_back(mode(t, all.empty()));  // the first is the screen's preferred
  return all;
}

std::string describe(const drmModeModeInfo& m) {
  char text[64];
  snprintf(text, sizeof text, "%ux%u%s@%.2f", m.hdisplay, m.vdisplay,
           m.flags & DRM_MODE_FLAG_INTERLACE ? "i" : "", kms_refresh_mhz(&m) / 1000.0);
  return text;
}

}  // namespace

TEST(ConsoleDisplay, RefreshComesFromTheClockAndTotals) {
  struct {
    timing t;
    uint32_t mhz;
  } cases[] = {
    {p1080_60, 60000}, {p1080_5994, 59940}, {i1080_60, 60000}, {p720_5994, 59940},
    {qhd_60, 59950},   {sxga_75, 75024},    {pal_i50, 50000},  {dci_24, 24000},
  };
  for (const auto& c : cases) {
    drmModeModeInfo m = mode(c.t);
    EXPECT_EQ(kms_refresh_mhz(&m), c.mhz) << describe(m);
  }
  drmModeModeInfo no_timings = {};
  no_timings.vrefresh = 60;
  EXPECT_EQ(kms_refresh_mhz(&no_timings), 60000u) << "a mode with no totals keeps its own rate";
}

TEST(ConsoleDisplay, ChoosesTheLargestModeUpTo1080pAtItsHighestRefresh) {
  const std::vector<drmModeModeInfo> tv_4k =
      modes({uhd_30, dci_24, uhd_60, dci_60, p1080_24, p1080_30, i1080_60, p1080_50, p1080_5994,
             p1080_60, p720_60, vga_60});
  struct {
    const char* screen;
    std::vector<drmModeModeInfo> modes;
    const timing* current;  // what the CRTC shows now, or null
    timing chosen;
  } cases[] = {
    {"4K TV preferring 30 Hz", tv_4k, &uhd_30, p1080_60},
    {"4K TV, console dark", tv_4k, nullptr, p1080_60},
    {"4K TV, console at 1080p 59.94 Hz kept", tv_4k, &p1080_5994, p1080_5994},
    {"4K TV, console at 720p kept: as fast", tv_4k, &p720_60, p720_60},
    {"4K TV, console at 1080p 30 Hz: too slow", tv_4k, &p1080_30, p1080_60},
    {"4K TV, console interlaced", tv_4k, &i1080_60, p1080_60},
    {"1080p TV", modes({p1080_60, p1080_50, p720_60}), &p1080_60, p1080_60},
    {"120 Hz monitor", modes({p1080_60, p1080_120, p720_60}), &p1080_60, p1080_120},
    {"16:10 monitor", modes({wuxga_60, p1080_60, sxga_75}), &wuxga_60, p1080_60},
    {"1440p monitor, nothing within 1080p", modes({qhd_60, uhd_30}), &qhd_60, qhd_60},
    {"old monitor", modes({sxga_75, vga_60}), &vga_60, sxga_75},
    {"composite PAL", modes({pal_i50}), nullptr, pal_i50},
    {"4096 wide only", modes({dci_24, dci_60}), nullptr, dci_60},
  };
  for (const auto& c : cases) {
    drmModeModeInfo current = c.current ? mode(*c.current) : drmModeModeInfo{};
    int chosen = kms_choose_mode(c.modes.data(), (int)c.modes.size(),
                                 c.current ? &current : nullptr, nullptr);
    ASSERT_GE(chosen, 0) << c.screen;
    EXPECT_EQ(describe(c.modes[chosen]), describe(mode(c.chosen))) << c.screen;
  }
  EXPECT_EQ(kms_choose_mode(nullptr, 0, nullptr, nullptr), -1);
}

TEST(ConsoleDisplay, ModeAskedForByNameWinsWhenTheScreenHasIt) {
  const std::vector<drmModeModeInfo> tv_4k =
      modes({uhd_30, uhd_60, p1080_24, p1080_50, p1080_5994, p1080_60, p720_5994, p720_60});
  struct {
    const char* asked;
    const char* chosen;  // or null for none
  } cases[] = {
    {"1920x1080", "1920x1080@60.00"},     {"1920x1080@50", "1920x1080@50.00"},
    {"1920x1080@59.94", "1920x1080@60.00"}, {"1920x1080@24", "1920x1080@24.00"},
    {"1280x720@59", "1280x720@59.94"},    {"3840x2160", "3840x2160@60.00"},
    {"3840x2160@30", "3840x2160@30.00"},  {"1920x1080@75", nullptr},
    {"1024x768", nullptr},
  };
  drmModeModeInfo current = mode(uhd_30);
  for (const auto& c : cases) {
    kms_mode_request request;
    ASSERT_TRUE(kms_parse_mode_request(c.asked, &request)) << c.asked;
    int chosen = kms_choose_mode(tv_4k.data(), (int)tv_4k.size(), &current, &request);
    EXPECT_EQ(chosen < 0 ? "none" : describe(tv_4k[chosen]), c.chosen ? c.chosen : "none")
        << c.asked;
  }
  kms_mode_request request;
  for (const char* bad : {"", "1920", "1920x", "x1080", "1920x1080@", "1920x1080@0",
                          "1920x1080@60Hz", "1920x1080 ", "0x1080", "1920*1080"})
    EXPECT_FALSE(kms_parse_mode_request(bad, &request)) << '"' << bad << '"';
}

TEST(ConsoleDisplay, ConnectedScreenFirstThenOneOfUnknownStatusOrTheOneNamed) {
  const kms_connector_summary pi4_two_hdmi[] = {
    {"HDMI-A-1", DRM_MODE_CONNECTED, 20}, {"HDMI-A-2", DRM_MODE_CONNECTED, 12}};
  const kms_connector_summary tv_in_standby[] = {
    {"HDMI-A-1", DRM_MODE_DISCONNECTED, 0}, {"Composite-1", DRM_MODE_UNKNOWNCONNECTION, 4}};
  const kms_connector_summary second_only[] = {
    {"HDMI-A-1", DRM_MODE_UNKNOWNCONNECTION, 0}, {"HDMI-A-2", DRM_MODE_DISCONNECTED, 0},
    {"Composite-1", DRM_MODE_UNKNOWNCONNECTION, 3}, {"HDMI-A-3", DRM_MODE_CONNECTED, 8}};
  const kms_connector_summary stale_modes[] = {
    {"HDMI-A-1", DRM_MODE_DISCONNECTED, 5}, {"Virtual-1", DRM_MODE_CONNECTED, 0}};
  struct {
    const char* setup;
    const kms_connector_summary* list;
    int count;
    const char* wanted;
    int chosen;
  } cases[] = {
    {"two screens", pi4_two_hdmi, 2, nullptr, 0},
    {"two screens, the second named", pi4_two_hdmi, 2, "HDMI-A-2", 1},
    {"a name the card lacks", pi4_two_hdmi, 2, "HDMI-A-3", -1},
    {"names are exact", pi4_two_hdmi, 2, "hdmi-a-1", -1},
    {"composite reads unknown", tv_in_standby, 2, nullptr, 1},
    {"named, but no modes", tv_in_standby, 2, "HDMI-A-1", -1},
    {"connected wins over unknown", second_only, 4, nullptr, 3},
    {"unknown taken when named", second_only, 4, "Composite-1", 2},
    {"disconnected with modes only when named", stale_modes, 2, nullptr, -1},
    {"disconnected with modes, named", stale_modes, 2, "HDMI-A-1", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kms_choose_connector(c.list, c.count, c.wanted), c.chosen) << c.setup;
}

TEST(ConsoleDisplay, SoftwareRenderingIsNamedWhenTheRenderNodeIsClosedToTheUser) {
  const char* node = "/dev/dri/renderD128";
  struct {
    const char* renderer;
    const char* node;
    bool may_open;
    bool notice;
  } cases[] = {
    {"llvmpipe (LLVM 15.0.6, 128 bits)", node, false, true},
    {"softpipe", node, false, true},
    {"Mesa X11 Software Rasterizer", node, false, true},
    {"llvmpipe (LLVM 15.0.6, 128 bits)", node, true, false},  // a GPU without 3D: nothing to add
    {"llvmpipe (LLVM 15.0.6, 128 bits)", nullptr, false, false},  // no GPU to render with
    {"V3D 4.2", node, false, false},
  };
  for (const auto& c : cases) {
    std::string notice = kms_software_rendering_notice(c.renderer, c.node, c.may_open, "render");
    EXPECT_EQ(!notice.empty(), c.notice) << c.renderer << " " << notice;
    if (c.notice) {
      EXPECT_NE(notice.find(c.renderer), std::string::npos) << notice;
      EXPECT_NE(notice.find("group render"), std::string::npos) << notice;
      EXPECT_NE(notice.find(node), std::string::npos) << notice;
    }
  }
}

// Scan-out buffers in a layout the plane reads: a Pi's planes list tiled
// layouts beside the linear one; virtio-gpu's linear only; an older
// kernel's list nothing.
TEST(ConsoleDisplay, ScanOutBuffersAreAskedForInTheLayoutsThePlaneLists) {
  const uint64_t uif = DRM_FORMAT_MOD_BROADCOM_UIF, sand = DRM_FORMAT_MOD_BROADCOM_SAND128;
  const std::vector<kms_format_modifier> pi_plane = {
      {DRM_FORMAT_XRGB8888, DRM_FORMAT_MOD_LINEAR}, {DRM_FORMAT_XRGB8888, uif},
      {DRM_FORMAT_RGB565, DRM_FORMAT_MOD_LINEAR},   {DRM_FORMAT_NV12, sand},
      {DRM_FORMAT_ARGB8888, DRM_FORMAT_MOD_LINEAR}, {DRM_FORMAT_ARGB8888, uif},
  };
  const std::vector<kms_format_modifier> virtio_plane = {
      {DRM_FORMAT_XRGB8888, DRM_FORMAT_MOD_LINEAR}};
  const std::vector<kms_format_modifier> invalid_only = {
      {DRM_FORMAT_XRGB8888, DRM_FORMAT_MOD_INVALID}};
  struct {
    const char* setup;
    const std::vector<kms_format_modifier>& plane;
    uint32_t format;
    std::vector<uint64_t> asked;  // empty: gbm_surface_create without modifiers
  } cases[] = {
      {"Pi, XRGB8888", pi_plane, DRM_FORMAT_XRGB8888, {DRM_FORMAT_MOD_LINEAR, uif}},
      {"Pi, RGB565", pi_plane, DRM_FORMAT_RGB565, {DRM_FORMAT_MOD_LINEAR}},
      {"Pi, a format it does not list", pi_plane, DRM_FORMAT_XBGR8888, {}},
      {"virtio-gpu", virtio_plane, DRM_FORMAT_XRGB8888, {DRM_FORMAT_MOD_LINEAR}},
      {"no IN_FORMATS", {}, DRM_FORMAT_XRGB8888, {}},
      {"only DRM_FORMAT_MOD_INVALID", invalid_only, DRM_FORMAT_XRGB8888, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kms_surface_modifiers(c.plane, c.format), c.asked) << c.setup;
}

// A framebuffer carries the buffer's modifier where there is one and the
// kernel takes it; each refusal falls back to the next call, the legacy
// one only for formats it knows.
TEST(ConsoleDisplay, FramebufferIsAddedWithTheModifierThenWithoutThenTheLegacyWay) {
  const kms_fb_call mods = kms_addfb2_modifiers, fb2 = kms_addfb2, legacy = kms_addfb;
  struct {
    const char* setup;
    uint32_t format;
    uint64_t modifier;
    bool kernel_takes_modifiers;
    std::vector<kms_fb_call> calls;
  } cases[] = {
      {"tiled", DRM_FORMAT_XRGB8888, DRM_FORMAT_MOD_BROADCOM_UIF, true, {mods, fb2, legacy}},
      {"linear", DRM_FORMAT_XRGB8888, DRM_FORMAT_MOD_LINEAR, true, {mods, fb2, legacy}},
      {"no modifier", DRM_FORMAT_XRGB8888, DRM_FORMAT_MOD_INVALID, true, {fb2, legacy}},
      {"kernel without modifiers", DRM_FORMAT_ARGB8888, DRM_FORMAT_MOD_BROADCOM_UIF, false,
       {fb2, legacy}},
      {"16-bit", DRM_FORMAT_RGB565, DRM_FORMAT_MOD_LINEAR, true, {mods, fb2, legacy}},
      {"no legacy depth", DRM_FORMAT_XBGR8888, DRM_FORMAT_MOD_LINEAR, true, {mods, fb2}},
      {"no legacy depth, no modifier", DRM_FORMAT_XBGR8888, DRM_FORMAT_MOD_INVALID, true, {fb2}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kms_framebuffer_calls(c.format, c.modifier, c.kernel_takes_modifiers), c.calls)
        << c.setup;

  // The legacy call's depth and bits, as the kernel maps them back to formats.
  struct {
    uint32_t format, depth, bpp;
  } legacy_cases[] = {{DRM_FORMAT_XRGB8888, 24, 32},
                      {DRM_FORMAT_ARGB8888, 32, 32},
                      {DRM_FORMAT_RGB565, 16, 16}};
  for (const auto& c : legacy_cases) {
    uint32_t depth = 0, bpp = 0;
    ASSERT_TRUE(kms_legacy_depth_bpp(c.format, &depth, &bpp)) << c.format;
    EXPECT_EQ(depth, c.depth);
    EXPECT_EQ(bpp, c.bpp);
  }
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

TEST(ConsoleVt, EscapeAloneIsAKeyAndArrowSequencesAreNot) {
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

// An event device is read for keys when it has an Escape key: a keyboard,
// not a mouse or a power button.
TEST(ConsoleVt, KeyboardIsAnEventDeviceWithAnEscapeKey) {
  const size_t per_long = 8 * sizeof(unsigned long);
  const size_t longs = KEY_MAX / per_long + 1;
  auto bits_of = [&](std::vector<int> keys) {
    std::vector<unsigned long> bits(longs);
    for (int key : keys)
      bits[(size_t)key / per_long] |= 1ul << ((size_t)key % per_long);
    return bits;
  };
  struct {
    const char* what;
    std::vector<int> keys;
    size_t count;  // longs the device filled
    bool keyboard;
  } cases[] = {
    {"keyboard", {KEY_ESC, KEY_A, KEY_LEFTCTRL, KEY_F1}, longs, true},
    {"Escape alone (a remote)", {KEY_ESC}, longs, true},
    {"mouse", {BTN_LEFT, BTN_RIGHT}, longs, false},
    {"power button", {KEY_POWER}, longs, false},
    {"no keys", {}, longs, false},
    {"bits cut short before Escape's", {KEY_ESC}, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(console_is_keyboard(bits_of(c.keys).data(), c.count), c.keyboard) << c.what;
}

// Key events in order, with what each means: Escape on its press, a VT
// switch on F1..F12 pressed while a Ctrl and an Alt are held (either
// side), nothing for the rest.
TEST(ConsoleVt, KeyEventsMeanEscapeOrASwitchWithCtrlAndAltHeld) {
  struct step {
    uint16_t code;
    int32_t value;  // 1 pressed, 0 released, 2 repeated
    console_key_meaning meaning;
    int vt;  // for a switch
  };
  struct {
    const char* what;
    std::vector<step> steps;
  } cases[] = {
    {"Escape pressed, repeated, released",
     {{KEY_ESC, 1, console_key_escape, 0}, {KEY_ESC, 2, console_key_nothing, 0},
      {KEY_ESC, 0, console_key_nothing, 0}}},
    {"Ctrl+Alt+F2, then F12 and F11 with the right-hand keys",
     {{KEY_LEFTCTRL, 1, console_key_nothing, 0}, {KEY_LEFTALT, 1, console_key_nothing, 0},
      {KEY_F2, 1, console_key_switch, 2}, {KEY_F2, 0, console_key_nothing, 0},
      {KEY_LEFTCTRL, 0, console_key_nothing, 0}, {KEY_LEFTALT, 0, console_key_nothing, 0},
      {KEY_RIGHTALT, 1, console_key_nothing, 0}, {KEY_RIGHTCTRL, 1, console_key_nothing, 0},
      {KEY_F12, 1, console_key_switch, 12}, {KEY_F11, 1, console_key_switch, 11},
      {KEY_F10, 1, console_key_switch, 10}, {KEY_F1, 1, console_key_switch, 1}}},
    {"F keys without both modifiers, or held down",
     {{KEY_F1, 1, console_key_nothing, 0}, {KEY_LEFTCTRL, 1, console_key_nothing, 0},
      {KEY_F3, 1, console_key_nothing, 0}, {KEY_LEFTALT, 1, console_key_nothing, 0},
      {KEY_F3, 2, console_key_nothing, 0}, {KEY_LEFTCTRL, 0, console_key_nothing, 0},
      {KEY_F4, 1, console_key_nothing, 0}}},
    {"one Ctrl let go while the other is held",
     {{KEY_LEFTCTRL, 1, console_key_nothing, 0}, {KEY_RIGHTCTRL, 1, console_key_nothing, 0},
      {KEY_LEFTALT, 1, console_key_nothing, 0}, {KEY_LEFTCTRL, 0, console_key_nothing, 0},
      {KEY_F5, 1, console_key_switch, 5}, {KEY_RIGHTCTRL, 0, console_key_nothing, 0},
      {KEY_F5, 1, console_key_nothing, 0}}},
    {"keys between F10 and F11 are no F keys",
     {{KEY_LEFTCTRL, 1, console_key_nothing, 0}, {KEY_LEFTALT, 1, console_key_nothing, 0},
      {KEY_NUMLOCK, 1, console_key_nothing, 0}, {KEY_KP7, 1, console_key_nothing, 0},
      {KEY_102ND, 1, console_key_nothing, 0}}},
  };
  for (const auto& c : cases) {
    console_modifiers held = {};
    for (size_t i = 0; i < c.steps.size(); i++) {
      const step& s = c.steps[i];
      int vt = 0;
      EXPECT_EQ(console_key_event(&held, s.code, s.value, &vt), s.meaning)
          << c.what << ", event " << i;
      if (s.meaning == console_key_switch) {
        EXPECT_EQ(vt, s.vt) << c.what << ", event " << i;
      }
    }
  }
}

namespace {
void no_screen_call(void*) {}
const console_screen no_screen = {nullptr, no_screen_call, no_screen_call, no_screen_call};
}  // namespace

TEST(ConsoleVt, TerminalTakesKeysWithoutEchoAndGetsItsModeBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << strerror(errno);
  struct termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);

  console_vt_start(slave, &no_screen);
  struct termios during;
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));
  EXPECT_TRUE(during.c_lflag & ISIG) << "Ctrl-C must still interrupt";
  EXPECT_FALSE(console_vt_escape_pressed()) << "nothing typed yet, and no wait for it";
  ASSERT_EQ(write(master, "x\x1b[B", 4), 4);
  usleep(20000);
  EXPECT_FALSE(console_vt_escape_pressed());
  ASSERT_EQ(write(master, "\x1b", 1), 1);
  usleep(20000);
  EXPECT_TRUE(console_vt_escape_pressed());
  console_vt_stop();

  struct termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
  close(master);
  close(slave);
}

namespace {

// What the process had for each signal (a sanitizer's own SIGSEGV
// handler, say).
std::map<int, void (*)(int)> handlers_of(std::vector<int> signals) {
  std::map<int, void (*)(int)> handlers;
  for (int sig : signals) {
    struct sigaction now;
    sigaction(sig, nullptr, &now);
    handlers[sig] = now.sa_handler;
  }
  return handlers;
}

const std::vector<int> caught_signals = {SIGTERM, SIGINT, SIGHUP, SIGTSTP,
                                         SIGSEGV, SIGABRT, SIGQUIT};

}  // namespace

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

TEST(ConsoleVt, CrashHandlersComeBackAtTheStop) {
  std::map<int, void (*)(int)> had = handlers_of(caught_signals);
  console_vt_start(-1, &no_screen);
  EXPECT_NE(handlers_of({SIGSEGV})[SIGSEGV], had[SIGSEGV]);
  console_vt_stop();
  EXPECT_EQ(handlers_of(caught_signals), had);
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

namespace {

// A terminal taken over in a child process that a signal ends, with the
// screen's restore saying so on stderr: after it, the terminal must have
// its mode back.
class ConsoleEndedBySignal : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0) << strerror(errno);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  static void ignore(void*) {}
  static void say_screen_back(void*) {
    static const char line[] = "screen back\n";
    ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
    (void)ignored;
  }
  // In the child: the console taken, then the signal.
  void take_console_and(int sig, bool running) {
    const console_screen screen = {nullptr, ignore, ignore, say_screen_back};
    leave_signals_start();
    console_vt_start(slave_, &screen);
    if (running) {
      leave_signals_running();
      console_vt_running();
    }
    if (sig == SIGABRT)
      abort();
    kill(getpid(), sig);
    sleep(5);
    exit(3);  // the signal did not end the process
  }
  void expect_terminal_back(int sig) {
    struct termios after;
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag) << strsignal(sig);
  }
  int master_ = -1, slave_ = -1;
  struct termios before_;
};

}  // namespace

TEST_F(ConsoleEndedBySignal, FatalSignalPutsTheConsoleBackThenEndsTheProcessAsItWould) {
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT}) {
    EXPECT_EXIT(take_console_and(sig, true), testing::KilledBySignal(sig), "^screen back\n")
        << strsignal(sig);
    expect_terminal_back(sig);
  }
}

TEST_F(ConsoleEndedBySignal, LeaveSignalBeforeTheFirstFrameEndsTheProcessAtOnceWithStatusZero) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    EXPECT_EXIT(take_console_and(sig, false), testing::ExitedWithCode(0), "^screen back\n")
        << strsignal(sig);
    expect_terminal_back(sig);
  }
}
