// A small software renderer that draws the finished strips as the demo
// would (counter-clockwise fronts, back faces culled, a depth buffer, the
// glass blended in two passes), to look at the meshes without a GPU.
#ifndef MESHGEN_PREVIEW_H
#define MESHGEN_PREVIEW_H

#include <vector>

#include "geom.h"

struct preview_vertex {
  vec3 pos, norm;
};

struct preview_object {
  std::vector<preview_vertex> strip;  // world-space strip (model matrix applied)
  vec3 colour;
  double alpha;  // 1: opaque; less: blended after the opaque ones
};

struct preview_view {
  int x0, y0, width, height;  // the part of the picture to draw into
  vec3 eye, centre;
  double fov_degrees;
};

struct preview_image {
  int width, height;
  std::vector<vec3> rgb;
  std::vector<double> depth;
};

preview_image preview_make(int width, int height, vec3 background);
void preview_draw(preview_image* img, const preview_view& view, const std::vector<preview_object>& objects);
bool preview_write_png(const preview_image* img, const char* filename);

#endif
