// The executable's own glDrawArrays and glDrawElements come before
// libGLESv2's for every caller linked into it (the scenes included); they
// count and describe each call and pass it on, unless it is the one left
// out. The study below leaves each out in turn and prints the differences.
#include "draw_costs.h"

#include <dlfcn.h>
#include <stdio.h>

#include <algorithm>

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

static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

static void report_draw_study(const draw_study& st, const capture_options& opt, uint32_t frame_ms) {
  double whole = median(st.seconds[0]), whole_cpu = median(st.cpu_seconds[0]);
  fprintf(stderr, "\ndraw costs at %u ms (%dx%d, median of %d renders each)\n"
          "  whole frame %6.2f ms, CPU %6.2f ms; without each draw call, what it saves:\n",
          frame_ms, opt.width, opt.height, opt.repeats, 1000.0 * whole, 1000.0 * whole_cpu);
  double sum = 0, sum_cpu = 0;
  for (int d = 0; d < st.draws; d++) {
    double cost = whole - median(st.seconds[(size_t)d + 1]);
    double cost_cpu = whole_cpu - median(st.cpu_seconds[(size_t)d + 1]);
    sum += cost;
    sum_cpu += cost_cpu;
    fprintf(stderr, "  draw %2d:   %6.2f ms, CPU %6.2f ms  %s\n", d, 1000.0 * cost,
            1000.0 * cost_cpu, draw_description(d).c_str());
  }
  fprintf(stderr, "  all draws  %6.2f ms, CPU %6.2f ms\n", 1000.0 * sum, 1000.0 * sum_cpu);
}

// The renders go round the draw calls, each left out in turn after one
// whole render, so that a change in the machine's load falls on all of
// them alike.
bool study_draws(draw_study* study, const capture_options& opt, uint32_t frame_ms, double seconds,
                 double cpu_seconds) {
  draw_study& st = *study;
  const std::vector<uint32_t>& at = opt.draw_costs_at;
  if (!st.active) {
    if (st.next >= at.size() || frame_ms < at[st.next])
      return false;
    // This frame, drawn as usual, tells the draw calls to study.
    st = {true, st.next, draws_in_frame(), -1, {}, {}};
    st.seconds.assign((size_t)st.draws + 1, {});
    st.cpu_seconds.assign((size_t)st.draws + 1, {});
    draws_leave_out(-1);
    return true;
  }
  st.seconds[(size_t)st.left_out + 1].push_back(seconds);
  st.cpu_seconds[(size_t)st.left_out + 1].push_back(cpu_seconds);
  if (++st.left_out == st.draws)
    st.left_out = -1;
  draws_leave_out(st.left_out);
  if ((int)st.seconds.back().size() < opt.repeats)
    return true;
  report_draw_study(st, opt, frame_ms);
  st.active = false;
  st.next++;
  return false;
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
