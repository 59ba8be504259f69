// Checks of a finished mesh that the generator refuses to write without.
#ifndef MESHGEN_CHECK_H
#define MESHGEN_CHECK_H

#include "mesh.h"

// Triangles whose winding disagrees with their vertices' normals.
int check_bad_windings(const mesh* m);

#endif
