#include "glass.h"

#include <algorithm>

#include "fit.h"

// A straight flared wall, so the rings can sit at any height.
double glass_radius_at(double y) {
  const glass_layout& g = glass_layout_0;
  double t = clampd((y - g.bottom_y) / (g.top_y - g.bottom_y), 0.0, 1.0);
  return g.bottom_radius + (g.top_radius - g.bottom_radius) * t;
}

static const double FLOOR_ABOVE_BOTTOM = 0.7;  // thickness of the glass's base

// The rings crowd towards the rim as crowd grows above 1, which moves the
// centroid without changing the wall.
static void build_shape(double crowd, mesh* m, double* ring_y) {
  const glass_layout& g = glass_layout_0;
  *m = mesh{};
  std::vector<std::vector<int>> rings(g.rings);
  for (int r = 0; r < g.rings; r++) {
    double t = (double)r / (g.rings - 1);
    double y = g.bottom_y + (g.top_y - g.bottom_y) * (1.0 - pow(1.0 - t, crowd));
    if (r == g.rings - 1)
      y = g.top_y;
    ring_y[r] = y;
    for (int k = 0; k < g.segments; k++) {
      double a = 2 * PI * k / g.segments;
      double radius = glass_radius_at(y);
      rings[r].push_back(mesh_vertex(m, v3(g.axis_x + radius * cos(a), y, g.axis_z + radius * sin(a))));
    }
  }
  // Rings turn +x towards +z, so each band faces away from the axis. The
  // bands start at angles spread evenly round the glass, in opposite pairs,
  // so that the repeats at their joins weigh the same on every side.
  for (int r = 0; r + 1 < g.rings; r++) {
    int start = (int)floor((double)r * g.segments / (g.rings - 1) + 0.5) % g.segments;
    std::vector<int> a = rings[r], b = rings[r + 1];
    std::rotate(a.begin(), a.begin() + start, a.end());
    std::rotate(b.begin(), b.begin() + start, b.end());
    mesh_band(m, a, b, true);
  }
  // Bottom and floor: fans round a middle vertex, so each triangle is a
  // run of its own. Their rims are vertices of their own: the edge of the
  // glass stays sharp.
  double floor_y = g.bottom_y + FLOOR_ABOVE_BOTTOM;
  for (int side = 0; side < 2; side++) {
    double y = side == 0 ? g.bottom_y : floor_y;
    double radius = glass_radius_at(y);
    int middle = mesh_vertex(m, v3(g.axis_x, y, g.axis_z));
    std::vector<int> rim;
    for (int k = 0; k < g.segments; k++) {
      double a = 2 * PI * k / g.segments;
      rim.push_back(mesh_vertex(m, v3(g.axis_x + radius * cos(a), y, g.axis_z + radius * sin(a))));
    }
    for (int k = 0; k < g.segments; k++) {
      int a = rim[k], b = rim[(k + 1) % g.segments];
      // Counter-clockwise seen from below for the bottom, from above for
      // the floor.
      if (side == 0)
        mesh_triangle(m, middle, a, b);
      else
        mesh_triangle(m, middle, b, a);
    }
  }
}

bool glass_build(const mesh_target* target, mesh* out, strip_layout* strip, double* ring_y) {
  build_shape(1.0, out, ring_y);
  if (!strip_assemble(out, target->vertices, target->repeats, strip))
    return false;
  std::vector<double> w = strip_weights(out, strip->index);
  double lo = 0.5, hi = 6.0;
  for (int i = 0; i < 50; i++) {
    double mid = 0.5 * (lo + hi);
    build_shape(mid, out, ring_y);
    if (mesh_weighted_mean(out, w).y < target->centroid.y)
      lo = mid;
    else
      hi = mid;
  }
  build_shape(0.5 * (lo + hi), out, ring_y);
  mesh_compute_normals(out);
  // The wall's normals as the turned surface has them, straight out from
  // the axis and tipped down by the flare, rather than averaged from the
  // faces of a strip that runs one way round.
  const glass_layout& g = glass_layout_0;
  double flare = (g.top_radius - g.bottom_radius) / (g.top_y - g.bottom_y);
  for (int i = 0; i < g.rings * g.segments; i++) {
    vec3 p = out->pos[i];
    double dx = p.x - g.axis_x, dz = p.z - g.axis_z, r = hypot(dx, dz);
    out->norm[i] = normalize(v3(dx / r, -flare, dz / r));
  }
  return true;
}

const table_vertex_data table_quad[4] = {
    {{45.0965f, -5.713585f, -47.11945f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f}},
    {{-45.50262f, -5.713585f, -47.11945f}, {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f}},
    {{45.0965f, -5.713585f, 43.47965f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f}},
    {{-45.5026f, -5.713585f, 43.47967f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f}},
};
