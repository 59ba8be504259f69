// What each compiled-in mesh must be: its names, its strip's vertex and
// repeat counts, and where it sits (box and centroid, scene units).
#ifndef MESHGEN_LAYOUT_H
#define MESHGEN_LAYOUT_H

#include "geom.h"

enum mesh_kind { MESH_TOOTH, MESH_GUM, MESH_GLASS, MESH_TABLE };

struct mesh_target {
  const char* name;  // prefix of the record (name_obj), vertex type and array
  const char* file;  // the data file, without its .h
  mesh_kind kind;
  int vertices;
  int repeats;
  vec3 box_min;
  vec3 box_max;
  vec3 centroid;
};

extern const mesh_target mesh_targets[];
extern const int mesh_target_count;

const mesh_target* layout_find(const char* name);

// The glass: a tumbler turned about the vertical line x = axis_x,
// z = axis_z; its rings run from bottom_y to top_y and widen from
// bottom_radius to top_radius. The table top is the plane y = table_y.
// The water stands at water_y and its meniscus reaches meniscus above and
// below it; the lip's brightness reaches lip below the rim. glass.vtx draws
// them from the same figures, and the glass has a ring at each height where
// they bend.
struct glass_layout {
  double axis_x, axis_z;
  double bottom_y, top_y;
  double bottom_radius, top_radius;
  int segments, rings;
  double table_y;
  double water_y, meniscus, lip;
};
extern const glass_layout glass_layout_0;

#endif
