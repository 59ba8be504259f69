// Small double-precision vector helpers for the mesh generator.
#ifndef MESHGEN_GEOM_H
#define MESHGEN_GEOM_H

#include <math.h>

struct vec3 {
  double x, y, z;
};

static inline vec3 v3(double x, double y, double z) { return vec3{x, y, z}; }
static inline vec3 operator+(vec3 a, vec3 b) { return v3(a.x + b.x, a.y + b.y, a.z + b.z); }
static inline vec3 operator-(vec3 a, vec3 b) { return v3(a.x - b.x, a.y - b.y, a.z - b.z); }
static inline vec3 operator*(vec3 a, double s) { return v3(a.x * s, a.y * s, a.z * s); }
static inline vec3 operator*(double s, vec3 a) { return a * s; }
static inline double dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static inline vec3 cross(vec3 a, vec3 b) {
  return v3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
static inline double length(vec3 a) { return sqrt(dot(a, a)); }
// A zero vector comes back unchanged instead of being divided by zero, so the result is not always
// of unit length.
static inline vec3 normalize(vec3 a) {
  double l = length(a);
  return l > 0.0 ? a * (1.0 / l) : a;
}
static inline vec3 lerp(vec3 a, vec3 b, double t) { return a + (b - a) * t; }

static inline double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }
// t is not clamped: values outside 0 to 1 extrapolate past a or b.
static inline double mixd(double a, double b, double t) { return a + (b - a) * t; }
// The edges may be given in falling order: with e0 = 0.45 and e1 = 0, x = 0.45 gives 0 and x = 0
// gives 1, a ramp that runs downwards. Equal edges would divide by zero.
static inline double smoothstepd(double e0, double e1, double x) {
  double t = clampd((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

static const double PI = 3.14159265358979323846;

#endif
