// The size the demo draws at, and how a Wayland compositor that scales
// windows shows it.
#include "drawing_size.h"

#include <string.h>

#include "display.h"
#include "size_text.h"

// a * b / c rounded to the nearest, at least 1.
static uint32_t scaled_side(uint32_t a, uint32_t b, uint32_t c) {
  uint64_t side = ((uint64_t)a * b + c / 2) / c;
  return side > 0 ? (uint32_t)side : 1;
}

static vc_size within_limit(vc_size window) {
  const uint32_t max_w = vc_drawing_max_width, max_h = vc_drawing_max_height;
  if (window.width <= max_w && window.height <= max_h)
    return window;
  // Wider than the limit's shape: its width sets the scale; else its height.
  if ((uint64_t)window.width * max_h >= (uint64_t)window.height * max_w)
    return {max_w, scaled_side(window.height, max_w, window.width)};
  return {scaled_side(window.width, max_h, window.height), max_h};
}

bool vc_drawing_size(vc_size window, const char* asked, vc_size* size) {
  *size = within_limit(window);
  if (!asked)
    return true;
  if (strcmp(asked, "native") == 0) {
    *size = window;
    return true;
  }
  return parse_size_text(asked, vc_largest_display_side, &size->width, &size->height);
}

vc_wayland_buffer vc_wayland_buffer_for(vc_size logical, int32_t output_scale, vc_size drawing,
                                        bool has_viewporter) {
  if (output_scale < 1)
    output_scale = 1;
  if (has_viewporter)
    return {drawing, 1, true};
  if (logical.width > 0 && logical.height > 0 && drawing.width % logical.width == 0 &&
      drawing.height % logical.height == 0 &&
      drawing.width / logical.width == drawing.height / logical.height)
    return {drawing, (int32_t)(drawing.width / logical.width), false};
  return {{logical.width * (uint32_t)output_scale, logical.height * (uint32_t)output_scale},
          output_scale,
          false};
}
