// The Wayland display: one xdg-shell toplevel that the compositor shows
// full screen. The size the demo draws at is decided once, from the first
// full-screen size the compositor gives and its output's scale, and the
// compositor scales the buffers to the window (a viewport where it has
// one), so that a later size changes only that scaling. Frames are paced by
// the compositor's frame callbacks, waited for with a limit: a window the
// compositor stops showing gets none, and the run must still go on to its
// end. Escape and the compositor's close request end the run; the pointer
// is hidden over the window, and the idle-inhibit protocol keeps the
// screen from blanking. Its state is in records of their own: the
// compositor's outputs (each as its last done event left it, dropped when
// its global goes), the seat's input, and the window with how its buffers
// are shown.
#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <wayland-client.h>
#include <wayland-egl.h>
#include <xkbcommon/xkbcommon.h>

#include "display.h"
#include "drawing_size.h"
#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "leave_signals.h"
#include "monotonic_clock.h"
#include "viewporter-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

enum {
  answer_timeout_ms = 5000,       // for each of the compositor's first answers
  configure_timeout_ms = 5000,    // for the compositor's first configure
  full_screen_timeout_ms = 1000,  // then for one that makes the window full screen
  frame_timeout_ms = 250,         // a hidden window gets no frame callbacks
  dispatch_step_ms = 100,         // the longest wait for events between checks
};

// The versions bound. Each listener below handles every event of its
// version (a missing one would end the process when it came); events of
// later versions are never sent.
static const uint32_t seat_version = 4;        // keyboard repeat info, no pointer frames
static const uint32_t compositor_version = 4;  // buffer scale from 3 on
static const uint32_t output_version = 2;      // done and scale
static const uint32_t xdg_output_version = 2;  // names and descriptions

// What wl_output's events say of an output.
struct output_state {
  int32_t mode_width, mode_height;  // its current mode, in pixels
  int32_t scale;
  int32_t transform;
};

// An output of the compositor, from its global until the global goes.
// Each event changes the pending state; the done event makes it current:
// wl_output's for its own, xdg-output's for the logical size.
struct wayland_output {
  uint32_t name;  // the registry's
  wl_output* output;
  zxdg_output_v1* xdg_output;  // null without the manager
  output_state pending, current;
  vc_size pending_logical, logical;  // as xdg-output gives it; 0x0 without
};

// The compositor's outputs, in the order it announced them.
struct wayland_outputs {
  zxdg_output_manager_v1* xdg_output_manager;
  std::vector<wayland_output*> list;
};

// The seat's keyboard (Escape, through the compositor's keymap) and
// pointer (hidden over the window).
struct wayland_input {
  wl_seat* seat;
  wl_keyboard* keyboard;
  wl_pointer* pointer;
  xkb_context* xkb;
  xkb_keymap* keymap;
  xkb_state* keys;
  bool escape;  // pressed
};

// The full-screen toplevel and how its buffers are shown.
struct wayland_window {
  wl_surface* surface;
  xdg_surface* shell_surface;
  xdg_toplevel* toplevel;
  wl_buffer* placeholder;  // shown until the first frame, when needed
  wp_viewport* viewport;   // when the compositor scales the buffer through one
  wl_egl_window* egl_window;
  wl_callback* frame;  // asked for with the last frame, not yet done
  bool swap_interval_set;
  wl_output* entered;  // the output the compositor last said the surface entered
  // The toplevel's configure not yet acked, then the last acked one; a
  // size of 0 leaves it to the window.
  int32_t configure_width, configure_height;
  bool configure_full_screen;
  int32_t width, height;
  bool full_screen;
  int configures;  // acked so far
  bool close_asked;
  // The buffers' size and scaling, decided once at open.
  bool buffer_set;
  vc_wayland_buffer buffer;
};

struct wayland_display_info {
  wl_display* display;
  wl_compositor* compositor;
  uint32_t compositor_version;
  wl_shm* shm;
  xdg_wm_base* wm_base;
  wp_viewporter* viewporter;
  zwp_idle_inhibit_manager_v1* idle_manager;
  wayland_outputs outputs;
  wayland_input input;
  wayland_window window;
};

static wayland_display_info* wayland_of(vc_display* d) { return (wayland_display_info*)d->backend; }

// Reads and dispatches what the compositor sent within timeout_ms (0: only
// what is there now). False when the connection is gone.
static bool dispatch_events(wl_display* display, int timeout_ms) {
  while (wl_display_prepare_read(display) != 0)
    if (wl_display_dispatch_pending(display) < 0)
      return false;
  wl_display_flush(display);
  struct pollfd fd = {wl_display_get_fd(display), POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) > 0) {
    if (wl_display_read_events(display) < 0)
      return false;
  } else {
    wl_display_cancel_read(display);
  }
  return wl_display_dispatch_pending(display) >= 0;
}

// Dispatches the compositor's events until done(w) holds, for at most
// timeout_ms. False when the connection is gone.
template <typename Done>
static bool dispatch_until(wayland_display_info* w, int timeout_ms, Done done) {
  uint64_t give_up = monotonic_ms() + (uint64_t)timeout_ms;
  while (!done(w)) {
    uint64_t now = monotonic_ms();
    if (now >= give_up)
      break;
    int left = (int)std::min<uint64_t>(give_up - now, dispatch_step_ms);
    if (!dispatch_events(w->display, left))
      return false;
  }
  return true;
}

static void sync_done(void* data, wl_callback* callback, uint32_t) {
  *(bool*)data = true;
  wl_callback_destroy(callback);
}

static const wl_callback_listener sync_listener = {sync_done};

// wl_display_roundtrip, but for at most timeout_ms: a compositor that hangs
// (one stuck in its crash handler, say) keeps its socket, which still
// takes connections. False when it did not answer in time or is gone.
static bool roundtrip(wayland_display_info* w, int timeout_ms) {
  bool answered = false;
  wl_callback* callback = wl_display_sync(w->display);
  wl_callback_add_listener(callback, &sync_listener, &answered);
  bool alive = dispatch_until(w, timeout_ms, [&](wayland_display_info*) { return answered; });
  if (!answered)
    wl_callback_destroy(callback);
  return alive && answered;
}

// The outputs. The window's scale is its output's, and a compositor that
// leaves the window's size to it gets its output's.

static void output_geometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                            const char*, const char*, int32_t transform) {
  ((wayland_output*)data)->pending.transform = transform;
}

static void output_mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height,
                        int32_t) {
  wayland_output* o = (wayland_output*)data;
  if (flags & WL_OUTPUT_MODE_CURRENT) {
    o->pending.mode_width = width;
    o->pending.mode_height = height;
  }
}

static void output_done(void* data, wl_output*) {
  wayland_output* o = (wayland_output*)data;
  o->current = o->pending;
}

static void output_scale(void* data, wl_output*, int32_t scale) {
  ((wayland_output*)data)->pending.scale = scale;
}

static wl_output_listener output_events(void) {
  wl_output_listener events = {};
  events.geometry = output_geometry;
  events.mode = output_mode;
  events.done = output_done;
  events.scale = output_scale;
  return events;
}

static const wl_output_listener output_listener = output_events();

static void xdg_output_logical_position(void*, zxdg_output_v1*, int32_t, int32_t) {}

static void xdg_output_logical_size(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
  ((wayland_output*)data)->pending_logical = {(uint32_t)std::max(width, 0),
                                              (uint32_t)std::max(height, 0)};
}

static void xdg_output_done(void* data, zxdg_output_v1*) {
  wayland_output* o = (wayland_output*)data;
  o->logical = o->pending_logical;
}

static void xdg_output_name(void*, zxdg_output_v1*, const char*) {}
static void xdg_output_description(void*, zxdg_output_v1*, const char*) {}

static zxdg_output_v1_listener xdg_output_events(void) {
  zxdg_output_v1_listener events = {};
  events.logical_position = xdg_output_logical_position;
  events.logical_size = xdg_output_logical_size;
  events.done = xdg_output_done;
  events.name = xdg_output_name;
  events.description = xdg_output_description;
  return events;
}

static const zxdg_output_v1_listener xdg_output_listener = xdg_output_events();

// The output's logical size, where the compositor tells it: the manager
// may come before or after the outputs among the globals.
static void ask_for_logical_size(wayland_outputs* outputs, wayland_output* o) {
  if (!outputs->xdg_output_manager || o->xdg_output)
    return;
  o->xdg_output = zxdg_output_manager_v1_get_xdg_output(outputs->xdg_output_manager, o->output);
  zxdg_output_v1_add_listener(o->xdg_output, &xdg_output_listener, o);
}

static void add_output(wayland_outputs* outputs, wl_registry* registry, uint32_t name) {
  wayland_output* o = new wayland_output{};
  o->name = name;
  o->pending.scale = 1;
  o->current.scale = 1;
  o->output = (wl_output*)wl_registry_bind(registry, name, &wl_output_interface, output_version);
  wl_output_add_listener(o->output, &output_listener, o);
  outputs->list.push_back(o);
  ask_for_logical_size(outputs, o);
}

static void destroy_output(wayland_output* o) {
  if (o->xdg_output)
    zxdg_output_v1_destroy(o->xdg_output);
  wl_output_destroy(o->output);
  delete o;
}

// The output of that global, when it is one: gone with it.
static bool remove_output(wayland_outputs* outputs, uint32_t name, wl_output** removed) {
  for (size_t i = 0; i < outputs->list.size(); i++) {
    wayland_output* o = outputs->list[i];
    if (o->name != name)
      continue;
    *removed = o->output;
    destroy_output(o);
    outputs->list.erase(outputs->list.begin() + (long)i);
    return true;
  }
  return false;
}

static void free_outputs(wayland_outputs* outputs) {
  for (wayland_output* o : outputs->list)
    destroy_output(o);
  outputs->list.clear();
}

static const wayland_output* output_of(const wayland_outputs* outputs, const wl_output* output) {
  for (const wayland_output* o : outputs->list)
    if (o->output == output)
      return o;
  return nullptr;
}

// The output's size in the compositor's logical units, which a full-screen
// window has: xdg-output's, else the mode divided by the scale, turned
// with the output.
static vc_size logical_size(const wayland_output* o) {
  if (o->logical.width > 0 && o->logical.height > 0)
    return o->logical;
  const output_state& s = o->current;
  int32_t scale = s.scale > 0 ? s.scale : 1;
  vc_size size = {(uint32_t)(s.mode_width / scale), (uint32_t)(s.mode_height / scale)};
  if (s.transform & 1)  // turned by 90 or 270 degrees
    std::swap(size.width, size.height);
  return size;
}

// The window.

static void wm_base_ping(void*, xdg_wm_base* wm_base, uint32_t serial) {
  xdg_wm_base_pong(wm_base, serial);
}

static const xdg_wm_base_listener wm_base_listener = {wm_base_ping};

static void toplevel_configure(void* data, xdg_toplevel*, int32_t width, int32_t height,
                               wl_array* states) {
  wayland_window* win = (wayland_window*)data;
  win->configure_width = width;
  win->configure_height = height;
  win->configure_full_screen = false;
  const uint32_t* state = (const uint32_t*)states->data;
  for (size_t i = 0; i < states->size / sizeof *state; i++)
    if (state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN)
      win->configure_full_screen = true;
}

static void toplevel_close(void* data, xdg_toplevel*) {
  ((wayland_window*)data)->close_asked = true;
}

static xdg_toplevel_listener toplevel_events(void) {
  xdg_toplevel_listener events = {};
  events.configure = toplevel_configure;
  events.close = toplevel_close;
  return events;
}

static const xdg_toplevel_listener toplevel_listener = toplevel_events();

// How the compositor shows the buffers, whose size is the drawing size for
// the whole run: through the viewport, onto the window's logical size
// (none, 0x0, leaves the last); else at the buffer scale. Applied at open
// and at every configure after it; the next commit (open's own, then each
// frame's) takes it.
static void apply_window_geometry(wayland_window* win, vc_size window) {
  if (!win->buffer_set)
    return;
  if (win->viewport) {
    if (window.width > 0 && window.height > 0)
      wp_viewport_set_destination(win->viewport, (int32_t)window.width, (int32_t)window.height);
  } else if (win->buffer.scale != 1) {
    wl_surface_set_buffer_scale(win->surface, win->buffer.scale);
  }
}

static void shell_surface_configure(void* data, xdg_surface* shell_surface, uint32_t serial) {
  wayland_window* win = (wayland_window*)data;
  win->width = win->configure_width;
  win->height = win->configure_height;
  win->full_screen = win->configure_full_screen;
  apply_window_geometry(win,
                        {(uint32_t)std::max(win->width, 0), (uint32_t)std::max(win->height, 0)});
  xdg_surface_ack_configure(shell_surface, serial);
  win->configures++;
}

static const xdg_surface_listener shell_surface_listener = {shell_surface_configure};

// The compositor says which output the window shows on once it shows
// something.
static void surface_enter(void* data, wl_surface*, wl_output* output) {
  ((wayland_window*)data)->entered = output;
}

static void surface_leave(void* data, wl_surface*, wl_output* output) {
  wayland_window* win = (wayland_window*)data;
  if (win->entered == output)
    win->entered = nullptr;
}

static const wl_surface_listener surface_listener = {surface_enter, surface_leave};

// The keyboard: Escape, by its symbol in the keymap the compositor sends.

static void keyboard_keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  wayland_input* in = (wayland_input*)data;
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (text != MAP_FAILED) {
      xkb_keymap* keymap = xkb_keymap_new_from_string(
          in->xkb, (const char*)text, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
      munmap(text, size);
      if (keymap) {
        xkb_state_unref(in->keys);
        xkb_keymap_unref(in->keymap);
        in->keymap = keymap;
        in->keys = xkb_state_new(keymap);
      }
    }
  }
  close(fd);
}

static void keyboard_enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
static void keyboard_leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}

static void keyboard_key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key,
                         uint32_t state) {
  wayland_input* in = (wayland_input*)data;
  // Wayland sends the kernel's key codes; XKB numbers them from 8.
  if (in->keys && state == WL_KEYBOARD_KEY_STATE_PRESSED &&
      xkb_state_key_get_one_sym(in->keys, key + 8) == XKB_KEY_Escape)
    in->escape = true;
}

static void keyboard_modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed,
                               uint32_t latched, uint32_t locked, uint32_t group) {
  wayland_input* in = (wayland_input*)data;
  if (in->keys)
    xkb_state_update_mask(in->keys, depressed, latched, locked, 0, 0, group);
}

static void keyboard_repeat_info(void*, wl_keyboard*, int32_t, int32_t) {}

static wl_keyboard_listener keyboard_events(void) {
  wl_keyboard_listener events = {};
  events.keymap = keyboard_keymap;
  events.enter = keyboard_enter;
  events.leave = keyboard_leave;
  events.key = keyboard_key;
  events.modifiers = keyboard_modifiers;
  events.repeat_info = keyboard_repeat_info;
  return events;
}

static const wl_keyboard_listener keyboard_listener = keyboard_events();

// The pointer: no cursor over the window.

static void pointer_enter(void*, wl_pointer* pointer, uint32_t serial, wl_surface*, wl_fixed_t,
                          wl_fixed_t) {
  wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
}

static void pointer_leave(void*, wl_pointer*, uint32_t, wl_surface*) {}
static void pointer_motion(void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {}
static void pointer_button(void*, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t) {}
static void pointer_axis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}

static wl_pointer_listener pointer_events(void) {
  wl_pointer_listener events = {};
  events.enter = pointer_enter;
  events.leave = pointer_leave;
  events.motion = pointer_motion;
  events.button = pointer_button;
  events.axis = pointer_axis;
  return events;
}

static const wl_pointer_listener pointer_listener = pointer_events();

// The seat's devices come and go (a keyboard plugged in, a virtual one).
static void seat_capabilities(void* data, wl_seat* seat, uint32_t caps) {
  wayland_input* in = (wayland_input*)data;
  bool has_keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
  bool has_pointer = caps & WL_SEAT_CAPABILITY_POINTER;
  if (has_keyboard && !in->keyboard) {
    in->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(in->keyboard, &keyboard_listener, in);
  } else if (!has_keyboard && in->keyboard) {
    wl_keyboard_destroy(in->keyboard);
    in->keyboard = nullptr;
  }
  if (has_pointer && !in->pointer) {
    in->pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(in->pointer, &pointer_listener, in);
  } else if (!has_pointer && in->pointer) {
    wl_pointer_destroy(in->pointer);
    in->pointer = nullptr;
  }
}

static void seat_name(void*, wl_seat*, const char*) {}

static const wl_seat_listener seat_listener = {seat_capabilities, seat_name};

// The first seat: its keyboard and pointer, with a context for the keymaps.
static void use_seat(wayland_input* in, wl_registry* registry, uint32_t name, uint32_t version) {
  in->seat = (wl_seat*)wl_registry_bind(registry, name, &wl_seat_interface,
                                        std::min(version, seat_version));
  wl_seat_add_listener(in->seat, &seat_listener, in);
}

// The keyboard's keymap and state and their context, which are ours alone.
static void release_keys(wayland_input* in) {
  xkb_state_unref(in->keys);
  xkb_keymap_unref(in->keymap);
  xkb_context_unref(in->xkb);
}

// The compositor's globals that the window needs, and its outputs as they
// come and go.

static void registry_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                            uint32_t version) {
  wayland_display_info* w = (wayland_display_info*)data;
  if (strcmp(interface, wl_compositor_interface.name) == 0) {
    w->compositor_version = std::min(version, compositor_version);
    w->compositor = (wl_compositor*)wl_registry_bind(registry, name, &wl_compositor_interface,
                                                     w->compositor_version);
  } else if (strcmp(interface, wl_shm_interface.name) == 0) {
    w->shm = (wl_shm*)wl_registry_bind(registry, name, &wl_shm_interface, 1);
  } else if (strcmp(interface, wp_viewporter_interface.name) == 0) {
    w->viewporter = (wp_viewporter*)wl_registry_bind(registry, name, &wp_viewporter_interface, 1);
  } else if (strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
    w->outputs.xdg_output_manager = (zxdg_output_manager_v1*)wl_registry_bind(
        registry, name, &zxdg_output_manager_v1_interface, std::min(version, xdg_output_version));
    for (wayland_output* o : w->outputs.list)
      ask_for_logical_size(&w->outputs, o);
  } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
    w->wm_base = (xdg_wm_base*)wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    xdg_wm_base_add_listener(w->wm_base, &wm_base_listener, w);
  } else if (strcmp(interface, wl_seat_interface.name) == 0 && !w->input.seat) {
    use_seat(&w->input, registry, name, version);
  } else if (strcmp(interface, wl_output_interface.name) == 0) {
    add_output(&w->outputs, registry, name);
  } else if (strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0) {
    w->idle_manager = (zwp_idle_inhibit_manager_v1*)wl_registry_bind(
        registry, name, &zwp_idle_inhibit_manager_v1_interface, 1);
  }
}

// An output unplugged: the window is no longer on it.
static void registry_global_remove(void* data, wl_registry*, uint32_t name) {
  wayland_display_info* w = (wayland_display_info*)data;
  wl_output* removed = nullptr;
  if (remove_output(&w->outputs, name, &removed) && w->window.entered == removed)
    w->window.entered = nullptr;
}

static const wl_registry_listener registry_listener = {registry_global, registry_global_remove};

// The toplevel, asked for full screen and committed without a buffer, so
// that the compositor answers with the size it gives it.
static void make_window(wayland_display_info* w) {
  wayland_window* win = &w->window;
  win->surface = wl_compositor_create_surface(w->compositor);
  wl_surface_add_listener(win->surface, &surface_listener, win);
  win->shell_surface = xdg_wm_base_get_xdg_surface(w->wm_base, win->surface);
  xdg_surface_add_listener(win->shell_surface, &shell_surface_listener, win);
  win->toplevel = xdg_surface_get_toplevel(win->shell_surface);
  xdg_toplevel_add_listener(win->toplevel, &toplevel_listener, win);
  xdg_toplevel_set_title(win->toplevel, "chompy");
  xdg_toplevel_set_app_id(win->toplevel, "chompy");
  xdg_toplevel_set_fullscreen(win->toplevel, nullptr);
  if (w->idle_manager)
    zwp_idle_inhibit_manager_v1_create_inhibitor(w->idle_manager, win->surface);
  wl_surface_commit(win->surface);
}

// Maps the window with one black pixel: some compositors (sway) make a
// window full screen, and say how large, only once it shows something.
static void show_placeholder(wayland_display_info* w) {
  wayland_window* win = &w->window;
  if (!w->shm)
    return;
  int fd = memfd_create("chompy-placeholder", MFD_CLOEXEC);
  if (fd < 0)
    return;
  if (ftruncate(fd, 4) == 0) {
    wl_shm_pool* pool = wl_shm_create_pool(w->shm, fd, 4);
    win->placeholder = wl_shm_pool_create_buffer(pool, 0, 1, 1, 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    wl_surface_attach(win->surface, win->placeholder, 0, 0);
    wl_surface_damage(win->surface, 0, 0, 1, 1);
    wl_surface_commit(win->surface);
  }
  close(fd);
}

// The output the window shows on: the one its surface entered. A surface
// enters an output only once it shows something, and a compositor that
// makes the window full screen before that (weston) has not said which by
// the time the drawing size is decided; then it is guessed as the output
// whose logical size is the full-screen window's, else the first. Null
// when the compositor has none.
static const wayland_output* window_output(const wayland_display_info* w, vc_size window) {
  if (const wayland_output* entered = output_of(&w->outputs, w->window.entered))
    return entered;
  for (const wayland_output* o : w->outputs.list) {
    vc_size size = logical_size(o);
    if (size.width == window.width && size.height == window.height)
      return o;
  }
  return w->outputs.list.empty() ? nullptr : w->outputs.list[0];
}

// The window's size in logical units: the compositor's, else (a size of
// 0 leaves it to the window) the first output's.
static vc_size window_size(const wayland_display_info* w) {
  if (w->window.width > 0 && w->window.height > 0)
    return {(uint32_t)w->window.width, (uint32_t)w->window.height};
  return w->outputs.list.empty() ? vc_size{0, 0} : logical_size(w->outputs.list[0]);
}

// Decides the drawing size, once, for the window's size and its output's
// scale, and how the compositor scales the buffers to the window.
static vc_size set_up_drawing_size(wayland_display_info* w, vc_size window) {
  wayland_window* win = &w->window;
  const wayland_output* output = window_output(w, window);
  // Before version 3 the compositor takes buffers at its own scale only.
  int32_t scale = output && w->compositor_version >= 3 ? output->current.scale : 1;
  if (scale < 1)
    scale = 1;
  vc_size pixels = {window.width * (uint32_t)scale, window.height * (uint32_t)scale};
  vc_size drawing;
  const char* asked = getenv("VC_DRAW_SIZE");
  if (!vc_drawing_size(pixels, asked, &drawing))
    fprintf(stderr, "VC_DRAW_SIZE should be WIDTHxHEIGHT or native, not \"%s\"\n", asked);
  win->buffer = vc_wayland_buffer_for(window, scale, drawing, w->viewporter);
  win->buffer_set = true;
  if (win->buffer.viewport)
    win->viewport = wp_viewporter_get_viewport(w->viewporter, win->surface);
  apply_window_geometry(win, window);
  fprintf(stderr, "Wayland window: %ux%u at scale %d, drawing at %ux%u%s\n", window.width,
          window.height, scale, win->buffer.size.width, win->buffer.size.height,
          win->buffer.viewport ? " through a viewport" : "");
  return win->buffer.size;
}

// What is ours alone: the keys' state and the outputs' records. The
// connection and the compositor's other objects stay for EGL.
static void free_wayland(wayland_display_info* w) {
  release_keys(&w->input);
  free_outputs(&w->outputs);
  delete w;
}

static bool refuse(vc_display* d, char* why, size_t why_size, const char* what) {
  wayland_display_info* w = wayland_of(d);
  snprintf(why, why_size, "the compositor %s", what);
  wl_display* display = w->display;
  free_wayland(w);
  wl_display_disconnect(display);
  d->backend = nullptr;
  return false;
}

// The user's runtime folder, where compositors put their sockets.
static std::string runtime_folder(void) {
  const char* folder = getenv("XDG_RUNTIME_DIR");
  if (folder && *folder)
    return folder;
  return "/run/user/" + std::to_string(getuid());
}

// The numbers N of the wayland-N sockets in folder, in order.
static std::vector<long> wayland_sockets(const std::string& folder) {
  std::vector<long> numbers;
  DIR* dir = opendir(folder.c_str());
  if (!dir)
    return numbers;
  const size_t prefix = strlen("wayland-");
  while (dirent* entry = readdir(dir)) {
    if (strncmp(entry->d_name, "wayland-", prefix) != 0)
      continue;
    const char* digits = entry->d_name + prefix;
    size_t length = strlen(digits);
    if (length == 0 || length > 9 || strspn(digits, "0123456789") != length)
      continue;
    struct stat st;
    if (stat((folder + "/" + entry->d_name).c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
      numbers.push_back(strtol(digits, nullptr, 10));
  }
  closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// The compositor named by WAYLAND_DISPLAY; without it, the first of the
// wayland-N sockets in the runtime folder that answers. A session started
// over ssh or from a service has no WAYLAND_DISPLAY, and sway, among
// others, names its socket wayland-1.
static wl_display* connect_to_compositor(char* why, size_t why_size) {
  const char* named = getenv("WAYLAND_DISPLAY");
  if (named && *named) {
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
      snprintf(why, why_size, "WAYLAND_DISPLAY=%s does not answer (%s)", named, strerror(errno));
    return display;
  }
  std::string folder = runtime_folder(), tried;
  for (long n : wayland_sockets(folder)) {
    std::string name = "wayland-" + std::to_string(n);
    if (wl_display* display = wl_display_connect((folder + "/" + name).c_str()))
      return display;
    tried += (tried.empty() ? "" : ", ") + name;
  }
  if (tried.empty())
    snprintf(why, why_size, "WAYLAND_DISPLAY is not set and %s has no wayland-N socket",
             folder.c_str());
  else
    snprintf(why, why_size, "WAYLAND_DISPLAY is not set and none of %s in %s answers",
             tried.c_str(), folder.c_str());
  return nullptr;
}

static bool configured(wayland_display_info* w) { return w->window.configures > 0; }
static bool full_screen(wayland_display_info* w) { return w->window.full_screen; }

static bool wayland_open(vc_display* d, char* why, size_t why_size) {
  wl_display* display = connect_to_compositor(why, why_size);
  if (!display)
    return false;
  wayland_display_info* w = new wayland_display_info{};
  w->display = display;
  w->input.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  d->backend = w;
  wl_registry* registry = wl_display_get_registry(w->display);
  wl_registry_add_listener(registry, &registry_listener, w);
  // The globals, then what they say when bound: seat, outputs.
  if (!roundtrip(w, answer_timeout_ms) || !roundtrip(w, answer_timeout_ms))
    return refuse(d, why, why_size, "does not answer");
  if (!w->compositor || !w->wm_base)
    return refuse(d, why, why_size, "has no xdg-shell");
  make_window(w);
  if (!dispatch_until(w, configure_timeout_ms, configured) || !configured(w))
    return refuse(d, why, why_size, "did not configure the window");
  // The drawing size waits for the full-screen size; a compositor that
  // does not make the window full screen leaves it the last size it gave.
  if (!w->window.full_screen) {
    show_placeholder(w);
    dispatch_until(w, full_screen_timeout_ms, full_screen);
  }
  vc_size window = window_size(w);
  if (window.width == 0 || window.height == 0)
    return refuse(d, why, why_size, "gave the window no size");
  vc_size drawing = set_up_drawing_size(w, window);
  d->width = drawing.width;
  d->height = drawing.height;
  return true;
}

static void* wayland_native_display(vc_display* d) { return wayland_of(d)->display; }

static EGLSurface wayland_create_surface(vc_display* d, EGLDisplay dpy, EGLConfig config,
                                         const EGL_DISPMANX_WINDOW_T* window,
                                         const EGLint* attribs) {
  wayland_window* win = &wayland_of(d)->window;
  win->egl_window = wl_egl_window_create(win->surface, window->width, window->height);
  if (!win->egl_window)
    return EGL_NO_SURFACE;
  return eglCreateWindowSurface(dpy, config, (EGLNativeWindowType)win->egl_window, attribs);
}

static void frame_done(void* data, wl_callback* callback, uint32_t) {
  wayland_window* win = (wayland_window*)data;
  if (win->frame == callback)
    win->frame = nullptr;
  wl_callback_destroy(callback);
}

static const wl_callback_listener frame_listener = {frame_done};

// The compositor went away (it ended, or it cut the connection off). As
// with an X server that goes away, the run ends there, as a failure.
static void lost_display(wayland_display_info* w) {
  fprintf(stderr, "The Wayland display went away (%s)\n",
          strerror(wl_display_get_error(w->display)));
  exit(1);
}

static bool leave_asked(const wayland_display_info* w) {
  return w->input.escape || w->window.close_asked;
}

// The frame asked for is done, or the run is to end.
static bool frame_wait_over(wayland_display_info* w) {
  return !w->window.frame || leave_asked(w) || leave_signals_asked();
}

// Before a swap: waits for the frame callback asked for with the frame
// before (the compositor's sign that it is time to draw the next), for at
// most frame_timeout_ms, then asks for one with this frame. EGL's own wait
// for it has no limit, so its swap interval is 0.
static void wayland_before_swap(vc_display* d, EGLDisplay dpy, EGLSurface) {
  wayland_display_info* w = wayland_of(d);
  wayland_window* win = &w->window;
  if (!win->swap_interval_set) {
    eglSwapInterval(dpy, 0);
    win->swap_interval_set = true;
  }
  if (!dispatch_until(w, frame_timeout_ms, frame_wait_over))
    lost_display(w);
  if (win->frame)
    wl_callback_destroy(win->frame);
  win->frame = wl_surface_frame(win->surface);
  wl_callback_add_listener(win->frame, &frame_listener, win);
}

// The swap has shown the frame.
static void wayland_present(vc_display*, EGLDisplay, EGLSurface) {}

static bool wayland_viewer_asked_to_leave(vc_display* d) {
  wayland_display_info* w = wayland_of(d);
  if (!dispatch_events(w->display, 0))
    lost_display(w);
  return leave_asked(w);
}

// The compositor takes the window down with the connection, which stays
// for EGL until the process ends (display.h).
static void wayland_close(vc_display* d) {
  free_wayland(wayland_of(d));
  d->backend = nullptr;
}

static const EGLint wayland_config_attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_NONE};

static constexpr vc_display_ops wayland_ops(void) {
  vc_display_ops ops = {};
  ops.open = wayland_open;
  ops.egl_platform = EGL_PLATFORM_WAYLAND_KHR;
  ops.native_display = wayland_native_display;
  ops.config_attribs = wayland_config_attribs;
  ops.create_surface = wayland_create_surface;
  ops.before_swap = wayland_before_swap;
  ops.present = wayland_present;
  ops.viewer_asked_to_leave = wayland_viewer_asked_to_leave;
  ops.close = wayland_close;
  return ops;
}

const vc_display_ops display_wayland_ops = wayland_ops();
