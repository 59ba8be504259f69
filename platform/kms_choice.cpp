// The choices the KMS display makes from what a card reports: its mode,
// connector and CRTC, the layouts of its scan-out buffers and the calls
// that make their framebuffers, as plain functions of the card's tables.
#include "kms_choice.h"

#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>

#include <drm_fourcc.h>

#include "display.h"
#include "drawing_size.h"
#include "size_text.h"

// The mode's clock is in kHz, so clock * 1000000 over the pixels in a frame gives millihertz:
// 148500 kHz over 2200 x 1125 totals is 60000. The product needs 64 bits, as that clock alone
// takes it past 32.
uint32_t kms_refresh_mhz(const drmModeModeInfo* mode) {
  uint64_t per_frame = (uint64_t)mode->htotal * mode->vtotal;
  // A mode without totals would divide by zero; its whole-hertz vrefresh stands in.
  if (per_frame == 0)
    return mode->vrefresh * 1000;
  uint64_t refresh = (uint64_t)mode->clock * 1000000 / per_frame;
  // An interlaced frame is two fields: 74250 kHz over 2200 x 1125 is 30000 frames, so 60000
  // fields. Doublescan and vscan repeat lines, which lowers the rate instead.
  if (mode->flags & DRM_MODE_FLAG_INTERLACE)
    refresh *= 2;
  if (mode->flags & DRM_MODE_FLAG_DBLSCAN)
    refresh /= 2;
  if (mode->vscan > 1)
    refresh /= mode->vscan;
  return (uint32_t)refresh;
}

bool kms_parse_mode_request(const char* text, kms_mode_request* request) {
  uint32_t width = 0, height = 0;
  const char* rest = parse_size_prefix(text, vc_largest_display_side, &width, &height);
  if (!rest)
    return false;
  // Stays 0 when no rate follows the size, which becomes a refresh_mhz of 0: any refresh.
  double hz = 0;
  if (*rest == '@') {
    char* end = nullptr;
    hz = strtod(rest + 1, &end);
    // Refuses "@" with no number and text after the rate. The range test is written so that NaN
    // fails it too, and its upper end keeps the millihertz well inside 32 bits. request is written
    // only once everything has passed.
    if (end == rest + 1 || *end != 0 || !(hz > 0 && hz < 1000))
      return false;
  } else if (*rest != 0) {
    return false;
  }
  *request = {width, height, (uint32_t)(hz * 1000 + 0.5)};
  return true;
}

// Leaves out the name, type and vrefresh, which can differ between two descriptions of one timing.
static bool same_timing(const drmModeModeInfo* a, const drmModeModeInfo* b) {
  return a->clock == b->clock && a->hdisplay == b->hdisplay && a->hsync_start == b->hsync_start &&
         a->hsync_end == b->hsync_end && a->htotal == b->htotal && a->hskew == b->hskew &&
         a->vdisplay == b->vdisplay && a->vsync_start == b->vsync_start &&
         a->vsync_end == b->vsync_end && a->vtotal == b->vtotal && a->vscan == b->vscan &&
         a->flags == b->flags;
}

static uint32_t area(const drmModeModeInfo* m) { return (uint32_t)m->hdisplay * m->vdisplay; }

static bool progressive(const drmModeModeInfo* m) { return !(m->flags & DRM_MODE_FLAG_INTERLACE); }

static bool fits_auto_limit(const drmModeModeInfo* m) {
  return m->hdisplay <= vc_drawing_max_width && m->vdisplay <= vc_drawing_max_height;
}

// Takes the smaller from the larger, since an unsigned difference would wrap. 59940 matches 60000;
// 59000, a full hertz away, does not.
static bool within_1_hz(uint32_t a_mhz, uint32_t b_mhz) {
  return (a_mhz > b_mhz ? a_mhz - b_mhz : b_mhz - a_mhz) < 1000;
}

// Whether a is a better automatic choice than b: one that fits before one
// that does not; of those that fit progressive before interlaced, then the
// larger, then the faster; of those that do not, the smaller.
static bool better_auto(const drmModeModeInfo* a, const drmModeModeInfo* b) {
  if (fits_auto_limit(a) != fits_auto_limit(b))
    return fits_auto_limit(a);
  // Oversized modes of equal area fall through to the scan and refresh tests below.
  if (!fits_auto_limit(a) && area(a) != area(b))
    return area(a) < area(b);
  if (progressive(a) != progressive(b))
    return progressive(a);
  if (area(a) != area(b))
    return area(a) > area(b);
  // Strict, so on a full tie the caller keeps the mode listed first.
  return kms_refresh_mhz(a) > kms_refresh_mhz(b);
}

static int requested_mode(const drmModeModeInfo* modes, int count,
                          const kms_mode_request* request) {
  int best = -1;
  for (int i = 0; i < count; i++) {
    const drmModeModeInfo* m = &modes[i];
    if (m->hdisplay != request->width || m->vdisplay != request->height)
      continue;
    // A request for 60 Hz admits both 59940 and 60000; the test below then takes 60000.
    if (request->refresh_mhz && !within_1_hz(kms_refresh_mhz(m), request->refresh_mhz))
      continue;
    if (best < 0 || kms_refresh_mhz(m) > kms_refresh_mhz(&modes[best]))
      best = i;
  }
  return best;
}

int kms_choose_mode(const drmModeModeInfo* modes, int count, const drmModeModeInfo* current,
                    const kms_mode_request* request) {
  if (request)
    return requested_mode(modes, count, request);
  int best = -1;
  for (int i = 0; i < count; i++)
    if (best < 0 || better_auto(&modes[i], &modes[best]))
      best = i;
  // When even the best mode is over the limit, the current one is not considered.
  if (best < 0 || !current || !fits_auto_limit(&modes[best]))
    return best;
  // The index must be one in modes, so current is looked up by timing. Its size is not compared
  // with the best mode's, only its refresh: against a best of 60000, a current 59940 stays and
  // 50000 gives way.
  for (int i = 0; i < count; i++)
    if (same_timing(&modes[i], current) && fits_auto_limit(current) && progressive(current) &&
        kms_refresh_mhz(current) + 1000 > kms_refresh_mhz(&modes[best]))
      return i;
  return best;
}

int kms_choose_connector(const kms_connector_summary* connectors, int count, const char* wanted) {
  if (wanted) {
    for (int i = 0; i < count; i++)
      if (connectors[i].name == wanted)
        return connectors[i].mode_count > 0 ? i : -1;
    return -1;
  }
  // The whole list is searched for each status in turn, so a connected screen at index 2 beats an
  // unknown one at index 0.
  for (drmModeConnection status : {DRM_MODE_CONNECTED, DRM_MODE_UNKNOWNCONNECTION})
    for (int i = 0; i < count; i++)
      if (connectors[i].connection == status && connectors[i].mode_count > 0)
        return i;
  return -1;
}

static bool read_whole(const std::string& path, std::string* text) {
  std::ifstream file(path);
  std::stringstream all;
  all << file.rdbuf();
  *text = all.str();
  // Tells whether the file opened: an empty file still counts as read, and a failed open leaves
  // text empty.
  return (bool)file;
}

kms_sysfs_screen_state kms_sysfs_screen(const std::string& card_folder, const char* wanted) {
  DIR* dir = opendir(card_folder.c_str());
  if (!dir)
    return kms_screen_unknown;
  std::vector<kms_connector_summary> connectors;
  bool connected = false;
  while (struct dirent* entry = readdir(dir)) {
    // The connector's name follows the first dash: "card0-HDMI-A-1" gives "HDMI-A-1", the form
    // wanted is compared with.
    const char* dash = strchr(entry->d_name, '-');
    std::string folder = card_folder + "/" + entry->d_name, status, modes;
    if (!dash || !read_whole(folder + "/status", &status))
      continue;
    // An unreadable list leaves modes empty, which counts as no modes.
    read_whole(folder + "/modes", &modes);
    // Matching the start of the text ignores the newline after the word.
    drmModeConnection connection = status.rfind("connected", 0) == 0 ? DRM_MODE_CONNECTED
                                   : status.rfind("disconnected", 0) == 0
                                       ? DRM_MODE_DISCONNECTED
                                       : DRM_MODE_UNKNOWNCONNECTION;
    int mode_count = 0;
    std::istringstream lines(modes);
    for (std::string line; std::getline(lines, line);)
      mode_count += !line.empty();
    connected = connected || connection == DRM_MODE_CONNECTED;
    connectors.push_back({dash + 1, connection, mode_count});
  }
  closedir(dir);
  // Any connected screen is enough here, even when wanted names another connector.
  if (connected || kms_choose_connector(connectors.data(), (int)connectors.size(), wanted) >= 0)
    return kms_screen_found;
  return kms_screen_none;
}

std::string kms_software_rendering_notice(const char* renderer, const char* render_node,
                                          bool may_open, const char* group) {
  // Looks for substrings because Mesa's renderer names carry further details.
  bool software = strstr(renderer, "llvmpipe") || strstr(renderer, "softpipe") ||
                  strstr(renderer, "Software Rasterizer");
  if (!software || !render_node || may_open)
    return "";
  return std::string("Drawing in software (") + renderer + "), a few frames a second: this user " +
         "may not open the GPU's " + render_node + " (add it to the group " + group + ")";
}

int kms_choose_crtc(const uint32_t* possible_crtcs, int encoders, int current, int count) {
  uint32_t drivable = 0;
  // Merges the encoders' masks: 0x2 and 0x4 give 0x6, so CRTCs 1 and 2 qualify and a current of 0
  // is passed over for 1.
  for (int e = 0; e < encoders; e++)
    drivable |= possible_crtcs[e];
  if (current >= 0 && current < count && (drivable & (1u << current)))
    return current;
  // The mask has 32 bits, and a shift by 32 or more would be undefined.
  for (int c = 0; c < count && c < 32; c++)
    if (drivable & (1u << c))
      return c;
  return -1;
}

std::vector<uint64_t> kms_surface_modifiers(const std::vector<kms_format_modifier>& plane,
                                            uint32_t format) {
  std::vector<uint64_t> modifiers;
  // Keeps the plane's own order.
  for (const kms_format_modifier& m : plane)
    if (m.format == format && m.modifier != DRM_FORMAT_MOD_INVALID)
      modifiers.push_back(m.modifier);
  return modifiers;
}

// depth counts the bits that carry colour or alpha, bpp the storage: XRGB8888 is 24 in 32. Neither
// is written when format is not in the table.
bool kms_legacy_depth_bpp(uint32_t format, uint32_t* depth, uint32_t* bpp) {
  static const struct {
    uint32_t format, depth, bpp;
  } legacy[] = {
      {DRM_FORMAT_XRGB1555, 15, 16},    {DRM_FORMAT_RGB565, 16, 16},
      {DRM_FORMAT_RGB888, 24, 24},      {DRM_FORMAT_XRGB8888, 24, 32},
      {DRM_FORMAT_XRGB2101010, 30, 32}, {DRM_FORMAT_ARGB8888, 32, 32},
  };
  for (const auto& l : legacy)
    if (l.format == format) {
      *depth = l.depth;
      *bpp = l.bpp;
      return true;
    }
  return false;
}

std::vector<kms_fb_call> kms_framebuffer_calls(uint32_t format, uint64_t modifier,
                                               bool kernel_takes_modifiers) {
  std::vector<kms_fb_call> calls;
  if (modifier != DRM_FORMAT_MOD_INVALID && kernel_takes_modifiers)
    calls.push_back(kms_addfb2_modifiers);
  // Added unconditionally, so the list is never empty.
  calls.push_back(kms_addfb2);
  uint32_t depth, bpp;
  if (kms_legacy_depth_bpp(format, &depth, &bpp))
    calls.push_back(kms_addfb);
  return calls;
}
