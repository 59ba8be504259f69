#include "teeth.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "fit.h"

// A tooth is lofted: 24 rings of 16 vertices from the tip of its root up
// its side and in over its biting surface, closed by a small flat cap at
// each end. Local frame: x along the arch, z towards lip or cheek, y from
// the root tip (0) to the biting end (about 1).
static const int SEGMENTS = 16;
static const int RINGS = 24;

enum tooth_kind { INCISOR, CANINE, PREMOLAR, MOLAR };

static tooth_kind kind_of(int number) {
  if (number <= 2)
    return INCISOR;
  if (number == 3)
    return CANINE;
  if (number <= 5)
    return PREMOLAR;
  return MOLAR;
}

// The meridian, root tip to the middle of the biting surface: radius
// relative to the widest part, and height.
struct meridian_key {
  double rho, h;
};
static const meridian_key meridian[] = {
    {0.28, 0.00}, {0.48, 0.03}, {0.64, 0.12}, {0.78, 0.30}, {0.94, 0.48}, {1.00, 0.60},
    {0.97, 0.72}, {0.88, 0.82}, {0.72, 0.88}, {0.52, 0.90}, {0.32, 0.91}, {0.12, 0.915},
};
static const int MERIDIAN_KEYS = sizeof meridian / sizeof meridian[0];
static const double RIM_RHO = 0.88;  // where the side turns into the biting surface

static double catmull_rom(double p0, double p1, double p2, double p3, double t) {
  return 0.5 * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
}

static meridian_key meridian_at(double u) {
  double s = clampd(u, 0.0, 1.0) * (MERIDIAN_KEYS - 1);
  int i = (int)s;
  if (i >= MERIDIAN_KEYS - 1)
    i = MERIDIAN_KEYS - 2;
  double t = s - i;
  auto key = [](int k) { return meridian[k < 0 ? 0 : (k >= MERIDIAN_KEYS ? MERIDIAN_KEYS - 1 : k)]; };
  meridian_key a = key(i - 1), b = key(i), c = key(i + 1), d = key(i + 2);
  return meridian_key{catmull_rom(a.rho, b.rho, c.rho, d.rho, t), catmull_rom(a.h, b.h, c.h, d.h, t)};
}

// Superellipse round the tooth: 2 is round, larger is boxier.
static double super_cos(double a, double e) {
  double c = cos(a);
  return (c < 0 ? -1.0 : 1.0) * pow(fabs(c), 2.0 / e);
}
static double super_sin(double a, double e) {
  double s = sin(a);
  return (s < 0 ? -1.0 : 1.0) * pow(fabs(s), 2.0 / e);
}

static double bump(double x, double z, double cx, double cz, double width) {
  double d2 = (x - cx) * (x - cx) + (z - cz) * (z - cz);
  return exp(-d2 / (width * width));
}

// Height of the biting surface above its rim, over the unit disc of the
// rim (x along the arch, z towards the cheek).
static double relief(tooth_kind kind, double x, double z) {
  double r = sqrt(x * x + z * z);
  switch (kind) {
  case INCISOR:
    return 0.02 * (1.0 - r * r);
  case CANINE:
    return 0.26 * (1.0 - r);
  case PREMOLAR:
    return 0.13 * bump(x, z, 0.0, 0.45, 0.45) + 0.09 * bump(x, z, 0.0, -0.45, 0.42) -
           0.03 * bump(x, z, 0.0, 0.0, 0.3);
  case MOLAR:
    return 0.11 * (bump(x, z, 0.48, 0.45, 0.38) + bump(x, z, -0.48, 0.45, 0.38)) +
           0.09 * (bump(x, z, 0.48, -0.45, 0.38) + bump(x, z, -0.48, -0.45, 0.38)) -
           0.04 * bump(x, z, 0.0, 0.0, 0.3);
  }
  return 0.0;
}

// A point of the tooth in its own frame, depth the half-depth across the
// arch for a half-width of 1 along it.
static double natural_roundness(tooth_kind kind) {
  return kind == MOLAR ? 2.6 : (kind == PREMOLAR ? 2.4 : 2.2);
}

static vec3 tooth_point(tooth_kind kind, double depth, double round, double u, double angle) {
  meridian_key m = meridian_at(u);
  double cx = super_cos(angle, round), sz = super_sin(angle, round);
  double xs = 1.0, zs = 1.0, lean = 0.0;
  if (kind == INCISOR) {
    // A blade: wider and thinner towards the edge, leaning out.
    zs = 1.0 - 0.68 * smoothstepd(0.45, 0.93, m.h);
    lean = 0.12 * smoothstepd(0.35, 1.0, m.h);
  } else if (kind == CANINE) {
    zs = 1.0 - 0.25 * smoothstepd(0.5, 0.95, m.h);
    lean = 0.12 * smoothstepd(0.4, 1.0, m.h);
  }
  double biting = smoothstepd(RIM_RHO + 0.02, RIM_RHO - 0.1, m.rho) * smoothstepd(0.7, 0.85, m.h);
  // An incisor widens from its neck to its edge, and its biting end closes
  // in from front and back only.
  double rho_x = m.rho;
  if (kind == INCISOR)
    rho_x = (m.h < 0.3 ? mixd(0.22, 0.72, smoothstepd(-0.15, 0.3, m.h))
                       : mixd(0.72, 1.0, smoothstepd(0.3, 0.8, m.h))) *
            mixd(1.0, mixd(m.rho, RIM_RHO, 0.8) / RIM_RHO, biting);
  double x = rho_x * xs * cx;
  double z = m.rho * zs * sz;
  double h = m.h + biting * relief(kind, x / RIM_RHO, z / (RIM_RHO * zs));
  return v3(x, h, (z + lean * zs) * depth);
}

// The shape's free parameters: its depth across the arch for a width of 2
// along it; and how its vertices are spread, which moves the centroid
// without changing the surface: where its rings crowd (spacing, -0.9 to
// 0.9: towards the root tip when negative) and towards which side its
// segments crowd (skew, along and across the arch).
struct tooth_params {
  double round;  // 2: round footprint; more: boxier
  double depth;
  double spacing;
  double skew_along, skew_across;
};

static void build_local(tooth_kind kind, const tooth_params& tp, mesh* m) {
  m->pos.clear();
  m->pieces.clear();
  std::vector<std::vector<int>> rings(RINGS);
  for (int j = 0; j < RINGS; j++) {
    double s = (double)j / (RINGS - 1);
    double u = s + tp.spacing * s * (1.0 - s);
    for (int k = 0; k < SEGMENTS; k++) {
      double even = 2 * PI * k / SEGMENTS;
      double angle = even - tp.skew_along * sin(even) + tp.skew_across * cos(even);
      rings[j].push_back(mesh_vertex(m, tooth_point(kind, tp.depth, tp.round, u, angle)));
    }
  }
  // A ring's own order turns counter-clockwise seen from below. Each band
  // starts one segment further round than the one before, so that no band
  // begins on the vertex where the previous one ended.
  mesh_zigzag(m, rings[0]);
  for (int j = 0; j + 1 < RINGS; j++) {
    std::vector<int> a = rings[j], b = rings[j + 1];
    std::rotate(a.begin(), a.begin() + j % SEGMENTS, a.end());
    std::rotate(b.begin(), b.begin() + j % SEGMENTS, b.end());
    mesh_band(m, a, b, true);
  }
  std::vector<int> top(rings[RINGS - 1].rbegin(), rings[RINGS - 1].rend());
  mesh_zigzag(m, top);
}

// Neighbours along each arch, from the back of the -x side to the back of
// the +x side.
const char* const teeth_upper_arch[14] = {"tl7", "tl6", "tl5", "tl4", "tl3", "tl2", "tl1",
                                          "tr1", "tr2", "tr3", "tr4", "tr5", "tr6", "tr7"};
const char* const teeth_lower_arch[16] = {"bl8", "bl7", "bl6", "bl5", "bl4", "bl3", "bl2", "bl1",
                                          "br1", "br2", "br3", "br4", "br5", "br6", "br7", "br8"};

vec3 teeth_arch_tangent(const char* name) {
  const char* const* arch = name[0] == 't' ? teeth_upper_arch : teeth_lower_arch;
  int n = name[0] == 't' ? 14 : 16;
  int i = 0;
  while (strcmp(arch[i], name) != 0)
    i++;
  vec3 a = layout_find(arch[i > 0 ? i - 1 : i])->centroid;
  vec3 b = layout_find(arch[i + 1 < n ? i + 1 : i])->centroid;
  return normalize(v3(b.x - a.x, 0.0, b.z - a.z));
}

// Local to scene axes; the upper teeth hang upside down, a mirror image
// that turns their faces inside out unless flipped back.
static void place(const mesh* local, vec3 along, bool upper, mesh* out) {
  vec3 across = v3(-along.z, 0.0, along.x);
  *out = *local;
  for (vec3& p : out->pos)
    p = along * p.x + across * p.z + v3(0.0, upper ? -p.y : p.y, 0.0);
  if (upper)
    mesh_flip(out);
}

// Solves f(x) = 0 for a monotone f on [lo, hi], or takes the better end.
template <class F> static double bisect(F f, double lo, double hi) {
  double flo = f(lo), fhi = f(hi);
  if ((flo > 0) == (fhi > 0))
    return fabs(flo) < fabs(fhi) ? lo : hi;
  for (int i = 0; i < 40; i++) {
    double mid = 0.5 * (lo + hi), fm = f(mid);
    if ((fm > 0) == (flo > 0))
      lo = mid, flo = fm;
    else
      hi = mid;
  }
  return 0.5 * (lo + hi);
}

// The tooth turned to run along `along`, shaped and fitted to its box.
static bool build_along(const mesh_target* target, vec3 along, double round, mesh* out, strip_layout* strip,
                        tooth_report* report) {
  tooth_kind kind = kind_of(target->name[2] - '0');
  bool upper = target->name[0] == 't';
  vec3 want = relative_point(target->centroid, target->box_min, target->box_max);
  double aspect = (target->box_max.x - target->box_min.x) / (target->box_max.z - target->box_min.z);
  tooth_params tp = {round, 1.0, 0.0, 0.0, 0.0};
  mesh local, placed;
  auto shape = [&](const tooth_params& p) {
    build_local(kind, p, &local);
    place(&local, along, upper, &placed);
    return &placed;
  };
  // The strip's layout depends only on how the vertices connect.
  if (!strip_assemble(shape(tp), target->vertices, target->repeats, strip))
    return false;
  std::vector<double> weight = strip_weights(&placed, strip->index);

  // Depth: the box fit should stretch x and z alike.
  tp.depth = bisect(
      [&](double d) {
        tooth_params p = tp;
        p.depth = d;
        vec3 lo, hi;
        mesh_bounds(shape(p), &lo, &hi);
        return log((hi.x - lo.x) / (hi.z - lo.z) / aspect);
      },
      0.45, 1.6);
  for (int pass = 0; pass < 3; pass++) {
    tp.spacing = bisect(
        [&](double s) {
          tooth_params p = tp;
          p.spacing = s;
          return mesh_relative_centroid(shape(p), weight).y - want.y;
        },
        -0.9, 0.9);
    // Skew: a few Newton steps on x and z together.
    for (int step = 0; step < 4; step++) {
      const double h = 0.01;
      vec3 c = mesh_relative_centroid(shape(tp), weight);
      tooth_params px = tp, pz = tp;
      px.skew_along += h;
      pz.skew_across += h;
      vec3 cx = mesh_relative_centroid(shape(px), weight), cz = mesh_relative_centroid(shape(pz), weight);
      double a = (cx.x - c.x) / h, b = (cz.x - c.x) / h, cc = (cx.z - c.z) / h, d = (cz.z - c.z) / h;
      double det = a * d - b * cc, ex = want.x - c.x, ez = want.z - c.z;
      if (fabs(det) < 1e-9)
        break;
      tp.skew_along = clampd(tp.skew_along + (d * ex - b * ez) / det, -0.6, 0.6);
      tp.skew_across = clampd(tp.skew_across + (a * ez - cc * ex) / det, -0.6, 0.6);
    }
  }
  report->ratio = tp.depth;
  report->spacing = tp.spacing;
  report->skew_along = tp.skew_along;
  report->skew_across = tp.skew_across;
  *out = *shape(tp);
  report->stretch = box_stretch(out, target->box_min, target->box_max);
  report->bend = fit_to_box(out, weight, target->box_min, target->box_max, target->centroid);
  mesh_compute_normals(out);
  return true;
}

static double farthest_from_glass_axis(const mesh* m) {
  double far = 0.0;
  for (const vec3& p : m->pos)
    far = fmax(far, hypot(p.x - glass_layout_0.axis_x, p.z - glass_layout_0.axis_z));
  return far;
}

static vec3 turned(vec3 along, double angle) {
  return v3(along.x * cos(angle) - along.z * sin(angle), 0.0, along.x * sin(angle) + along.z * cos(angle));
}

bool teeth_build(const mesh_target* target, mesh* out, strip_layout* strip, tooth_report* report) {
  // Along its arch, unless that puts a corner of its box outside the glass:
  // then the best of rounder shapes turned a degree at a time either way;
  // what still sticks out is pressed back onto the glass's limit.
  vec3 along = teeth_arch_tangent(target->name);
  double natural = natural_roundness(kind_of(target->name[2] - '0'));
  const double inside = 4.70;
  double best = 1e9, best_round = natural, best_turn = 0.0;
  for (double round : {natural, 2.3, 2.0}) {
    for (int step = 0; step <= 20 && best > inside; step++) {
      double turn = (step % 2 ? 1 : -1) * ((step + 1) / 2) * PI / 180.0;
      if (!build_along(target, turned(along, turn), round, out, strip, report))
        return false;
      double far = farthest_from_glass_axis(out);
      if (far < best)
        best = far, best_round = round, best_turn = turn;
    }
  }
  if (!build_along(target, turned(along, best_turn), best_round, out, strip, report))
    return false;
  report->squeeze = 0.0;
  for (vec3& p : out->pos) {
    double dx = p.x - glass_layout_0.axis_x, dz = p.z - glass_layout_0.axis_z, d = hypot(dx, dz);
    if (d > inside) {
      p.x = glass_layout_0.axis_x + dx * inside / d;
      p.z = glass_layout_0.axis_z + dz * inside / d;
      report->squeeze = fmax(report->squeeze, d - inside);
    }
  }
  mesh_compute_normals(out);
  return true;
}
