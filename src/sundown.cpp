// The sundown scene and the full-screen quad.
#include "sundown.h"

#include <stdio.h>
#include <stdlib.h>

#include "readpng.h"
#include "shader.h"
#include "transform.h"

sundown_info sundown_info_0;

// The entries are matched by position to the fields of effect_methods, so they must move if that
// struct is reordered. The null slots are prepare_frame, composite_effect, uninit_effect and
// finalize.
effect_methods sundown_methods = {
  preinit_sundown, init_sundown, nullptr, display_sundown, nullptr, nullptr, nullptr,
};

// As a strip, the first three vertices make one triangle and the last three the other, sharing the
// diagonal from bottom right to top left.
GLfloat triangles[20] = {
  -1.0f, -1.0f, 0.0f, 0.0f, 1.0f,   // bottom left
   1.0f, -1.0f, 0.0f, 1.0f, 1.0f,   // bottom right
  -1.0f,  1.0f, 0.0f, 0.0f, 0.0f,   // top left
   1.0f,  1.0f, 0.0f, 1.0f, 0.0f,   // top right
};

// Uploading the texture needs a current GL context already at this stage.
void preinit_sundown(void) {
  sundown_info* si = &sundown_info_0;
  int alpha = 0;
  printf("Loading zivoravu.png...\n");
  // An unreadable image leaves the sizes as they were (zero at start-up),
  // and the texture is then made without pixels.
  si->image_data = readpng_image("zivoravu.png", &si->image_width, &si->image_height, &alpha);
  si->texhandle = readpng_bindgl2d(si->image_data, si->image_width, si->image_height, alpha);
  free(si->image_data);
  si->image_data = nullptr;
  printf("done.\n");
}

void init_sundown(void* params, display_info* disp) {
  (void)params;
  (void)disp;
  sundown_info* si = &sundown_info_0;
  si->shader = create_program_with_shaders("sundown.vtx", "sundown.frag");
  // Indices 0 and 1 are the ones render_screen_quad feeds, and they must be bound before the link.
  // The uniform locations exist only after it.
  glBindAttribLocation(si->shader, 0, "a_position");
  glBindAttribLocation(si->shader, 1, "a_texcoord");
  link_and_check(si->shader);
  si->u_mvp = get_uniform_location(si->shader, "u_mvp");
  si->s_texture = get_uniform_location(si->shader, "s_texture");
  si->u_time = get_uniform_location(si->shader, "u_time");
}

void display_sundown(sync_info* sync, void* params, int iparam, display_info* disp) {
  (void)params;
  (void)iparam;
  sundown_info* si = &sundown_info_0;
  glUseProgram(si->shader);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, si->texhandle);
  // A sampler uniform takes the texture unit's number, here 0 for GL_TEXTURE0, not the texture's
  // handle.
  glUniform1i(si->s_texture, 0);
  // Milliseconds become seconds: an offset of 5500 gives 5.5.
  glUniform1f(si->u_time, (float)sync->time_offset / 1000.0f);
  render_screen_quad(disp, si->u_mvp, disp->borders);
}

void render_screen_quad(display_info* disp, GLint mvp_uniform, int borders) {
  GLfloat ortho[16], view[16], mvp[16];
  // Widening the horizontal range to 4/3 leaves the quad the middle three
  // quarters of the width.
  float sides = borders ? 4.0f / 3.0f : 1.0f;
  // With borders, sides is 4/3 and the x scale 2 / (8/3) = 0.75, so the corners at x = -1 and 1
  // land at -0.75 and 0.75. The quad lies 15 units from the eye, inside the depth range of 1 to
  // 200.
  transform_ortho4(ortho, -sides, sides, -1.0f, 1.0f, 1.0f, 200.0f);

  const ttd_point3d eye = {0.0f, 0.0f, 15.0f, 0.0f};
  const ttd_point3d centre = {0.0f, 0.0f, 0.0f, 0.0f};
  const ttd_point3d up = {0.0f, 1.0f, 0.0f, 0.0f};
  transform_lookat4(view, &eye, &centre, &up);

  glViewport(0, 0, disp->width, disp->height);
  transform_mul4(mvp, ortho, view);
  glUniformMatrix4fv(mvp_uniform, 1, GL_FALSE, mvp);

  // Each vertex is five floats, hence the stride of 20 bytes. The pointer counts as a memory
  // address only while no buffer is bound to GL_ARRAY_BUFFER.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, triangles);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, &triangles[3]);
  glEnableVertexAttribArray(1);

  glDisable(GL_CULL_FACE);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}
