// An indexed triangle-strip mesh as the generator builds it: shared
// positions, per-vertex normals, and pieces that are each one strip over
// those vertices.
#ifndef MESHGEN_MESH_H
#define MESHGEN_MESH_H

#include <vector>

#include "geom.h"

// One strip. parity 0: the first triangle turns counter-clockwise, seen
// from its outside, in the order listed; parity 1: clockwise as listed, as
// the odd triangles of a strip do.
struct piece {
  std::vector<int> index;
  int parity;
};

struct mesh {
  std::vector<vec3> pos;
  std::vector<vec3> norm;
  std::vector<piece> pieces;
};

int mesh_vertex(mesh* m, vec3 p);
// A strip of quads between two rows of vertices taken in pairs (a[k], b[k]);
// a closed pair of rows wraps round to its first pair.
void mesh_band(mesh* m, const std::vector<int>& a, const std::vector<int>& b, bool closed);
// A flat polygon cap over a ring given counter-clockwise as seen from
// outside, as one zigzag strip.
void mesh_zigzag(mesh* m, const std::vector<int>& ring);
// One triangle, counter-clockwise as seen from outside.
void mesh_triangle(mesh* m, int a, int b, int c);
// Turns every piece inside out (after a mirror image).
void mesh_flip(mesh* m);
// Calls f(a, b, c) for each triangle, in counter-clockwise order.
template <class F> void mesh_each_triangle(const mesh* m, F f) {
  for (const piece& p : m->pieces)
    for (size_t i = 0; i + 2 < p.index.size(); i++) {
      int a = p.index[i], b = p.index[i + 1], c = p.index[i + 2];
      if (((int)i + p.parity) & 1)
        f(b, a, c);
      else
        f(a, b, c);
    }
}
// Smooth normals: the area-weighted mean of the faces round each vertex.
void mesh_compute_normals(mesh* m);
// Six times the enclosed volume; positive when the faces turn outwards.
double mesh_signed_volume(const mesh* m);
int mesh_triangle_count(const mesh* m);

#endif
