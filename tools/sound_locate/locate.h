// Finds a song in a recording of it: where each piece of the song is heard,
// by cross-correlation. Both are mono, at the same rate.
#ifndef SOUND_LOCATE_H
#define SOUND_LOCATE_H

#include <stddef.h>

#include <vector>

struct sound_probe {
  double song_s;   // where the piece starts in the song
  double heard_s;  // where it starts in the recording
  double score;    // normalised correlation, 1 for a perfect match
};

// Locates a piece of probe_s seconds at the song's first sound and then
// every every_s seconds, as long as song and recording last. The first is
// searched in the whole recording (the earliest of equal matches wins; if
// it matches nowhere, the piece half its length later is tried, and so
// on); each later one within max_step_s of where the one before it
// predicts. Pieces that match nowhere whole (score below 0.8) are left out.
std::vector<sound_probe> locate_song(const std::vector<float>& song,
                                     const std::vector<float>& recording, double rate,
                                     double every_s, double probe_s, double max_step_s);

// How much of the song's start the recording lacks, in seconds: where the
// pieces found put the song's first frame before the recording's first.
// A recorder that joined a sink after the song began, or whose first
// frame was rendered ahead and then taken back, lacks it; 0 otherwise.
double song_start_missed_s(const std::vector<sound_probe>& found);

// The first frame louder than a hundredth of the loudest, or 0.
size_t first_sound(const std::vector<float>& samples);

// When each frame of a recording was heard: a straight line through the
// recorder's (frame, microseconds of CLOCK_MONOTONIC) points.
struct clock_line {
  double at0_us;  // when frame 0 was heard
  double us_per_frame;
};

// The least-squares line through the points; a nominal rate's line when
// they span too few frames to tell.
clock_line fit_clock_line(const std::vector<double>& frames, const std::vector<double>& us,
                          double rate);

// How many parts per million more frames the sink played than a second
// of the clock holds at rate (negative: the sink fell behind the clock).
double clock_line_ppm(const clock_line& line, double rate);

#endif
