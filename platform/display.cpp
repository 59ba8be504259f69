// The display side of the stand-in: the VideoCore host calls, DispmanX and
// the EGL seam, over the display back-end chosen at the first call.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "bcm_host.h"
#include "display.h"
#include "leave_signals.h"
#include "size_text.h"
#include "vcegl.h"

enum { default_width = 1920, default_height = 1080 };

// The display chosen at the first call that needs one, kept until the
// process ends (or a test chooses again); its ops are null until then.
// Before the choice, width and height hold the size that
// vc_platform_use_headless asked for.
static vc_display chosen;
static bool headless_wanted;
// The program has chosen the offscreen display itself (the capture tool,
// the tests): it answers the signals itself.
static bool program_chose_headless;
static DISPMANX_ELEMENT_HANDLE_T next_element = 1;

void vc_platform_use_headless(uint32_t width, uint32_t height) {
  headless_wanted = true;
  program_chose_headless = true;
  chosen.width = width;
  chosen.height = height;
}

static void close_chosen_display(void) {
  if (chosen.ops && chosen.ops->close)
    chosen.ops->close(&chosen);
  leave_signals_stop();
}

// Closes the chosen display at exit: registered once a process, however
// often a test chooses again.
static void arrange_close_at_exit(void) {
  static const int registered = atexit(close_chosen_display);
  (void)registered;
}

void vc_platform_choose_again(void) {
  close_chosen_display();
  chosen = {};
  headless_wanted = false;
  program_chose_headless = false;
}

struct display_choice {
  const char* name;  // as VC_DISPLAY names it
  const char* what;  // as the reason for not using it names it
  const vc_display_ops* ops;
};

// In the order they are tried; ops is null for a back-end that this build
// does not have (its libraries were missing).
static const display_choice display_choices[] = {
#ifdef DEMO_DISPLAY_WAYLAND
  {"wayland", "Wayland display", &display_wayland_ops},
#else
  {"wayland", "Wayland display", nullptr},
#endif
#ifdef DEMO_DISPLAY_X11
  {"x11", "X display", &display_x11_ops},
#else
  {"x11", "X display", nullptr},
#endif
#ifdef DEMO_DISPLAY_KMS
  {"kms", "console display", &display_kms_ops},
#else
  {"kms", "console display", nullptr},
#endif
  {"offscreen", "offscreen display", &display_headless_ops},
};

// Opens the choice's back-end on d, which then uses it.
static bool open_display(const display_choice& choice, vc_display* d, char* why,
                         size_t why_size) {
  if (!choice.ops) {
    snprintf(why, why_size, "this build has none");
    return false;
  }
  if (!choice.ops->open(d, why, why_size))
    return false;
  d->ops = choice.ops;
  return true;
}

// The offscreen display, at the size d holds; it always opens.
static void use_headless(vc_display* d) {
  const display_choice offscreen = {"offscreen", "offscreen display", &display_headless_ops};
  open_display(offscreen, d, nullptr, 0);
}

// The display that VC_DISPLAY names; a name that is none of them, or a
// display that cannot be opened, ends the process.
static void use_named_display(vc_display* d, const char* name) {
  for (const display_choice& choice : display_choices) {
    if (strcmp(choice.name, name) != 0)
      continue;
    if (choice.ops == &display_headless_ops) {
      use_headless(d);
      return;
    }
    char why[512];
    if (!open_display(choice, d, why, sizeof why)) {
      fprintf(stderr, "VC_DISPLAY=%s, but it cannot be used: no %s: %s\n", name, choice.what,
              why);
      exit(1);
    }
    return;
  }
  fprintf(stderr, "VC_DISPLAY should be wayland, x11, kms or offscreen, not \"%s\"\n", name);
  exit(1);
}

// The first of a Wayland window, an X11 window and the KMS display of a
// DRM card (the console of a machine with no display server) that opens;
// else offscreen, saying on stderr why each could not be used.
static void use_first_display(vc_display* d) {
  std::string reasons;
  for (const display_choice& choice : display_choices) {
    if (choice.ops == &display_headless_ops)
      break;
    char why[512];
    if (open_display(choice, d, why, sizeof why))
      return;
    reasons += std::string(reasons.empty() ? "No " : "; no ") + choice.what + ": " + why;
  }
  d->width = default_width;
  d->height = default_height;
  fprintf(stderr, "%s; drawing offscreen at %ux%u\n", reasons.c_str(), d->width, d->height);
  use_headless(d);
}

// The one place that chooses: vc_platform_use_headless, then
// VC_HEADLESS_SIZE, then VC_DISPLAY, else the first display that opens.
static void choose_display(vc_display* d) {
  const char* forced = getenv("VC_HEADLESS_SIZE");
  if (forced && !headless_wanted) {
    d->width = default_width;
    d->height = default_height;
    if (!parse_size_text(forced, vc_largest_display_side, &d->width, &d->height))
      fprintf(stderr, "VC_HEADLESS_SIZE should be WIDTHxHEIGHT, using %ux%u\n", d->width,
              d->height);
    headless_wanted = true;
  }
  const char* named = getenv("VC_DISPLAY");
  if (headless_wanted) {
    use_headless(d);
  } else if (named && *named) {
    d->width = default_width;
    d->height = default_height;
    use_named_display(d, named);
  } else {
    use_first_display(d);
  }
}

// The display, chosen at the first call that needs it (eglGetDisplay's
// stand-in, before bcm_host_init). From then on the leave signals end the
// run, whichever display it is on.
static vc_display* chosen_display(void) {
  if (!chosen.ops) {
    arrange_close_at_exit();
    choose_display(&chosen);
    if (!program_chose_headless)
      leave_signals_start();
  }
  return &chosen;
}

bool vc_platform_is_headless(void) { return chosen_display()->ops == &display_headless_ops; }

void bcm_host_init(void) { chosen_display(); }

int32_t graphics_get_display_size(const uint16_t display_number, uint32_t* width,
                                  uint32_t* height) {
  vc_display* d = chosen_display();
  if (display_number != 0)
    return -1;
  *width = d->width;
  *height = d->height;
  return 0;
}

DISPMANX_DISPLAY_HANDLE_T vc_dispmanx_display_open(uint32_t device) { return device + 1; }

DISPMANX_UPDATE_HANDLE_T vc_dispmanx_update_start(int32_t) { return 1; }

int vc_dispmanx_update_submit_sync(DISPMANX_UPDATE_HANDLE_T) { return 0; }

DISPMANX_ELEMENT_HANDLE_T vc_dispmanx_element_add(
    DISPMANX_UPDATE_HANDLE_T, DISPMANX_DISPLAY_HANDLE_T, int32_t, const VC_RECT_T* dest_rect,
    DISPMANX_RESOURCE_HANDLE_T, const VC_RECT_T*, DISPMANX_PROTECTION_T, VC_DISPMANX_ALPHA_T*,
    DISPMANX_CLAMP_T*, DISPMANX_TRANSFORM_T) {
  vc_display* d = chosen_display();
  if (d->ops->show_window)
    d->ops->show_window(d, dest_rect);
  return next_element++;
}

EGLDisplay vcegl_get_display(EGLNativeDisplayType) {
  vc_display* d = chosen_display();
  return eglGetPlatformDisplay(d->ops->egl_platform, d->ops->native_display(d), nullptr);
}

// The caller's request with the back-end's wishes added.
static std::vector<EGLint> config_request(const EGLint* attr, const EGLint* wishes) {
  std::vector<EGLint> request;
  for (int i = 0; attr[i] != EGL_NONE; i += 2)
    request.insert(request.end(), {attr[i], attr[i + 1]});
  for (int i = 0; wishes[i] != EGL_NONE; i += 2)
    request.insert(request.end(), {wishes[i], wishes[i + 1]});
  request.push_back(EGL_NONE);
  return request;
}

// EGL's own choice, in EGL's order, less the configs that the display
// cannot show.
EGLBoolean vcegl_choose_config(EGLDisplay dpy, const EGLint* attr, EGLConfig* configs,
                               EGLint config_size, EGLint* num_config) {
  vc_display* d = chosen_display();
  std::vector<EGLint> request = config_request(attr, d->ops->config_attribs);
  EGLint total = 0;
  if (!eglChooseConfig(dpy, request.data(), nullptr, 0, &total))
    return EGL_FALSE;
  std::vector<EGLConfig> all((size_t)total);
  if (total > 0 && !eglChooseConfig(dpy, request.data(), all.data(), total, &total))
    return EGL_FALSE;
  EGLint taken = 0;
  for (EGLConfig config : all) {
    if (taken >= config_size)
      break;
    EGLint visual = 0;
    eglGetConfigAttrib(dpy, config, EGL_NATIVE_VISUAL_ID, &visual);
    if (d->ops->takes_visual && !d->ops->takes_visual(d, visual))
      continue;
    if (taken == 0)
      d->native_visual = visual;
    configs[taken++] = config;
  }
  *num_config = taken;
  return EGL_TRUE;
}

EGLSurface vcegl_create_window_surface(EGLDisplay dpy, EGLConfig config,
                                       EGL_DISPMANX_WINDOW_T* window,
                                       const EGLint* attrib_list) {
  vc_display* d = chosen_display();
  EGLint visual = 0;
  eglGetConfigAttrib(dpy, config, EGL_NATIVE_VISUAL_ID, &visual);
  d->native_visual = visual;
  return d->ops->create_surface(d, dpy, config, window, attrib_list);
}

bool vcegl_swap_buffers(EGLDisplay dpy, EGLSurface surface) {
  vc_display* d = chosen_display();
  if (d->ops->before_swap)
    d->ops->before_swap(d, dpy, surface);
  eglSwapBuffers(dpy, surface);
  d->ops->present(d, dpy, surface);
  leave_signals_running();  // a frame is shown
  return !d->ops->viewer_asked_to_leave(d) && !leave_signals_asked();
}
