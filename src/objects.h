// The chompy scene's compiled-in meshes and the routine that draws them.
#ifndef OBJECTS_H
#define OBJECTS_H

#include "attr_masks.h"

extern object_info topgum_obj, bottomgum_obj;
extern object_info tl1_obj, tl2_obj, tl3_obj, tl4_obj, tl5_obj, tl6_obj, tl7_obj;
extern object_info tr1_obj, tr2_obj, tr3_obj, tr4_obj, tr5_obj, tr6_obj, tr7_obj;
extern object_info bl1_obj, bl2_obj, bl3_obj, bl4_obj, bl5_obj, bl6_obj, bl7_obj, bl8_obj;
extern object_info br1_obj, br2_obj, br3_obj, br4_obj, br5_obj, br6_obj, br7_obj, br8_obj;
extern object_info glass_obj, table_obj;

// Draws one mesh with the program in use, as client-side vertex arrays
// from the program's own memory: arrays 0 to 2 are disabled first, then the
// mesh's own arrays are set and enabled (and left enabled).
void draw_object(object_info* obj);

#endif
