// The limit on the size the demo draws at by itself, which a Pi's GPU (and
// far more the CPU renderer) can fill at the screen's refresh, and where
// each display applies it: a Wayland window draws at vc_drawing_size() of
// its pixels, which the compositor scales up (vc_wayland_buffer_for); the
// console's KMS display keeps to it through its choice of mode
// (kms_choice); the offscreen display and the capture tool take it as
// their default size. An X11 window draws at its monitor's size, which X11
// does not scale.
#ifndef DRAWING_SIZE_H
#define DRAWING_SIZE_H

#include <stdint.h>

// The largest size the demo draws at by itself: the one place it is written.
enum { vc_drawing_max_width = 1920, vc_drawing_max_height = 1080 };

struct vc_size {
  uint32_t width, height;
};

// The drawing size for a window of the given pixels: the window's own size
// when it fits within vc_drawing_max_width x vc_drawing_max_height, else
// the largest size within those of the window's shape. asked (the text of
// VC_DRAW_SIZE, or null) overrides: "WIDTHxHEIGHT" draws at that size,
// "native" at the window's own. False, with the rule's size, when asked
// is neither.
bool vc_drawing_size(vc_size window, const char* asked, vc_size* size);

// How a buffer fills a Wayland window on a compositor that scales it.
struct vc_wayland_buffer {
  vc_size size;    // of the buffer, which the demo draws at
  int32_t scale;   // for wl_surface.set_buffer_scale; 1 with a viewport
  bool viewport;   // shown through a viewport whose destination is the window
};

// For a window of logical size on an output of output_scale, and the
// drawing size wanted: a viewport onto the window where the compositor
// has one; else a buffer scale where the drawing size is the window's
// times a whole number; else the window's own pixels at the output's
// scale, which the compositor shows without scaling.
vc_wayland_buffer vc_wayland_buffer_for(vc_size logical, int32_t output_scale, vc_size drawing,
                                        bool has_viewporter);

#endif
