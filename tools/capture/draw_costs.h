// The scenes' draw calls as capture sees them: counted frame by frame, each
// described, and one of them left out on request; and the study that draws
// a frame with and without each of them to show what each costs.
#ifndef DRAW_COSTS_H
#define DRAW_COSTS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "options.h"

// Starts the count of a new frame.
void draws_new_frame(void);

// Draw calls made so far in this frame.
int draws_in_frame(void);

// Leaves out the draw call of each frame with this index (-1: none).
void draws_leave_out(int index);

// What the draw call with this index drew in the frame before: program,
// primitive and vertex count, and whether blending was on.
std::string draw_description(int index);

// The study of one frame's draws: the frame drawn again and again at the
// same time, first whole, then with each draw call left out in turn.
struct draw_study {
  bool active;
  size_t next;                               // into draw_costs_at
  int draws;                                 // draw calls in the frame
  int left_out;                              // in the next render; -1: none
  std::vector<std::vector<double>> seconds;  // [left_out + 1]: each render
  std::vector<std::vector<double>> cpu_seconds;  // the same in CPU time
};

// Called after each frame drawn, at frame_ms, with what it cost. Returns
// true while the frame at this time is being studied (the options'
// draw_costs_at and repeats): the clock then stays where it is. Prints
// the study's figures on stderr when it is done.
bool study_draws(draw_study* study, const capture_options& opt, uint32_t frame_ms, double seconds,
                 double cpu_seconds);

#endif
