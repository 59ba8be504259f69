// capture's command line: the options, their parsing with a clear message
// for each mistake, and the check of the outputs before any rendering.
#ifndef CAPTURE_OPTIONS_H
#define CAPTURE_OPTIONS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "drawing_size.h"

struct capture_options {
  int width = vc_drawing_max_width;  // the demo's own largest drawing size
  int height = vc_drawing_max_height;
  int fps = 60;
  std::vector<uint32_t> at_ms;
  std::string out_dir;
  std::string video;          // with --record, the temporary beside it
  std::string record;         // absolute, so that --assets cannot move it (record.h)
  std::string assets;
  bool stats_only = false;
  bool no_scenes = false;
  int floor_frames = 0;
  std::vector<uint32_t> draw_costs_at;
  int repeats = 15;
};

// The options given; prints the usage and exits 0 on --help, and exits 2
// with a message on a mistake.
capture_options parse_options(int argc, char** argv);

// Makes the output folder and checks that the frames or the video can be
// written and that ffmpeg is there for a video, then enters the assets
// folder; for a recording, then makes the temporary video (opt->video).
// Exits 2 with a message when one fails, so that a long render never ends
// in an error that could have been seen at once.
void check_outputs(capture_options* opt);

#endif
