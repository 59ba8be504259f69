// The scenes' draw calls as capture sees them: counted frame by frame, each
// described, and one of them left out on request, so that a frame drawn
// with and without it shows what it costs.
#ifndef DRAW_COSTS_H
#define DRAW_COSTS_H

#include <string>

// Starts the count of a new frame.
void draws_new_frame(void);

// Draw calls made so far in this frame.
int draws_in_frame(void);

// Leaves out the draw call of each frame with this index (-1: none).
void draws_leave_out(int index);

// What the draw call with this index drew in the frame before: program,
// primitive and vertex count, and whether blending was on.
std::string draw_description(int index);

#endif
