// The opening scene: a sunset photograph on a full-screen quad, drawn
// through a shader that knows the seconds elapsed. Also the full-screen
// quad itself, which the chompy scene uses for its greetings.
#ifndef SUNDOWN_H
#define SUNDOWN_H

#include <GLES2/gl2.h>

#include "timing.h"

struct sundown_info {
  char* image_data;   // decoded photograph, freed right after the upload
  int32_t image_width;
  int32_t image_height;
  GLuint texhandle;
  GLuint shader;
  GLint u_mvp;
  GLint s_texture;
  GLint u_time;
};

extern sundown_info sundown_info_0;
extern effect_methods sundown_methods;

// The screen quad: four vertices of x, y, z, u, v in strip order, v = 0 at
// the top edge so that an image's first row lands at the top.
extern GLfloat triangles[20];

void preinit_sundown(void);
void init_sundown(void* params, display_info* disp);
void display_sundown(sync_info* sync, void* params, int iparam, display_info* disp);

// Draws the quad with the current program over the whole display, or over
// its middle three quarters when borders is set (4:3 on 16:9). The program
// takes the position at attribute 0 and the texture coordinate at 1;
// mvp_uniform is its matrix uniform. Leaves the viewport on the whole
// display, face culling off and attribute arrays 0 and 1 on the quad.
void render_screen_quad(display_info* disp, GLint mvp_uniform, int borders);

#endif
