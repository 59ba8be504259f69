#include "mesh.h"

int mesh_vertex(mesh* m, vec3 p) {
  m->pos.push_back(p);
  return (int)m->pos.size() - 1;
}

// With rows running round a tube in the sense that turns +x towards +z
// and row b above row a, the first triangle (a0, b0, a1) faces away from
// the tube's axis.
void mesh_band(mesh* m, const std::vector<int>& a, const std::vector<int>& b, bool closed) {
  piece p;
  p.parity = 0;
  size_t n = a.size();
  for (size_t k = 0; k < n + (closed ? 1 : 0); k++) {
    p.index.push_back(a[k % n]);
    p.index.push_back(b[k % n]);
  }
  m->pieces.push_back(p);
}

// r0, r1, r(n-1), r2, r(n-2), ...: every triangle keeps the ring's turn.
void mesh_zigzag(mesh* m, const std::vector<int>& ring) {
  piece p;
  p.parity = 0;
  int lo = 0, hi = (int)ring.size() - 1;
  p.index.push_back(ring[lo++]);
  bool take_low = true;
  while (lo <= hi) {
    p.index.push_back(take_low ? ring[lo++] : ring[hi--]);
    take_low = !take_low;
  }
  m->pieces.push_back(p);
}

void mesh_triangle(mesh* m, int a, int b, int c) { m->pieces.push_back(piece{{a, b, c}, 0}); }

void mesh_flip(mesh* m) {
  for (piece& p : m->pieces)
    p.parity ^= 1;
}

void mesh_compute_normals(mesh* m) {
  m->norm.assign(m->pos.size(), v3(0, 0, 0));
  mesh_each_triangle(m, [m](int a, int b, int c) {
    vec3 n = cross(m->pos[b] - m->pos[a], m->pos[c] - m->pos[a]);
    m->norm[a] = m->norm[a] + n;
    m->norm[b] = m->norm[b] + n;
    m->norm[c] = m->norm[c] + n;
  });
  for (vec3& n : m->norm)
    n = normalize(n);
}

double mesh_signed_volume(const mesh* m) {
  double v = 0.0;
  mesh_each_triangle(m, [m, &v](int a, int b, int c) { v += dot(m->pos[a], cross(m->pos[b], m->pos[c])); });
  return v;
}

int mesh_triangle_count(const mesh* m) {
  int n = 0;
  for (const piece& p : m->pieces)
    n += (int)p.index.size() - 2;
  return n;
}
