// The console display's choices from a card's tables, which need no card:
// the mode, the connector, the CRTC, the scan-out buffers' layouts and the
// framebuffer calls, and the notice of drawing in software.
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <drm_fourcc.h>
#include <gtest/gtest.h>

#include "files.h"
#include "kms_choice.h"
#include "scratch.h"

namespace {

// Modes with real timings (CEA-861 and VESA), so that their refresh comes
// out of the pixel clock and totals as a screen's do.
struct timing {
  // Width and height are the visible picture, while the totals also count the blanking. The
  // refresh has to be worked out from the totals: 2200 x 1125 pixels a frame at 148500 kHz is
  // exactly 60 Hz.
  uint16_t width, height, htotal, vtotal;
  uint32_t clock_khz;
  // An interlaced timing gives its full frame here, and its rate is counted in fields, two to a
  // frame. For i1080_60, 74250 kHz over 2200 x 1125 is 30 frames a second, hence 60 Hz.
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

// Leaves vrefresh at zero, so that a rate read from such a mode can come from nothing but the
// clock, the totals and the interlace flag.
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

// Keeps the order of the list, since the tests use the index kms_choose_mode returns to look the
// mode up again in the same vector.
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

// The rate is in thousandths of a hertz and its fraction is dropped, not rounded: qhd_60 is 241500
// kHz over 2720 x 1481, or 59950.55, and 59950 is expected. sxga_75 likewise comes to 75024.67 and
// is expected as 75024.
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
  // With both totals zero there is nothing to divide by, so the rate has to come from vrefresh, in
  // whole hertz: 60 becomes 60000.
  drmModeModeInfo no_timings = {};
  no_timings.vrefresh = 60;
  EXPECT_EQ(kms_refresh_mhz(&no_timings), 60000u) << "a mode with no totals keeps its own rate";
}

// Size is settled before speed, and the screen's preferred mode does not decide it. A current mode
// within 1080p is kept when it is about as fast as the best choice, which spares a mode change:
// 59.94 Hz stays beside 60 Hz, but 30 Hz does not, nor does 60 Hz where 120 Hz is offered.
TEST(ConsoleDisplay, ChoosesTheLargestModeUpTo1080pAtItsHighestRefresh) {
  // uhd_30 comes first and so is the preferred mode, and larger and faster modes stand before
  // p1080_60. Neither taking the first entry nor taking the largest would pass.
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
    // The copy lives in the loop body, so the pointer passed below stays good for the call. Where
    // the CRTC shows nothing the zeroed mode is unused and null is passed instead.
    drmModeModeInfo current = c.current ? mode(*c.current) : drmModeModeInfo{};
    int chosen = kms_choose_mode(c.modes.data(), (int)c.modes.size(),
                                 c.current ? &current : nullptr, nullptr);
    // Has to stop the test on failure, because the next line uses the result as an index and -1
    // would read before the vector.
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
    // A negative result is turned into "none" before it could be used as an index, so a request
    // the screen cannot meet is compared as text like the rest. It does not fall back to another
    // mode.
    EXPECT_EQ(chosen < 0 ? "none" : describe(tv_4k[chosen]), c.chosen ? c.chosen : "none")
        << c.asked;
  }
  kms_mode_request request;
  // The whole text must be used up, so a trailing space or "Hz" is refused, as are a missing
  // number, a zero width or rate and a separator other than "x".
  for (const char* bad : {"", "1920", "1920x", "x1080", "1920x1080@", "1920x1080@0",
                          "1920x1080@60Hz", "1920x1080 ", "0x1080", "1920*1080"})
    EXPECT_FALSE(kms_parse_mode_request(bad, &request)) << '"' << bad << '"';
}

// The last figure of each summary is its number of modes. Without a name, a connector needs at
// least one mode as well as a fitting status. With a name, status no longer matters but modes
// still do, and there is no falling back to another connector.
TEST(ConsoleDisplay, ConnectedScreenFirstThenOneOfUnknownStatusOrTheOneNamed) {
  const kms_connector_summary pi4_two_hdmi[] = {
    {"HDMI-A-1", DRM_MODE_CONNECTED, 20}, {"HDMI-A-2", DRM_MODE_CONNECTED, 12}};
  const kms_connector_summary tv_in_standby[] = {
    {"HDMI-A-1", DRM_MODE_DISCONNECTED, 0}, {"Composite-1", DRM_MODE_UNKNOWNCONNECTION, 4}};
  // The connected screen comes last, behind an unknown one that has modes, so taking the first
  // usable entry in a single pass would give 2 instead of 3.
  const kms_connector_summary second_only[] = {
    {"HDMI-A-1", DRM_MODE_UNKNOWNCONNECTION, 0}, {"HDMI-A-2", DRM_MODE_DISCONNECTED, 0},
    {"Composite-1", DRM_MODE_UNKNOWNCONNECTION, 3}, {"HDMI-A-3", DRM_MODE_CONNECTED, 8}};
  // Without a name neither entry will do: the first has modes but is disconnected, the second is
  // connected but has no modes to set.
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

// The notice needs three things together: a software renderer, a render node that exists, and a
// user who may not open it. Each of the last three rows takes away one of them and expects an
// empty string.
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
      // Searches for the outer node, not c.node, which may be null; in the rows that expect a
      // notice the two are the same.
      EXPECT_NE(notice.find(node), std::string::npos) << notice;
    }
  }
}

// Scan-out buffers in a layout the plane reads: a Pi's planes list tiled
// layouts beside the linear one; virtio-gpu's linear only; an older
// kernel's list nothing.
TEST(ConsoleDisplay, ScanOutBuffersAreAskedForInTheLayoutsThePlaneLists) {
  const uint64_t uif = DRM_FORMAT_MOD_BROADCOM_UIF, sand = DRM_FORMAT_MOD_BROADCOM_SAND128;
  // The pairs are matched on the exact format. ARGB8888 has the same two layouts as XRGB8888, so
  // merging the two would list each layout twice, and the NV12 one must not turn up under an RGB
  // format.
  const std::vector<kms_format_modifier> pi_plane = {
      {DRM_FORMAT_XRGB8888, DRM_FORMAT_MOD_LINEAR}, {DRM_FORMAT_XRGB8888, uif},
      {DRM_FORMAT_RGB565, DRM_FORMAT_MOD_LINEAR},   {DRM_FORMAT_NV12, sand},
      {DRM_FORMAT_ARGB8888, DRM_FORMAT_MOD_LINEAR}, {DRM_FORMAT_ARGB8888, uif},
  };
  const std::vector<kms_format_modifier> virtio_plane = {
      {DRM_FORMAT_XRGB8888, DRM_FORMAT_MOD_LINEAR}};
  // DRM_FORMAT_MOD_INVALID stands for no known modifier and is not a layout to ask for, so this
  // plane has to give the same empty list as one that lists nothing.
  const std::vector<kms_format_modifier> invalid_only = {
      {DRM_FORMAT_XRGB8888, DRM_FORMAT_MOD_INVALID}};
  struct {
    const char* setup;
    // A reference, so the shared tables are not copied. The row with {} binds it to a temporary,
    // which lives as long as the array because the array is initialised with braces.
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
  // Comparing vectors also checks the order, which is that of the plane's own list.
  for (const auto& c : cases)
    EXPECT_EQ(kms_surface_modifiers(c.plane, c.format), c.asked) << c.setup;
}

// A framebuffer carries the buffer's modifier where there is one and the
// kernel takes it; each refusal falls back to the next call, the legacy
// one only for formats it knows.
TEST(ConsoleDisplay, FramebufferIsAddedWithTheModifierThenWithoutThenTheLegacyWay) {
  // Short names for the table below. Each row lists the calls in the order they are to be tried,
  // and the comparison fails if that order changes.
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
  // XRGB8888 and ARGB8888 both take 32 bits a pixel, so the depth, 24 or 32, is all that tells
  // them apart in the legacy call.
  for (const auto& c : legacy_cases) {
    // Zeroed for each format, so that values left from the one before cannot pass for an answer.
    uint32_t depth = 0, bpp = 0;
    ASSERT_TRUE(kms_legacy_depth_bpp(c.format, &depth, &bpp)) << c.format;
    EXPECT_EQ(depth, c.depth);
    EXPECT_EQ(bpp, c.bpp);
  }
}

TEST(ConsoleDisplay, CrtcThatAnEncoderCanDriveKeepingTheCurrentOne) {
  struct {
    // One mask for each encoder, in which bit n stands for the card's CRTC at index n: 0x6 allows
    // 1 and 2, 0x4 allows 2. With three CRTCs, 0x8 means index 3, which is past the end.
    std::vector<uint32_t> possible;
    int current, count, chosen;
  } cases[] = {
    {{0x6}, 2, 3, 2},         // already driving the screen: kept
    {{0x6}, -1, 3, 1},        // none driving it: the first the encoder can
    {{0x1, 0x4}, 1, 3, 0},    // current one out of the encoders' reach
    {{0x8}, -1, 3, -1},       // only a CRTC the card does not have
    {{}, -1, 2, -1},          // no encoder
  };
  // The masks count together: 0x1 and 0x4 allow 0 and 2, so a current CRTC of 1 is given up and
  // the lowest allowed, 0, is taken. The result is an index, not a KMS object id.
  for (const auto& c : cases)
    EXPECT_EQ(kms_choose_crtc(c.possible.data(), (int)c.possible.size(), c.current, c.count),
              c.chosen)
        << "current " << c.current;
}

// A card this user may not open is looked up in sysfs: its connectors'
// folders there say whether it has a screen (a Pi 4's or 5's v3d card has
// no connectors at all; its display card has HDMI and composite ones).
TEST(ConsoleDisplay, RefusedCardsScreenIsToldBySysfs) {
  // One folder of the imitation sysfs card. The texts end in a newline as the kernel's do, so the
  // reader has to cope with it, and the name to match is what follows "card1-".
  struct connector {
    const char* folder;
    const char* status;  // null: no status file
    const char* modes;
  };
  const char* hd = "1920x1080\n1280x720\n";
  const struct {
    const char* what;
    std::vector<connector> connectors;
    const char* wanted;
    kms_sysfs_screen_state state;
  } cases[] = {
      {"HDMI connected", {{"card1-HDMI-A-1", "connected\n", hd},
                          {"card1-HDMI-A-2", "disconnected\n", ""}}, nullptr, kms_screen_found},
      {"connected, its modes not listed yet", {{"card1-HDMI-A-1", "connected\n", ""}}, nullptr,
       kms_screen_found},
      {"composite of unknown status with modes",
       {{"card1-HDMI-A-1", "disconnected\n", ""}, {"card1-Composite-1", "unknown\n", "720x576i\n"}},
       nullptr, kms_screen_found},
      {"nothing plugged in",
       {{"card1-HDMI-A-1", "disconnected\n", ""}, {"card1-Composite-1", "unknown\n", ""}}, nullptr,
       kms_screen_none},
      {"no connectors (a render-only card)", {{"power", nullptr, ""}, {"device", nullptr, ""}},
       nullptr, kms_screen_none},
      {"a folder with a dash but no status", {{"card0-HDMI-A-1", nullptr, hd}}, nullptr,
       kms_screen_none},
      {"the one named has modes though disconnected",
       {{"card1-HDMI-A-1", "disconnected\n", ""}, {"card1-HDMI-A-2", "disconnected\n", hd}},
       "HDMI-A-2", kms_screen_found},
      {"the one named has none",
       {{"card1-HDMI-A-1", "disconnected\n", hd}, {"card1-HDMI-A-2", "disconnected\n", ""}},
       "HDMI-A-2", kms_screen_none},
  };
  for (const auto& c : cases) {
    // A new folder for each row, so that connectors made for one setup are not seen by the next.
    scratch_folder card("kms-sysfs");
    for (const connector& k : c.connectors) {
      std::string folder = card.file(k.folder);
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
      // Leaving the file out is what marks a folder as no connector: "card0-HDMI-A-1" lists modes
      // and still counts as no screen.
      if (k.status) {
        ASSERT_TRUE(write_file(folder + "/status", std::string(k.status)));
      }
      ASSERT_TRUE(write_file(folder + "/modes", std::string(k.modes)));
    }
    // Unlike kms_choose_connector, a connected screen counts here even before its modes are
    // listed. A named connector is judged by its own folder alone, so modes on HDMI-A-1 do not
    // help when HDMI-A-2 is wanted.
    EXPECT_EQ(kms_sysfs_screen(card.path, c.wanted), c.state) << c.what;
  }
  // A card folder that cannot be read is told apart from one that was read and has no screen.
  EXPECT_EQ(kms_sysfs_screen("/nonexistent/sys/dev/char/226:0", nullptr), kms_screen_unknown);
}
