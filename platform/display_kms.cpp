// The console display: the screen of a DRM card through the kernel's mode
// setting (KMS), drawn with EGL on Mesa's GBM platform. The screen runs in
// its preferred mode; each frame is a page flip waited for, so frames come
// at the screen's refresh; at the end the screen gets back what it showed
// before (the text console) and the terminal its mode.
#include "display_kms.h"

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
#include <gbm.h>
#include <xf86drm.h>

#include "console_input.h"
#include "display.h"

enum { max_cards = 16, flip_timeout_ms = 1000 };

struct kms_display_info {
  int fd;
  uint32_t connector_id;
  uint32_t crtc_id;
  drmModeModeInfo mode;
  drmModeCrtc* saved_crtc;              // what the CRTC showed before
  std::vector<uint32_t> plane_formats;  // of its primary plane; empty when unknown
  gbm_device* gbm;
  gbm_surface* surface;
  gbm_bo* on_screen;
  bool mode_set;
  bool flip_pending;
  bool reported;  // a failure to show frames has been reported
};

static kms_display_info kms_display_0 = {-1, 0, 0, {}, nullptr, {}, nullptr, nullptr,
                                         nullptr, false, false, false};

int kms_preferred_mode(const drmModeModeInfo* modes, int count) {
  int best = -1;
  for (int i = 0; i < count; i++) {
    if (modes[i].type & DRM_MODE_TYPE_PREFERRED)
      return i;
    if (best < 0 || (uint32_t)modes[i].hdisplay * modes[i].vdisplay >
                        (uint32_t)modes[best].hdisplay * modes[best].vdisplay)
      best = i;
  }
  return best;
}

int kms_choose_crtc(const uint32_t* possible_crtcs, int encoders, int current, int count) {
  uint32_t drivable = 0;
  for (int e = 0; e < encoders; e++)
    drivable |= possible_crtcs[e];
  if (current >= 0 && current < count && (drivable & (1u << current)))
    return current;
  for (int c = 0; c < count && c < 32; c++)
    if (drivable & (1u << c))
      return c;
  return -1;
}

static bool fail(char* why, size_t why_size, const char* path, const char* what) {
  snprintf(why, why_size, "%s %s", path, what);
  return false;
}

// The first connected screen that reports modes.
static drmModeConnector* connected_screen(int fd, const drmModeRes* res) {
  for (int i = 0; i < res->count_connectors; i++) {
    drmModeConnector* conn = drmModeGetConnector(fd, res->connectors[i]);
    if (conn && conn->connection == DRM_MODE_CONNECTED && conn->count_modes > 0)
      return conn;
    drmModeFreeConnector(conn);
  }
  return nullptr;
}

static int crtc_index(const drmModeRes* res, uint32_t crtc_id) {
  for (int i = 0; i < res->count_crtcs; i++)
    if (res->crtcs[i] == crtc_id)
      return i;
  return -1;
}

static int crtc_for(int fd, const drmModeRes* res, const drmModeConnector* conn) {
  std::vector<uint32_t> possible;
  int current = -1;
  for (int i = 0; i < conn->count_encoders; i++) {
    drmModeEncoder* enc = drmModeGetEncoder(fd, conn->encoders[i]);
    if (!enc)
      continue;
    possible.push_back(enc->possible_crtcs);
    if (enc->encoder_id == conn->encoder_id && enc->crtc_id)
      current = crtc_index(res, enc->crtc_id);
    drmModeFreeEncoder(enc);
  }
  return kms_choose_crtc(possible.data(), (int)possible.size(), current, res->count_crtcs);
}

static bool is_primary_plane(int fd, uint32_t plane_id) {
  drmModeObjectProperties* props = drmModeObjectGetProperties(fd, plane_id, DRM_MODE_OBJECT_PLANE);
  bool primary = false;
  for (uint32_t i = 0; props && i < props->count_props; i++) {
    drmModePropertyRes* prop = drmModeGetProperty(fd, props->props[i]);
    if (prop && strcmp(prop->name, "type") == 0)
      primary = props->prop_values[i] == DRM_PLANE_TYPE_PRIMARY;
    drmModeFreeProperty(prop);
  }
  drmModeFreeObjectProperties(props);
  return primary;
}

// The pixel formats that the CRTC's primary plane can show.
static std::vector<uint32_t> primary_plane_formats(int fd, int crtc_index) {
  std::vector<uint32_t> formats;
  if (drmSetClientCap(fd, DRM_CLIENT_CAP_UNIVERSAL_PLANES, 1) != 0)
    return formats;
  drmModePlaneRes* planes = drmModeGetPlaneResources(fd);
  for (uint32_t i = 0; planes && i < planes->count_planes && formats.empty(); i++) {
    drmModePlane* plane = drmModeGetPlane(fd, planes->planes[i]);
    if (plane && (plane->possible_crtcs & (1u << crtc_index)) &&
        is_primary_plane(fd, plane->plane_id))
      formats.assign(plane->formats, plane->formats + plane->count_formats);
    drmModeFreePlane(plane);
  }
  drmModeFreePlaneResources(planes);
  return formats;
}

// Opens a card, finds its connected screen, a mode and a CRTC, and takes
// the card's master role.
static bool open_card(kms_display_info* k, const char* path, char* why, size_t why_size) {
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    snprintf(why, why_size, "%s: %s%s", path, strerror(err),
             err == EACCES || err == EPERM ? " (is the user in the video group?)" : "");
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
  drmModeConnector* conn = connected_screen(fd, res);
  int crtc = conn ? crtc_for(fd, res, conn) : -1;
  bool ok = false;
  if (!conn) {
    fail(why, why_size, path, "has no screen connected");
  } else if (crtc < 0) {
    fail(why, why_size, path, "has no CRTC for its screen");
  } else if (!drmIsMaster(fd) && drmSetMaster(fd) != 0) {
    snprintf(why, why_size, "%s is held by another display server (%s)", path, strerror(errno));
  } else {
    k->fd = fd;
    k->connector_id = conn->connector_id;
    k->crtc_id = res->crtcs[crtc];
    k->mode = conn->modes[kms_preferred_mode(conn->modes, conn->count_modes)];
    k->plane_formats = primary_plane_formats(fd, crtc);
    ok = true;
  }
  drmModeFreeConnector(conn);
  drmModeFreeResources(res);
  if (!ok)
    close(fd);
  return ok;
}

// The card VC_DRM_DEVICE names, else the first of /dev/dri/card0.. that
// can show a picture. why collects each card's reason for refusing.
static bool open_some_card(kms_display_info* k, char* why, size_t why_size) {
  const char* named = getenv("VC_DRM_DEVICE");
  if (named && *named)
    return open_card(k, named, why, why_size);
  std::string reasons;
  for (int i = 0; i < max_cards; i++) {
    char path[32];
    snprintf(path, sizeof path, "/dev/dri/card%d", i);
    if (access(path, F_OK) != 0)
      continue;
    char reason[256];
    if (open_card(k, path, reason, sizeof reason))
      return true;
    reasons += (reasons.empty() ? "" : "; ") + std::string(reason);
  }
  snprintf(why, why_size, "%s", reasons.empty() ? "no DRM card in /dev/dri" : reasons.c_str());
  return false;
}

static bool kms_open(vc_display* d, char* why, size_t why_size) {
  kms_display_info* k = &kms_display_0;
  if (!open_some_card(k, why, why_size))
    return false;
  k->gbm = gbm_create_device(k->fd);
  if (!k->gbm) {
    snprintf(why, why_size, "GBM cannot draw on the card (%s)", strerror(errno));
    close(k->fd);
    k->fd = -1;
    return false;
  }
  k->saved_crtc = drmModeGetCrtc(k->fd, k->crtc_id);
  d->width = k->mode.hdisplay;
  d->height = k->mode.vdisplay;
  console_input_start(STDIN_FILENO);
  return true;
}

static void* kms_native_display(vc_display*) { return kms_display_0.gbm; }

static bool kms_takes_visual(vc_display*, EGLint visual) {
  const std::vector<uint32_t>& formats = kms_display_0.plane_formats;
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
// 16-bit config is scanned out as 16-bit.
static EGLSurface kms_create_surface(vc_display* d, EGLDisplay dpy, EGLConfig config,
                                     const EGL_DISPMANX_WINDOW_T* window, const EGLint* attribs) {
  kms_display_info* k = &kms_display_0;
  k->surface = gbm_surface_create(k->gbm, (uint32_t)window->width, (uint32_t)window->height,
                                  (uint32_t)d->native_visual,
                                  GBM_BO_USE_SCANOUT | GBM_BO_USE_RENDERING);
  if (!k->surface) {
    fprintf(stderr, "GBM cannot make a %dx%d scan-out surface (%s)\n", window->width,
            window->height, strerror(errno));
    return EGL_NO_SURFACE;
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

// The framebuffer of a buffer of the surface, made the first time the
// buffer is shown; 0 when the card refuses it.
static uint32_t framebuffer_of(kms_display_info* k, gbm_bo* bo) {
  kms_framebuffer* fb = (kms_framebuffer*)gbm_bo_get_user_data(bo);
  if (fb)
    return fb->id;
  uint32_t handles[4] = {gbm_bo_get_handle(bo).u32};
  uint32_t strides[4] = {gbm_bo_get_stride(bo)};
  uint32_t offsets[4] = {0};
  fb = new kms_framebuffer{k->fd, 0};
  if (drmModeAddFB2(k->fd, gbm_bo_get_width(bo), gbm_bo_get_height(bo), gbm_bo_get_format(bo),
                    handles, strides, offsets, &fb->id, 0) != 0)
    fb->id = 0;
  gbm_bo_set_user_data(bo, fb, remove_framebuffer);
  return fb->id;
}

static void report_once(kms_display_info* k, const char* what) {
  if (!k->reported)
    fprintf(stderr, "The console display cannot show frames: %s (%s)\n", what, strerror(errno));
  k->reported = true;
}

static void flip_done(int, unsigned, unsigned, unsigned, void* data) {
  ((kms_display_info*)data)->flip_pending = false;
}

// Waits for the page flip's event; a signal only cuts a poll short.
static void wait_for_flip(kms_display_info* k) {
  drmEventContext events = {};
  events.version = 2;
  events.page_flip_handler = flip_done;
  int waited_ms = 0;
  while (k->flip_pending && waited_ms < flip_timeout_ms) {
    struct pollfd card = {k->fd, POLLIN, 0};
    int ready = poll(&card, 1, 50);
    if (ready > 0)
      drmHandleEvent(k->fd, &events);
    else if (ready == 0)
      waited_ms += 50;
  }
}

// The first frame sets the mode; every later one is a page flip, waited
// for, after which the buffer it replaced goes back to the surface.
static void kms_present(vc_display*, EGLDisplay, EGLSurface) {
  kms_display_info* k = &kms_display_0;
  gbm_bo* next = gbm_surface_lock_front_buffer(k->surface);
  if (!next) {
    report_once(k, "no buffer to show");
    return;
  }
  uint32_t fb = framebuffer_of(k, next);
  bool shown = false;
  wait_for_flip(k);  // one that timed out before
  if (!fb) {
    report_once(k, "the card takes no framebuffer of this format");
  } else if (!k->mode_set) {
    shown = drmModeSetCrtc(k->fd, k->crtc_id, fb, 0, 0, &k->connector_id, 1, &k->mode) == 0;
    k->mode_set = shown;
    if (!shown)
      report_once(k, "the mode cannot be set");
  } else if (drmModePageFlip(k->fd, k->crtc_id, fb, DRM_MODE_PAGE_FLIP_EVENT, k) == 0) {
    k->flip_pending = true;
    wait_for_flip(k);
    shown = true;
  } else {
    report_once(k, "a page flip failed");
  }
  if (!shown) {
    gbm_surface_release_buffer(k->surface, next);
    return;
  }
  if (k->on_screen)
    gbm_surface_release_buffer(k->surface, k->on_screen);
  k->on_screen = next;
}

static bool kms_viewer_asked_to_leave(vc_display*) { return console_input_wants_leave(); }

// Puts back what the CRTC showed before the first frame (the console) and
// the terminal's mode.
static void kms_close(vc_display*) {
  kms_display_info* k = &kms_display_0;
  wait_for_flip(k);
  drmModeCrtc* saved = k->saved_crtc;
  if (k->mode_set && saved) {
    if (saved->mode_valid)
      drmModeSetCrtc(k->fd, saved->crtc_id, saved->buffer_id, saved->x, saved->y,
                     &k->connector_id, 1, &saved->mode);
    else
      drmModeSetCrtc(k->fd, saved->crtc_id, 0, 0, 0, nullptr, 0, nullptr);
  }
  k->mode_set = false;
  console_input_stop();
}

static const EGLint kms_config_attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_NONE};

const vc_display_ops display_kms_ops = {
  kms_open,
  EGL_PLATFORM_GBM_KHR,
  kms_native_display,
  kms_config_attribs,
  kms_takes_visual,
  nullptr,
  kms_create_surface,
  nullptr,
  kms_present,
  kms_viewer_asked_to_leave,
  kms_close,
};
