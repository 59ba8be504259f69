// capture: renders the demo offline, on the offscreen display, with the
// frame loop's clock stepped at a fixed frame rate; writes chosen frames as
// PNG files or the whole run as a video with its soundtrack, and reports
// frame-time statistics. This file holds the run and the capture of each
// frame; the options, the recording (--record), the video, the draw-cost
// study, the statistics and the floors have files of their own.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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
#include "record.h"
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
  bool progress_lines;        // a line a tenth of the run, not one updated in place
  int last_tenth;             // the last tenth that had its line
  bool progress_shown;
  double run_started;
  bool failed;
  draw_study study;
};

// The demo's own display bring-up, on an offscreen display of the wanted
// size.
static void bring_up_display(egl_window_info* window, const capture_options& opt) {
  vc_platform_use_offscreen((uint32_t)opt.width, (uint32_t)opt.height);
  if (egl_window_bring_up(window) != 0) {
    fprintf(stderr, "%s: cannot bring up a %dx%d offscreen OpenGL ES 2.0 surface\n", program_name(),
            opt.width, opt.height);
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
  double done = std::min(1.0, (double)c->frame / (double)c->total_frames);
  if (c->progress_lines) {
    // A log gets a line for each tenth of the run rather than each second.
    int tenth = (int)(done * 10);
    if (c->progress_shown && tenth == c->last_tenth)
      return;
    c->last_tenth = tenth;
  } else if (!last && now - c->last_progress < 1.0) {
    return;
  }
  c->last_progress = now;
  c->progress_shown = true;
  double fps = (double)c->frame / (now - c->run_started);
  fprintf(stderr, "%s%s: %3.0f%% (%llu/%llu frames, %.1f frames/s)", c->progress_lines ? "" : "\r",
          program_name(), 100.0 * done, (unsigned long long)c->frame,
          (unsigned long long)c->total_frames, fps);
  if (last || c->progress_lines)
    fputc('\n', stderr);
}

static bool capture_frame(void* user) {
  capture_info* c = (capture_info*)user;
  if (stop_signal()) {
    c->failed = true;
    return false;
  }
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
      fprintf(stderr, "\n%s: cannot write %s\n", program_name(), path.c_str());
      c->failed = true;
      return false;
    }
    c->next_at++;
  }
  if (c->encoder.frames &&
      fwrite(c->pixels.data(), 1, c->pixels.size(), c->encoder.frames) != c->pixels.size()) {
    if (!recording())  // a recording says why when it ends
      fprintf(stderr, "\n%s: ffmpeg stopped taking frames\n", program_name());
    c->failed = true;
    return false;
  }
  if (study_draws(&c->study, c->opt, c->frame_ms, seconds, cpu_seconds))
    return true;
  c->frame++;
  show_progress(c, false);
  if (recording())
    return c->frame < c->total_frames;
  return o.at_ms.empty() || c->next_at < o.at_ms.size();
}

// Before a recording's last line: the whole progress when the video was
// written, else the end of the line updated in place.
static void end_progress(void* user, bool written) {
  capture_info* c = (capture_info*)user;
  if (written)
    show_progress(c, true);
  else if (c->progress_shown && !c->progress_lines)
    fputc('\n', stderr);
}

int main(int argc, char** argv) {
  capture_info capture = {};
  egl_window_info window = {};
  capture_info* c = &capture;
  c->opt = parse_options(argc, argv);
  if (recording()) {
    if (!record_start())
      return 1;
    c->progress_lines = !isatty(2);
  }
  check_outputs(&c->opt);
  signal(SIGPIPE, SIG_IGN);

  std::vector<do_thing_at> timeline(sequence, sequence + num_effects);
  if (c->opt.no_scenes)
    for (do_thing_at& entry : timeline)
      entry.methods = &null_effect;

  uint64_t last_ms = c->opt.at_ms.empty() ? timeline.back().end_time : c->opt.at_ms.back();
  if (recording())
    last_ms = record_last_ms(last_ms);
  c->total_frames = (last_ms * (uint64_t)c->opt.fps + 999) / 1000 + 1;
  // The soundtrack comes first: a full disk is found before any rendering.
  std::string audio;
  if (!c->opt.video.empty()) {
    std::string error;
    if (!write_soundtrack(c->total_frames, c->opt.fps, &audio, &error)) {
      fprintf(stderr, "%s: %s\n", program_name(), error.c_str());
      return 1;
    }
  }

  bring_up_display(&window, c->opt);
  for (const do_thing_at& entry : timeline)
    if (entry.methods->preinit_assets)
      entry.methods->preinit_assets();
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glEnable(GL_DEPTH_TEST);
  disp.width = c->opt.width;
  disp.height = c->opt.height;
  disp.borders = widescreen_borders(disp.width, disp.height);

  if (!audio.empty())
    c->encoder = start_encoder(c->opt, audio);

  start_time = 0;
  c->run_started = seconds_now();
  const frame_hooks hooks = {stepped_clock, capture_frame, c};
  run_frame_loop(timeline.data(), (unsigned)timeline.size(), &hooks);
  if (recording()) {
    int status = record_finish(&c->encoder, c->failed, c->opt, c->total_frames, end_progress, c);
    unlink(audio.c_str());
    return status;
  }
  show_progress(c, true);

  int status = c->failed ? 1 : 0;
  if (c->encoder.frames && finish_encoder(&c->encoder) != 0) {
    fprintf(stderr, "%s: ffmpeg failed to write %s\n", program_name(), c->opt.video.c_str());
    status = 1;
  }
  if (!audio.empty())
    unlink(audio.c_str());
  report_statistics(c->costs, c->frame_times_ms, c->opt, timeline.data(),
                    (unsigned)timeline.size());
  if (c->opt.floor_frames > 0)
    report_floors(c->opt.floor_frames);
  if (status == 0 && !c->opt.video.empty())
    fprintf(stderr, "%s: wrote %s\n", program_name(), c->opt.video.c_str());
  return status;
}
