// The image tool: writes one of the demo's pictures as an 8-bit PNG (RGB;
// the sunset also carries the sun's glow in its alpha channel).
//   imagegen sunset OUT.png
//   imagegen wood OUT.png
//   imagegen greets OUT.png FONT.ttf
#include <stdio.h>
#include <string.h>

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
  if (strcmp(kind, "sunset") == 0) {
    img = make_sunset(1024, 768);
  } else if (strcmp(kind, "wood") == 0) {
    img = make_wood(512);
  } else if (strcmp(kind, "greets") == 0) {
    if (argc < 4)
      return usage();
    if (!make_greets(1024, 768, argv[3], &img))
      return 1;
  } else {
    return usage();
  }
  return canvas_write_png(&img, out) ? 0 : 1;
}
