// The executable's own glDrawArrays and glDrawElements come before
// libGLESv2's for every caller linked into it (the scenes included); they
// count and describe each call and pass it on, unless it is the one left
// out.
#include "draw_costs.h"

#include <dlfcn.h>
#include <stdio.h>

#include <vector>

#include <GLES2/gl2.h>

namespace {

struct draw_record {
  GLint program;
  GLenum mode;
  GLsizei count;
  bool blend;
};

int draws;
int left_out = -1;
std::vector<draw_record> records;

// Counts and describes the call; true when it is to be made.
bool take(GLenum mode, GLsizei count) {
  int index = draws++;
  draw_record r = {0, mode, count, glIsEnabled(GL_BLEND) == GL_TRUE};
  glGetIntegerv(GL_CURRENT_PROGRAM, &r.program);
  if ((size_t)index >= records.size())
    records.resize((size_t)index + 1);
  records[(size_t)index] = r;
  return index != left_out;
}

template <typename F>
F real(const char* name) {
  return (F)dlsym(RTLD_NEXT, name);
}

const char* mode_name(GLenum mode) {
  switch (mode) {
    case GL_TRIANGLES: return "triangles";
    case GL_TRIANGLE_STRIP: return "triangle strip";
    case GL_TRIANGLE_FAN: return "triangle fan";
    default: return "other";
  }
}

}  // namespace

void draws_new_frame(void) {
  draws = 0;
}

int draws_in_frame(void) {
  return draws;
}

void draws_leave_out(int index) {
  left_out = index;
}

std::string draw_description(int index) {
  if (index < 0 || (size_t)index >= records.size())
    return "?";
  const draw_record& r = records[(size_t)index];
  char text[128];
  snprintf(text, sizeof text, "program %d, %s of %d vertices%s", r.program, mode_name(r.mode),
           (int)r.count, r.blend ? ", blended" : "");
  return text;
}

extern "C" void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  static auto draw = real<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  if (take(mode, count))
    draw(mode, first, count);
}

extern "C" void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  static auto draw = real<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
  if (take(mode, count))
    draw(mode, count, type, indices);
}
