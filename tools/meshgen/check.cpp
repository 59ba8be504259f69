#include "check.h"

int check_bad_windings(const mesh* m) {
  int bad = 0;
  mesh_each_triangle(m, [m, &bad](int a, int b, int c) {
    vec3 face = cross(m->pos[b] - m->pos[a], m->pos[c] - m->pos[a]);
    if (length(face) < 1e-12)
      return;
    vec3 n = m->norm[a] + m->norm[b] + m->norm[c];
    if (dot(face, n) <= 0.0)
      bad++;
  });
  return bad;
}
