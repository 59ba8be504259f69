// Checks of a finished mesh that the generator refuses to write without.
#ifndef MESHGEN_CHECK_H
#define MESHGEN_CHECK_H

#include "mesh.h"

// Triangles whose winding disagrees with their vertices' normals.
int check_bad_windings(const mesh* m);

// The edges of the surface, with vertices at the same place welded and
// triangles without area left out. A closed surface turned one way has
// every edge run once each way by two triangles.
struct edge_report {
  int open;         // run by one triangle only, not on the rim
  int open_at_rim;  // run by one triangle only, both ends at height rim_y
  int misdirected;  // run the same way by two triangles, or by more than two
};
edge_report check_edges(const mesh* m, double rim_y);

#endif
