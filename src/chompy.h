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

// A rectangle of a picture in texels, the top row first; x1 and y1 are
// one past its last column and row.
struct picture_rect {
  int x0, y0, x1, y1;
};

enum { picture_max_bands = 4 };

// Where a picture added over the frame is not black: the bands of rows
// that hold its lines of text, each as wide as its text, with the texels
// that linear filtering reaches around them. No bands (count 0) means the
// whole picture.
struct picture_bands {
  int width, height;   // the picture's size in texels
  int count;
  picture_rect rects[picture_max_bands];
};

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
    picture_bands bands;   // where the greetings picture is not black
  } greet;
};

extern chompy_info chompy_info_0;
extern effect_methods chompy_methods;

void preinit_chompy(void);
void init_chompy(void* params, display_info* disp);
void display_chompy(sync_info* sync, void* params, int iparam, display_info* disp);

// The bands of an 8-bit RGB or RGBA picture (channels 3 or 4, rows top
// first) outside which every texel is black: adding it there adds nothing
// to the frame's colours.
picture_bands chompy_find_picture_bands(const unsigned char* pixels, int width, int height,
                                        int channels);

// The greetings picture added over the frame, drawn only over its bands.
void chompy_draw_greetings(display_info* disp);

// Draws one tooth on its jaw (bottom non-zero for the lower jaw) and moves
// it on by one frame; i is its index in the teeth. Needs this frame's
// camera, which display_chompy sets.
void draw_dent(sync_info* sync, dent* d, int bottom, int i);

#endif
