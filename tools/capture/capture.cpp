// capture: renders the demo offline, on the headless display, with the
// frame loop's clock stepped at a fixed frame rate; writes chosen frames as
// PNG files or the whole run as a video with its soundtrack, and reports
// frame-time statistics.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include "adpcm.h"
#include "chompy.h"
#include "clock.h"
#include "draw_costs.h"
#include "egl_window.h"
#include "png_write.h"
#include "readpng.h"
#include "shader.h"
#include "song_format.h"
#include "sundown.h"
#include "timing.h"
#include "vcegl.h"

#ifndef DEMO_SONG_PATH
#define DEMO_SONG_PATH "zore3.wav"
#endif

struct capture_options {
  int width = 1920;
  int height = 1080;
  int fps = 60;
  std::vector<uint32_t> at_ms;
  std::string out_dir;
  std::string video;
  std::string assets;
  bool stats_only = false;
  bool no_scenes = false;
  int floor_frames = 0;
  std::vector<uint32_t> draw_costs_at;
  int repeats = 15;
};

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

struct capture_info {
  capture_options opt;
  uint64_t frame;             // index of the frame being drawn
  uint32_t frame_ms;          // its demo time
  size_t next_at;             // next requested time to write
  double frame_started;
  double frame_started_cpu;
  std::vector<double> frame_seconds;
  std::vector<double> frame_cpu_seconds;
  std::vector<uint32_t> frame_times_ms;
  std::vector<uint8_t> pixels;
  FILE* encoder;              // ffmpeg's standard input
  pid_t encoder_pid;
  uint64_t total_frames;      // for the progress line
  double last_progress;
  double run_started;
  bool failed;
  draw_study study;
};

static const char usage_text[] =
    "usage: capture [--size WxH] [--fps N] [--assets DIR]\n"
    "               (--at MS[,MS...] --out DIR | --video FILE.mp4 | --stats-only)\n"
    "               [--no-scenes] [--floors N] [--draw-costs MS[,MS...] [--repeats N]]\n"
    "\n"
    "Renders the demo offline on the headless display with its clock stepped\n"
    "at N frames per second (default 1920x1080 at 60 fps), from the assets\n"
    "folder (the working directory, or --assets DIR).\n"
    "  --at MS,...   write the frame at (or first after) each time as DIR/frame-MS.png\n"
    "  --video FILE  write the whole run as H.264 video with the soundtrack (AAC)\n"
    "  --stats-only  render the whole run and write nothing\n"
    "  --no-scenes   clear and swap only, with the same timeline (the floor)\n"
    "  --floors N    after the run, N frames of clear only and N of the photograph\n"
    "                on a plain textured quad: the two floors of the scenes' costs\n"
    "  --draw-costs MS,...  at each time, draw the frame N times whole (--repeats,\n"
    "                default 15) and N times without each draw call in turn, and\n"
    "                print what each draw call costs\n"
    "Frame-time statistics, whole and by scene, go to stderr at the end.\n";

static void fail_usage(const char* fmt, const char* value) {
  fprintf(stderr, "capture: ");
  fprintf(stderr, fmt, value);
  fprintf(stderr, "\n(capture --help for usage)\n");
  exit(2);
}

static bool parse_positive(const char* text, long max, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (errno || end == text || *end || v <= 0 || v > max)
    return false;
  *out = v;
  return true;
}

static void parse_size(const char* text, capture_options* opt) {
  std::string s(text);
  size_t x = s.find('x');
  long w = 0, h = 0;
  if (x == std::string::npos || !parse_positive(s.substr(0, x).c_str(), 8192, &w) ||
      !parse_positive(s.substr(x + 1).c_str(), 8192, &h))
    fail_usage("bad size '%s': give WIDTHxHEIGHT, each from 1 to 8192", text);
  opt->width = (int)w;
  opt->height = (int)h;
}

static void parse_times(const char* text, capture_options* opt) {
  std::string s(text);
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    std::string item = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    char* end = nullptr;
    errno = 0;
    unsigned long v = strtoul(item.c_str(), &end, 10);
    if (item.empty() || errno || *end || item[0] == '-' || v > 62000)
      fail_usage("bad time list '%s': give milliseconds from 0 to 62000, separated by commas", text);
    opt->at_ms.push_back((uint32_t)v);
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  std::sort(opt->at_ms.begin(), opt->at_ms.end());
}

static capture_options parse_options(int argc, char** argv) {
  capture_options opt;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fputs(usage_text, stdout);
      exit(0);
    }
    if (arg == "--stats-only") {
      opt.stats_only = true;
      continue;
    }
    if (arg == "--no-scenes") {
      opt.no_scenes = true;
      continue;
    }
    if (i + 1 >= argc)
      fail_usage("%s needs a value", argv[i]);
    const char* value = argv[++i];
    long n = 0;
    if (arg == "--size")
      parse_size(value, &opt);
    else if (arg == "--fps") {
      if (!parse_positive(value, 1000, &n))
        fail_usage("bad frame rate '%s': give a whole number from 1 to 1000", value);
      opt.fps = (int)n;
    } else if (arg == "--at")
      parse_times(value, &opt);
    else if (arg == "--draw-costs") {
      capture_options times;
      parse_times(value, &times);
      opt.draw_costs_at = times.at_ms;
    } else if (arg == "--floors") {
      if (!parse_positive(value, 100000, &n))
        fail_usage("bad frame count '%s': give a whole number from 1 to 100000", value);
      opt.floor_frames = (int)n;
    } else if (arg == "--repeats") {
      if (!parse_positive(value, 1000, &n))
        fail_usage("bad repeat count '%s': give a whole number from 1 to 1000", value);
      opt.repeats = (int)n;
    } else if (arg == "--out")
      opt.out_dir = value;
    else if (arg == "--video")
      opt.video = value;
    else if (arg == "--assets")
      opt.assets = value;
    else
      fail_usage("unknown option '%s'", argv[i - 1]);
  }
  int modes = !opt.at_ms.empty() + !opt.video.empty() + opt.stats_only;
  if (modes != 1)
    fail_usage("%s", "give exactly one of --at (with --out), --video or --stats-only");
  if (!opt.at_ms.empty() && opt.out_dir.empty())
    fail_usage("%s", "--at needs --out DIR");
  return opt;
}

static bool have_program(const char* name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string full = (dir.empty() ? "." : dir) + "/" + name;
    if (access(full.c_str(), X_OK) == 0)
      return true;
    if (colon == std::string::npos)
      break;
    start = colon + 1;
  }
  return false;
}

// Checks the outputs before any rendering, so that a long render never
// ends in an error that could have been seen at once.
static void check_outputs(const capture_options& opt) {
  if (!opt.out_dir.empty()) {
    mkdir(opt.out_dir.c_str(), 0755);
    std::string probe = opt.out_dir + "/.capture-probe";
    FILE* f = fopen(probe.c_str(), "wb");
    if (!f)
      fail_usage("cannot write into '%s'", opt.out_dir.c_str());
    fclose(f);
    unlink(probe.c_str());
  }
  if (!opt.video.empty()) {
    if (!have_program("ffmpeg"))
      fail_usage("%s", "ffmpeg is missing: install Debian's ffmpeg package to write videos");
    FILE* f = fopen(opt.video.c_str(), "wb");
    if (!f)
      fail_usage("cannot write the video '%s'", opt.video.c_str());
    fclose(f);
  }
  if (!opt.assets.empty() && chdir(opt.assets.c_str()) != 0)
    fail_usage("cannot enter the assets folder '%s'", opt.assets.c_str());
}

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

// The whole song as PCM, from our decoder, long enough for the video.
static std::string write_soundtrack(uint64_t frames, int fps) {
  char path[] = "/tmp/capture-audio-XXXXXX";
  int fd = mkstemp(path);
  FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!f) {
    fprintf(stderr, "capture: cannot write a temporary file for the soundtrack\n");
    exit(1);
  }
  uint32_t handle = adpcm_load_file(DEMO_SONG_PATH);
  adpcm_play(handle, 0);
  uint64_t samples = frames * song_sample_rate / (uint64_t)fps;
  std::vector<char> chunk(song_buffer_bytes);
  while (samples > 0) {
    int n = (int)std::min<uint64_t>(samples, song_frames_per_buffer);
    adpcm_fill(chunk.data(), n);
    fwrite(chunk.data(), song_frame_bytes, (size_t)n, f);
    samples -= (uint64_t)n;
  }
  fclose(f);
  return path;
}

// Runs ffmpeg with the raw frames on its standard input and the soundtrack
// from a file; no shell is involved, so file names are taken literally.
static void start_encoder(capture_info* c, const std::string& audio) {
  const capture_options& o = c->opt;
  std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
  std::string rate = std::to_string(o.fps);
  std::string sample_rate = std::to_string(song_sample_rate);
  std::string channels = std::to_string(song_channels);
  std::vector<std::string> args = {
    "ffmpeg", "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgba",
    "-s", size, "-r", rate, "-i", "-", "-f", "s16le", "-ar", sample_rate, "-ac", channels,
    "-i", audio, "-vf", "vflip,pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264",
    "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", "-c:a", "aac",
    "-b:a", "192k", "-movflags", "+faststart", o.video};
  int fds[2];
  if (pipe(fds) != 0) {
    perror("capture: pipe");
    exit(1);
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[0], 0);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execvp("ffmpeg", argv.data());
    _exit(127);
  }
  close(fds[0]);
  c->encoder = fdopen(fds[1], "wb");
  c->encoder_pid = pid;
}

static int finish_encoder(capture_info* c) {
  fclose(c->encoder);
  int status = 0;
  waitpid(c->encoder_pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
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

static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

static void report_draw_study(const capture_info* c) {
  const draw_study& st = c->study;
  double whole = median(st.seconds[0]), whole_cpu = median(st.cpu_seconds[0]);
  fprintf(stderr, "\ndraw costs at %u ms (%dx%d, median of %d renders each)\n"
          "  whole frame %6.2f ms, CPU %6.2f ms; without each draw call, what it saves:\n",
          c->frame_ms, c->opt.width, c->opt.height, c->opt.repeats, 1000.0 * whole,
          1000.0 * whole_cpu);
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

// Returns true while the frame at this time is being studied: the clock
// then stays where it is. The renders go round the draw calls, each left
// out in turn after one whole render, so that a change in the machine's
// load falls on all of them alike.
static bool study_draws(capture_info* c, double seconds, double cpu_seconds) {
  draw_study& st = c->study;
  const std::vector<uint32_t>& at = c->opt.draw_costs_at;
  if (!st.active) {
    if (st.next >= at.size() || c->frame_ms < at[st.next])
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
  if ((int)st.seconds.back().size() < c->opt.repeats)
    return true;
  report_draw_study(c);
  st.active = false;
  st.next++;
  return false;
}

static bool capture_frame(void* user) {
  capture_info* c = (capture_info*)user;
  glFinish();
  double seconds = seconds_now() - c->frame_started;
  double cpu_seconds = cpu_seconds_now() - c->frame_started_cpu;
  if (c->study.active) {
    if (!study_draws(c, seconds, cpu_seconds))
      c->frame++;
    return true;
  }
  c->frame_seconds.push_back(seconds);
  c->frame_cpu_seconds.push_back(cpu_seconds);
  c->frame_times_ms.push_back(c->frame_ms);
  const capture_options& o = c->opt;

  bool wanted = c->next_at < o.at_ms.size() && c->frame_ms >= o.at_ms[c->next_at];
  if (wanted || c->encoder) {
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
  if (c->encoder && fwrite(c->pixels.data(), 1, c->pixels.size(), c->encoder) != c->pixels.size()) {
    fprintf(stderr, "\ncapture: ffmpeg stopped taking frames\n");
    c->failed = true;
    return false;
  }
  if (study_draws(c, seconds, cpu_seconds))
    return true;
  c->frame++;
  show_progress(c, false);
  return o.at_ms.empty() || c->next_at < o.at_ms.size();
}

static double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = (size_t)(p * (double)(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

static const char* effect_name(const effect_methods* m) {
  if (m == &sundown_methods)
    return "sundown";
  if (m == &chompy_methods)
    return "chompy";
  return "black";
}

// Wall-clock figures, and the median in CPU time, which a busy machine
// disturbs less.
struct frame_costs {
  std::vector<double> seconds, cpu_seconds;
  void add(double wall, double cpu) {
    seconds.push_back(wall);
    cpu_seconds.push_back(cpu);
  }
};

static void print_times(const char* what, const frame_costs& t) {
  if (t.seconds.empty())
    return;
  fprintf(stderr, "  %-36s %5zu frames: median %6.2f ms, 99th percentile %6.2f ms, worst %6.2f ms; CPU median %6.2f ms\n",
          what, t.seconds.size(), 1000.0 * percentile(t.seconds, 0.5),
          1000.0 * percentile(t.seconds, 0.99),
          1000.0 * *std::max_element(t.seconds.begin(), t.seconds.end()),
          1000.0 * percentile(t.cpu_seconds, 0.5));
}

// The parts of the run that cost differently, told apart the way the
// scenes tell them: by the timeline entry and by the bar.
enum scene_part { PHOTOGRAPH, TEETH_BEFORE_JAWS, TEETH_WITH_JAWS, GREETINGS, OTHER, PART_COUNT };

static const char* const part_names[PART_COUNT] = {
  "photograph (0-11 s)", "teeth before the jaws (to bar 14)", "teeth with the jaws (bars 15-39)",
  "greetings (bars 40-42)", "black (60-62 s)"};

static scene_part part_at(const do_thing_at* seq, unsigned count, uint32_t ms) {
  sync_info sync;
  musical_clock(ms, &sync);
  for (unsigned e = 0; e < count; e++) {
    if (ms < seq[e].start_time || ms >= seq[e].end_time)
      continue;
    if (sequence[e].methods == &sundown_methods)
      return PHOTOGRAPH;
    if (sequence[e].methods == &chompy_methods)
      return sync.bar <= 14 ? TEETH_BEFORE_JAWS : sync.bar <= 39 ? TEETH_WITH_JAWS : GREETINGS;
  }
  return OTHER;
}

static void report_statistics(const capture_info* c, const do_thing_at* seq, unsigned count) {
  const std::vector<double>& t = c->frame_seconds;
  if (t.empty())
    return;
  fprintf(stderr, "frame times over %zu frames at %dx%d%s: median %.2f ms, 99th percentile %.2f ms, worst %.2f ms\n",
          t.size(), c->opt.width, c->opt.height, c->opt.no_scenes ? " (clear and swap only)" : "",
          1000.0 * percentile(t, 0.5), 1000.0 * percentile(t, 0.99),
          1000.0 * *std::max_element(t.begin(), t.end()));
  std::vector<bool> activation(t.size(), false);
  for (unsigned e = 0; e < count; e++) {
    for (size_t f = 0; f < c->frame_times_ms.size(); f++) {
      if (c->frame_times_ms[f] < seq[e].start_time)
        continue;
      if (c->frame_times_ms[f] < seq[e].end_time) {
        fprintf(stderr, "  %s activated in frame %zu (%u ms): %.2f ms (CPU %.2f ms)\n",
                effect_name(sequence[e].methods), f, c->frame_times_ms[f], 1000.0 * t[f],
                1000.0 * c->frame_cpu_seconds[f]);
        activation[f] = true;
      }
      break;
    }
  }
  if (c->opt.no_scenes)
    return;
  frame_costs by_part[PART_COUNT];
  for (size_t f = 0; f < t.size(); f++)
    if (!activation[f])
      by_part[part_at(seq, count, c->frame_times_ms[f])].add(t[f], c->frame_cpu_seconds[f]);
  fprintf(stderr, "by scene, without the activation frames:\n");
  for (int p = 0; p < PART_COUNT; p++)
    print_times(part_names[p], by_part[p]);
}

// The frame drawn by hand, timed as the run's frames are: from the clock
// reading to the end of the drawing.
template <typename F>
static frame_costs time_frames(int frames, F draw) {
  frame_costs t;
  for (int i = 0; i < frames; i++) {
    double started = seconds_now(), started_cpu = cpu_seconds_now();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    glFinish();
    t.add(seconds_now() - started, cpu_seconds_now() - started_cpu);
  }
  return t;
}

// The two floors under the scenes: clear only, and the photograph through
// a plain texture shader on the full-screen quad the photograph scene uses.
static void report_floors(int frames) {
  int width = 0, height = 0, alpha = 0;
  char* pixels = readpng_image("zivoravu.png", &width, &height, &alpha);
  GLuint texture = readpng_bindgl2d(pixels, width, height, alpha);
  free(pixels);
  GLuint program = create_program_with_shaders("sundown.vtx", "greet.frag");
  glBindAttribLocation(program, 0, "a_position");
  glBindAttribLocation(program, 1, "a_texcoord");
  link_and_check(program);
  GLint u_mvp = get_uniform_location(program, "u_mvp");
  GLint s_texture = get_uniform_location(program, "s_texture");

  glDisable(GL_BLEND);
  frame_costs clear_only = time_frames(frames, [] {});
  frame_costs quad = time_frames(frames, [&] {
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(s_texture, 0);
    render_screen_quad(&disp, u_mvp, disp.borders);
  });
  fprintf(stderr, "floors:\n");
  print_times("clear only", clear_only);
  print_times("photograph on a plain textured quad", quad);
  glDeleteProgram(program);
  glDeleteTextures(1, &texture);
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
    audio = write_soundtrack(c->total_frames, c->opt.fps);
    start_encoder(c, audio);
  }

  start_time = 0;
  c->run_started = seconds_now();
  const frame_hooks hooks = {stepped_clock, capture_frame, c};
  run_frame_loop(timeline.data(), (unsigned)timeline.size(), &hooks);
  show_progress(c, true);

  int status = c->failed ? 1 : 0;
  if (c->encoder && finish_encoder(c) != 0) {
    fprintf(stderr, "capture: ffmpeg failed to write %s\n", c->opt.video.c_str());
    status = 1;
  }
  if (!audio.empty())
    unlink(audio.c_str());
  report_statistics(c, timeline.data(), (unsigned)timeline.size());
  if (c->opt.floor_frames > 0)
    report_floors(c->opt.floor_frames);
  if (status == 0 && !c->opt.video.empty())
    fprintf(stderr, "capture: wrote %s\n", c->opt.video.c_str());
  return status;
}
