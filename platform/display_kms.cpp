// The console display: the screen of a DRM card through the kernel's mode
// setting (KMS), drawn with EGL on Mesa's GBM platform. The screen runs in
// a mode of at most 1920x1080 (or the one asked for); each frame is a page
// flip, waited for at the next frame, so frames come at the screen's
// refresh while the next one is drawn; a switch to another VT hands the
// card over until the switch back; at the end, or on a crash, the screen
// gets back what it showed before (the text console) and the terminal its
// mode.
#include "kms_choice.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <gbm.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <drm_fourcc.h>
#include <xf86drm.h>

#include "console_vt.h"
#include "device_access.h"
#include "display.h"
#include "monotonic_clock.h"

enum { max_cards = 16, flip_timeout_ms = 1000 };

struct kms_display_info {
  int fd = -1;
  std::string card;  // its path
  uint32_t connector_id = 0;
  std::string connector_name;
  uint32_t crtc_id = 0;
  drmModeModeInfo mode = {};
  drmModeCrtc* saved_crtc = nullptr;    // what the CRTC showed before
  std::vector<uint32_t> plane_formats;  // of its primary plane; empty when unknown
  std::vector<kms_format_modifier> plane_modifiers;  // its IN_FORMATS; empty when none
  bool takes_modifiers = false;  // DRM_CAP_ADDFB2_MODIFIERS
  bool framebuffers_told = false;  // the line on how they are made is printed
  gbm_device* gbm = nullptr;
  gbm_surface* surface = nullptr;
  gbm_bo* on_screen = nullptr;
  gbm_bo* flipping = nullptr;  // the buffer of the page flip queued, or null
  bool master = false;         // of the card: false while another VT has the screen
  bool mode_set = false;
  bool started = false;   // a frame has come
  bool reported = false;  // a failure to show frames has been reported
};

static kms_display_info* kms_of(vc_display* d) { return (kms_display_info*)d->backend; }

static bool fail(char* why, size_t why_size, const char* path, const char* what) {
  snprintf(why, why_size, "%s %s", path, what);
  return false;
}

static std::string connector_name(const drmModeConnector* conn) {
  const char* type = drmModeGetConnectorTypeName(conn->connector_type);
  return std::string(type ? type : "Unknown") + "-" + std::to_string(conn->connector_type_id);
}

// The screen to drive (kms_choose_connector), with its name; null, with
// the reason in why, when the card has none.
static drmModeConnector* chosen_screen(int fd, const drmModeRes* res, const char* path,
                                       std::string* name, char* why, size_t why_size) {
  std::vector<drmModeConnector*> all;
  std::vector<kms_connector_summary> summaries;
  for (int i = 0; i < res->count_connectors; i++) {
    drmModeConnector* conn = drmModeGetConnector(fd, res->connectors[i]);
    if (!conn)
      continue;
    all.push_back(conn);
    summaries.push_back({connector_name(conn), conn->connection, conn->count_modes});
  }
  const char* wanted = getenv("VC_DRM_CONNECTOR");
  if (wanted && !*wanted)
    wanted = nullptr;
  int chosen = kms_choose_connector(summaries.data(), (int)summaries.size(), wanted);
  for (int i = 0; i < (int)all.size(); i++)
    if (i != chosen)
      drmModeFreeConnector(all[i]);
  if (chosen >= 0) {
    *name = summaries[chosen].name;
    return all[chosen];
  }
  if (!wanted) {
    fail(why, why_size, path, "has no screen connected");
    return nullptr;
  }
  std::string names;
  for (const kms_connector_summary& c : summaries)
    names += (names.empty() ? "" : ", ") + c.name;
  snprintf(why, why_size, "%s has no connector %s with modes (VC_DRM_CONNECTOR; it has %s)", path,
           wanted, names.empty() ? "none" : names.c_str());
  return nullptr;
}

static int crtc_index(const drmModeRes* res, uint32_t crtc_id) {
  for (int i = 0; i < res->count_crtcs; i++)
    if (res->crtcs[i] == crtc_id)
      return i;
  return -1;
}

// The CRTC to drive the screen with (kms_choose_crtc); *current is the
// index of the one driving it now, or -1.
static int crtc_for(int fd, const drmModeRes* res, const drmModeConnector* conn, int* current) {
  std::vector<uint32_t> possible;
  *current = -1;
  for (int i = 0; i < conn->count_encoders; i++) {
    drmModeEncoder* enc = drmModeGetEncoder(fd, conn->encoders[i]);
    if (!enc)
      continue;
    possible.push_back(enc->possible_crtcs);
    if (enc->encoder_id == conn->encoder_id && enc->crtc_id)
      *current = crtc_index(res, enc->crtc_id);
    drmModeFreeEncoder(enc);
  }
  return kms_choose_crtc(possible.data(), (int)possible.size(), *current, res->count_crtcs);
}

// Whether the plane is a primary one; its IN_FORMATS, when it has them,
// go to modifiers.
static bool is_primary_plane(int fd, uint32_t plane_id,
                             std::vector<kms_format_modifier>* modifiers) {
  drmModeObjectProperties* props = drmModeObjectGetProperties(fd, plane_id, DRM_MODE_OBJECT_PLANE);
  bool primary = false;
  uint32_t in_formats = 0;
  for (uint32_t i = 0; props && i < props->count_props; i++) {
    drmModePropertyRes* prop = drmModeGetProperty(fd, props->props[i]);
    if (prop && strcmp(prop->name, "type") == 0)
      primary = props->prop_values[i] == DRM_PLANE_TYPE_PRIMARY;
    if (prop && strcmp(prop->name, "IN_FORMATS") == 0)
      in_formats = (uint32_t)props->prop_values[i];
    drmModeFreeProperty(prop);
  }
  drmModeFreeObjectProperties(props);
  modifiers->clear();
  drmModePropertyBlobRes* blob = primary && in_formats ? drmModeGetPropertyBlob(fd, in_formats)
                                                       : nullptr;
  drmModeFormatModifierIterator iter = {};
  while (blob && drmModeFormatModifierBlobIterNext(blob, &iter))
    modifiers->push_back({iter.fmt, iter.mod});
  drmModeFreePropertyBlob(blob);
  return primary;
}

// The pixel formats that the CRTC's primary plane can show, and the
// layouts it can show them in (its IN_FORMATS).
static std::vector<uint32_t> primary_plane_formats(int fd, int crtc_index,
                                                   std::vector<kms_format_modifier>* modifiers) {
  std::vector<uint32_t> formats;
  if (drmSetClientCap(fd, DRM_CLIENT_CAP_UNIVERSAL_PLANES, 1) != 0)
    return formats;
  drmModePlaneRes* planes = drmModeGetPlaneResources(fd);
  for (uint32_t i = 0; planes && i < planes->count_planes && formats.empty(); i++) {
    drmModePlane* plane = drmModeGetPlane(fd, planes->planes[i]);
    if (plane && (plane->possible_crtcs & (1u << crtc_index)) &&
        is_primary_plane(fd, plane->plane_id, modifiers))
      formats.assign(plane->formats, plane->formats + plane->count_formats);
    drmModeFreePlane(plane);
  }
  drmModeFreePlaneResources(planes);
  return formats;
}

// The screen's mode: VC_DRM_MODE's when it names one of its modes, else
// the display's own choice (kms_choose_mode).
static int screen_mode(const drmModeConnector* conn, const std::string& name,
                       const drmModeModeInfo* current) {
  const char* wanted = getenv("VC_DRM_MODE");
  kms_mode_request request;
  if (wanted && *wanted) {
    int chosen = -1;
    if (!kms_parse_mode_request(wanted, &request))
      fprintf(stderr, "VC_DRM_MODE should be WIDTHxHEIGHT or WIDTHxHEIGHT@HZ, not %s\n", wanted);
    else if ((chosen = kms_choose_mode(conn->modes, conn->count_modes, current, &request)) < 0)
      fprintf(stderr, "VC_DRM_MODE=%s: %s has no such mode\n", wanted, name.c_str());
    if (chosen >= 0)
      return chosen;
  }
  return kms_choose_mode(conn->modes, conn->count_modes, current, nullptr);
}

// Whether a card that this user may not open has a screen, as sysfs tells
// by the card's device number. A card that sysfs cannot tell of is taken
// to have one: the user has named it, or it is a card of /dev/dri.
static bool refused_card_has_screen(const char* path) {
  struct stat about;
  if (stat(path, &about) != 0 || !S_ISCHR(about.st_mode))
    return true;
  char folder[64];
  snprintf(folder, sizeof folder, "/sys/dev/char/%u:%u", major(about.st_rdev),
           minor(about.st_rdev));
  const char* wanted = getenv("VC_DRM_CONNECTOR");
  return kms_sysfs_screen(folder, wanted && *wanted ? wanted : nullptr) != kms_screen_none;
}

// Opens a card, finds its connected screen, a mode and a CRTC, and takes
// the card's master role. *refused is set when the card has a screen that
// this user may not take (display.h).
static bool open_card(kms_display_info* k, const char* path, char* why, size_t why_size,
                      bool* refused) {
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    snprintf(why, why_size, "%s", device_refusal(path, err).c_str());
    *refused = device_refused(err) && refused_card_has_screen(path);
    return false;
  }
  drmVersion* version = drmGetVersion(fd);
  if (!version) {
    close(fd);
    return fail(why, why_size, path, "is not a DRM device");
  }
  drmFreeVersion(version);
  drmModeRes* res = drmModeGetResources(fd);
  if (!res) {
    close(fd);
    return fail(why, why_size, path, "has no display outputs");
  }
  std::string name;
  drmModeConnector* conn = chosen_screen(fd, res, path, &name, why, why_size);
  int current = -1;
  int crtc = conn ? crtc_for(fd, res, conn, &current) : -1;
  bool ok = false;
  if (!conn) {
    // chosen_screen has said why
  } else if (crtc < 0) {
    fail(why, why_size, path, "has no CRTC for its screen");
  } else if (!drmIsMaster(fd) && drmSetMaster(fd) != 0) {
    snprintf(why, why_size,
             "%s is held by another display server: start the demo from the desktop on the "
             "screen, or stop that display server", path);
    *refused = true;
  } else {
    k->fd = fd;
    k->master = true;
    k->card = path;
    k->connector_id = conn->connector_id;
    k->connector_name = name;
    k->crtc_id = res->crtcs[crtc];
    k->saved_crtc = drmModeGetCrtc(fd, k->crtc_id);
    const drmModeCrtc* saved = k->saved_crtc;
    bool shows_screen = crtc == current && saved && saved->mode_valid;
    k->mode = conn->modes[screen_mode(conn, name, shows_screen ? &saved->mode : nullptr)];
    k->plane_formats = primary_plane_formats(fd, crtc, &k->plane_modifiers);
    uint64_t cap = 0;
    k->takes_modifiers = drmGetCap(fd, DRM_CAP_ADDFB2_MODIFIERS, &cap) == 0 && cap;
    ok = true;
  }
  drmModeFreeConnector(conn);
  drmModeFreeResources(res);
  if (!ok)
    close(fd);
  return ok;
}

// The card VC_DRM_DEVICE names, else the first of /dev/dri/card0.. that
// can show a picture. why collects each card's reason for refusing; when
// a card with a screen is refused to this user, it says that card's alone
// and *refused is set.
static bool open_some_card(kms_display_info* k, char* why, size_t why_size, bool* refused) {
  const char* named = getenv("VC_DRM_DEVICE");
  if (named && *named)
    return open_card(k, named, why, why_size, refused);
  std::string reasons, refusal;
  for (int i = 0; i < max_cards; i++) {
    char path[32];
    snprintf(path, sizeof path, "/dev/dri/card%d", i);
    if (access(path, F_OK) != 0)
      continue;
    char reason[384];
    bool card_refused = false;
    if (open_card(k, path, reason, sizeof reason, &card_refused))
      return true;
    reasons += (reasons.empty() ? "" : "; ") + std::string(reason);
    if (card_refused && refusal.empty())
      refusal = reason;
  }
  *refused = !refusal.empty();
  snprintf(why, why_size, "%s",
           *refused           ? refusal.c_str()
           : reasons.empty()  ? "no DRM card in /dev/dri"
                              : reasons.c_str());
  return false;
}

static void release_screen(void* display);
static void acquire_screen(void* display);
static void restore_saved_crtc(void* display);

static bool kms_open(vc_display* d, char* why, size_t why_size) {
  kms_display_info* k = new kms_display_info;
  if (!open_some_card(k, why, why_size, &d->screen_refused)) {
    delete k;
    return false;
  }
  k->gbm = gbm_create_device(k->fd);
  if (!k->gbm) {
    snprintf(why, why_size, "GBM cannot draw on the card (%s)", strerror(errno));
    drmModeFreeCrtc(k->saved_crtc);
    close(k->fd);
    delete k;
    return false;
  }
  d->backend = k;
  d->width = k->mode.hdisplay;
  d->height = k->mode.vdisplay;
  const console_screen screen = {k, release_screen, acquire_screen, restore_saved_crtc};
  console_vt_start(STDIN_FILENO, &screen);
  console_vt_use_screen_vt(STDIN_FILENO);
  const drmModeModeInfo& m = k->mode;
  fprintf(stderr, "Console display: %s, %s, %ux%u%s at %.2f Hz\n", k->card.c_str(),
          k->connector_name.c_str(), m.hdisplay, m.vdisplay,
          m.flags & DRM_MODE_FLAG_INTERLACE ? "i" : "", kms_refresh_mhz(&m) / 1000.0);
  return true;
}

// The renderer's name, and a word when it is a software one because the
// GPU's render node is closed to this user (Mesa then falls back quietly).
static void report_renderer(void) {
  const char* renderer = (const char*)glGetString(GL_RENDERER);
  if (!renderer)
    return;
  fprintf(stderr, "GL renderer: %s\n", renderer);
  for (int i = 128; i < 192; i++) {
    char node[32];
    snprintf(node, sizeof node, "/dev/dri/renderD%d", i);
    struct stat about;
    if (stat(node, &about) != 0)
      continue;
    const struct group* group = getgrgid(about.st_gid);
    std::string notice = kms_software_rendering_notice(
        renderer, node, access(node, R_OK | W_OK) == 0, group ? group->gr_name : "render");
    if (!notice.empty())
      fprintf(stderr, "%s\n", notice.c_str());
    return;
  }
}

static void* kms_native_display(vc_display* d) { return kms_of(d)->gbm; }

static bool kms_takes_visual(vc_display* d, EGLint visual) {
  const std::vector<uint32_t>& formats = kms_of(d)->plane_formats;
  if (visual == 0)
    return false;
  if (formats.empty())
    return true;
  for (uint32_t format : formats)
    if (format == (uint32_t)visual)
      return true;
  return false;
}

// A GBM surface in the config's own format (its native visual), so that a
// 16-bit config is scanned out as 16-bit; in a layout the plane can scan
// out (a Pi's GPU may tile its buffers), where the plane lists layouts and
// GBM's driver takes them.
static EGLSurface kms_create_surface(vc_display* d, EGLDisplay dpy, EGLConfig config,
                                     const EGL_DISPMANX_WINDOW_T* window, const EGLint* attribs) {
  kms_display_info* k = kms_of(d);
  uint32_t width = (uint32_t)window->width, height = (uint32_t)window->height;
  EGLint visual = 0;
  eglGetConfigAttrib(dpy, config, EGL_NATIVE_VISUAL_ID, &visual);
  uint32_t format = (uint32_t)visual;
  std::vector<uint64_t> modifiers = kms_surface_modifiers(k->plane_modifiers, format);
  k->surface = nullptr;
  if (!modifiers.empty())
    k->surface = gbm_surface_create_with_modifiers(k->gbm, width, height, format,
                                                   modifiers.data(), (unsigned)modifiers.size());
  if (!k->surface)
    k->surface = gbm_surface_create(k->gbm, width, height, format,
                                    GBM_BO_USE_SCANOUT | GBM_BO_USE_RENDERING);
  if (!k->surface) {
    fprintf(stderr, "GBM cannot make a %dx%d scan-out surface (%s)\n", window->width,
            window->height, strerror(errno));
    // EGL's own refusal of no window, so that the caller's report carries
    // a real EGL error (EGL_BAD_NATIVE_WINDOW), not EGL_SUCCESS.
    return eglCreateWindowSurface(dpy, config, (EGLNativeWindowType) nullptr, attribs);
  }
  return eglCreateWindowSurface(dpy, config, (EGLNativeWindowType)k->surface, attribs);
}

struct kms_framebuffer {
  int fd;
  uint32_t id;
};

static void remove_framebuffer(gbm_bo*, void* data) {
  kms_framebuffer* fb = (kms_framebuffer*)data;
  if (fb->id)
    drmModeRmFB(fb->fd, fb->id);
  delete fb;
}

static const char* fb_call_name(kms_fb_call call) {
  switch (call) {
    case kms_addfb2_modifiers:
      return "drmModeAddFB2WithModifiers";
    case kms_addfb2:
      return "drmModeAddFB2";
    default:
      return "drmModeAddFB";
  }
}

// Adds the framebuffer of bo with the first of the calls that the kernel
// takes (kms_framebuffer_calls); its id, or 0.
static uint32_t add_framebuffer(kms_display_info* k, gbm_bo* bo, const char** how) {
  uint32_t handles[4] = {}, strides[4] = {}, offsets[4] = {};
  uint64_t modifiers[4] = {};
  uint32_t width = gbm_bo_get_width(bo), height = gbm_bo_get_height(bo);
  uint32_t format = gbm_bo_get_format(bo);
  uint64_t modifier = gbm_bo_get_modifier(bo);
  int planes = gbm_bo_get_plane_count(bo);
  planes = planes < 1 ? 1 : planes > 4 ? 4 : planes;
  for (int i = 0; i < planes; i++) {
    handles[i] = gbm_bo_get_handle_for_plane(bo, i).u32;
    strides[i] = gbm_bo_get_stride_for_plane(bo, i);
    offsets[i] = gbm_bo_get_offset(bo, i);
    modifiers[i] = modifier;
  }
  uint32_t id = 0, depth = 0, bpp = 0;
  for (kms_fb_call call : kms_framebuffer_calls(format, modifier, k->takes_modifiers)) {
    int err = -1;
    if (call == kms_addfb2_modifiers)
      err = drmModeAddFB2WithModifiers(k->fd, width, height, format, handles, strides, offsets,
                                       modifiers, &id, DRM_MODE_FB_MODIFIERS);
    else if (call == kms_addfb2)
      err = drmModeAddFB2(k->fd, width, height, format, handles, strides, offsets, &id, 0);
    else if (kms_legacy_depth_bpp(format, &depth, &bpp))
      err = drmModeAddFB(k->fd, width, height, (uint8_t)depth, (uint8_t)bpp, strides[0],
                         handles[0], &id);
    if (err == 0) {
      *how = fb_call_name(call);
      return id;
    }
  }
  return 0;
}

// The framebuffer of a buffer of the surface, made the first time the
// buffer is shown; 0 when the card refuses it. The first one says how it
// was made, for a screen that shows garbage.
static uint32_t framebuffer_of(kms_display_info* k, gbm_bo* bo) {
  kms_framebuffer* fb = (kms_framebuffer*)gbm_bo_get_user_data(bo);
  if (fb)
    return fb->id;
  const char* how = "";
  fb = new kms_framebuffer{k->fd, add_framebuffer(k, bo, &how)};
  gbm_bo_set_user_data(bo, fb, remove_framebuffer);
  if (fb->id && !k->framebuffers_told) {
    k->framebuffers_told = true;
    uint32_t format = gbm_bo_get_format(bo);
    fprintf(stderr, "Console framebuffers: %.4s, modifier 0x%llx, by %s\n", (const char*)&format,
            (unsigned long long)gbm_bo_get_modifier(bo), how);
  }
  return fb->id;
}

static void report_once(kms_display_info* k, const char* what) {
  if (!k->reported)
    fprintf(stderr, "The console display cannot show frames: %s (%s)\n", what, strerror(errno));
  k->reported = true;
}

// A buffer is on the screen: the one it replaced goes back to the surface.
static void now_on_screen(kms_display_info* k, gbm_bo* bo) {
  if (k->on_screen)
    gbm_surface_release_buffer(k->surface, k->on_screen);
  k->on_screen = bo;
}

static void flip_done(int, unsigned, unsigned, unsigned, void* data) {
  kms_display_info* k = (kms_display_info*)data;
  now_on_screen(k, k->flipping);
  k->flipping = nullptr;
}

// Waits up to flip_timeout_ms for the queued page flip's event; false, with
// errno set, when it has not come. A signal only cuts a poll short.
static bool wait_for_flip(kms_display_info* k) {
  drmEventContext events = {};
  events.version = 2;
  events.page_flip_handler = flip_done;
  int64_t deadline = (int64_t)monotonic_ms() + flip_timeout_ms;
  while (k->flipping) {
    int64_t left = deadline - (int64_t)monotonic_ms();
    if (left <= 0) {
      errno = ETIMEDOUT;
      return false;
    }
    struct pollfd card = {k->fd, POLLIN, 0};
    int ready = poll(&card, 1, (int)left);
    if (ready > 0)
      drmHandleEvent(k->fd, &events);
    else if (ready < 0 && errno != EINTR)
      return false;
  }
  return true;
}

// Shows a buffer: the first frame, and the first after the VT came back,
// sets the mode; every other is a page flip, queued and not waited for.
static bool show(kms_display_info* k, gbm_bo* bo) {
  uint32_t fb = framebuffer_of(k, bo);
  if (!fb) {
    report_once(k, "the card takes no framebuffer of this format");
    return false;
  }
  if (!k->mode_set) {
    if (drmModeSetCrtc(k->fd, k->crtc_id, fb, 0, 0, &k->connector_id, 1, &k->mode) != 0) {
      report_once(k, "the mode cannot be set");
      return false;
    }
    k->mode_set = true;
    now_on_screen(k, bo);
    return true;
  }
  if (drmModePageFlip(k->fd, k->crtc_id, fb, DRM_MODE_PAGE_FLIP_EVENT, k) != 0) {
    report_once(k, "a page flip failed");
    return false;
  }
  k->flipping = bo;
  return true;
}

// The VT is switching away: the flip in flight lands, then the card is
// left to whoever takes the screen.
static void release_screen(void* display) {
  kms_display_info* k = (kms_display_info*)display;
  wait_for_flip(k);
  drmDropMaster(k->fd);
  k->master = false;
}

// The VT is back: the card again, and the mode set with the next frame.
static void acquire_screen(void* display) {
  kms_display_info* k = (kms_display_info*)display;
  k->master = drmSetMaster(k->fd) == 0;
  if (!k->master)
    report_once(k, "the card is held by another display server");
  k->mode_set = false;
}

// A refresh's time, for frames that go nowhere while another VT is shown:
// the run's clock goes on without spinning.
static void sleep_one_refresh(kms_display_info* k) {
  uint32_t mhz = kms_refresh_mhz(&k->mode);
  usleep(mhz ? (useconds_t)(1000000000ull / mhz) : 16667);
}

// Queues the frame that eglSwapBuffers has just finished. The flip queued
// by the frame before is waited for first (at most one is in flight), so
// that the next frame is drawn while this one waits for the screen.
static void kms_present(vc_display* d, EGLDisplay, EGLSurface) {
  kms_display_info* k = kms_of(d);
  gbm_bo* next = gbm_surface_lock_front_buffer(k->surface);
  if (!next) {
    report_once(k, "no buffer to show");
    return;
  }
  if (!k->started) {
    k->started = true;
    report_renderer();  // the context is current from the first frame on
    console_vt_running();
  }
  console_vt_answer_switches();
  bool shown = false;
  if (!k->master) {
    sleep_one_refresh(k);
  } else if (!wait_for_flip(k)) {
    // Still in flight: another flip would fail, and its buffers stay out.
    report_once(k, "a page flip did not complete");
  } else {
    shown = show(k, next);
  }
  if (!shown)
    gbm_surface_release_buffer(k->surface, next);
}

static bool kms_viewer_asked_to_leave(vc_display*) { return console_vt_escape_pressed(); }

// Puts back what the CRTC showed before the first frame (the console).
// System calls only: a signal handler calls it too.
static void restore_saved_crtc(void* display) {
  kms_display_info* k = (kms_display_info*)display;
  if (!k->saved_crtc || !k->mode_set || !k->master)
    return;
  const drmModeCrtc* saved = k->saved_crtc;
  if (saved->mode_valid)
    drmModeSetCrtc(k->fd, saved->crtc_id, saved->buffer_id, saved->x, saved->y, &k->connector_id, 1,
                   (drmModeModeInfo*)&saved->mode);
  else
    drmModeSetCrtc(k->fd, saved->crtc_id, 0, 0, 0, nullptr, 0, nullptr);
}

// Puts back the console's picture, the terminal's mode and the VT's. The
// card's file, its GBM device and surface stay for EGL until the process
// ends (display.h).
static void kms_close(vc_display* d) {
  kms_display_info* k = kms_of(d);
  wait_for_flip(k);
  restore_saved_crtc(k);
  k->mode_set = false;
  console_vt_stop();
  drmModeFreeCrtc(k->saved_crtc);
  delete k;
  d->backend = nullptr;
}

static const EGLint kms_config_attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_NONE};

static constexpr vc_display_ops kms_ops(void) {
  vc_display_ops ops = {};
  ops.open = kms_open;
  ops.egl_platform = EGL_PLATFORM_GBM_KHR;
  ops.native_display = kms_native_display;
  ops.config_attribs = kms_config_attribs;
  ops.takes_visual = kms_takes_visual;
  ops.create_surface = kms_create_surface;
  ops.present = kms_present;
  ops.viewer_asked_to_leave = kms_viewer_asked_to_leave;
  ops.close = kms_close;
  return ops;
}

const vc_display_ops display_kms_ops = kms_ops();
