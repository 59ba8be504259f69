// The tumbler the dentures sit in, and the table it stands on.
#ifndef MESHGEN_GLASS_H
#define MESHGEN_GLASS_H

#include "layout.h"
#include "mesh.h"
#include "strip.h"

// A tumbler turned about its axis: a smooth wall through the seven rings
// and a flat bottom underneath, a cup open at its rim only.
bool glass_build(const mesh_target* target, mesh* out, strip_layout* strip, double* ring_y);

// Radius of the glass wall at height y.
double glass_radius_at(double y);

struct table_vertex_data {
  float pos[3], norm[3], texcoord[2];
};
// The table top, a quad in strip order, exactly as the scene expects it.
extern const table_vertex_data table_quad[4];

#endif
