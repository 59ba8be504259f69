// The two gums: pink horseshoes swept along the arches, scalloped round
// the necks of their teeth, the upper one with a palate.
#ifndef MESHGEN_GUMS_H
#define MESHGEN_GUMS_H

#include "layout.h"
#include "mesh.h"
#include "strip.h"

struct gum_report {
  vec3 stretch;   // how much the box fit stretched each axis (1: not at all)
  vec3 bend;      // centroid bend of each axis (0: none)
  vec3 sampling;  // lean along the arch, crowding to the gum line, crowding to the ends
};

// find_tooth gives the finished mesh of a tooth by name: the gum is shaped
// round the teeth as they stand.
typedef const mesh* (*tooth_finder)(const char* name);

bool gums_build(const mesh_target* target, tooth_finder find_tooth, mesh* out, strip_layout* strip,
                gum_report* report);

#endif
