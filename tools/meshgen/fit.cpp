/*
 * Moves a mesh's vertices, one axis at a time, until its bounds match a given box and its weighted
 * mean lands on a given centroid. Weights are indexed like the mesh's positions, so they stay
 * valid for a rebuilt mesh with the same vertices and strip. The measuring functions only read the
 * mesh; fit_to_box rewrites positions but not normals, so normals are computed after it.
 */
#include "fit.h"

std::vector<double> strip_weights(const mesh* m, const std::vector<int>& index) {
  std::vector<double> w(m->pos.size(), 0.0);
  for (int i : index)
    w[i] += 1.0;
  return w;
}

vec3 mesh_weighted_mean(const mesh* m, const std::vector<double>& weight) {
  vec3 sum = v3(0, 0, 0);
  double total = 0.0;
  for (size_t i = 0; i < m->pos.size(); i++) {
    sum = sum + m->pos[i] * weight[i];
    total += weight[i];
  }
  return sum * (1.0 / total);
}

// Needs at least one vertex, as the search starts from the first.
void mesh_bounds(const mesh* m, vec3* lo, vec3* hi) {
  *lo = *hi = m->pos[0];
  for (const vec3& p : m->pos) {
    lo->x = fmin(lo->x, p.x), lo->y = fmin(lo->y, p.y), lo->z = fmin(lo->z, p.z);
    hi->x = fmax(hi->x, p.x), hi->y = fmax(hi->y, p.y), hi->z = fmax(hi->z, p.z);
  }
}

vec3 box_stretch(const mesh* m, vec3 lo, vec3 hi) {
  vec3 mesh_lo, mesh_hi;
  mesh_bounds(m, &mesh_lo, &mesh_hi);
  return v3((hi.x - lo.x) / (mesh_hi.x - mesh_lo.x), (hi.y - lo.y) / (mesh_hi.y - mesh_lo.y),
            (hi.z - lo.z) / (mesh_hi.z - mesh_lo.z));
}

vec3 relative_point(vec3 p, vec3 lo, vec3 hi) {
  return v3((p.x - lo.x) / (hi.x - lo.x), (p.y - lo.y) / (hi.y - lo.y), (p.z - lo.z) / (hi.z - lo.z));
}

vec3 mesh_relative_centroid(const mesh* m, const std::vector<double>& weight) {
  vec3 lo, hi;
  mesh_bounds(m, &lo, &hi);
  return relative_point(mesh_weighted_mean(m, weight), lo, hi);
}

static double* axis(vec3* v, int a) { return a == 0 ? &v->x : (a == 1 ? &v->y : &v->z); }

vec3 fit_to_box(mesh* m, const std::vector<double>& weight, vec3 lo, vec3 hi, vec3 centroid) {
  vec3 from_lo, from_hi, bend;
  mesh_bounds(m, &from_lo, &from_hi);
  for (int a = 0; a < 3; a++) {
    double f0 = *axis(&from_lo, a), f1 = *axis(&from_hi, a);
    double t0 = *axis(&lo, a), t1 = *axis(&hi, a);
    // The mean is linear in k: mean(u) + k mean(u (1 - u)).
    double mu = 0.0, mq = 0.0, total = 0.0;
    for (size_t i = 0; i < m->pos.size(); i++) {
      double u = (*axis(&m->pos[i], a) - f0) / (f1 - f0);
      mu += weight[i] * u;
      mq += weight[i] * u * (1.0 - u);
      total += weight[i];
    }
    double want = (*axis(&centroid, a) - t0) / (t1 - t0);
    // With a mean u of 0.4, a mean u (1 - u) of 0.2 and 0.5 wanted, k is 0.1 / 0.2 = 0.5. The
    // bend's slope is 1 + k (1 - 2u), so |k| below 1 keeps vertices in order along the axis; when
    // the clamp acts, the mean stops short of the centroid.
    double k = clampd((want - mu / total) / (mq / total), -0.95, 0.95);
    *axis(&bend, a) = k;
    for (vec3& p : m->pos) {
      double u = (*axis(&p, a) - f0) / (f1 - f0);
      *axis(&p, a) = t0 + (t1 - t0) * (u + k * u * (1.0 - u));
    }
  }
  return bend;
}
