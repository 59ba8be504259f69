// capture: renders the demo offline, on the headless display, with the
// frame loop's clock stepped at a fixed frame rate; writes chosen frames as
// PNG files or the whole run as a video with its soundtrack, and reports
// frame-time statistics. This file holds the run and the capture of each
// frame; the options, the video, the draw-cost study, the statistics and
// the floors have files of their own.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include "clock.h"
#include "draw_costs.h"
#include "egl_window.h"
#include "encoder.h"
#include "floors.h"
#include "options.h"
#include "png_write.h"
#include "statistics.h"
#include "timing.h"
#include "vcegl.h"

struct capture_info {
  capture_options opt;
  uint64_t frame;             // index of the frame being drawn
  uint32_t frame_ms;          // its demo time
  size_t next_at;             // next requested time to write
  double frame_started;
  double frame_started_cpu;
  frame_costs costs;          // of each frame of the run
  std::vector<uint32_t> frame_times_ms;
  std::vector<uint8_t> pixels;
  video_encoder encoder;      // frames is null without a video
  uint64_t total_frames;      // for the progress line
  double last_progress;
  double run_started;
  bool failed;
  draw_study study;
};

// The demo's own display bring-up, on an offscreen display of the wanted
// size.
static void bring_up_display(egl_window_info* window, int width, int height) {
  vc_platform_use_headless((uint32_t)width, (uint32_t)height);
  if (egl_window_bring_up(window) != 0) {
    fprintf(stderr, "capture: cannot bring up a %dx%d offscreen OpenGL ES 2.0 surface\n", width,
            height);
    exit(1);
  }
}

// The GL's RGBA rows, bottom row first, as an RGB picture.
static bool write_png(const std::string& path, int width, int height,
                      const std::vector<uint8_t>& rgba_bottom_up) {
  png_picture picture(width, height, rgba_bottom_up.data());
  picture.bottom_up = true;
  picture.drop_fourth_byte = true;
  return png_write_file(path.c_str(), picture);
}

static uint64_t stepped_clock(void* user) {
  capture_info* c = (capture_info*)user;
  c->frame_ms = (uint32_t)(c->frame * 1000 / (uint64_t)c->opt.fps);
  draws_new_frame();
  c->frame_started = seconds_now();
  c->frame_started_cpu = cpu_seconds_now();
  return start_time + c->frame_ms;
}

static void show_progress(capture_info* c, bool last) {
  double now = seconds_now();
  if (!last && now - c->last_progress < 1.0)
    return;
  c->last_progress = now;
  double done = (double)c->frame / (double)c->total_frames;
  double fps = (double)c->frame / (now - c->run_started);
  fprintf(stderr, "\rcapture: %3.0f%% (%llu/%llu frames, %.1f frames/s)", 100.0 * std::min(done, 1.0),
          (unsigned long long)c->frame, (unsigned long long)c->total_frames, fps);
  if (last)
    fputc('\n', stderr);
}

static bool capture_frame(void* user) {
  capture_info* c = (capture_info*)user;
  glFinish();
  double seconds = seconds_now() - c->frame_started;
  double cpu_seconds = cpu_seconds_now() - c->frame_started_cpu;
  if (c->study.active) {
    if (!study_draws(&c->study, c->opt, c->frame_ms, seconds, cpu_seconds))
      c->frame++;
    return true;
  }
  c->costs.add(seconds, cpu_seconds);
  c->frame_times_ms.push_back(c->frame_ms);
  const capture_options& o = c->opt;

  bool wanted = c->next_at < o.at_ms.size() && c->frame_ms >= o.at_ms[c->next_at];
  if (wanted || c->encoder.frames) {
    c->pixels.resize((size_t)o.width * (size_t)o.height * 4);
    glReadPixels(0, 0, o.width, o.height, GL_RGBA, GL_UNSIGNED_BYTE, c->pixels.data());
  }
  while (c->next_at < o.at_ms.size() && c->frame_ms >= o.at_ms[c->next_at]) {
    std::string path = o.out_dir + "/frame-" + std::to_string(o.at_ms[c->next_at]) + ".png";
    if (!write_png(path, o.width, o.height, c->pixels)) {
      fprintf(stderr, "\ncapture: cannot write %s\n", path.c_str());
      c->failed = true;
      return false;
    }
    c->next_at++;
  }
  if (c->encoder.frames &&
      fwrite(c->pixels.data(), 1, c->pixels.size(), c->encoder.frames) != c->pixels.size()) {
    fprintf(stderr, "\ncapture: ffmpeg stopped taking frames\n");
    c->failed = true;
    return false;
  }
  if (study_draws(&c->study, c->opt, c->frame_ms, seconds, cpu_seconds))
    return true;
  c->frame++;
  show_progress(c, false);
  return o.at_ms.empty() || c->next_at < o.at_ms.size();
}

int main(int argc, char** argv) {
  capture_info capture = {};
  egl_window_info window = {};
  capture_info* c = &capture;
  c->opt = parse_options(argc, argv);
  check_outputs(c->opt);
  signal(SIGPIPE, SIG_IGN);

  std::vector<do_thing_at> timeline(sequence, sequence + num_effects);
  if (c->opt.no_scenes)
    for (do_thing_at& entry : timeline)
      entry.methods = &null_effect;

  bring_up_display(&window, c->opt.width, c->opt.height);
  for (const do_thing_at& entry : timeline)
    if (entry.methods->preinit_assets)
      entry.methods->preinit_assets();
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glEnable(GL_DEPTH_TEST);
  disp.width = c->opt.width;
  disp.height = c->opt.height;
  disp.borders = widescreen_borders(disp.width, disp.height);

  uint64_t last_ms = c->opt.at_ms.empty() ? timeline.back().end_time : c->opt.at_ms.back();
  c->total_frames = (last_ms * (uint64_t)c->opt.fps + 999) / 1000 + 1;
  std::string audio;
  if (!c->opt.video.empty()) {
    std::string error;
    if (!write_soundtrack(c->total_frames, c->opt.fps, &audio, &error)) {
      fprintf(stderr, "capture: %s\n", error.c_str());
      return 1;
    }
    c->encoder = start_encoder(c->opt, audio);
  }

  start_time = 0;
  c->run_started = seconds_now();
  const frame_hooks hooks = {stepped_clock, capture_frame, c};
  run_frame_loop(timeline.data(), (unsigned)timeline.size(), &hooks);
  show_progress(c, true);

  int status = c->failed ? 1 : 0;
  if (c->encoder.frames && finish_encoder(&c->encoder) != 0) {
    fprintf(stderr, "capture: ffmpeg failed to write %s\n", c->opt.video.c_str());
    status = 1;
  }
  if (!audio.empty())
    unlink(audio.c_str());
  report_statistics(c->costs, c->frame_times_ms, c->opt, timeline.data(),
                    (unsigned)timeline.size());
  if (c->opt.floor_frames > 0)
    report_floors(c->opt.floor_frames);
  if (status == 0 && !c->opt.video.empty())
    fprintf(stderr, "capture: wrote %s\n", c->opt.video.c_str());
  return status;
}
