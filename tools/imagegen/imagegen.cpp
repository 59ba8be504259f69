// The image tool: writes one of the demo's pictures as an 8-bit PNG (RGB;
// the sunset also carries the sun's glow in its alpha channel).
//   imagegen sunset OUT.png
//   imagegen wood OUT.png
//   imagegen greets OUT.png FONT.ttf
#include <stdio.h>
#include <string.h>

#include <png.h>

#include "image.h"

static int usage(void) {
  fprintf(stderr, "usage: imagegen sunset|wood OUT.png\n       imagegen greets OUT.png FONT.ttf\n");
  return 2;
}

int main(int argc, char* argv[]) {
  if (argc < 3)
    return usage();
  const char* kind = argv[1];
  const char* out = argv[2];
  canvas img;
  // The demo decodes these at start-up, so each is packed for the fastest
  // decoding measured on it: the photograph and the wood stored
  // uncompressed (inflating a stored stream is a copy: a quarter off the
  // photograph's decoding at the best compression); the greetings,
  // mostly black, unfiltered at the fastest level, whose short stream
  // beats its stored size.
  int filters = 0;
  int level = -1;
  if (strcmp(kind, "sunset") == 0) {
    img = make_sunset(1024, 768);
    filters = PNG_FILTER_NONE;
    level = 0;
  } else if (strcmp(kind, "wood") == 0) {
    img = make_wood(512);
    filters = PNG_FILTER_NONE;
    level = 0;
  } else if (strcmp(kind, "greets") == 0) {
    if (argc < 4)
      return usage();
    if (!make_greets(1024, 768, argv[3], &img))
      return 1;
    filters = PNG_FILTER_NONE;
    level = 1;
  } else {
    return usage();
  }
  return canvas_write_png(&img, out, filters, level) ? 0 : 1;
}
