// The song itself: its bar grid, chords, parts and patterns, rendered into
// interleaved 16-bit stereo PCM at 44,100 Hz.
#ifndef SONGGEN_ARRANGEMENT_H
#define SONGGEN_ARRANGEMENT_H

#include <stdint.h>
#include <vector>

const int song_beats_per_minute = 171;
const int song_beats_per_bar = 4;
const int song_bars = 43;  // bar 42 holds the final chord

// First frame of a sixteenth-note step counted from bar 0, step 0. Beat k
// (step 4k) starts at round(k * 44100 * 60 / 171), exactly.
int64_t song_step_frame(int64_t step);
int64_t song_frame_at(int bar, int step);

// Renders `frames` stereo frames (left, right interleaved). Everything after
// the last bar's tail is silence.
void song_render(std::vector<int16_t>* pcm, int64_t frames);

#endif
