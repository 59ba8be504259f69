#include "glass.h"

#include <algorithm>

#include "fit.h"

// A straight flared wall, so the rings can sit at any height.
double glass_radius_at(double y) {
  const glass_layout& g = glass_layout_0;
  double t = clampd((y - g.bottom_y) / (g.top_y - g.bottom_y), 0.0, 1.0);
  return g.bottom_radius + (g.top_radius - g.bottom_radius) * t;
}

// The rings sit where the glass's look changes its slope with height, so
// that colours worked out at the vertices and interpolated between rings
// draw the water line, the meniscus and the lip exactly: the bottom, the
// meniscus's foot, the water line and its top, a free ring (free_y, which
// moves the centroid without changing the surface), the foot of the lip
// and the rim. The middle of the bottom moves off the axis by hub (x and
// z), which moves the centroid across.
static void build_shape(double free_y, vec3 hub, mesh* m, double* ring_y) {
  const glass_layout& g = glass_layout_0;
  *m = mesh{};
  const double heights[] = {g.bottom_y, g.water_y - g.meniscus, g.water_y, g.water_y + g.meniscus,
                            free_y,     g.top_y - g.lip,        g.top_y};
  static_assert(sizeof heights / sizeof heights[0] == 7, "seven rings");
  std::vector<std::vector<int>> rings(g.rings);
  for (int r = 0; r < g.rings; r++) {
    double y = heights[r];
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
  // The bottom: a fan round a middle vertex, so each triangle is a run of
  // its own. Its rim is vertices of its own, at the lowest ring's places:
  // the edge of the glass stays sharp. Wall and bottom make a cup, open at
  // the rim only.
  double radius = glass_radius_at(g.bottom_y);
  int middle = mesh_vertex(m, v3(g.axis_x + hub.x, g.bottom_y, g.axis_z + hub.z));
  std::vector<int> rim;
  for (int k = 0; k < g.segments; k++) {
    double a = 2 * PI * k / g.segments;
    rim.push_back(mesh_vertex(m, v3(g.axis_x + radius * cos(a), g.bottom_y, g.axis_z + radius * sin(a))));
  }
  // Counter-clockwise seen from below.
  for (int k = 0; k < g.segments; k++)
    mesh_triangle(m, middle, rim[k], rim[(k + 1) % g.segments]);
}

bool glass_build(const mesh_target* target, mesh* out, strip_layout* strip, double* ring_y) {
  const glass_layout& g = glass_layout_0;
  const vec3 on_axis = v3(0, 0, 0);
  build_shape(0.5 * (g.water_y + g.top_y), on_axis, out, ring_y);
  if (!strip_assemble(out, target->vertices, target->repeats, strip))
    return false;
  std::vector<double> w = strip_weights(out, strip->index);
  double lo = g.water_y + g.meniscus, hi = g.top_y - g.lip;
  for (int i = 0; i < 50; i++) {
    double mid = 0.5 * (lo + hi);
    build_shape(mid, on_axis, out, ring_y);
    if (mesh_weighted_mean(out, w).y < target->centroid.y)
      lo = mid;
    else
      hi = mid;
  }
  double free_y = 0.5 * (lo + hi);
  build_shape(free_y, on_axis, out, ring_y);
  // The mean is linear in the middle's place: move it by what the mean
  // lacks across the plane, times the share of the strip it takes.
  int middle = g.rings * g.segments;  // the first vertex after the rings
  double total = 0.0;
  for (double x : w)
    total += x;
  vec3 miss = target->centroid - mesh_weighted_mean(out, w);
  build_shape(free_y, v3(miss.x, 0.0, miss.z) * (total / w[middle]), out, ring_y);
  mesh_compute_normals(out);
  // The wall's normals as the turned surface has them, straight out from
  // the axis and tipped down by the flare, rather than averaged from the
  // faces of a strip that runs one way round.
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
