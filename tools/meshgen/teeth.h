// The thirty teeth: incisors, canines, premolars and molars shaped along
// the upper and lower arches.
#ifndef MESHGEN_TEETH_H
#define MESHGEN_TEETH_H

#include "layout.h"
#include "mesh.h"
#include "strip.h"

struct tooth_report {
  double ratio;  // depth of the tooth across the arch over its width along it
  double spacing, skew_along, skew_across;
  double squeeze;  // how far its outside had to be pressed in to stay inside the glass
  vec3 stretch;    // how much the box fit stretched each axis (1: not at all)
  vec3 bend;       // centroid bend of each axis (0: none)
};

// Builds the tooth `target` names, placed in its socket, with its strip.
bool teeth_build(const mesh_target* target, mesh* out, strip_layout* strip, tooth_report* report);

// Each arch's teeth in order, from the back of the -x side round the front
// to the back of the +x side.
extern const char* const teeth_upper_arch[14];
extern const char* const teeth_lower_arch[16];

// The direction along the arch at a tooth, from its neighbours: +x at the
// front, towards +z or -z at the back.
vec3 teeth_arch_tangent(const char* name);

#endif
