// The two floors: clear only, and the photograph on a plain textured quad.
#include "floors.h"

#include <stdio.h>

#include <GLES2/gl2.h>

#include "clock.h"
#include "shader.h"
#include "statistics.h"
#include "sundown.h"
#include "timing.h"

// The frame drawn by hand, timed as the run's frames are: from the clock
// reading to the end of the drawing.
template <typename F>
static frame_costs time_frames(int frames, F draw) {
  frame_costs t;
  for (int i = 0; i < frames; i++) {
    double started = seconds_now(), started_cpu = cpu_seconds_now();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    glFinish();
    t.add(seconds_now() - started, cpu_seconds_now() - started_cpu);
  }
  return t;
}

// The photograph as the sundown scene loaded it before the run. A run
// without the scenes never loaded it: the scene loads it now.
static GLuint photograph_texture(void) {
  if (sundown_info_0.texhandle == 0)
    preinit_sundown();
  return sundown_info_0.texhandle;
}

void report_floors(int frames) {
  GLuint texture = photograph_texture();
  GLuint program = build_program("sundown.vtx", "greet.frag", 0, "a_position", 1, "a_texcoord");
  GLint u_mvp = get_uniform_location(program, "u_mvp");
  GLint s_texture = get_uniform_location(program, "s_texture");

  glDisable(GL_BLEND);
  frame_costs clear_only = time_frames(frames, [] {});
  frame_costs quad = time_frames(frames, [&] {
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(s_texture, 0);
    render_screen_quad(&disp, u_mvp, disp.borders);
  });
  fprintf(stderr, "floors:\n");
  print_times("clear only", clear_only);
  print_times("photograph on a plain textured quad", quad);
  glDeleteProgram(program);
}
