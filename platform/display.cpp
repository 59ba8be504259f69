// The display side of the stand-in: the VideoCore host calls, DispmanX and
// the EGL seam, over the display back-end chosen at the first call.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "bcm_host.h"
#include "display.h"
#include "display_testing.h"
#include "drawing_size.h"
#include "leave_signals.h"
#include "size_text.h"
#include "vcegl.h"

// The offscreen display's size unless asked for another: the drawing limit.
enum { default_width = vc_drawing_max_width, default_height = vc_drawing_max_height };

// The display chosen at the first call that needs one, kept until the
// process ends (or a test chooses again); its ops are null until then.
static vc_display chosen;
static DISPMANX_ELEMENT_HANDLE_T next_element = 1;

// The offscreen display at a size, when vc_platform_use_offscreen asked for
// it before the choice.
struct offscreen_request {
  bool wanted;
  uint32_t width, height;
};
static offscreen_request offscreen_asked;

void vc_platform_use_offscreen(uint32_t width, uint32_t height) {
  offscreen_asked = {true, width, height};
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
  if (chosen.ops && chosen.ops != &display_offscreen_ops) {
    fprintf(stderr, "The display cannot be chosen again: EGL may still use the one open\n");
    abort();
  }
  close_chosen_display();
  chosen = {};
  offscreen_asked = {};
}

struct display_choice {
  const char* name;  // as VC_DISPLAY names it
  const char* what;  // as the reason for not using it names it
  const vc_display_ops* ops;
};

// In the order they are tried, the offscreen display last, as it always
// opens; ops is null for a back-end that this build does not have (its
// libraries were missing).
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
  {"offscreen", "offscreen display", &display_offscreen_ops},
};
static const size_t display_choice_count = sizeof display_choices / sizeof display_choices[0];
static const display_choice& offscreen_choice = display_choices[display_choice_count - 1];

// The names VC_DISPLAY takes: "wayland, x11, kms or offscreen".
static std::string display_names(void) {
  std::string names;
  for (size_t i = 0; i < display_choice_count; i++)
    names += std::string(i == 0 ? "" : i + 1 < display_choice_count ? ", " : " or ") +
             display_choices[i].name;
  return names;
}

// Opens the choice's back-end on d, which then uses it.
static bool open_display(const display_choice& choice, vc_display* d, char* why,
                         size_t why_size) {
  if (!choice.ops) {
    snprintf(why, why_size, "this build has none");
    return false;
  }
  d->screen_refused = false;
  if (!choice.ops->open(d, why, why_size))
    return false;
  d->ops = choice.ops;
  return true;
}

// The offscreen display at a size; it always opens.
static void use_offscreen(vc_display* d, uint32_t width, uint32_t height) {
  open_display(offscreen_choice, d, nullptr, 0);
  d->width = width;
  d->height = height;
}

// The display that VC_DISPLAY names; a name that is none of them, or a
// display that cannot be opened, ends the process.
static void use_named_display(vc_display* d, const char* name) {
  for (const display_choice& choice : display_choices) {
    if (strcmp(choice.name, name) != 0)
      continue;
    if (&choice == &offscreen_choice) {
      use_offscreen(d, default_width, default_height);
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
  fprintf(stderr, "VC_DISPLAY should be %s, not \"%s\"\n", display_names().c_str(), name);
  exit(1);
}

// The first of a Wayland window, an X11 window and the KMS display of a
// DRM card (the console of a machine with no display server) that opens;
// else offscreen, saying on stderr why each could not be used. A screen
// that is there but refused to this user ends the run instead, with what
// the user can do about it: drawing offscreen would hide it.
static void use_first_display(vc_display* d) {
  std::string reasons, refusal;
  for (const display_choice& choice : display_choices) {
    if (&choice == &offscreen_choice)
      break;
    char why[512];
    if (open_display(choice, d, why, sizeof why))
      return;
    if (d->screen_refused && refusal.empty())
      refusal = why;
    else
      reasons += std::string(reasons.empty() ? "" : "; ") + "no " + choice.what + ": " + why;
  }
  if (!refusal.empty()) {
    fprintf(stderr, "Cannot take the screen: %s; %s; VC_DISPLAY=%s draws without a screen\n",
            refusal.c_str(), reasons.c_str(), offscreen_choice.name);
    exit(1);
  }
  reasons[0] = 'N';
  fprintf(stderr, "%s; drawing %s at %ux%u\n", reasons.c_str(), offscreen_choice.name,
          default_width, default_height);
  use_offscreen(d, default_width, default_height);
}

// The variable that sizes the offscreen display, under its name or the
// older one that scripts may still set; null when neither is set.
static const char* offscreen_size_variable(void) {
  for (const char* name : {"VC_OFFSCREEN_SIZE", "VC_HEADLESS_SIZE"})
    if (getenv(name))
      return name;
  return nullptr;
}

// The one place that chooses: vc_platform_use_offscreen, then
// VC_OFFSCREEN_SIZE, then VC_DISPLAY, else the first display that opens.
static void choose_display(vc_display* d) {
  const char* sized_by = offscreen_size_variable();
  const char* named = getenv("VC_DISPLAY");
  if (offscreen_asked.wanted) {
    use_offscreen(d, offscreen_asked.width, offscreen_asked.height);
  } else if (sized_by) {
    uint32_t width = default_width, height = default_height;
    if (!parse_size_text(getenv(sized_by), vc_largest_display_side, &width, &height))
      fprintf(stderr, "%s should be WIDTHxHEIGHT, using %ux%u\n", sized_by, width, height);
    use_offscreen(d, width, height);
  } else if (named && *named) {
    use_named_display(d, named);
  } else {
    use_first_display(d);
  }
}

// A service's stdout is the journal, and stdout into anything but a
// terminal is block-buffered: its lines would come out at exit, after
// every stderr line of the run. Set at the choice, the program's first
// call, before it prints; without a buffer of its own, setvbuf only
// changes the mode.
static void line_buffer_stdout(void) { setvbuf(stdout, nullptr, _IOLBF, 0); }

// The display, chosen at the first call that needs it (eglGetDisplay's
// stand-in, before bcm_host_init). From then on the leave signals end the
// run, whichever display it is on.
static vc_display* chosen_display(void) {
  if (!chosen.ops) {
    line_buffer_stdout();
    arrange_close_at_exit();
    choose_display(&chosen);
    // A program that asked for the offscreen display itself (the capture
    // tool, the tests) answers the signals itself.
    if (!offscreen_asked.wanted)
      leave_signals_start();
  }
  return &chosen;
}

bool vc_platform_is_offscreen(void) { return chosen_display()->ops == &display_offscreen_ops; }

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
    DISPMANX_UPDATE_HANDLE_T, DISPMANX_DISPLAY_HANDLE_T, int32_t, const VC_RECT_T*,
    DISPMANX_RESOURCE_HANDLE_T, const VC_RECT_T*, DISPMANX_PROTECTION_T, VC_DISPMANX_ALPHA_T*,
    DISPMANX_CLAMP_T*, DISPMANX_TRANSFORM_T) {
  // The element is the whole screen: the back-end puts its window up with
  // the window's surface.
  return next_element++;
}

// llvmpipe draws a frame in tiles shared out among its threads, one a core
// by default. When the host, or the program's own sound thread, holds a
// core for a moment, the frame waits for the tiles of the thread on it;
// with a thread to spare the others take them. Measured at 1280x720 on two
// cores: late frames went from one in fifteen to one in a hundred, and
// the median did not move. Other drivers do not read the variable.
void vc_spread_cpu_rendering(void) {
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  char threads[24];
  snprintf(threads, sizeof threads, "%ld", (cores > 0 ? cores : 1) + 1);
  setenv("LP_NUM_THREADS", threads, 0);
}

EGLDisplay vcegl_get_display(EGLNativeDisplayType) {
  vc_display* d = chosen_display();
  vc_spread_cpu_rendering();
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
    configs[taken++] = config;
  }
  *num_config = taken;
  return EGL_TRUE;
}

EGLSurface vcegl_create_window_surface(EGLDisplay dpy, EGLConfig config,
                                       EGL_DISPMANX_WINDOW_T* window,
                                       const EGLint* attrib_list) {
  vc_display* d = chosen_display();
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
