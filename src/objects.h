// The chompy scene's compiled-in meshes and the routine that draws them.
#ifndef OBJECTS_H
#define OBJECTS_H

#include "attr_masks.h"
#include "mesh_list.h"

// One public record a mesh, named after it: topgum_obj, bottomgum_obj,
// tl1_obj ... tl7_obj, tr1_obj ... tr7_obj, bl1_obj ... bl8_obj, br1_obj
// ... br8_obj, glass_obj and table_obj (the generator's mesh_list.h).
#define DECLARE_MESH_RECORD(name, ...) extern object_info name##_obj;
DEMO_MESHES(DECLARE_MESH_RECORD)
#undef DECLARE_MESH_RECORD

// Draws one mesh with the program in use, as client-side vertex arrays
// from the program's own memory: arrays 0 to 2 are disabled first, then the
// mesh's own arrays are set and enabled (and left enabled).
void draw_object(object_info* obj);

#endif
