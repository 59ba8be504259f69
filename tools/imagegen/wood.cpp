// "wood.png": the table top, eight varnished planks side by side. Each
// plank shows the arched growth rings of a flat-sawn board, fine fibres
// along its length, its own shade, and one butt joint.
#include <math.h>

#include "image.h"

namespace {

const int planks = 8;

// Growth rings where a board's face cuts through the log: distance from the
// log's axis, which lies a little below the face and wanders along it.
float growth_ring(float across, float along, int plank) {
  float centre = 0.5f + (hash2(plank, 21) - 0.5f) * 0.6f;
  float dx = (across - centre) * 64.0f;
  float below = 9.0f + 7.0f * sinf(along * 0.018f + hash2(plank, 22) * 6.28f)
                + 5.0f * fbm2(along * 0.006f, (float)plank * 3.1f, 3);
  float r = sqrtf(dx * dx + below * below);
  r += 3.0f * fbm2(across * 3.0f + (float)plank * 7.0f, along * 0.012f, 4);
  float spacing = 5.5f + 2.5f * hash2(plank, 23);
  return r / spacing - floorf(r / spacing);
}

}  // namespace

canvas make_wood(int size) {
  canvas img = canvas_make(size, size);
  const float plank_width = (float)size / planks;
  for (int y = 0; y < size; y++) {
    for (int x = 0; x < size; x++) {
      int plank = (int)((float)x / plank_width);
      float across = ((float)x - (float)plank * plank_width) / plank_width;  // 0..1
      float along = (float)y;

      // A butt joint somewhere along each plank; the piece past it is
      // another board with its own pattern.
      float joint = (0.15f + 0.7f * hash2(plank, 5)) * (float)size;
      int piece = plank * 2 + (along > joint ? 1 : 0);

      float ring = growth_ring(across, along + (float)piece * 97.0f, piece);
      float late = smoothstepf(0.55f, 0.92f, ring) * smoothstepf(1.0f, 0.93f, ring);
      float fibre = fbm2((float)x * 0.7f, along * 0.025f + (float)piece * 5.0f, 4);
      float streak = fbm2((float)x * 0.08f, along * 0.004f + (float)piece, 3);

      colour light = {0.70f, 0.45f, 0.26f};
      colour dark = {0.36f, 0.19f, 0.08f};
      // Each board a slightly different shade of the same wood.
      float shade = 0.84f + 0.28f * hash2(piece, 31);
      colour c = mixc(light, dark, clampf(0.65f * late + 0.25f * fibre + 0.25f * streak + 0.12f, 0.0f, 1.0f));
      c = scalec(c, shade);
      c.r *= 1.0f + 0.06f * (hash2(piece, 32) - 0.5f);

      // Dark gaps between the planks and at the joint, with a soft bevel.
      float edge = fminf(across, 1.0f - across) * plank_width;
      float gap = smoothstepf(0.6f, 2.4f, edge);
      float to_joint = fabsf(along - joint);
      gap *= smoothstepf(0.6f, 2.2f, to_joint);
      c = mixc(colour{0.10f, 0.055f, 0.03f}, c, gap);
      *canvas_at(&img, x, y) = c;
    }
  }
  return img;
}
