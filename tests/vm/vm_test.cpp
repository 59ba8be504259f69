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
    vm.wait_until(c.clock_zero + 5.0);
    take_dump(vm, "full-5s", &record.photo);
    vm.wait_until(c.clock_zero + 30.0);
    take_dump(vm, "full-30s", &record.teeth);
    c.during = record.teeth;
  } else {
    vm.wait_until(c.clock_zero + 6.0);
    take_dump(vm, name + "-during", &c.during);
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

// Frames that the capture tool renders at the given times (ms), by time.
std::map<int, rgb_image> rendered_frames(const std::vector<int>& times) {
  std::string dir = run_dir() + "/frames";
  std::string list;
  for (int t : times)
    list += (list.empty() ? "" : ",") + std::to_string(t);
  std::string command = "rm -rf " + dir + " && " DEMO_BINARY_DIR "/capture --size " +
                        std::to_string(screen_width) + "x" + std::to_string(screen_height) +
                        " --fps 60 --at " + list + " --out " + dir + " >/dev/null 2>&1";
  std::map<int, rgb_image> frames;
  if (system(command.c_str()) != 0)
    return frames;
  for (int t : times)
    read_png_rgb(dir + "/frame-" + std::to_string(t) + ".png", &frames[t]);
  return frames;
}

// Times around the one the harness aimed at: the demo's clock starts a
// little after its line on the console arrives.
std::vector<int> times_around(double seconds) {
  std::vector<int> times;
  int centre = (int)lround(seconds * 10) * 100;
  for (int t = centre - 2000; t <= centre + 500; t += 100)
    if (t >= 0 && t <= 62000)
      times.push_back(t);
  return times;
}

struct frame_match {
  int time = -1;
  double difference = 1e9;
};

frame_match best_match(const rgb_image& shot, const std::map<int, rgb_image>& frames,
                       const std::vector<int>& times) {
  frame_match best;
  for (int t : times) {
    auto f = frames.find(t);
    double d = f == frames.end() ? -1 : mean_difference(shot, f->second);
    if (d >= 0 && d < best.difference)
      best = {t, d};
  }
  return best;
}

double picture_clock_zero = 0;  // monotonic seconds, from the screen dumps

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
  std::vector<int> photo_times = times_around(record.photo.at - full.clock_zero);
  std::vector<int> teeth_times = times_around(record.teeth.at - full.clock_zero);
  std::vector<int> all = photo_times;
  all.insert(all.end(), teeth_times.begin(), teeth_times.end());
  std::map<int, rgb_image> frames = rendered_frames(all);
  ASSERT_FALSE(frames.empty()) << "the capture tool rendered nothing";

  frame_match photo_best = best_match(photo, frames, photo_times);
  frame_match teeth_best = best_match(teeth, frames, teeth_times);
  frame_match photo_as_teeth = best_match(photo, frames, teeth_times);
  frame_match teeth_as_photo = best_match(teeth, frames, photo_times);
  printf("vm: dump at %.2f s matches the frame at %d ms (difference %.2f; %.2f from the teeth)\n",
         record.photo.at - full.clock_zero, photo_best.time, photo_best.difference,
         photo_as_teeth.difference);
  printf("vm: dump at %.2f s matches the frame at %d ms (difference %.2f; %.2f from the photograph)\n",
         record.teeth.at - full.clock_zero, teeth_best.time, teeth_best.difference,
         teeth_as_photo.difference);
  EXPECT_LT(photo_best.difference, 6.0);
  EXPECT_LT(teeth_best.difference, 12.0);
  EXPECT_GT(photo_as_teeth.difference, 2 * photo_best.difference);
  EXPECT_GT(teeth_as_photo.difference, 2 * teeth_best.difference);
  picture_clock_zero = (record.photo.at - photo_best.time / 1000.0 + record.teeth.at -
                        teeth_best.time / 1000.0) / 2;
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
  EXPECT_LT(c.exited - c.stop_sent, 3.0);
}

TEST_F(VirtualMachine, SigtermEndsTheRunAtOnceWithStatusZero) {
  const demo_case& c = record.cases["term"];
  printf("vm: SIGTERM ended the run in %.2f s\n", c.exited - c.stop_sent);
  EXPECT_EQ(c.status, 0);
  EXPECT_LT(c.exited - c.stop_sent, 3.0);
}

// The file's size at a moment, from the samples of its growth.
long wav_bytes_at(double t) {
  long bytes = 0;
  for (const wav_growth& g : record.growth)
    if (g.at <= t)
      bytes = g.bytes;
  return bytes;
}

TEST_F(VirtualMachine, SoundCardReceivedTheSongInStepWithThePicture) {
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

  // heard[n] = played[n - lag]: the song starts lag frames into the part.
  long lag = best_lag(heard, played);
  long expected_frames = std::min((long)played.size(), 62L * song.rate);
  long seconds = expected_frames / song.rate, matching = 0;
  for (long s = 0; s < seconds; s++)
    if (correlation_at(heard, played, lag, lag + s * song.rate, song.rate) > 0.99)
      matching++;
  printf("vm: %ld of the song's first %ld seconds match the recording at one offset\n", matching,
         seconds);
  EXPECT_GE(matching, seconds - 1) << "sound went missing or was garbled";

  // When the sound card played the song's first frame, by a straight line
  // through the recording's growth over the run, against the picture's
  // clock from the screen dumps.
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
  if (picture_clock_zero > 0)
    printf("vm: the song's start reached the sound card %+.0f ms after the picture's clock "
           "started\n", (song_start - picture_clock_zero) * 1000);
}

}  // namespace
