// Writes a finished mesh as the C++ header that the objects module
// includes: its own vertex type and its array, in strip order.
#ifndef MESHGEN_WRITER_H
#define MESHGEN_WRITER_H

#include <vector>

#include "layout.h"

// One strip entry as the demo stores it.
struct lit_vertex {
  float pos[3], norm[3];
};

bool writer_lit_mesh(const char* dir, const mesh_target* target, const char* what,
                     const std::vector<lit_vertex>& strip);
bool writer_table(const char* dir, const mesh_target* target);

// The list of every mesh, for the code and the build that use them:
// mesh_list.h, one X-macro per kind of mesh, with each mesh's names and
// its layout; and mesh_data.h, which includes every data file.
bool writer_mesh_list(const char* dir);

#endif
