/*
 * Tests a mesh in two independent ways and returns counts, leaving the mesh unchanged. One
 * compares each triangle's winding with its vertex normals; the other welds vertices by position,
 * then pairs directed edges to find holes and neighbours that disagree. Both skip triangles with
 * almost no area.
 */
#include "check.h"

#include <map>
#include <tuple>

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

// Vertices at the same place are one point of the surface.
static std::vector<int> weld(const mesh* m) {
  std::map<std::tuple<double, double, double>, int> first;
  std::vector<int> id;
  // The size is read before insertion, so new positions get 0, 1, 2 and repeats keep their first
  // id.
  for (const vec3& p : m->pos)
    id.push_back(first.emplace(std::make_tuple(p.x, p.y, p.z), (int)first.size()).first->second);
  return id;
}

edge_report check_edges(const mesh* m, double rim_y) {
  std::vector<int> id = weld(m);
  std::map<std::pair<int, int>, int> directed;  // (from, to): how many triangles run along it
  std::vector<double> height(m->pos.size());
  mesh_each_triangle(m, [&](int a, int b, int c) {
    if (length(cross(m->pos[b] - m->pos[a], m->pos[c] - m->pos[a])) < 1e-12)
      return;  // no area: a join, or the palate's one closing sliver
    int v[3] = {id[a], id[b], id[c]};
    height[id[a]] = m->pos[a].y, height[id[b]] = m->pos[b].y, height[id[c]] = m->pos[c].y;
    for (int k = 0; k < 3; k++) {
      std::pair<int, int> e(v[k], v[(k + 1) % 3]);
      directed[e]++;
    }
  });
  edge_report r = {0, 0, 0};
  for (const auto& entry : directed) {
    std::pair<int, int> back(entry.first.second, entry.first.first);
    auto other = directed.find(back);
    // Neighbours wound alike run along a shared edge once in each direction; two forward and one
    // back add 2 here, one per direction.
    if (entry.second > 1 || (other != directed.end() && other->second > 1))
      r.misdirected++;
    else if (other == directed.end()) {
      // The comparison is exact, so rim_y must equal the stored heights to the last bit.
      if (height[entry.first.first] == rim_y && height[entry.first.second] == rim_y)
        r.open_at_rim++;
      else
        r.open++;
    }
  }
  return r;
}
