// capture's command line: the usage text, the parsing of each option with
// a clear message (and status 2) for each mistake, and the check of the
// outputs before any rendering.
#include "options.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "program_path.h"
#include "record.h"
#include "size_text.h"

// Turns the argument list into one capture_options, then tries the outputs it names while failing
// is still cheap. parse_options settles whether the run is a recording before it reads an option,
// because the size limits and the wording of errors depend on it. The helpers return no errors for
// bad values: they end in fail_usage, which exits, so code after a check can rely on it.
// check_outputs then takes the same struct, and its order matters, since it changes the working
// directory partway.
static const char usage_text[] =
    "usage: capture [--size WxH] [--fps N] [--assets DIR]\n"
    "               (--at MS[,MS...] --out DIR | --video FILE.mp4 | --record FILE.mp4 |\n"
    "                --stats-only)\n"
    "               [--no-scenes] [--floors N] [--draw-costs MS[,MS...] [--repeats N]]\n"
    "\n"
    "Renders the demo offline on the offscreen display with its clock stepped\n"
    "at N frames per second (default 1920x1080 at 60 fps), from the assets\n"
    "folder (the working directory, or --assets DIR).\n"
    "  --at MS,...   write the frame at (or first after) each time as DIR/frame-MS.png\n"
    "  --video FILE  write the whole run as H.264 video with the soundtrack (AAC)\n"
    "  --record FILE the same for chompy --record: FILE appears only once whole,\n"
    "                progress and any failure in a line each, no statistics\n"
    "  --stats-only  render the whole run and write nothing\n"
    "  --no-scenes   clear and swap only, with the same timeline (the floor)\n"
    "  --floors N    after the run, N frames of clear only and N of the photograph\n"
    "                on a plain textured quad: the two floors of the scenes' costs\n"
    "  --draw-costs MS,...  at each time, draw the frame N times whole (--repeats,\n"
    "                default 15) and N times without each draw call in turn, and\n"
    "                print what each draw call costs\n"
    "Frame-time statistics, whole and by scene, go to stderr at the end.\n";

// A recording's messages take a line each (record.h).
static void fail_usage(const char* fmt, const char* value) {
  fprintf(stderr, "%s: ", program_name());
  // fmt is used as a printf format, so it must hold exactly one %s. Text from the user goes in as
  // value, never as part of fmt; a message without a value is passed as value under a plain "%s".
  fprintf(stderr, fmt, value);
  fprintf(stderr, recording() ? "\n" : "\n(capture --help for usage)\n");
  exit(2);
}

// The whole text must be the number: "60x" stops at the x and "" converts nothing, so both are
// refused. On false, out is left as it was.
static bool parse_positive(const char* text, long max, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (errno || end == text || *end || v <= 0 || v > max)
    return false;
  *out = v;
  return true;
}

// A recording's sizes are record.h's.
static void parse_size(const char* text, capture_options* opt) {
  uint32_t w = 0, h = 0;
  if (recording()) {
    if (!parse_size_text(text, 8192, &w, &h) || !record_size_fits(w, h))
      fail_usage((std::string("bad size '%s': ") + record_size_rule).c_str(), text);
  } else if (!parse_size_text(text, 8192, &w, &h))
    fail_usage("bad size '%s': give WIDTHxHEIGHT, each from 1 to 8192", text);
  opt->width = (int)w;
  opt->height = (int)h;
}

// Appends to at_ms, so a second --at adds its times to the first.
static void parse_times(const char* text, capture_options* opt) {
  std::string s(text);
  size_t start = 0;
  // The bound is <= so that an empty last item is still seen: "100," has size 4 and start becomes
  // 4, which yields "" and is refused. An empty list fails the same way.
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    std::string item = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    char* end = nullptr;
    errno = 0;
    unsigned long v = strtoul(item.c_str(), &end, 10);
    // strtoul accepts a minus sign and wraps the value, hence the separate look at the first
    // character.
    if (item.empty() || errno || *end || item[0] == '-' || v > 62000)
      fail_usage("bad time list '%s': give milliseconds from 0 to 62000, separated by commas", text);
    opt->at_ms.push_back((uint32_t)v);
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  // Times may be given in any order: "500,100" becomes 100, 500. Duplicates stay.
  std::sort(opt->at_ms.begin(), opt->at_ms.end());
}

// FILE as given, made absolute from the working directory.
static std::string absolute_path(const char* file) {
  if (file[0] == '/')
    return file;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd))
    fail_usage("%s", "cannot tell the working directory");
  return std::string(cwd) + "/" + file;
}

capture_options parse_options(int argc, char** argv) {
  capture_options opt;
  // Must precede the loop: in "--size 1921x1080 --record a.mp4" the size is parsed first, yet must
  // meet the recording's rule of even sides.
  record_mode_from(argc, argv);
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
    // The options without a value have continued by now; the rest consume the next argument.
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
      // A scratch struct, because parse_times fills at_ms, and times left there in opt would count
      // as --at below.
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
    else if (arg == "--record")
      opt.record = value[0] ? absolute_path(value) : "";
    else if (arg == "--assets")
      opt.assets = value;
    else
      fail_usage("unknown option '%s'", argv[i - 1]);
  }
  // Counts the modes chosen. recording() stands in for opt.record so that --record with an empty
  // name still counts and gets its own message next.
  int modes = !opt.at_ms.empty() + !opt.video.empty() + recording() + opt.stats_only;
  if (recording() && opt.record.empty())
    fail_usage("%s", "--record needs a file name");
  if (modes != 1)
    fail_usage("%s", "give exactly one of --at (with --out), --video, --record or --stats-only");
  if (!opt.at_ms.empty() && opt.out_dir.empty())
    fail_usage("%s", "--at needs --out DIR");
  return opt;
}

void check_outputs(capture_options* opt) {
  if (!opt->out_dir.empty()) {
    // The result is not checked, as the folder may already exist; the probe file decides.
    mkdir(opt->out_dir.c_str(), 0755);
    std::string probe = opt->out_dir + "/.capture-probe";
    FILE* f = fopen(probe.c_str(), "wb");
    if (!f)
      fail_usage("cannot write into '%s'", opt->out_dir.c_str());
    fclose(f);
    unlink(probe.c_str());
  }
  if (!opt->video.empty() && !have_program("ffmpeg"))
    fail_usage("%s", "ffmpeg is missing: install Debian's ffmpeg package to write videos");
  // A recording skips this, since its opt->video is still empty here.
  if (!opt->video.empty()) {
    FILE* f = fopen(opt->video.c_str(), "wb");
    if (!f)
      fail_usage("cannot write the video '%s'", opt->video.c_str());
    fclose(f);
  }
  // A relative $TMPDIR names a folder here, not in the assets folder.
  const char* tmp = getenv("TMPDIR");
  if (!opt->assets.empty() && tmp && *tmp && tmp[0] != '/')
    setenv("TMPDIR", absolute_path(tmp).c_str(), 1);
  if (!opt->assets.empty() && chdir(opt->assets.c_str()) != 0)
    fail_usage("cannot enter the assets folder '%s'", opt->assets.c_str());
  std::string why;
  // Comes last, so that a failed chdir leaves no temporary video behind. opt->record is absolute
  // by now, so the new working directory does not affect it.
  if (recording() && !record_check_output(opt, &why))
    fail_usage("%s", why.c_str());
}
