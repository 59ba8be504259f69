// The package on a system of the Raspberry Pi's kind, as a Pi user gets
// it: tests/pi/make-system makes a Debian 12 system for armhf or arm64
// (systemd, udev, logind, a getty on tty1 and on the serial console,
// ALSA's utilities, the Pi's first user with that user's groups and sudo)
// and QEMU boots it on Debian's arm64 kernel with a virtio-gpu, an HDA
// sound card and a keyboard. Then, as the user:
//
//   - `sudo apt install ./chompy_VERSION_ARCH.deb` on the serial console
//     (which stands for a login over ssh);
//   - `chompy` typed on the machine's keyboard into the shell that tty1
//     logged in by itself: the whole run on the screen with sound;
//   - `chompy` typed on the serial console, ended by Escape on the
//     machine's keyboard;
//   - `chompy --record` in the home folder, cut short;
//   - `chompy` as users who each lack one of the groups video, render and
//     audio;
//   - the README's unit copied from the package's examples and enabled,
//     and the machine rebooted with nobody logged in: the unit's run at
//     boot, its journal, then `apt-get purge chompy` (the system's own
//     report, tests/pi/setup-system).
//
// One boot and one reboot do them all; the tests below check what they
// recorded. PI_SYSTEM names the architecture (arm64 or armhf).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clock.h"
#include "guest.h"
#include "media.h"
#include "pi_session.h"

namespace {

const char* const user = "pi";

// A run of the demo on the screen: dumps of the screen before, once it
// showed the photograph and the teeth, and after.
struct screen_run {
  dump before, first, photo, teeth, after;
  double started = 0, ended = 0;  // the first picture on the screen; the demo's end
  long sound_from = 0, sound_to = 0;  // the sound card's recording's size then
  std::string vt_before, vt_after, plane_before, plane_after;
};

// A run on tty1 that a signal ends, sent from the serial console; with
// a switch to VT 2 and back first (as Ctrl+Alt+F2 and F1 would: the demo
// hands the card over and takes it back as this user).
struct signalled_run {
  std::string signal;
  bool switches = false;
  screen_run run;
  dump away, back;
  double switch_sent = 0, back_sent = 0;
  std::string status;  // "STATUS /dev/tty1", as tty1's shell wrote it
};

struct pi_record {
  std::string skip, failure, transcript, make_said;
  double make_seconds = 0, boot_seconds = 0, reboot_seconds = 0, total_seconds = 0;
  shell_result install, which, groups;
  screen_run tty1, serial, boot;
  shell_result tty1_screen, tty1_after;  // tty1's text after the run; the shell's next command
  std::vector<signalled_run> signalled;
  shell_result serial_run, record, probe;
  std::map<std::string, shell_result> missing;  // by the group the user lacks
  shell_result enable;
  std::string unit_ended;  // "result=... status=... user=..."
  std::vector<std::string> journal, left;
  int purge_status = -1;
  bool report_done = false;
  std::string wav_path;
  int qemu_status = -1;
};

pi_record record;

const char* arch(void) {
  const char* a = getenv("PI_SYSTEM");
  return a && *a ? a : "arm64";
}

std::string system_dir(void) { return DEMO_BINARY_DIR "/pi/" + std::string(arch()); }
std::string run_dir(void) { return system_dir() + "/run"; }
std::string deb_name(void) { return "chompy_" DEMO_VERSION "_" + std::string(arch()) + ".deb"; }
std::string cross_build(void) {
  return std::string(arch()) == "armhf" ? DEMO_PI_ARMHF_BUILD : DEMO_PI_ARM64_BUILD;
}

bool take_dump(guest& vm, const std::string& name, dump* d) {
  return ::take_dump(vm, run_dir(), name, d);
}

// The first frame comes seconds after the launch under emulation, and its
// lines on the text console before that.
bool wait_for_screen(guest& vm, bool demo, const std::string& name, dump* d, double timeout) {
  return ::wait_for_screen(vm, demo, run_dir(), name, d, timeout);
}

// VT 1's modes, and the first plane's framebuffer and who made it (the
// console's fbcon, or the demo), as the serial console's user reads them.
void console_state(guest& vm, std::string* vt, std::string* plane) {
  *vt = shell(vm, "sudo vt-state", 20).text();
  *plane = shell(vm, "sudo awk '/^plane\\[/ { p++ } p == 1 && /^\\t(fb=|\\tallocated by)/' "
                     "/sys/kernel/debug/dri/0/state", 20).text();
}

// The demo's run on the screen: dumps once it shows (the photograph a few
// seconds in, the teeth 30 s in), then waits for its end, which ended()
// says.
std::string watch_screen_run(guest& vm, screen_run* run, const std::string& name,
                             const std::function<bool(double)>& ended) {
  if (!wait_for_screen(vm, true, name + "-first", &run->first, 120))
    return "the demo never showed on the screen in the " + name + " run";
  run->started = run->first.at;
  vm.wait_until(run->started + 4);
  take_dump(vm, name + "-photo", &run->photo);
  vm.wait_until(run->started + 30);
  take_dump(vm, name + "-teeth", &run->teeth);
  if (!ended(run->started + 120))
    return "the " + name + " run did not end";
  run->ended = seconds_now();
  run->sound_from = wav_bytes_at(vm.growth(), run->started);
  run->sound_to = wav_bytes_at(vm.growth(), run->ended);
  return "";
}

// The next command typed on tty1's keyboard after a run: it writes the
// status its shell saw and its terminal, which the serial console reads.
shell_result next_command_on_tty1(guest& vm) {
  shell(vm, "rm -f /tmp/after-chompy", 20);
  type_on_keyboard(vm, "echo $? $(tty) >/tmp/after-chompy.new; mv /tmp/after-chompy.new /tmp/after-chompy\n");
  return shell(vm, "until [ -e /tmp/after-chompy ]; do sleep 0.2; done; cat /tmp/after-chompy", 30);
}

// On tty1: the shell that tty1's autologin started gets `chompy` from the
// machine's keyboard; after the run, the next command typed there writes
// its status and terminal where the serial console reads them.
std::string run_on_tty1(guest& vm) {
  screen_run& run = record.tty1;
  console_state(vm, &run.vt_before, &run.plane_before);
  // The typed command shows on tty1 before the demo does.
  type_on_keyboard(vm, "chompy\n");
  vm.wait_until(seconds_now() + 0.5);
  take_dump(vm, "tty1-before", &run.before);
  std::string why = watch_screen_run(vm, &run, "tty1", [&](double deadline) {
    return demo_gone(vm, deadline);
  });
  if (!why.empty())
    return why;
  vm.wait_until(seconds_now() + 1);
  take_dump(vm, "tty1-after", &run.after);
  console_state(vm, &run.vt_after, &run.plane_after);
  // The screen's rows, the last one without a line break of its own.
  record.tty1_screen =
      shell(vm, "sudo sh -c 'fold -w \"$(od -An -tu1 -j1 -N1 /dev/vcsa1)\" /dev/vcs1; echo'", 20);
  record.tty1_after = next_command_on_tty1(vm);
  return "";
}

std::string run_signalled_on_tty1(guest& vm, signalled_run* s) {
  screen_run& run = s->run;
  const std::string name = "tty1-" + s->signal;
  console_state(vm, &run.vt_before, &run.plane_before);
  type_on_keyboard(vm, "chompy\n");
  vm.wait_until(seconds_now() + 0.5);
  take_dump(vm, name + "-before", &run.before);
  if (!wait_for_screen(vm, true, name + "-first", &run.first, 120))
    return "the demo never showed on the screen in the " + name + " run";
  if (s->switches) {
    s->switch_sent = seconds_now();
    shell(vm, "sudo chvt 2", 20);
    if (!wait_for_screen(vm, false, name + "-away", &s->away, 30))
      return "the demo stayed on the screen after a switch to VT 2";
    vm.wait_until(seconds_now() + 2);
    s->back_sent = seconds_now();
    shell(vm, "sudo chvt 1", 20);
    if (!wait_for_screen(vm, true, name + "-back", &s->back, 60))
      return "the demo did not come back to the screen after VT 2";
  }
  shell(vm, "kill -" + s->signal + " $(pgrep -u " + user + " -x demo)", 20);
  if (!demo_gone(vm, seconds_now() + 30))
    return "SIG" + s->signal + " did not end the " + name + " run";
  vm.wait_until(seconds_now() + 1);
  take_dump(vm, name + "-after", &run.after);
  console_state(vm, &run.vt_after, &run.plane_after);
  s->status = next_command_on_tty1(vm).text();
  return "";
}

// From the serial console: the demo takes the screen as this user may,
// and Escape on the machine's keyboard ends it.
std::string run_on_serial(guest& vm) {
  screen_run& run = record.serial;
  console_state(vm, &run.vt_before, &run.plane_before);
  take_dump(vm, "serial-before", &run.before);
  typed_command command = type_command(vm, "chompy");
  const console_line* up = vm.wait_line("Widescreen mode activated!", 180);
  if (!up)
    return "the demo on the serial console never came up";
  if (!wait_for_screen(vm, true, "serial-first", &run.first, 60))
    return "the demo started on the serial console never showed on the screen";
  run.started = run.first.at;
  vm.wait_until(std::max(seconds_now(), up->at + 5));
  take_dump(vm, "serial-photo", &run.photo);
  double escape = seconds_now();
  vm.sendkey("esc");
  record.serial_run = finish(vm, command, 30);
  record.serial_run.sent = escape;  // timed from the key on
  run.ended = record.serial_run.ended;
  if (!record.serial_run.finished)
    return "Escape on the keyboard did not end the demo started on the serial console";
  vm.wait_until(seconds_now() + 1);
  take_dump(vm, "serial-after", &run.after);
  console_state(vm, &run.vt_after, &run.plane_after);
  return "";
}

// A user who lacks one group: the demo says so in one line and ends, or
// goes on as it can (Escape on the keyboard then ends it).
shell_result run_as_lacking(guest& vm, const std::string& group) {
  typed_command command = type_command(vm, "sudo -i -u no" + group + " chompy");
  const console_line* line =
      vm.wait_line(std::vector<std::string>{command.marker, "Widescreen mode activated!"}, 180);
  if (line && line->text.rfind(command.marker, 0) == 0)
    return finish(vm, command, 0, line);
  // It runs: once it has drawn a frame or two, Escape.
  vm.wait_until(seconds_now() + 8);
  vm.sendkey("esc");
  return finish(vm, command, 30);
}

// The second boot: nobody logs in; the README's unit runs the demo and the
// system's report (tests/pi/setup-system) tells the serial console.
std::string boot_run(guest& vm, double reboot_sent) {
  screen_run& run = record.boot;
  const console_line* line = vm.wait_line("@@ unit started", 600);
  if (!line)
    return "the unit did not start at boot";
  record.reboot_seconds = line->at - reboot_sent;
  take_dump(vm, "boot-before", &run.before);
  std::string ended;
  std::string why = watch_screen_run(vm, &run, "boot", [&](double deadline) {
    const console_line* end = vm.wait_line("@@ unit ended", deadline - seconds_now());
    if (end)
      ended = end->text.substr(strlen("@@ unit ended "));
    return end != nullptr;
  });
  if (!why.empty())
    return why;
  record.unit_ended = ended;
  for (;;) {
    line = vm.wait_line(std::vector<std::string>{"@@ journal ", "@@ purged ", "@@ left ",
                                                 "@@ report done"}, 120);
    if (!line)
      return "the system's report of the run at boot did not finish";
    const std::string& t = line->text;
    if (t.rfind("@@ journal ", 0) == 0)
      record.journal.push_back(t.substr(11));
    else if (t.rfind("@@ purged ", 0) == 0)
      record.purge_status = atoi(t.c_str() + 10);
    else if (t.rfind("@@ left ", 0) == 0)
      record.left.push_back(t.substr(8));
    else
      break;
  }
  record.report_done = true;
  return "";
}

std::string run_everything(guest& vm, double started) {
  if (!shell_ready(vm, 600))
    return "the serial console's shell never answered";
  record.boot_seconds = seconds_now() - started;
  record.groups = shell(vm, "id", 20);
  record.install = shell(vm, "sudo apt install -y ./" + deb_name(), 600);
  if (record.install.status != 0)
    return "apt install failed:\n" + record.install.text();
  record.which = shell(vm, "command -v chompy", 20);
  std::string why = run_on_tty1(vm);
  for (signalled_run& s : record.signalled)
    if (why.empty())
      why = run_signalled_on_tty1(vm, &s);
  if (why.empty())
    why = run_on_serial(vm);
  if (!why.empty())
    return why;
  record.record = shell(vm, "cd && CHOMPY_RECORD_END_MS=2000 chompy --record demo.mp4 --size 320x180 "
                            "--fps 10", 600);
  record.probe = shell(vm, "ffprobe -v error -show_entries stream=codec_name,duration -of csv=p=0 "
                           "demo.mp4", 120);
  for (const char* group : {"video", "render", "audio"})
    record.missing[group] = run_as_lacking(vm, group);
  record.enable = shell(vm, "sudo cp /usr/share/doc/chompy/examples/chompy.service /etc/systemd/system/ && "
                            "sudo systemctl enable chompy.service pi-test-report.service && "
                            "sudo systemctl mask serial-getty@ttyAMA0.service", 60);
  if (record.enable.status != 0)
    return "the unit could not be enabled:\n" + record.enable.text();
  double reboot_sent = seconds_now();
  vm.type("sudo systemctl reboot\n");
  return boot_run(vm, reboot_sent);
}

void make_and_boot(void) {
  double begun = seconds_now();
  bool skip;
  std::string why = make_system(std::string(arch()) + " " DEMO_SOURCE_DIR "/packages/" + deb_name() +
                                " " + system_dir() + " " + cross_build() + "/vt-state",
                                &record.make_said, &skip);
  record.make_seconds = seconds_now() - begun;
  (skip ? record.skip : record.failure) = why;
  if (!why.empty())
    return;
  guest_options opt;
  if (!system_guest(system_dir(), run_dir(), &opt)) {
    record.failure = "cannot make " + run_dir();
    return;
  }
  opt.reboot = true;
  guest vm;
  double started = seconds_now();
  if (!vm.start(opt, &why)) {
    record.failure = why;
    return;
  }
  // SIGTERM after a switch to VT 2 and back; and the 32-bit demo, whose
  // every VT and KMS call goes through the kernel's compatibility layer,
  // also crashed.
  record.signalled.push_back({"TERM", true, {}, {}, {}, 0, 0, ""});
  if (std::string(arch()) == "armhf")
    record.signalled.push_back({"SEGV", false, {}, {}, {}, 0, 0, ""});
  record.failure = run_everything(vm, started);
  record.qemu_status = vm.wait_exit(record.failure.empty() ? 120 : 0);
  record.wav_path = vm.wav_path();
  record.transcript = vm.transcript();
  record.total_seconds = seconds_now() - begun;
  printf("pi: %s system made (or taken from the cache) in %.1f s; boot to the shell %.1f s, reboot "
         "to the unit %.1f s, all %.1f s\n", arch(), record.make_seconds, record.boot_seconds,
         record.reboot_seconds, record.total_seconds);
}

class PiSystem : public testing::Test {
 protected:
  static void SetUpTestSuite() { make_and_boot(); }
  void SetUp() override {
    require_guest("system", record.skip, record.failure, run_dir(), record.transcript, 25);
  }
};

const std::map<int, rgb_image>& reference_frames(void) {
  return ::reference_frames(run_dir(), screen_width, screen_height);
}

void expect_scenes(const screen_run& run, const std::string& name) {
  ::expect_scenes(reference_frames(), run.photo, run.teeth, name);
}

// The song as the demo plays it, decoded by the demo's own decoder.
const std::vector<float>& song_samples(void) {
  static std::vector<float> samples;
  if (samples.empty()) {
    std::string raw = run_dir() + "/song.raw";
    if (system((DEMO_BINARY_DIR "/adpcm-decode " DEMO_ASSETS_DIR "/zore3.wav " + raw).c_str()) != 0)
      return samples;
    pcm_sound song;
    song.channels = 2;
    std::ifstream in(raw, std::ios::binary);
    for (int16_t v; in.read((char*)&v, 2);)
      song.samples.push_back(v);
    samples = mono(song, 0, song.samples.size() / 2);
  }
  return samples;
}

// The run took the whole timeline and the sound card got the song
// meanwhile: about a minute of sound, as loud as the song.
void expect_whole_run_with_sound(const screen_run& run, const std::string& name) {
  SCOPED_TRACE(name);
  double length = run.ended - run.started;
  pcm_sound recorded;
  ASSERT_TRUE(read_wav(record.wav_path, &recorded, true));
  const long frame_bytes = 4;
  long header = (long)(std::ifstream(record.wav_path, std::ios::ate).tellg()) -
                (long)recorded.samples.size() * 2;
  size_t first = (size_t)std::max(0L, (run.sound_from - header) / frame_bytes);
  size_t last = (size_t)std::max(0L, (run.sound_to - header) / frame_bytes);
  std::vector<float> heard = mono(recorded, first, last - first);
  double sound_s = (double)heard.size() / recorded.rate;
  double loudness = rms(heard) / rms(song_samples());
  printf("pi: %s: %.1f s from the first picture to the end, %.1f s of sound to the card at %.0f%% "
         "of the song's loudness\n", name.c_str(), length, sound_s, loudness * 100);
  EXPECT_GE(length, 50.0);
  EXPECT_LE(length, 80.0);
  EXPECT_GE(sound_s, 50.0) << "the sound card did not get the song";
  EXPECT_GT(loudness, 0.5);
  EXPECT_LT(loudness, 2.0);
}

// The console is back as it was: VT 1 in text mode with its keyboard, the
// console's own framebuffer on the screen.
void expect_console_back(const screen_run& run, const std::string& name) {
  SCOPED_TRACE(name);
  printf("pi: %s: VT 1 before: %s", name.c_str(), run.vt_before.c_str());
  printf("pi: %s: VT 1 after: %s", name.c_str(), run.vt_after.c_str());
  EXPECT_NE(run.vt_before.find("kd=text"), std::string::npos) << run.vt_before;
  EXPECT_EQ(run.vt_after, run.vt_before);
  EXPECT_NE(run.plane_before.find("fbcon"), std::string::npos) << run.plane_before;
  EXPECT_EQ(run.plane_after, run.plane_before);
}

TEST_F(PiSystem, PackageInstallsWithAptAsTheFirstUser) {
  printf("pi: %s", record.groups.text().c_str());
  for (const char* group : {"video", "render", "audio", "input", "sudo"})
    EXPECT_TRUE(record.groups.says(std::string("(") + group + ")")) << group;
  printf("pi: apt install took %.1f s\n", record.install.ended - record.install.sent);
  EXPECT_EQ(record.install.status, 0);
  EXPECT_EQ(record.which.text(), "/usr/bin/chompy\n");
}

TEST_F(PiSystem, OnTty1TheWholeRunShowsWithSoundAndTheShellGoesOn) {
  expect_scenes(record.tty1, "tty1");
  expect_whole_run_with_sound(record.tty1, "tty1");
  expect_console_back(record.tty1, "tty1");
  printf("pi: tty1 after the run:\n%s", record.tty1_screen.text().c_str());
  // The screen's rows end where they are full: a line of the demo's may
  // go on in the next row.
  std::string screen;
  for (const std::string& row : record.tty1_screen.lines)
    for (char c : row)
      if (c != ' ' || screen.empty() || screen.back() != ' ')
        screen += c;
  EXPECT_NE(screen.find("audio_render: sound device \"default\": card 0"), std::string::npos)
      << screen;
  // The demo's last line, written while the VT was in graphics mode, stands
  // whole: the shell's prompt came on a row of its own.
  EXPECT_NE(screen.find("Console framebuffers: XR24"), std::string::npos) << screen;
  // The next command typed on the keyboard ran in tty1's shell, which saw
  // the demo's status.
  EXPECT_EQ(record.tty1_after.text(), "0 /dev/tty1\n");
}

// A signal ends a run on tty1 as it should, and the console comes back;
// switched to VT 2 meanwhile, the console has the screen, and back on VT 1
// the demo shows again.
TEST_F(PiSystem, OnTty1ASignalOrACrashEndsTheRunWithTheConsoleBack) {
  for (const signalled_run& s : record.signalled) {
    SCOPED_TRACE(s.signal);
    printf("pi: SIG%s ended a run on tty1: tty1's shell says \"%s\"\n", s.signal.c_str(),
           s.status.substr(0, s.status.size() - 1).c_str());
    EXPECT_EQ(s.status, s.signal == "TERM" ? "0 /dev/tty1\n" : "139 /dev/tty1\n");
    expect_console_back(s.run, "tty1-" + s.signal);
    if (!s.switches)
      continue;
    // The harness waited for both (a run whose screen did not switch has
    // failed already); what the screen showed then, for the record.
    rgb_image away, back;
    ASSERT_TRUE(read_ppm(s.away.path, &away));
    ASSERT_TRUE(read_ppm(s.back.path, &back));
    EXPECT_FALSE(shows_demo(away)) << "the demo stayed on the screen on VT 2";
    EXPECT_TRUE(shows_demo(back)) << "the demo did not come back";
    printf("pi: the screen showed VT 2 %.1f s after chvt 2, the demo again %.1f s after chvt 1\n",
           s.away.at - s.switch_sent, s.back.at - s.back_sent);
  }
}

TEST_F(PiSystem, FromTheSerialConsoleTheDemoTakesTheScreenAndEscapeEndsIt) {
  const shell_result& run = record.serial_run;
  printf("pi: chompy on the serial console:\n%s", run.text().c_str());
  printf("pi: Escape on the keyboard ended it in %.1f s with status %d\n", run.ended - run.sent,
         run.status);
  EXPECT_EQ(run.status, 0);
  EXPECT_LT(run.ended - run.sent, 10.0);
  EXPECT_TRUE(run.says("Console display: /dev/dri/card0")) << run.text();
  rgb_image photo;
  ASSERT_TRUE(read_ppm(record.serial.photo.path, &photo));
  const std::map<int, rgb_image>& frames = reference_frames();
  frame_match sundown = best_match(photo, frames, 0, chompy_from_ms - 1);
  printf("pi: serial: the screen matches the sundown at %d ms (difference %.1f)\n", sundown.time,
         sundown.difference);
  EXPECT_LT(sundown.difference, 12.0);
  expect_console_back(record.serial, "serial");
  rgb_image before, after;
  ASSERT_TRUE(read_ppm(record.serial.before.path, &before));
  ASSERT_TRUE(read_ppm(record.serial.after.path, &after));
  EXPECT_GE(mean_difference(after, before), 0.0);
  EXPECT_LT(mean_difference(after, before), 0.5) << "the console's picture is not back";
}

TEST_F(PiSystem, RecordingInTheHomeFolderWritesAPlayableVideo) {
  printf("pi: chompy --record:\n%s", record.record.text().c_str());
  printf("pi: ffprobe: %s", record.probe.text().c_str());
  EXPECT_EQ(record.record.status, 0);
  EXPECT_TRUE(record.record.says("chompy: wrote /home/pi/demo.mp4 (320x180 at 10 fps"))
      << record.record.text();
  EXPECT_EQ(record.probe.status, 0);
  EXPECT_TRUE(record.probe.says("h264,")) << record.probe.text();
  EXPECT_TRUE(record.probe.says("aac,")) << record.probe.text();
}

// Each in one line, without a hang: outside video the demo has no screen
// and ends saying which group; outside render it draws in software and
// says so; outside audio it goes on silent, saying so.
TEST_F(PiSystem, AUserWithoutAGroupIsToldInOneLine) {
  struct {
    const char* group;
    int status;
    std::vector<std::string> words;
  } cases[] = {
      {"video", 1, {"/dev/dri/card0", "video group"}},
      {"render", 0, {"Drawing in software", "renderD128", "render"}},
      {"audio", 0, {"no sound device", "audio group"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    const shell_result& r = record.missing[c.group];
    printf("pi: chompy as a user outside %s (%.1f s, status %d):\n%s", c.group, r.ended - r.sent,
           r.status, r.text().c_str());
    ASSERT_TRUE(r.finished) << "it hung";
    EXPECT_EQ(r.status, c.status);
    bool one_line = std::any_of(r.lines.begin(), r.lines.end(), [&](const std::string& line) {
      return std::all_of(c.words.begin(), c.words.end(), [&](const std::string& w) {
        return line.find(w) != std::string::npos;
      });
    });
    EXPECT_TRUE(one_line) << "no line says all of it";
  }
}

TEST_F(PiSystem, AtBootTheUnitRunsTheDemoOnTheScreenAndTheJournalHasItsLines) {
  printf("pi: the unit at boot: %s (%.1f s from the reboot to its start)\n",
         record.unit_ended.c_str(), record.reboot_seconds);
  EXPECT_NE(record.unit_ended.find("result=success"), std::string::npos) << record.unit_ended;
  EXPECT_NE(record.unit_ended.find("status=0"), std::string::npos) << record.unit_ended;
  expect_scenes(record.boot, "boot");
  expect_whole_run_with_sound(record.boot, "boot");
  std::string journal;
  for (const std::string& l : record.journal)
    journal += l + "\n";
  printf("pi: its journal:\n%s", journal.c_str());
  // Nothing on the system names a renderer, as on a Pi: Mesa's choice
  // is llvmpipe for the demo of either architecture.
  for (const char* words : {"Console display: /dev/dri/card0", "Widescreen mode activated!",
                            "audio_render: sound device \"default\": card 0",
                            "GL renderer: llvmpipe"})
    EXPECT_NE(journal.find(words), std::string::npos) << words;
}

TEST_F(PiSystem, PurgeLeavesNoneOfThePackagesFiles) {
  EXPECT_EQ(record.purge_status, 0);
  for (const std::string& f : record.left)
    ADD_FAILURE() << "left after the purge: " << f;
  EXPECT_TRUE(record.report_done);
  EXPECT_EQ(record.qemu_status, 0) << "the system did not power off after its report";
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The unit the README gives for a start at boot is the one the package
// ships and the test above enables: the README's block of it, unindented.
TEST(PiUnit, ReadmeShowsTheUnitThePackageShips) {
  std::string readme = file_text(DEMO_SOURCE_DIR "/README.md");
  std::string unit = file_text(DEMO_SOURCE_DIR "/packaging/chompy.service");
  ASSERT_FALSE(unit.empty());
  size_t at = readme.find("The unit, as installed:\n\n");
  ASSERT_NE(at, std::string::npos) << "the README does not show the unit";
  std::istringstream lines(readme.substr(at + strlen("The unit, as installed:\n\n")));
  std::string shown, line;
  while (std::getline(lines, line) && (line.empty() || line.compare(0, 4, "    ") == 0))
    shown += (line.empty() ? "" : line.substr(4)) + "\n";
  while (shown.size() > 1 && shown.compare(shown.size() - 2, 2, "\n\n") == 0)
    shown.pop_back();
  EXPECT_EQ(shown, unit);
}

}  // namespace
