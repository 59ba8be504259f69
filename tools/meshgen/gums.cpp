#include "gums.h"

#include <string.h>

#include <algorithm>

#include "fit.h"
#include "teeth.h"

// Each gum is a tube swept along its arch: PROFILE vertices round a
// cross-section at each of its stations, with a rounded, capped end behind
// the last molar on either side. The cross-section is drawn for the lower
// jaw, in (w, h): w across the arch, positive towards lip and cheek, h up
// towards the teeth; the upper gum is its mirror image in h.
static const int PROFILE = 16;

struct gum_design {
  bool upper;
  int stations;
  double bottom;  // h of the flange's edge
  double pad;     // h of the crest at the back ends
  int palate_fan_bottom, palate_fan_top, palate_rings;
};

static const gum_design upper_design = {true, 55, -2.18, 0.06, 12, 11, 6};
static const gum_design lower_design = {false, 63, -2.11, -0.21, 0, 0, 0};

// The gum's own reach: how far inside the teeth its cheek-side flank stays
// at the front and at the back on either side, and how far it runs on
// behind the last teeth. They are found so that the gum fills its box.
struct gum_reach {
  double front, left, right, back;
};

// ---- The arch: a Catmull-Rom curve through the teeth's centroids --------

struct arch_curve {
  std::vector<vec3> point;   // dense polyline in the plane y = 0
  std::vector<double> dist;  // arc length at each point
  std::vector<double> tooth_s;
};

static vec3 catmull_rom3(vec3 p0, vec3 p1, vec3 p2, vec3 p3, double t) {
  return 0.5 * (2.0 * p1 + (p2 - p0) * t + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * (t * t) +
                (3.0 * p1 - p0 - 3.0 * p2 + p3) * (t * t * t));
}

static arch_curve make_arch(const char* const* names, int n, double reach) {
  std::vector<vec3> key;
  for (int i = 0; i < n; i++) {
    vec3 c = layout_find(names[i])->centroid;
    key.push_back(v3(c.x, 0.0, c.z));
  }
  // Run on behind the last teeth, bending a little towards the middle.
  vec3 d0 = normalize(key[0] - key[1]), d1 = normalize(key[n - 1] - key[n - 2]);
  key.insert(key.begin(), key[0] + d0 * reach + v3(0.4, 0, 0));
  key.push_back(key.back() + d1 * reach + v3(-0.4, 0, 0));
  arch_curve a;
  const int STEPS = 40;
  int m = (int)key.size();
  for (int i = 0; i + 1 < m; i++) {
    if (i >= 1 && i <= n)
      a.tooth_s.push_back(0.0);  // filled in below
    for (int k = 0; k < STEPS; k++) {
      auto at = [&](int j) { return key[std::min(std::max(j, 0), m - 1)]; };
      a.point.push_back(catmull_rom3(at(i - 1), at(i), at(i + 1), at(i + 2), (double)k / STEPS));
    }
  }
  a.point.push_back(key.back());
  a.dist.push_back(0.0);
  for (size_t i = 1; i < a.point.size(); i++)
    a.dist.push_back(a.dist.back() + length(a.point[i] - a.point[i - 1]));
  for (int i = 0; i < n; i++)
    a.tooth_s[i] = a.dist[(i + 1) * STEPS];
  return a;
}

static double arch_length(const arch_curve& a) { return a.dist.back(); }

static void arch_at(const arch_curve& a, double s, vec3* p, vec3* along) {
  size_t i = std::upper_bound(a.dist.begin(), a.dist.end(), s) - a.dist.begin();
  i = std::min(std::max(i, (size_t)1), a.point.size() - 1);
  double t = (s - a.dist[i - 1]) / (a.dist[i] - a.dist[i - 1]);
  *p = lerp(a.point[i - 1], a.point[i], t);
  *along = normalize(a.point[i] - a.point[i - 1]);
}

static vec3 across_of(vec3 along) { return v3(-along.z, 0.0, along.x); }

// ---- What the teeth ask of the gum round them ----------------------------

struct tooth_socket {
  double s;             // where the tooth stands along the arch
  double margin;        // h of the gum line at the middle of the tooth
  double papilla;       // h of the gum between this tooth and the next
  double outer, inner;  // the tooth's reach towards cheek and tongue at its gum line
  double inset;         // how far inside the tooth's cheek side the gum's flank stays
};

static double jaw_h(bool upper, double y) { return upper ? -y : y; }

static std::vector<tooth_socket> make_sockets(const arch_curve& a, const char* const* names, int n,
                                              bool upper, tooth_finder find_tooth) {
  std::vector<tooth_socket> out;
  for (int i = 0; i < n; i++) {
    const mesh_target* t = layout_find(names[i]);
    double root = jaw_h(upper, upper ? t->box_max.y : t->box_min.y);
    double tip = jaw_h(upper, upper ? t->box_min.y : t->box_max.y);
    tooth_socket k;
    k.s = a.tooth_s[i];
    k.margin = root + 0.36 * (tip - root);
    k.papilla = root + 0.52 * (tip - root);
    vec3 c, along;
    arch_at(a, k.s, &c, &along);
    vec3 across = across_of(along);
    k.outer = k.inner = 0.0;
    for (const vec3& p : find_tooth(names[i])->pos) {
      double h = jaw_h(upper, p.y);
      if (fabs(h - k.margin) > 0.12 * (tip - root))
        continue;
      double w = dot(p - c, across);
      k.outer = fmax(k.outer, w);
      k.inner = fmax(k.inner, -w);
    }
    out.push_back(k);
  }
  return out;
}

static void set_insets(std::vector<tooth_socket>* k, const gum_reach& r) {
  int n = (int)k->size();
  for (int i = 0; i < n; i++) {
    double u = (double)i / (n - 1);
    double wl = smoothstepd(0.45, 0.0, u), wr = smoothstepd(0.55, 1.0, u);
    (*k)[i].inset = r.front * (1.0 - wl - wr) + r.left * wl + r.right * wr;
  }
}

// The gum line along the arch: low at each tooth's middle, rising to a
// point between teeth, and up onto a pad behind the last ones.
static double crest_at(const std::vector<tooth_socket>& k, const gum_design& d, double s, double total) {
  int n = (int)k.size();
  if (s <= k[0].s)
    return mixd(k[0].margin, d.pad, smoothstepd(0.75, 0.2, s));
  if (s >= k[n - 1].s)
    return mixd(k[n - 1].margin, d.pad, smoothstepd(total - 0.75, total - 0.2, s));
  int i = 0;
  while (s > k[i + 1].s)
    i++;
  double t = (s - k[i].s) / (k[i + 1].s - k[i].s);
  double base = mixd(k[i].margin, k[i + 1].margin, t);
  double mid = 0.5 * (k[i].margin + k[i + 1].margin);
  double peak = pow(sin(PI * t), 6.0);
  return base + (k[i].papilla - mid) * peak;
}

static void width_at(const std::vector<tooth_socket>& k, double s, double* outer, double* inner) {
  int n = (int)k.size();
  if (s <= k[0].s) {
    *outer = k[0].outer - k[0].inset, *inner = k[0].inner;
    return;
  }
  if (s >= k[n - 1].s) {
    *outer = k[n - 1].outer - k[n - 1].inset, *inner = k[n - 1].inner;
    return;
  }
  int i = 0;
  while (s > k[i + 1].s)
    i++;
  double t = smoothstepd(k[i].s, k[i + 1].s, s);
  *outer = mixd(k[i].outer - k[i].inset, k[i + 1].outer - k[i + 1].inset, t);
  *inner = mixd(k[i].inner, k[i + 1].inner, t);
}

// ---- The cross-section ---------------------------------------------------

struct point2 {
  double w, h;
};

// A closed Catmull-Rom curve through the keys, resampled to PROFILE points
// counter-clockwise from the middle of the bottom. Their spacing along the
// curve shrinks by exp(crowd) from the bottom to the top: the gum line has
// the detail.
static std::vector<point2> resample_closed(const std::vector<point2>& key, double crowd) {
  const int STEPS = 24;
  int n = (int)key.size();
  std::vector<point2> dense;
  for (int i = 0; i < n; i++) {
    const point2& p0 = key[(i + n - 1) % n];
    const point2& p1 = key[i];
    const point2& p2 = key[(i + 1) % n];
    const point2& p3 = key[(i + 2) % n];
    for (int k = 0; k < STEPS; k++) {
      vec3 q = catmull_rom3(v3(p0.w, p0.h, 0), v3(p1.w, p1.h, 0), v3(p2.w, p2.h, 0), v3(p3.w, p3.h, 0),
                            (double)k / STEPS);
      dense.push_back(point2{q.x, q.y});
    }
  }
  double lo = dense[0].h, hi = dense[0].h;
  for (const point2& p : dense)
    lo = fmin(lo, p.h), hi = fmax(hi, p.h);
  std::vector<double> dist(1, 0.0);
  for (size_t i = 1; i <= dense.size(); i++) {
    const point2& a = dense[i - 1];
    const point2& b = dense[i % dense.size()];
    double up = (0.5 * (a.h + b.h) - lo) / (hi - lo);
    dist.push_back(dist.back() + hypot(b.w - a.w, b.h - a.h) * exp(crowd * up));
  }
  std::vector<point2> out;
  size_t j = 1;
  for (int k = 0; k < PROFILE; k++) {
    double s = dist.back() * k / PROFILE;
    while (dist[j] < s)
      j++;
    double t = (s - dist[j - 1]) / (dist[j] - dist[j - 1]);
    const point2& a = dense[j - 1];
    const point2& b = dense[j % dense.size()];
    out.push_back(point2{mixd(a.w, b.w, t), mixd(a.h, b.h, t)});
  }
  return out;
}

static std::vector<point2> profile(double crest, double bottom, double outer, double inner, double round,
                                   double crowd) {
  double depth = crest - bottom;
  double ob = outer + 0.06, ib = inner + 0.02;  // the flanges flare a little
  std::vector<point2> key = {
      {0.0, bottom - 0.03},        {0.6 * ob, bottom},    {ob, bottom + 0.22},
      {ob, bottom + 0.55 * depth}, {outer, crest - 0.2},  {0.45 * outer, crest},
      {-0.45 * inner, crest},      {-inner, crest - 0.2}, {-ib, bottom + 0.55 * depth},
      {-ib, bottom + 0.22},        {-0.6 * ib, bottom},
  };
  std::vector<point2> p = resample_closed(key, crowd);
  // Towards the ends the section shrinks about its middle: a rounded end.
  double mid = 0.5 * (crest + bottom);
  for (point2& q : p) {
    q.w *= round;
    q.h = mid + (q.h - mid) * round;
  }
  return p;
}

// ---- The palate: a thin vault between the arms of the upper horseshoe ----

// Fans out from the middle of its back edge to a line inside the gum's
// tongue side; 'fan' spokes, 'rings' rows out from the middle. The upper
// sheet sits a little above the lower one except along its back edge.
// Returns the sheet's outer row, from the -x arm to the +x arm.
static std::vector<int> add_palate_sheet(mesh* m, const arch_curve& a, const std::vector<tooth_socket>& k, double s0,
                             double s1, int fan, int rings, bool top) {
  vec3 left, right, along;
  arch_at(a, s0, &left, &along);
  arch_at(a, s1, &right, &along);
  vec3 centre = lerp(left, right, 0.5);
  std::vector<std::vector<int>> row(rings);
  for (int r = 0; r < rings; r++) {
    double rho = (double)(r + 1) / rings;
    for (int f = 0; f < fan; f++) {
      // Spokes crowd towards the back edge, where the two sheets close.
      double phi = 0.5 - 0.5 * cos(PI * f / (fan - 1));
      double s = mixd(s0, s1, phi);
      vec3 p, dir;
      arch_at(a, s, &p, &dir);
      double outer, inner;
      width_at(k, s, &outer, &inner);
      vec3 edge = p - across_of(dir) * (0.55 * inner);
      vec3 q = lerp(centre, edge, rho);
      // Jaw heights. The mouth's side vaults up most at the back middle and
      // meets the gum's tongue side at the rim; the side that fits the roof
      // of the mouth is a shallow bowl rising to the top of the gum, and
      // closes onto the mouth's side along the back edge.
      double h = mixd(-1.8, -1.35, rho * rho);
      if (top)
        h = mixd(h, mixd(-1.98, -2.13, rho * rho), smoothstepd(0.0, 0.03, phi) * smoothstepd(1.0, 0.97, phi));
      row[r].push_back(mesh_vertex(m, v3(q.x, h, q.z)));
    }
  }
  int tip = mesh_vertex(m, v3(centre.x, -1.8, centre.z));
  // The spokes turn from the -x arm round by the front to the +x arm,
  // counter-clockwise seen from the teeth's side, which the sheet nearer
  // the teeth faces.
  for (int f = 0; f + 1 < fan; f++) {
    if (top)
      mesh_triangle(m, tip, row[0][f + 1], row[0][f]);
    else
      mesh_triangle(m, tip, row[0][f], row[0][f + 1]);
  }
  for (int r = 0; r + 1 < rings; r++) {
    if (top)
      mesh_band(m, row[r + 1], row[r], false);
    else
      mesh_band(m, row[r], row[r + 1], false);
  }
  return row[rings - 1];
}

// Closes the gap between the two sheets' outer rows, which meet at both
// ends (the first and last points of the rows coincide), with a wall
// inside the gum. Zipped pair by pair from the -x end: the first triangle,
// on the two coinciding first points, has no area, and the mesh needs it:
// the strip's vertex count asks for an odd number of triangles, while a
// closed surface always has an even number. The lower row's last point is
// left out, as the upper row's last point stands in its place.
static void close_palate_rim(mesh* m, const std::vector<int>& lower, const std::vector<int>& upper) {
  piece p;
  p.parity = 0;
  for (size_t k = 0; k < upper.size(); k++) {
    p.index.push_back(lower[k]);
    p.index.push_back(upper[k]);
  }
  m->pieces.push_back(p);
}

// How the vertices are spread, which moves the centroid without moving the
// surface: lean shifts stations towards the +x end of the arch (or the -x
// end when negative), ends crowds them towards both back ends (or the
// front), crowd crowds each section's points towards the gum line.
struct gum_sampling {
  double lean, ends, crowd;
};

static void build_shape(const gum_design& d, const arch_curve& a, const std::vector<tooth_socket>& k,
                        const gum_sampling& g, mesh* out) {
  int n = (int)k.size();
  double total = arch_length(a);
  *out = mesh{};
  std::vector<std::vector<int>> rings;
  for (int j = 0; j < d.stations; j++) {
    double t = (double)j / (d.stations - 1);
    double s = total * (t + g.lean * t * (1 - t) + g.ends * t * (1 - t) * (1 - 2 * t));
    vec3 c, along;
    arch_at(a, s, &c, &along);
    vec3 across = across_of(along);
    double outer, inner;
    width_at(k, s, &outer, &inner);
    // Behind the last teeth the gum narrows into a pad with a rounded end.
    double taper = mixd(0.5, 1.0, smoothstepd(0.0, 0.8, fmin(s, total - s)));
    outer *= taper;
    inner *= taper;
    double end = fmin(s, total - s) / 0.5;
    double round = end >= 1.0 ? 1.0 : mixd(0.35, 1.0, sqrt(1.0 - (1.0 - end) * (1.0 - end)));
    std::vector<point2> p = profile(crest_at(k, d, s, total), d.bottom, outer, inner, round, g.crowd);
    std::vector<int> ring;
    for (const point2& q : p) {
      vec3 pos = c + across * q.w;
      ring.push_back(mesh_vertex(out, v3(pos.x, q.h, pos.z)));
    }
    rings.push_back(ring);
  }
  // The sections turn from the cheek side up over the teeth to the tongue
  // side, which is counter-clockwise seen from the start of the arch. Each
  // band starts one point further round than the one before, so that no
  // band begins on the vertex where the previous one ended.
  mesh_zigzag(out, rings[0]);
  for (int j = 0; j + 1 < d.stations; j++) {
    std::vector<int> ra = rings[j], rb = rings[j + 1];
    std::rotate(ra.begin(), ra.begin() + j % PROFILE, ra.end());
    std::rotate(rb.begin(), rb.begin() + j % PROFILE, rb.end());
    mesh_band(out, ra, rb, true);
  }
  std::vector<int> last(rings.back().rbegin(), rings.back().rend());
  mesh_zigzag(out, last);
  if (d.upper) {
    double s0 = k[0].s - 0.1, s1 = k[n - 1].s + 0.1;
    std::vector<int> lower = add_palate_sheet(out, a, k, s0, s1, d.palate_fan_bottom, d.palate_rings, false);
    std::vector<int> upper = add_palate_sheet(out, a, k, s0, s1, d.palate_fan_top, d.palate_rings, true);
    close_palate_rim(out, lower, upper);
    for (vec3& p : out->pos)
      p.y = -p.y;
    mesh_flip(out);
  }
}

// Solves the 3x3 system jac * x = err by Cramer's rule; false if singular.
static bool solve3(const double jac[3][3], const double err[3], double x[3]) {
  auto det3 = [](const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  double det = det3(jac);
  if (fabs(det) < 1e-12)
    return false;
  for (int p = 0; p < 3; p++) {
    double m[3][3];
    for (int row = 0; row < 3; row++)
      for (int col = 0; col < 3; col++)
        m[row][col] = col == p ? err[row] : jac[row][col];
    x[p] = det3(m) / det;
  }
  return true;
}

// The reach, found a few times over: each knob answers for one side of the
// box, so the gum comes out at its size and the box fit barely stretches it.
static gum_reach find_reach(const mesh_target* target, const gum_design& d, const char* const* names, int n,
                            tooth_finder find_tooth) {
  gum_reach r = {0.0, 0.0, 0.0, 1.0};
  gum_sampling even = {0.0, 0.0, 0.0};
  for (int step = 0; step < 5; step++) {
    arch_curve a = make_arch(names, n, r.back);
    std::vector<tooth_socket> k = make_sockets(a, names, n, d.upper, find_tooth);
    set_insets(&k, r);
    mesh m;
    build_shape(d, a, k, even, &m);
    vec3 lo, hi;
    mesh_bounds(&m, &lo, &hi);
    r.left += target->box_min.x - lo.x;
    r.right += hi.x - target->box_max.x;
    r.front += hi.z - target->box_max.z;
    r.back += lo.z - target->box_min.z;
  }
  return r;
}

// Newton steps on the three sampling knobs, aiming the strip's mean vertex
// at the centroid that the box fit keeps.
static gum_sampling aim_sampling(const mesh_target* t, const gum_design& d, const arch_curve& a,
                                 const std::vector<tooth_socket>& k, const std::vector<double>& weight) {
  vec3 want = relative_point(t->centroid, t->box_min, t->box_max);
  gum_sampling g = {0.0, 0.0, 0.0};
  for (int step = 0; step < 6; step++) {
    const double h = 0.01;
    mesh m;
    build_shape(d, a, k, g, &m);
    vec3 c = mesh_relative_centroid(&m, weight);
    double jac[3][3], err[3] = {want.x - c.x, want.y - c.y, want.z - c.z}, move[3];
    for (int p = 0; p < 3; p++) {
      gum_sampling gp = g;
      (p == 0 ? gp.lean : (p == 1 ? gp.crowd : gp.ends)) += h;
      build_shape(d, a, k, gp, &m);
      vec3 cp = mesh_relative_centroid(&m, weight);
      jac[0][p] = (cp.x - c.x) / h, jac[1][p] = (cp.y - c.y) / h, jac[2][p] = (cp.z - c.z) / h;
    }
    if (!solve3(jac, err, move))
      break;
    g.lean = clampd(g.lean + move[0], -0.45, 0.45);
    g.crowd = clampd(g.crowd + move[1], -3.0, 3.0);
    g.ends = clampd(g.ends + move[2], -0.65, 0.65);
  }
  return g;
}

bool gums_build(const mesh_target* target, tooth_finder find_tooth, mesh* out, strip_layout* strip,
                gum_report* report) {
  bool upper = strcmp(target->name, "topgum") == 0;
  const gum_design& d = upper ? upper_design : lower_design;
  const char* const* names = upper ? teeth_upper_arch : teeth_lower_arch;
  int n = upper ? 14 : 16;
  gum_reach r = find_reach(target, d, names, n, find_tooth);
  arch_curve a = make_arch(names, n, r.back);
  std::vector<tooth_socket> k = make_sockets(a, names, n, upper, find_tooth);
  set_insets(&k, r);
  gum_sampling even = {0.0, 0.0, 0.0};
  build_shape(d, a, k, even, out);
  // The strip's layout depends only on how the vertices connect.
  if (!strip_assemble(out, target->vertices, target->repeats, strip))
    return false;
  std::vector<double> weight = strip_weights(out, strip->index);
  gum_sampling g = aim_sampling(target, d, a, k, weight);
  build_shape(d, a, k, g, out);
  report->sampling = v3(g.lean, g.crowd, g.ends);
  report->stretch = box_stretch(out, target->box_min, target->box_max);
  report->bend = fit_to_box(out, weight, target->box_min, target->box_max, target->centroid);
  mesh_compute_normals(out);
  return true;
}
