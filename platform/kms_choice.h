// The choices the KMS display makes from what a card reports, as plain
// functions of the card's tables.
#ifndef KMS_CHOICE_H
#define KMS_CHOICE_H

#include <stdint.h>

#include <string>
#include <vector>

#include <xf86drmMode.h>

// A mode's refresh in thousandths of a hertz (59940 for 59.94 Hz), from its
// pixel clock and totals as the kernel counts it (fields for interlaced
// modes).
uint32_t kms_refresh_mhz(const drmModeModeInfo* mode);

// A mode asked for by name (VC_DRM_MODE=WxH or WxH@Hz).
struct kms_mode_request {
  uint32_t width, height;
  uint32_t refresh_mhz;  // 0 when any refresh will do
};

// Reads "1280x720" or "1920x1080@50" (the rate may have decimals); false
// when text is neither.
bool kms_parse_mode_request(const char* text, kms_mode_request* request);

// Index of the mode to drive among the screen's count modes. With a
// request: a mode of its size, within 1 Hz of its rate when it gives one,
// the fastest of those; -1 when none matches. Without: the largest
// progressive mode up to the drawing size's limit (drawing_size.h; a 4K
// screen's own preference is often 30 Hz) at its highest refresh, except that the mode the CRTC already shows (current,
// or null) is kept when it is one of the screen's, fits too and is as fast
// within 1 Hz, so that the screen does not re-sync at the start and the
// end. With nothing that fits, the smallest mode. -1 when there is none.
int kms_choose_mode(const drmModeModeInfo* modes, int count, const drmModeModeInfo* current,
                    const kms_mode_request* request);

// What the display needs to know of a connector to choose it.
struct kms_connector_summary {
  std::string name;  // as the kernel names it: "HDMI-A-1", "Composite-1"
  drmModeConnection connection;
  int mode_count;
};

// Index of the connector to drive: the one named (VC_DRM_CONNECTOR) when
// wanted is given, whatever its status, if it reports modes; else the
// first connected one with modes, else the first of unknown status with
// modes (composite output, some TVs). -1 when none qualifies.
int kms_choose_connector(const kms_connector_summary* connectors, int count, const char* wanted);

// What a card's folder in sysfs says of its screens, for a card that this
// user may not open: its connectors are the folders there that hold a
// "status" file (card0-HDMI-A-1/status, .../modes). A screen is found when
// kms_choose_connector (wanted as it takes it) would choose one of them,
// or one reads "connected" (its modes not listed yet); unknown when the
// folder cannot be read.
enum kms_sysfs_screen_state { kms_screen_unknown, kms_screen_none, kms_screen_found };
kms_sysfs_screen_state kms_sysfs_screen(const std::string& card_folder, const char* wanted);

// The line to print when the GL renderer is a software one while the
// machine has a GPU render node (render_node, or null) that this user may
// not open, naming the node's group; empty otherwise. Mesa's GBM falls
// back to software quietly then (over ssh, outside the render group).
std::string kms_software_rendering_notice(const char* renderer, const char* render_node,
                                          bool may_open, const char* group);

// Index, among the card's count CRTCs, of a CRTC that one of the encoders
// can drive (possible_crtcs holds each encoder's bit mask of CRTC indices):
// the one already driving the screen (current, or -1) when there is one,
// else the first. -1 when no encoder can drive any.
int kms_choose_crtc(const uint32_t* possible_crtcs, int encoders, int current, int count);

// A pixel format with a layout that a plane can scan out, as its
// IN_FORMATS property lists them.
struct kms_format_modifier {
  uint32_t format;
  uint64_t modifier;
};

// The layouts to ask GBM for when making scan-out buffers of format: those
// the plane lists for it, less DRM_FORMAT_MOD_INVALID. Empty (make them
// without modifiers) when it lists none: a plane without IN_FORMATS, or a
// format it does not name.
std::vector<uint64_t> kms_surface_modifiers(const std::vector<kms_format_modifier>& plane,
                                            uint32_t format);

// The ways to add a framebuffer, in the order tried until the kernel takes
// one.
enum kms_fb_call {
  kms_addfb2_modifiers,  // drmModeAddFB2WithModifiers, DRM_MODE_FB_MODIFIERS
  kms_addfb2,            // drmModeAddFB2, no modifier
  kms_addfb              // drmModeAddFB, by depth and bits a pixel
};

// For a buffer of format and modifier: with the modifier when it has one
// (not DRM_FORMAT_MOD_INVALID) and the kernel takes modifiers
// (DRM_CAP_ADDFB2_MODIFIERS), then without, then the legacy call for a
// format it has depth and bits for.
std::vector<kms_fb_call> kms_framebuffer_calls(uint32_t format, uint64_t modifier,
                                               bool kernel_takes_modifiers);

// The legacy call's depth and bits a pixel for format; false when it has
// none.
bool kms_legacy_depth_bpp(uint32_t format, uint32_t* depth, uint32_t* bpp);

#endif
