// The real demo on a real kernel display and sound card: a QEMU virtual
// machine (tests/vm/build-guest) boots Debian's kernel with a virtio-gpu of
// two outputs (one preferring 3840x2160, one forced on at 640x360) and an
// HDA sound card, and its init runs the demo on the console once for each
// case below: the whole timeline, runs that Escape, signals or a crash
// end, a switch to another VT and back, the demo's own choice of screen
// and mode, and a run beside a login prompt on its VT. One boot does them all; the tests below check what it
// recorded.
//
// VM_GUEST names the demo's architecture: amd64 (the default) on a PC, or
// the Raspberry Pi's arm64 and armhf on Debian's 64-bit ARM kernel, as
// Raspberry Pi OS runs them both.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "clock.h"
#include "guest.h"
#include "locate.h"
#include "media.h"

namespace {

// The small screen (the second output), where the demo runs its cases.
const int screen_width = 640, screen_height = 360;
const int big_width = 3840, big_height = 2160;  // the first output's preferred mode

struct dump {
  std::string path;
  double at = 0;  // monotonic seconds
};

// How a case ends: by the timeline, Escape typed on the console (the
// serial port) or on the machine's keyboard, or a signal sent to the demo
// (after a switch to VT 2 and back, for "chvt").
struct case_plan {
  const char* name;
  int output;        // the one it is watched on
  const char* stop;  // "" (the timeline), "escape", "keyboard", or a signal's name
};

const case_plan every_plan[] = {
  {"full", 1, ""},      {"escape", 1, "escape"}, {"term", 1, "TERM"}, {"early", 1, "TERM"},
  {"hup", 1, "HUP"},    {"segv", 1, "SEGV"},     {"abrt", 1, "ABRT"}, {"chvt", 1, "TERM"},
  {"4k", 0, "TERM"},    {"mode", 0, "TERM"},    {"vtkeys", 1, "keyboard"},
  {"getty", 1, "keyboard"},
};

// A demo's architecture, the kernel that runs it, where it was built and
// which of the cases it runs. The choice of screen and mode is the same
// code everywhere and is tried on the PC only, as is the keyboard (ARM's
// virt machine has none); the 32-bit demo goes
// through the kernel's compatibility layer for every ioctl, so it meets
// the signals, the crashes and the VT switch as well.
struct guest_kind {
  const char* arch;
  const char* kernel_arch;
  const char* build;
  std::vector<std::string> cases;  // empty: all
};

const guest_kind guest_kinds[] = {
  {"amd64", "amd64", DEMO_BINARY_DIR, {}},
  {"arm64", "arm64", DEMO_VM_ARM64_BUILD, {"full", "escape", "term"}},
  {"armhf", "arm64", DEMO_VM_ARMHF_BUILD,
   {"full", "escape", "term", "early", "hup", "segv", "abrt", "chvt"}},
};

const guest_kind* this_guest(void) {
  const char* arch = getenv("VM_GUEST");
  for (const guest_kind& g : guest_kinds)
    if (!arch || strcmp(arch, g.arch) == 0)
      return &g;
  return nullptr;
}

std::vector<case_plan> plans_of(const guest_kind& g) {
  std::vector<case_plan> plans;
  for (const case_plan& plan : every_plan)
    if (g.cases.empty() || std::count(g.cases.begin(), g.cases.end(), plan.name))
      plans.push_back(plan);
  return plans;
}

struct demo_case {
  std::string crtc_before, crtc_after, crtc_away;  // each "CRTC... tty=MODE"
  // getty: the state while the demo shows, after Ctrl+Alt+F2, after
  // Ctrl+Alt+F1
  std::string look_during, look_away, look_back;
  std::string display_line;                       // "Console display: ..."
  int status = -1;
  double started = 0, clock_zero = 0, stop_sent = 0, exited = 0;
  dump before, during, after;
  dump away, back;  // chvt: while VT 2 is shown, and once back
};

// Everything the one boot recorded.
struct vm_record {
  std::string skip, failure, transcript, devices;
  double boot_seconds = 0, total_seconds = 0;
  std::map<std::string, demo_case> cases;
  dump photo, teeth;  // taken in the whole run at 5 s and 30 s
  dump other_before, other_during;  // the first output, before and during the whole run
  std::vector<wav_growth> growth;
  std::vector<double> frames_shown;
  std::string wav_path;
};

vm_record record;

std::string guest_dir(void) {
  const guest_kind* g = this_guest();
  return DEMO_BINARY_DIR "/vm/" + std::string(g ? g->arch : "unknown");
}
std::string run_dir(void) { return guest_dir() + "/run"; }

// The case's record, or nullptr when this guest does not run it.
const demo_case* ran(const char* name) {
  auto found = record.cases.find(name);
  return found == record.cases.end() ? nullptr : &found->second;
}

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

bool take_dump(guest& vm, const std::string& name, dump* d, int output) {
  d->path = run_dir() + "/" + name + ".ppm";
  return vm.screendump(d->path, &d->at, output);
}

// A screen dump at the given second of the run. Under emulation the first
// frame can take seconds (the software renderer compiles its shaders
// then): while the output still shows what it showed before (the console),
// look again every half second, up to 30 s (a busy host is slower still).
void first_picture(guest& vm, double clock_zero, double at, const dump& before, int output,
                   const std::string& name, dump* d) {
  rgb_image console, shot;
  read_ppm(before.path, &console);
  for (; at <= 30.0; at += 0.5) {
    vm.wait_until(clock_zero + at);
    take_dump(vm, name, d, output);
    if (!read_ppm(d->path, &shot) || shot.width != console.width ||
        mean_difference(shot, console) > 0.5)
      break;
  }
}

// chvt: VT 2 for three seconds, then back to the demo's VT 1.
std::string switch_away_and_back(guest& vm, demo_case& c, int output) {
  vm.answer("chvt 2");
  const console_line* line = vm.wait_line("@@ vt chvt 2", 20);
  if (!line)
    return "the switch to VT 2 did not happen";
  c.crtc_away = marker_rest(line, 4);
  take_dump(vm, "chvt-away", &c.away, output);
  vm.wait_until(c.away.at + 3.0);
  vm.answer("chvt 1");
  if (!vm.wait_line("@@ vt chvt 1", 20))
    return "the switch back to VT 1 did not happen";
  double back = seconds_now();
  first_picture(vm, back, 0.5, c.away, output, "chvt-back", &c.back);
  return "";
}

// The guest's state, asked for while the demo runs until the VT on the
// screen is the one wanted (or any, when empty): the demo answers a switch at its
// next frames, a few a second in the guest.
std::string look(guest& vm, const std::string& name, const std::string& vt,
                 std::string* state) {
  double deadline = seconds_now() + 15;
  do {
    vm.answer("look");
    const console_line* line = vm.wait_line("@@ look " + name, 20);
    if (!line)
      return "the guest did not answer \"look\" in the " + name + " run";
    *state = marker_rest(line, 3);
  } while (!vt.empty() && state->find(" vt_on_screen=" + vt + " ") == std::string::npos &&
           seconds_now() < deadline);
  return "";
}

// getty: Ctrl+Alt+F2 on the machine's keyboard, which the demo must answer
// itself (its VT's keyboard is off), and Ctrl+Alt+F1 on VT 2's, which the
// kernel answers.
std::string switch_by_keys(guest& vm, demo_case& c, int output) {
  std::string why = look(vm, "getty", "", &c.look_during);
  if (why.empty()) {
    vm.sendkey("ctrl-alt-f2");
    why = look(vm, "getty", "2", &c.look_away);
  }
  if (why.empty()) {
    take_dump(vm, "getty-away", &c.away, output);
    vm.sendkey("ctrl-alt-f1");
    why = look(vm, "getty", "1", &c.look_back);
  }
  if (why.empty())
    first_picture(vm, seconds_now(), 0.5, c.away, output, "getty-back", &c.back);
  vm.answer("end");
  return why;
}

// One case of the guest's init (tests/vm/init): dumps of the output before
// and after, the run itself as the case wants it.
std::string run_case(guest& vm, const case_plan& plan) {
  const std::string name = plan.name, stop = plan.stop;
  demo_case& c = record.cases[name];
  const console_line* line = vm.wait_line("@@ before " + name, 180);
  if (!line)
    return "the guest never came to the " + name + " run";
  c.crtc_before = marker_rest(line, 3);
  if (!take_dump(vm, name + "-before", &c.before, plan.output))
    return "no screen dump before the " + name + " run";
  if (name == "full")
    take_dump(vm, "full-other-before", &record.other_before, 0);
  vm.answer("go");
  if (!(line = vm.wait_line("@@ start " + name, 10)))
    return "the " + name + " run did not start";
  c.started = line->at;
  if (!(line = vm.wait_line("Console display:", 60)))
    return "the demo of the " + name + " run never named its screen";
  c.display_line = line->text;

  if (name == "early") {
    // Still loading its images and the song.
    c.stop_sent = seconds_now();
    vm.answer("kill " + stop);
  } else {
    // The clock starts right after this line.
    if (!(line = vm.wait_line(std::vector<std::string>{"Widescreen mode activated!", "Non-widescreen mode"},
                              60)))
      return "the demo of the " + name + " run never said it was up";
    c.clock_zero = line->at;
    if (name == "full") {
      first_picture(vm, c.clock_zero, 5.0, c.before, plan.output, "full-photo", &record.photo);
      take_dump(vm, "full-other-during", &record.other_during, 0);
      vm.wait_until(c.clock_zero + 30.0);
      take_dump(vm, "full-teeth", &record.teeth, plan.output);
      c.during = record.teeth;
    } else {
      first_picture(vm, c.clock_zero, name == "chvt" ? 2.0 : 5.0, c.before, plan.output,
                    name + "-during", &c.during);
      if (name == "chvt" || name == "getty") {
        std::string why = name == "chvt" ? switch_away_and_back(vm, c, plan.output)
                                         : switch_by_keys(vm, c, plan.output);
        if (!why.empty())
          return why;
      }
      c.stop_sent = seconds_now();
      if (stop == "escape")
        vm.type("\033");
      else if (stop == "keyboard")
        vm.sendkey("esc");
      else
        vm.answer("kill " + stop);
    }
  }

  if (!(line = vm.wait_line("@@ exit " + name, name == "full" ? 100 : 30)))
    return "the " + name + " run did not end";
  c.exited = line->at;
  c.status = atoi(marker_rest(line, 3).c_str());
  if (!(line = vm.wait_line("@@ after " + name, 10)))
    return "no console state after the " + name + " run";
  c.crtc_after = marker_rest(line, 3);
  if (!take_dump(vm, name + "-after", &c.after, plan.output))
    return "no screen dump after the " + name + " run";
  vm.answer("go");
  return "";
}

int song_rate(void) {
  pcm_sound song;
  return read_wav(DEMO_ASSETS_DIR "/zore3.wav", &song, false) ? song.rate : 0;
}

void boot_and_run(void) {
  double begun = seconds_now();
  const guest_kind* kind = this_guest();
  if (!kind) {
    record.failure = "VM_GUEST names no guest this test knows (amd64, arm64, armhf)";
    return;
  }
  std::string build = std::string(DEMO_SOURCE_DIR "/tests/vm/build-guest ") + kind->arch + " " +
                      kind->build + " " + guest_dir() + " 2>&1";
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
  opt.arch = kind->kernel_arch;
  opt.kernel = guest_dir() + "/vmlinuz";
  opt.initrd = guest_dir() + "/initrd.cpio";
  std::vector<case_plan> plans = plans_of(*kind);
  std::string cases;
  for (const case_plan& plan : plans)
    cases += (cases.empty() ? "" : ",") + std::string(plan.name);
  opt.append = "quiet panic=-1 vt.global_cursor_default=0 video=Virtual-2:" +
               std::to_string(screen_width) + "x" + std::to_string(screen_height) +
               "e vm.cases=" + cases;
  opt.dir = run_dir();
  opt.width = big_width;
  opt.height = big_height;
  opt.outputs = 2;
  opt.sound_rate = song_rate();
  guest vm;
  std::string why;
  double started = seconds_now();
  if (!vm.start(opt, &why)) {
    record.failure = why;
    return;
  }
  if (const console_line* devices = vm.wait_line("@@ devices", 180)) {
    record.boot_seconds = devices->at - started;
    record.devices = devices->text;
    for (const case_plan& plan : plans)
      if (record.failure.empty())
        record.failure = run_case(vm, plan);
    if (record.failure.empty() && !vm.wait_line("@@ done", 30))
      record.failure = "the guest did not finish";
  } else {
    record.failure = "the guest did not boot";
  }
  vm.wait_exit(record.failure.empty() ? 30 : 0);
  record.transcript = vm.transcript();
  record.growth = vm.growth();
  record.frames_shown = vm.frames_shown();
  record.wav_path = vm.wav_path();
  record.total_seconds = seconds_now() - begun;
  printf("vm: boot to devices %.1f s, whole run %.1f s\n", record.boot_seconds,
         record.total_seconds);
}

class VirtualMachine : public testing::Test {
 protected:
  static void SetUpTestSuite() { boot_and_run(); }
  void SetUp() override {
    require_guest("guest", record.skip, record.failure, run_dir(), record.transcript, 15);
  }
};

// Reference frames of both scenes: the sundown (0 to 11 s) every half
// second, chompy every second and a half after the teeth are in the glass.
// The jaws begin to fall into the glass with bar 15 (19.6 s).
const int teeth_falling_ms = 19650;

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
      rendered_frames(run_dir() + "/frames", screen_width, screen_height, reference_frame_times(40000));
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

// Nothing in the guest names a renderer, as on a Pi whose user may not
// open the GPU: Mesa chooses llvmpipe for the demo of every architecture.
TEST_F(VirtualMachine, DemoDrawsWithTheRendererMesaChooses) {
  const std::string& all = record.transcript;
  size_t from = all.find("@@ start full"), to = all.find("@@ exit full");
  ASSERT_NE(to, std::string::npos);
  size_t line = all.find("GL renderer: ", from);
  ASSERT_LT(line, to) << "the demo never named its renderer";
  std::string renderer = all.substr(line, all.find('\n', line) - line);
  printf("vm: %s\n", renderer.c_str());
  EXPECT_NE(renderer.find("llvmpipe"), std::string::npos) << renderer;
}

// The CRTC's part of a state line, without the terminal's mode.
std::string crtc_part(const std::string& state) { return state.substr(0, state.find("tty=")); }

bool pictures_differ(const rgb_image& a, const rgb_image& b) {
  double d = mean_difference(a, b);
  return d < 0 || d > 5.0;  // another size is another mode
}

// However a run ends (the timeline, Escape, a signal, a crash), the output
// shows the console's framebuffer again, with its picture, and the
// terminal and VT 1 have their modes back (the shell above the demo
// restores nothing; a demo whose terminal is the serial port takes VT 1).
TEST_F(VirtualMachine, ConsoleComesBackAfterEveryRun) {
  for (const auto& [name, c] : record.cases) {
    SCOPED_TRACE(name);
    EXPECT_NE(c.crtc_before.find("fb="), std::string::npos) << c.crtc_before;
    EXPECT_NE(c.crtc_before.find("tty="), std::string::npos) << c.crtc_before;
    EXPECT_EQ(c.crtc_after, c.crtc_before);
    rgb_image before, during, after;
    ASSERT_TRUE(read_ppm(c.before.path, &before));
    ASSERT_TRUE(read_ppm(c.after.path, &after));
    EXPECT_GE(mean_difference(after, before), 0.0) << "the console's mode is not back";
    EXPECT_LT(mean_difference(after, before), 0.5) << "the console's picture is not back";
    if (name != "early") {
      ASSERT_TRUE(read_ppm(c.during.path, &during));
      EXPECT_TRUE(pictures_differ(during, before)) << "the demo never showed on the screen";
    }
  }
}

TEST_F(VirtualMachine, RunsEndedByAKeyOrASignalEndAtOnceAsTheyShould) {
  struct {
    const char* name;
    int status;  // as the shell above the demo saw it
    double within_s;
  } cases[] = {
    {"escape", 0, 5.0}, {"term", 0, 5.0}, {"hup", 0, 5.0}, {"early", 0, 2.0},
    {"vtkeys", 0, 1.0}, {"getty", 0, 1.0},
    {"segv", 128 + SIGSEGV, 5.0}, {"abrt", 128 + SIGABRT, 5.0},
  };
  for (const auto& e : cases) {
    const demo_case* c = ran(e.name);
    if (!c)
      continue;
    printf("vm: %s ended the run in %.2f s with status %d\n", e.name, c->exited - c->stop_sent,
           c->status);
    EXPECT_EQ(c->status, e.status) << e.name;
    EXPECT_LT(c->exited - c->stop_sent, e.within_s) << e.name;
  }
  // The early SIGTERM ended the run during its start-up: the demo never
  // got as far as its widescreen line.
  if (!ran("early"))
    return;
  const std::string& all = record.transcript;
  size_t from = all.find("@@ start early"), to = all.find("@@ exit early");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(all.substr(from, to - from).find("idescreen mode"), std::string::npos)
      << "the early SIGTERM ran on to the frame loop:\n" << all.substr(from, to - from);
}

// "WxH" of a start-up line "Console display: CARD, CONNECTOR, WxH at R Hz".
void displayed_mode(const std::string& line, std::string* connector, int* width, int* height) {
  char name[64] = "";
  *width = *height = 0;
  sscanf(line.c_str(), "Console display: %*[^,], %63[^,], %dx%d", name, width, height);
  *connector = name;
}

// The small output, named by VC_DRM_CONNECTOR, shows the demo at the mode
// its console runs; the first output keeps the console meanwhile.
TEST_F(VirtualMachine, NamedConnectorShowsTheDemoAndTheOtherOutputKeepsTheConsole) {
  std::string connector;
  int width, height;
  displayed_mode(record.cases["full"].display_line, &connector, &width, &height);
  EXPECT_EQ(connector, "Virtual-2") << record.cases["full"].display_line;
  EXPECT_EQ(width, screen_width);
  EXPECT_EQ(height, screen_height);
  rgb_image before, during;
  ASSERT_TRUE(read_ppm(record.other_before.path, &before));
  ASSERT_TRUE(read_ppm(record.other_during.path, &during));
  EXPECT_EQ(before.width, big_width);
  EXPECT_GE(mean_difference(during, before), 0.0);
  EXPECT_LT(mean_difference(during, before), 0.5) << "the demo reached the other output";
}

// The first output prefers 3840x2160, and the console runs it: the demo
// takes at most 1920x1080 there by itself, and the mode VC_DRM_MODE names.
TEST_F(VirtualMachine, BigScreenGetsAtMost1080pAndTheModeAskedFor) {
  struct {
    const char* name;
    int max_width, max_height;
    bool exact;
  } cases[] = {{"4k", 1920, 1080, false}, {"mode", 1024, 768, true}};
  if (!ran("4k") && !ran("mode"))
    GTEST_SKIP() << "the choice of mode is tried on the amd64 guest";
  for (const auto& e : cases) {
    ASSERT_TRUE(ran(e.name)) << e.name;
    const demo_case& c = *ran(e.name);
    SCOPED_TRACE(e.name);
    printf("vm: %s: %s\n", e.name, c.display_line.c_str());
    std::string connector;
    int width, height;
    displayed_mode(c.display_line, &connector, &width, &height);
    EXPECT_EQ(connector, "Virtual-1");
    EXPECT_GT(width, 0);
    EXPECT_LE(width, e.max_width);
    EXPECT_LE(height, e.max_height);
    if (e.exact) {
      EXPECT_EQ(width, e.max_width);
      EXPECT_EQ(height, e.max_height);
    }
    rgb_image before, during;
    ASSERT_TRUE(read_ppm(c.before.path, &before));
    ASSERT_TRUE(read_ppm(c.during.path, &during));
    EXPECT_EQ(before.width, big_width) << "the console does not run the preferred mode";
    EXPECT_EQ(during.width, width) << "the screen does not run the mode the demo named";
    EXPECT_EQ(during.height, height);
  }
}

// The value of a "word=value" in a state line, or "".
std::string state_word(const std::string& state, const std::string& word) {
  std::istringstream in(state);
  for (std::string w; in >> w;)
    if (w.compare(0, word.size() + 1, word + "=") == 0)
      return w.substr(word.size() + 1);
  return "";
}

// A login prompt reads VT 1 while the demo, started on the serial port,
// shows on it: Escape on the keyboard reaches the demo, not the prompt
// (the table above times it), because VT 1's keyboard is off while the
// demo runs; Ctrl+Alt+F2 still switches to VT 2, and Ctrl+Alt+F1 back;
// after the run VT 1 is in text mode with its keyboard as it was.
TEST_F(VirtualMachine, LoginPromptOnTheVtLeavesTheKeyboardToTheDemoAndGetsItBack) {
  if (!ran("getty"))
    GTEST_SKIP() << "only the PC guest has a keyboard";
  const demo_case& c = *ran("getty");
  for (const auto& [when, state] :
       std::map<std::string, std::string>{{"1 before", c.crtc_before}, {"2 during", c.look_during},
                                          {"3 after Ctrl+Alt+F2", c.look_away},
                                          {"4 after Ctrl+Alt+F1", c.look_back},
                                          {"5 after", c.crtc_after}})
    printf("vm: getty, %s: VT %s on the screen, VT 1 kd=%s kb=%s\n", when.c_str() + 2,
           state_word(state, "vt_on_screen").c_str(), state_word(state, "kd").c_str(),
           state_word(state, "kb").c_str());
  ASSERT_NE(state_word(c.crtc_before, "kb"), "") << "the guest has no vt-state: " << c.crtc_before;
  EXPECT_EQ(state_word(c.crtc_before, "kd"), "text");
  EXPECT_NE(state_word(c.crtc_before, "kb"), "off");
  EXPECT_EQ(state_word(c.look_during, "vt_on_screen"), "1");
  EXPECT_EQ(state_word(c.look_during, "kd"), "graphics");
  EXPECT_EQ(state_word(c.look_during, "kb"), "off") << "the login prompt would get the keys";
  EXPECT_EQ(state_word(c.look_away, "vt_on_screen"), "2") << "Ctrl+Alt+F2 did not switch";
  EXPECT_EQ(state_word(c.look_back, "vt_on_screen"), "1") << "Ctrl+Alt+F1 did not switch back";
  EXPECT_EQ(state_word(c.crtc_after, "kd"), "text");
  EXPECT_EQ(state_word(c.crtc_after, "kb"), state_word(c.crtc_before, "kb"));
  rgb_image during, away, back;
  ASSERT_TRUE(read_ppm(c.during.path, &during));
  ASSERT_TRUE(read_ppm(c.away.path, &away));
  ASSERT_TRUE(read_ppm(c.back.path, &back));
  EXPECT_TRUE(pictures_differ(away, during)) << "the demo stayed on the screen on VT 2";
  EXPECT_TRUE(pictures_differ(back, away)) << "the demo did not come back";
}

// Switched to VT 2 and back: while away the console has the CRTC and the
// demo's picture is gone; back, the demo shows again where its clock has
// got to, and the sound went on meanwhile.
TEST_F(VirtualMachine, SwitchingToAnotherVtAndBackKeepsTheClockAndTheSound) {
  if (!ran("chvt"))
    GTEST_SKIP() << "this guest does not switch VTs";
  const demo_case& c = *ran("chvt");
  EXPECT_EQ(crtc_part(c.crtc_away), crtc_part(c.crtc_before)) << "the console did not get the screen";
  rgb_image during, away, back;
  ASSERT_TRUE(read_ppm(c.during.path, &during));
  ASSERT_TRUE(read_ppm(c.away.path, &away));
  ASSERT_TRUE(read_ppm(c.back.path, &back));
  EXPECT_TRUE(pictures_differ(away, during)) << "the demo stayed on the screen";
  EXPECT_TRUE(pictures_differ(back, away)) << "the demo did not come back";

  std::vector<int> times;
  for (int t = 0; t < chompy_from_ms; t += 500)
    times.push_back(t);
  std::map<int, rgb_image> frames =
      rendered_frames(run_dir() + "/frames", screen_width, screen_height, times);
  ASSERT_FALSE(frames.empty()) << "the capture tool rendered nothing";
  double back_at = c.back.at - c.clock_zero;
  double away_s = c.back.at - c.away.at;
  frame_match shown = best_match(back, frames, 0, chompy_from_ms - 1);
  printf("vm: back on VT 1 at %.1f s the screen matches the sundown at %d ms (difference "
         "%.1f)\n", back_at, shown.time, shown.difference);
  EXPECT_LT(shown.difference, 12.0);
  // A clock stopped while away would show a frame some 4 s old; a slow
  // guest shows one a frame or two old.
  EXPECT_NEAR(shown.time / 1000.0, back_at, away_s / 2) << "the clock did not go on while away";

  double sound_s = (double)(wav_bytes_at(record.growth, c.back.at) - wav_bytes_at(record.growth, c.away.at)) / 4 / song_rate();
  printf("vm: %.1f s of sound reached the card in the %.1f s away from VT 1\n", sound_s, away_s);
  EXPECT_GT(sound_s, away_s * 0.8);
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
  long first = std::max(0L, (wav_bytes_at(record.growth, full.started) - header) / frame_bytes);
  long last = (wav_bytes_at(record.growth, full.exited + 1.0) - header) / frame_bytes;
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
