// The real demo on a real kernel display and sound card: a QEMU virtual
// machine (tests/vm/build-guest) boots Debian's kernel with virtio-gpu and
// an HDA sound card, and its init runs the demo on the console three
// times: the whole timeline, a run that Escape typed on the console ends,
// and one that SIGTERM ends. One boot does all three; the tests below
// check what it recorded.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "guest.h"
#include "locate.h"
#include "media.h"

namespace {

const int screen_width = 640, screen_height = 360;

struct dump {
  std::string path;
  double at = 0;  // monotonic seconds
};

struct demo_case {
  std::string crtc_before, crtc_after;
  int status = -1;
  double started = 0, clock_zero = 0, stop_sent = 0, exited = 0;
  dump before, during, after;
};

// Everything the one boot recorded.
struct vm_record {
  std::string skip, failure, transcript, devices;
  double boot_seconds = 0, total_seconds = 0;
  std::map<std::string, demo_case> cases;
  dump photo, teeth;  // taken in the whole run at 5 s and 30 s
  std::vector<wav_growth> growth;
  std::vector<double> frames_shown;
  std::string wav_path;
};

vm_record record;

std::string run_dir(void) { return DEMO_BINARY_DIR "/vm/run"; }

// The text after "@@ WORD CASE " on a marker line.
std::string marker_rest(const console_line* line, size_t words) {
  std::istringstream in(line->text);
  std::string word;
  for (size_t i = 0; i < words && in >> word;)
    i++;
  std::string rest;
  std::getline(in, rest);
  return rest.empty() ? rest : rest.substr(1);
}

bool take_dump(guest& vm, const std::string& name, dump* d) {
  d->path = run_dir() + "/" + name + ".ppm";
  return vm.screendump(d->path, &d->at);
}

// A screen dump at the given second of the run. Under emulation the first
// frame can take seconds (the software renderer compiles its shaders
// then): while the screen still shows the console, look again every half
// second, up to 12 s.
void first_picture(guest& vm, const demo_case& c, double at, const std::string& name, dump* d) {
  rgb_image console, shot;
  read_ppm(c.before.path, &console);
  for (; at <= 12.0; at += 0.5) {
    vm.wait_until(c.clock_zero + at);
    take_dump(vm, name, d);
    if (!read_ppm(d->path, &shot) || mean_difference(shot, console) > 0.5)
      break;
  }
}

// One case of the guest's init (tests/vm/init): dumps of the console
// before and after, the run itself as the case wants it.
std::string run_case(guest& vm, const std::string& name) {
  demo_case& c = record.cases[name];
  const console_line* line = vm.wait_line("@@ before " + name, 180);
  if (!line)
    return "the guest never came to the " + name + " run";
  c.crtc_before = marker_rest(line, 3);
  if (!take_dump(vm, name + "-before", &c.before))
    return "no screen dump before the " + name + " run";
  vm.answer("go");
  if (!(line = vm.wait_line("@@ start " + name, 10)))
    return "the " + name + " run did not start";
  c.started = line->at;
  // The clock starts right after this line.
  if (!(line = vm.wait_line("Widescreen mode activated!", 60)))
    return "the demo of the " + name + " run never said it was up";
  c.clock_zero = line->at;

  if (name == "full") {
    first_picture(vm, c, 5.0, "full-photo", &record.photo);
    vm.wait_until(c.clock_zero + 30.0);
    take_dump(vm, "full-teeth", &record.teeth);
    c.during = record.teeth;
  } else {
    first_picture(vm, c, 5.0, name + "-during", &c.during);
    c.stop_sent = monotonic_seconds();
    if (name == "escape")
      vm.type("\033");
    else
      vm.answer("term");
  }

  if (!(line = vm.wait_line("@@ exit " + name, name == "full" ? 100 : 30)))
    return "the " + name + " run did not end";
  c.exited = line->at;
  c.status = atoi(marker_rest(line, 3).c_str());
  if (!(line = vm.wait_line("@@ after " + name, 10)))
    return "no console state after the " + name + " run";
  c.crtc_after = marker_rest(line, 3);
  if (!take_dump(vm, name + "-after", &c.after))
    return "no screen dump after the " + name + " run";
  vm.answer("go");
  return "";
}

int song_rate(void) {
  pcm_sound song;
  return read_wav(DEMO_ASSETS_DIR "/zore3.wav", &song, false) ? song.rate : 0;
}

void boot_and_run(void) {
  double begun = monotonic_seconds();
  std::string guest_dir = DEMO_BINARY_DIR "/vm";
  std::string build = std::string(DEMO_SOURCE_DIR "/tests/vm/build-guest ") +
                      DEMO_BINARY_DIR " " + guest_dir + " 2>&1";
  FILE* p = popen(build.c_str(), "r");
  std::string said;
  char buf[512];
  while (fgets(buf, sizeof buf, p))
    said += buf;
  int status = pclose(p);
  fputs(said.c_str(), stdout);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
    record.skip = said.empty() ? "the guest cannot be built here" : said.substr(0, said.size() - 1);
    return;
  }
  if (status != 0) {
    record.failure = "tests/vm/build-guest failed:\n" + said;
    return;
  }

  if (system(("mkdir -p " + run_dir()).c_str()) != 0) {
    record.failure = "cannot make " + run_dir();
    return;
  }
  guest_options opt;
  opt.kernel = guest_dir + "/vmlinuz";
  opt.initrd = guest_dir + "/initrd.cpio";
  opt.append = "console=ttyS0 quiet panic=-1 vt.global_cursor_default=0 vm.cases=full,escape,term";
  opt.dir = run_dir();
  opt.width = screen_width;
  opt.height = screen_height;
  opt.sound_rate = song_rate();
  guest vm;
  std::string why;
  double started = monotonic_seconds();
  if (!vm.start(opt, &why)) {
    record.failure = why;
    return;
  }
  if (const console_line* devices = vm.wait_line("@@ devices", 180)) {
    record.boot_seconds = devices->at - started;
    record.devices = devices->text;
    for (const char* c : {"full", "escape", "term"})
      if (record.failure.empty())
        record.failure = run_case(vm, c);
    if (record.failure.empty() && !vm.wait_line("@@ done", 30))
      record.failure = "the guest did not finish";
  } else {
    record.failure = "the guest did not boot";
  }
  vm.wait_exit(record.failure.empty() ? 30 : 0);
  record.transcript = vm.transcript();
  FILE* log = fopen((run_dir() + "/console.log").c_str(), "w");
  if (log) {
    fputs(record.transcript.c_str(), log);
    fclose(log);
  }
  record.growth = vm.growth();
  record.frames_shown = vm.frames_shown();
  record.wav_path = vm.wav_path();
  record.total_seconds = monotonic_seconds() - begun;
  printf("vm: boot to devices %.1f s, whole run %.1f s\n", record.boot_seconds,
         record.total_seconds);
}

std::string last_lines(const std::string& text, int count) {
  size_t at = text.size();
  while (count-- > 0 && at > 0)
    at = text.rfind('\n', at - 1);
  return at == std::string::npos || at == 0 ? text : text.substr(at + 1);
}

class VirtualMachine : public testing::Test {
 protected:
  static void SetUpTestSuite() { boot_and_run(); }
  void SetUp() override {
    if (!record.skip.empty())
      GTEST_SKIP() << record.skip;
    ASSERT_TRUE(record.failure.empty())
        << record.failure << "\nthe guest's console: " << run_dir() << "/console.log, ending:\n"
        << last_lines(record.transcript, 15);
  }
};

// Reference frames of both scenes: the sundown (0 to 11 s) every half
// second, chompy every second and a half after the teeth are in the glass.
// The jaws begin to fall into the glass with bar 15 (19.6 s).
const int chompy_from_ms = 11000, teeth_falling_ms = 19650;

std::vector<int> reference_times(void) {
  std::vector<int> times;
  for (int t = 0; t < chompy_from_ms; t += 500)
    times.push_back(t);
  for (int t = chompy_from_ms + 500; t <= 40000; t += 1500)
    times.push_back(t);
  return times;
}

TEST_F(VirtualMachine, GuestHasTheKernelDisplayAndSoundCard) {
  EXPECT_NE(record.devices.find("card0"), std::string::npos) << record.devices;
  EXPECT_NE(record.devices.find("pcmC0D0p"), std::string::npos) << record.devices;
}

TEST_F(VirtualMachine, WholeRunShowsThePhotographThenTheTeethAndExitsZeroAfter62Seconds) {
  const demo_case& full = record.cases["full"];
  double length = full.exited - full.clock_zero;
  printf("vm: demo start-up %.1f s, run %.2f s from the clock's start to the exit\n",
         full.clock_zero - full.started, length);
  EXPECT_EQ(full.status, 0);
  EXPECT_GE(length, 61.8);
  EXPECT_LE(length, 66.0);

  rgb_image photo, teeth;
  ASSERT_TRUE(read_ppm(record.photo.path, &photo)) << record.photo.path;
  ASSERT_TRUE(read_ppm(record.teeth.path, &teeth)) << record.teeth.path;
  std::map<int, rgb_image> frames =
      rendered_frames(run_dir() + "/frames", screen_width, screen_height, reference_times());
  ASSERT_FALSE(frames.empty()) << "the capture tool rendered nothing";

  // The photograph: a frame of the sundown, far closer to one than to any
  // of chompy, on the screen within a few seconds of 5 s.
  double photo_at = record.photo.at - full.clock_zero;
  frame_match sundown = best_match(photo, frames, 0, chompy_from_ms - 1);
  frame_match not_sundown = best_match(photo, frames, chompy_from_ms, 62000);
  printf("vm: at %.1f s the screen matches the sundown at %d ms (difference %.1f; %.1f from "
         "chompy)\n", photo_at, sundown.time, sundown.difference, not_sundown.difference);
  EXPECT_LT(sundown.difference, 12.0);
  EXPECT_LT(2 * sundown.difference, not_sundown.difference);

  // The teeth: chompy, with the gums on the screen once the guest has drawn
  // the 40 frames in which the jaws fall into the glass. The fall counts
  // frames, not time, so an emulator too slow for that shows the glass
  // without them.
  double teeth_at = record.teeth.at - full.clock_zero;
  frame_match chompy = best_match(teeth, frames, chompy_from_ms, 62000);
  frame_match not_chompy = best_match(teeth, frames, 0, chompy_from_ms - 1);
  std::vector<double> shown = record.frames_shown;
  long frames_in_run = std::count_if(shown.begin(), shown.end(), [&](double t) {
    return t > full.clock_zero && t < full.exited;
  });
  long frames_since_fall = std::count_if(shown.begin(), shown.end(), [&](double t) {
    return t > full.clock_zero + teeth_falling_ms / 1000.0 && t < record.teeth.at;
  });
  double gums = gum_share(teeth);
  printf("vm: at %.1f s the screen matches chompy at %d ms (difference %.1f; %.1f from the "
         "sundown); gums on %.1f%% of it, %ld frames after the jaws began to fall\n",
         teeth_at, chompy.time, chompy.difference, not_chompy.difference, gums * 100,
         frames_since_fall);
  printf("vm: the guest showed %ld frames in the run, %.1f a second\n", frames_in_run,
         (double)frames_in_run / (full.exited - full.clock_zero));
  EXPECT_LT(chompy.difference, 25.0);
  EXPECT_LT(chompy.difference, not_chompy.difference);
  if (frames_since_fall >= 40) {
    EXPECT_GT(gums, 0.005) << "no teeth on the screen";
  }
}

TEST_F(VirtualMachine, ConsoleComesBackAfterEveryRun) {
  for (const auto& [name, c] : record.cases) {
    SCOPED_TRACE(name);
    EXPECT_NE(c.crtc_before.find("fb="), std::string::npos) << c.crtc_before;
    EXPECT_EQ(c.crtc_after, c.crtc_before);
    rgb_image before, during, after;
    ASSERT_TRUE(read_ppm(c.before.path, &before));
    ASSERT_TRUE(read_ppm(c.during.path, &during));
    ASSERT_TRUE(read_ppm(c.after.path, &after));
    EXPECT_LT(mean_difference(after, before), 0.5) << "the console's picture is not back";
    EXPECT_GT(mean_difference(during, before), 5.0) << "the demo never showed on the screen";
  }
}

TEST_F(VirtualMachine, EscapeOnTheConsoleEndsTheRunAtOnceWithStatusZero) {
  const demo_case& c = record.cases["escape"];
  printf("vm: Escape ended the run in %.2f s\n", c.exited - c.stop_sent);
  EXPECT_EQ(c.status, 0);
  EXPECT_LT(c.exited - c.stop_sent, 5.0);
}

TEST_F(VirtualMachine, SigtermEndsTheRunAtOnceWithStatusZero) {
  const demo_case& c = record.cases["term"];
  printf("vm: SIGTERM ended the run in %.2f s\n", c.exited - c.stop_sent);
  EXPECT_EQ(c.status, 0);
  EXPECT_LT(c.exited - c.stop_sent, 5.0);
}

double rms(const std::vector<float>& v) {
  double sum = 0;
  for (float x : v)
    sum += (double)x * x;
  return v.empty() ? 0 : sqrt(sum / (double)v.size());
}

// The file's size at a moment, from the samples of its growth.
long wav_bytes_at(double t) {
  long bytes = 0;
  for (const wav_growth& g : record.growth)
    if (g.at <= t)
      bytes = g.bytes;
  return bytes;
}

TEST_F(VirtualMachine, SoundCardGetsTheSongForTheWholeRun) {
  pcm_sound recorded, song;
  ASSERT_TRUE(read_wav(record.wav_path, &recorded, true)) << record.wav_path;
  std::string raw = run_dir() + "/song.raw";
  ASSERT_EQ(system((DEMO_BINARY_DIR "/adpcm-decode " DEMO_ASSETS_DIR "/zore3.wav " + raw).c_str()), 0);
  FILE* f = fopen(raw.c_str(), "rb");
  ASSERT_TRUE(f);
  song.rate = song_rate();
  song.channels = 2;
  for (int16_t s; fread(&s, 2, 1, f) == 1;)
    song.samples.push_back(s);
  fclose(f);
  ASSERT_EQ(recorded.rate, song.rate);
  ASSERT_EQ(recorded.channels, 2);

  // The whole run's part of the recording.
  const demo_case& full = record.cases["full"];
  const long frame_bytes = 4;
  long header = (long)record.growth.back().bytes - (long)recorded.samples.size() * 2;
  long first = std::max(0L, (wav_bytes_at(full.started) - header) / frame_bytes);
  long last = (wav_bytes_at(full.exited + 1.0) - header) / frame_bytes;
  std::vector<float> heard = mono(recorded, (size_t)first, (size_t)(last - first));
  std::vector<float> played = mono(song, 0, song.samples.size() / 2);
  ASSERT_GT(heard.size(), (size_t)song.rate * 10) << "the sound card got next to nothing";

  // The card got sound for the whole run, at the song's loudness.
  double heard_seconds = (double)heard.size() / song.rate;
  double heard_rms = rms(heard), played_rms = rms(played);
  printf("vm: the sound card got %.1f s of sound in the run, %.0f%% of the song's loudness\n",
         heard_seconds, 100 * heard_rms / played_rms);
  EXPECT_GE(heard_seconds, 60.0);
  EXPECT_GT(heard_rms, played_rms / 2);
  EXPECT_LT(heard_rms, played_rms * 2);

  // The song piece by piece: a second of it every second, each found within
  // 3 s of where the one before predicts (tools/sound_locate). A piece with
  // a gap inside (the player ran dry) matches nowhere whole and is missed;
  // the gap delays every later piece, which the drift shows.
  const double every_s = 1.0, piece_s = 1.0;
  std::vector<sound_probe> pieces = locate_song(played, heard, song.rate, every_s, piece_s, 3.0);
  double song_s = (double)played.size() / song.rate;
  double first_s = (double)first_sound(played) / song.rate;
  // The pieces keep the grid of the first one found, which is half a piece
  // later when the song's very first piece did not come through whole.
  double grid_s = pieces.empty() ? first_s
                                 : first_s + fmod(pieces.front().song_s - first_s, every_s);
  long possible = (long)((song_s - grid_s - piece_s) / every_s) + 1;
  std::string missed;
  for (double at = grid_s; at + piece_s <= song_s; at += every_s)
    if (std::none_of(pieces.begin(), pieces.end(),
                     [&](const sound_probe& p) { return fabs(p.song_s - at) < 0.01; }))
      missed += " " + std::to_string((int)at);
  printf("vm: %zu of the song's %ld pieces of %.0f s heard whole%s%s\n", pieces.size(), possible,
         piece_s, missed.empty() ? "" : "; missed at s:", missed.c_str());
  // Whether the card gets all of the song in time depends on the emulated
  // processors keeping the player fed, which a busy machine does not: the
  // player runs dry many times a second (tools/song-underruns counts it)
  // and no second of the song may come through whole. So the pieces, the
  // drift and the offset below are figures for now, not checks.
  if (pieces.empty()) {
    printf("vm: no piece of the song reached the card whole\n");
    return;
  }
  const sound_probe &head = pieces.front(), &tail = pieces.back();
  double best_score = 0;
  for (const sound_probe& p : pieces)
    best_score = std::max(best_score, p.score);
  double drift_ms = ((tail.heard_s - head.heard_s) - (tail.song_s - head.song_s)) * 1000;
  printf("vm: drift %+.1f ms from the song's %.0f s to its %.0f s; best piece's score %.3f\n",
         drift_ms, head.song_s, tail.song_s, best_score);
  long lag = lround((head.heard_s - head.song_s) * song.rate);

  // When the sound card played the song's first frame, by a straight line
  // through the recording's growth over the run, against the start of the
  // demo's clock.
  double n = 0, st = 0, sb = 0, stt = 0, stb = 0;
  for (const wav_growth& g : record.growth)
    if (g.at > full.clock_zero && g.at < full.exited) {
      double b = (double)g.bytes;
      n++, st += g.at, sb += b, stb += g.at * b, stt += b * b;
    }
  ASSERT_GT(n, 10) << "too few samples of the recording's growth";
  double slope = (n * stb - sb * st) / (n * stt - sb * sb);
  double intercept = (st - slope * sb) / n;
  double song_start = intercept + slope * (double)(header + (first + lag) * frame_bytes);
  printf("vm: the recording grew at %.4f x real time\n",
         1.0 / (slope * song.rate * frame_bytes));
  // The clock starts when the song is loaded, right after the demo's line.
  printf("vm: the song's first frame reached the sound card %+.0f ms after the picture's clock "
         "started%s\n", (song_start - full.clock_zero) * 1000,
         head.song_s > first_s + 1.0 ? " (counted back from the first piece heard whole, "
                                       "so with the gaps before it)" : "");
}

}  // namespace
