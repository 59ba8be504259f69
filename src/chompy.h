// The chompy scene: false teeth in a glass of water on a wooden table,
// chattering once a bar, flashing colours, knocked loose and swirling, with
// the greetings over the end.
#ifndef CHOMPY_H
#define CHOMPY_H

#include <GLES2/gl2.h>

#include "timing.h"

struct object_info;

// One tooth: its tint, its offset from its socket with the velocity and
// target of the spring that moves it, and its mesh.
struct dent {
  float r, g, b;
  float x, y, z;
  float vx, vy, vz;
  float tx, ty, tz;
  object_info* obj;
  int randomized;   // set once the tooth has been knocked loose
};

enum { chompy_num_teeth = 30 };

// The bars that change the frame: after the first the jaws drop into the
// glass, after the second the greetings show over the set.
enum { chompy_jaws_after_bar = 14, chompy_greetings_after_bar = 39 };

struct chompy_info {
  GLint texture;   // the wood, on texture unit 0
  struct {
    GLuint shader;
    GLint u_mvp;
    GLint u_lightpos;
    GLint u_toothcolour;
  } tooth;
  dent teeth[chompy_num_teeth];   // upper jaw 0-13, lower jaw 14-29
  struct {
    GLuint shader;
    GLint u_mvp;
    GLint u_lightpos;
  } gum;
  struct {
    GLuint shader;
    GLint s_texture;
    GLint u_mvp;
  } wood;
  struct {
    GLuint shader;
    GLint u_mvp;
  } glass;
  float drop;   // how far above the glass the jaws still hang
  struct {
    GLuint shader;
    GLint texture;   // the greetings, on texture unit 1
    GLint u_mvp;
    GLint s_texture;
  } greet;
};

extern chompy_info chompy_info_0;
extern effect_methods chompy_methods;

void preinit_chompy(void);
void init_chompy(void* params, display_info* disp);
void display_chompy(sync_info* sync, void* params, int iparam, display_info* disp);

// Draws one tooth on its jaw (bottom non-zero for the lower jaw) and moves
// it on by one frame; i is its index in the teeth. Needs this frame's
// camera, which display_chompy sets.
void draw_dent(sync_info* sync, dent* d, int bottom, int i);

#endif
