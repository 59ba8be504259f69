// capture's frame-time statistics: median, 99th percentile and worst, of
// the whole run, of the frame that activated each timeline entry, and of
// each part of the run whose frames cost differently.
#ifndef CAPTURE_STATISTICS_H
#define CAPTURE_STATISTICS_H

#include <stdint.h>

#include <vector>

#include "options.h"
#include "timing.h"

// What frames cost in wall-clock time, and in CPU time, which a busy
// machine disturbs less.
struct frame_costs {
  std::vector<double> seconds, cpu_seconds;
  void add(double wall, double cpu) {
    seconds.push_back(wall);
    cpu_seconds.push_back(cpu);
  }
};

// One line on stderr for these frames, named what: their count, the
// median, 99th percentile and worst, and the median in CPU time. Nothing
// for no frames.
void print_times(const char* what, const frame_costs& t);

// The run's statistics on stderr, for the frames drawn at times_ms (one
// a frame in costs) through the timeline seq[0..count): the whole run, the
// frame that activated each entry, and, with the scenes, each part of the
// run without the activation frames.
void report_statistics(const frame_costs& costs, const std::vector<uint32_t>& times_ms,
                       const capture_options& opt, const do_thing_at* seq, unsigned count);

#endif
