// The package on a Raspberry Pi with a desktop: tests/pi/make-system
// --desktop makes the arm64 system of the pi tests with wayfire (the
// compositor of Raspberry Pi OS's Bookworm desktop) and a terminal, foot;
// QEMU boots it, tty1 logs the first user in by itself and that login
// starts wayfire on the screen, through logind's seat, as a Pi's desktop
// login does. Then, as that user:
//
//   - `sudo apt install ./chompy_VERSION_arm64.deb` on the serial console;
//   - `chompy` typed on the machine's keyboard into the desktop's
//     terminal, at the output's scale 1 and again at scale 2 (wayfire's
//     output option, changed in its configuration while it runs), each
//     ended by Escape on the keyboard;
//   - `chompy` typed on the serial console (which stands for a login over
//     ssh) while the desktop shows, ended by Escape on the keyboard;
//   - `chompy` as another user from the serial console, who has no
//     desktop of their own.
//
// One boot does them all; the tests below check what it recorded. The
// desktop's compositor and the demo's Wayland code are the same on armhf,
// so one architecture's system spends the time.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clock.h"
#include "guest.h"
#include "pi_session.h"

namespace {

const char* const arch = "arm64";

// A run of the demo on the desktop, ended by Escape on the keyboard.
struct desktop_run {
  std::string name;
  dump first, photo, after;
  std::vector<dump> teeth;  // a second apart, about 30 s in
  double escape_sent = 0, ended = 0;
  shell_result status;     // the status its shell wrote
  shell_result said;       // its lines that tell where it drew
  shell_result protocol;   // the buffers and scaling it asked for, counted
  bool desktop_after = false;  // wayfire still running after it
};

struct desktop_record {
  std::string skip, failure, transcript, make_said;
  double make_seconds = 0, boot_seconds = 0, desktop_seconds = 0, total_seconds = 0;
  shell_result install, session, compositor_user;
  desktop_run scale1, scale2;
  shell_result serial_run;
  dump serial_first, serial_photo;
  bool serial_desktop_after = false;
  shell_result other_user;
  bool other_desktop_after = false;
  int qemu_status = -1;
};

desktop_record record;

std::string system_dir(void) { return DEMO_BINARY_DIR "/pi/desktop"; }
std::string run_dir(void) { return system_dir() + "/run"; }
std::string deb_name(void) { return "chompy_" DEMO_VERSION "_" + std::string(arch) + ".deb"; }

bool desktop_running(guest& vm) { return shell(vm, "pgrep -x wayfire >/dev/null", 20).status == 0; }

// The desktop once its terminal has started, and the login session that
// wayfire runs in, as logind tells it.
std::string wait_for_desktop(guest& vm) {
  double begun = seconds_now();
  if (!shell(vm, "until pgrep -x foot >/dev/null; do sleep 0.5; done", 300).finished)
    return "the desktop's terminal never started (the guest's ~pi/wayfire.log tells why)";
  record.desktop_seconds = seconds_now() - begun;
  record.session = shell(vm, "loginctl show-session -p Seat -p TTY -p Active -p Remote "
                             "$(cat /proc/$(pgrep -x wayfire)/sessionid)", 20);
  record.compositor_user = shell(vm, "ps -o user= -C wayfire", 20);
  return "";
}

// Keys typed on the keyboard reach the terminal's shell: a command typed
// there makes a file that the serial console sees. The terminal takes a
// while to draw its first prompt under emulation; Ctrl+U clears what a
// try left on its line.
bool terminal_ready(guest& vm) {
  double deadline = seconds_now() + 180;
  while (seconds_now() < deadline) {
    shell(vm, "rm -f /tmp/terminal-ready", 20);
    vm.sendkey("ctrl-u");
    type_on_keyboard(vm, "touch /tmp/terminal-ready\n");
    if (shell(vm, "t=0; until [ -e /tmp/terminal-ready ] || [ $t -ge 20 ]; do sleep 0.5; "
                  "t=$((t + 1)); done; [ -e /tmp/terminal-ready ]", 30).status == 0)
      return true;
  }
  return false;
}

// What the demo's log says of where it drew; with the protocol's lines in
// it (WAYLAND_DEBUG), the requests that size and scale its buffers,
// counted.
void read_log(guest& vm, desktop_run* run, const std::string& log) {
  run->said = shell(vm, "grep -a -e '^Wayland window' -e '^X11 window' -e '^Console display' " +
                        log, 20);
  run->protocol = shell(vm, "grep -a -o -e 'create_buffer([^)]*)' -e 'create_immed([^)]*)' "
                            "-e 'set_buffer_scale([^)]*)' -e 'set_destination([^)]*)' " + log +
                            " | sort | uniq -c", 30);
}

// `chompy` typed into the desktop's terminal, its lines into NAME.log in
// the home folder and its status into NAME.status; dumps once it shows
// (the photograph a few seconds in, the teeth from 29 s in), then Escape.
std::string run_in_terminal(guest& vm, desktop_run* run, const std::string& environment) {
  const std::string& name = run->name;
  if (!terminal_ready(vm))
    return "keys typed on the keyboard never reached the desktop's terminal";
  type_on_keyboard(vm, environment + "chompy >" + name + ".log 2>&1; echo $? >" + name +
                           ".status\n");
  if (!wait_for_screen(vm, true, run_dir(), name + "-first", &run->first, 180))
    return "the demo started from the desktop's terminal never showed (" + name + ")";
  vm.wait_until(run->first.at + 4);
  take_dump(vm, run_dir(), name + "-photo", &run->photo);
  for (int i = 0; i < 3; i++) {
    vm.wait_until(run->first.at + 29 + i);
    run->teeth.emplace_back();
    take_dump(vm, run_dir(), name + "-teeth-" + std::to_string(i), &run->teeth.back());
  }
  run->escape_sent = seconds_now();
  vm.sendkey("esc");
  run->status = shell(vm, "until [ -e " + name + ".status ]; do sleep 0.2; done; cat " + name +
                              ".status", 60);
  run->ended = run->status.ended;
  if (!run->status.finished)
    return "Escape on the keyboard did not end the demo started from the desktop's terminal (" +
           name + ")";
  vm.wait_until(seconds_now() + 1);
  take_dump(vm, run_dir(), name + "-after", &run->after);
  run->desktop_after = desktop_running(vm);
  read_log(vm, run, name + ".log");
  return "";
}

// wayfire follows its configuration file as it changes.
void set_output_scale(guest& vm, int scale) {
  shell(vm, "sed -i 's/^scale = .*/scale = " + std::to_string(scale) +
                "/' .config/wayfire.ini && sleep 5", 30);
}

// From the serial console, as the desktop's user: the demo finds the
// desktop and shows there; Escape on the machine's keyboard ends it.
std::string run_from_serial(guest& vm) {
  typed_command command = type_command(vm, "chompy");
  const console_line* up = vm.wait_line("Widescreen mode activated!", 180);
  if (!up)
    return "the demo on the serial console never came up";
  if (!wait_for_screen(vm, true, run_dir(), "serial-first", &record.serial_first, 60))
    return "the demo started on the serial console never showed on the screen";
  vm.wait_until(std::max(seconds_now(), up->at + 5));
  take_dump(vm, run_dir(), "serial-photo", &record.serial_photo);
  double escape = seconds_now();
  vm.sendkey("esc");
  record.serial_run = finish(vm, command, 30);
  record.serial_run.sent = escape;  // timed from the key on
  if (!record.serial_run.finished)
    return "Escape on the keyboard did not end the demo started on the serial console";
  record.serial_desktop_after = desktop_running(vm);
  return "";
}

std::string run_everything(guest& vm, double started) {
  if (!shell_ready(vm, 600))
    return "the serial console's shell never answered";
  record.boot_seconds = seconds_now() - started;
  record.install = shell(vm, "sudo apt install -y ./" + deb_name(), 600);
  if (record.install.status != 0)
    return "apt install failed:\n" + record.install.text();
  std::string why = wait_for_desktop(vm);
  record.scale1.name = "scale1";
  if (why.empty())
    why = run_in_terminal(vm, &record.scale1, "");
  if (why.empty()) {
    set_output_scale(vm, 2);
    record.scale2.name = "scale2";
    why = run_in_terminal(vm, &record.scale2, "WAYLAND_DEBUG=client ");
  }
  if (why.empty()) {
    set_output_scale(vm, 1);
    why = run_from_serial(vm);
  }
  if (!why.empty())
    return why;
  record.other_user = shell(vm, "sudo -i -u other chompy", 180);
  record.other_desktop_after = desktop_running(vm);
  vm.type("sudo systemctl poweroff\n");
  return "";
}

void make_and_boot(void) {
  double begun = seconds_now();
  bool skip;
  std::string why = make_system(std::string("--desktop ") + arch + " " DEMO_SOURCE_DIR "/packages/" +
                                deb_name() + " " + system_dir(), &record.make_said, &skip);
  record.make_seconds = seconds_now() - begun;
  (skip ? record.skip : record.failure) = why;
  if (!why.empty())
    return;
  guest_options opt;
  if (!system_guest(system_dir(), run_dir(), &opt)) {
    record.failure = "cannot make " + run_dir();
    return;
  }
  guest vm;
  double started = seconds_now();
  if (!vm.start(opt, &why)) {
    record.failure = why;
    return;
  }
  record.failure = run_everything(vm, started);
  record.qemu_status = vm.wait_exit(record.failure.empty() ? 120 : 0);
  record.transcript = vm.transcript();
  record.total_seconds = seconds_now() - begun;
  printf("pi: the desktop system made (or taken from the cache) in %.1f s; boot to the shell "
         "%.1f s, then the desktop's terminal %.1f s; all %.1f s\n", record.make_seconds,
         record.boot_seconds, record.desktop_seconds, record.total_seconds);
}

class PiDesktop : public testing::Test {
 protected:
  static void SetUpTestSuite() { make_and_boot(); }
  void SetUp() override {
    require_guest("system", record.skip, record.failure, run_dir(), record.transcript, 25);
  }
};

const std::map<int, rgb_image>& frames(void) {
  return reference_frames(run_dir(), screen_width, screen_height);
}

// Of the dumps of the teeth, the one nearest a frame of the scene: the
// demo draws a few frames a second under emulation into 16-bit buffers,
// so any one dump may fall between the poses of the capture's frames.
const dump& nearest_teeth(const desktop_run& run) {
  const dump* nearest = &run.teeth.front();
  double least = 1e9;
  rgb_image shot;
  for (const dump& d : run.teeth) {
    if (!read_ppm(d.path, &shot))
      continue;
    double difference = best_match(shot, frames(), chompy_from_ms, 62000).difference;
    if (difference < least) {
      least = difference;
      nearest = &d;
    }
  }
  return *nearest;
}

TEST_F(PiDesktop, TheDesktopRunsOnTheScreenInTheUsersSeatSession) {
  printf("pi: apt install took %.1f s\n", record.install.ended - record.install.sent);
  const std::vector<std::string>& user = record.compositor_user.lines;
  printf("pi: wayfire runs as %s in the session:\n%s", user.empty() ? "nobody" : user[0].c_str(),
         record.session.text().c_str());
  EXPECT_EQ(record.install.status, 0);
  EXPECT_EQ(record.compositor_user.text(), "pi\n");
  for (const char* property : {"Seat=seat0", "TTY=tty1", "Active=yes", "Remote=no"})
    EXPECT_TRUE(record.session.says(property)) << property;
}

// From the desktop's terminal at scale 1 and 2: the demo fills the output,
// Escape ends it with status 0, and the desktop goes on.
TEST_F(PiDesktop, FromTheDesktopsTerminalTheDemoFillsTheScreenAndEscapeEndsIt) {
  struct {
    const desktop_run& run;
    const char* window;
  } cases[] = {
      {record.scale1, "Wayland window: 640x360 at scale 1, drawing at 640x360"},
      {record.scale2, "Wayland window: 320x180 at scale 2, drawing at 640x360"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run.name);
    printf("pi: %s: %sEscape ended it in %.1f s; its shell saw status %s", c.run.name.c_str(),
           c.run.said.text().c_str(), c.run.ended - c.run.escape_sent,
           c.run.status.text().c_str());
    ASSERT_EQ(c.run.teeth.size(), 3u);
    expect_scenes(frames(), c.run.photo, nearest_teeth(c.run), c.run.name);
    EXPECT_EQ(c.run.status.text(), "0\n");
    EXPECT_LT(c.run.ended - c.run.escape_sent, 15.0);
    EXPECT_TRUE(c.run.said.says(c.window)) << c.run.said.text();
    EXPECT_TRUE(c.run.desktop_after) << "the desktop did not outlive the demo";
    rgb_image after;
    ASSERT_TRUE(read_ppm(c.run.after.path, &after));
    EXPECT_FALSE(shows_demo(after)) << "the demo's picture stayed on the screen";
  }
}

// At scale 2 every buffer the demo hands over has the output's pixels
// (never more than 1920x1080), shown at the window's logical size.
TEST_F(PiDesktop, AtScaleTwoTheBuffersHaveTheOutputsPixels) {
  const shell_result& p = record.scale2.protocol;
  printf("pi: scale2: the demo's requests, counted:\n%s", p.text().c_str());
  int buffers = 0;
  for (const std::string& line : p.lines) {
    int count, width = 0, height = 0;
    const char* request = strstr(line.c_str(), "create_");
    if (!request || sscanf(line.c_str(), "%d", &count) != 1)
      continue;
    if (sscanf(request, "create_buffer(new id wl_buffer@%*u, %*d, %d, %d", &width, &height) != 2 &&
        sscanf(request, "create_immed(new id wl_buffer@%*u, %d, %d", &width, &height) != 2)
      continue;
    buffers += count;
    EXPECT_EQ(width, screen_width) << line;
    EXPECT_EQ(height, screen_height) << line;
    EXPECT_LE(width * height, 1920 * 1080) << line;
  }
  EXPECT_GT(buffers, 0) << "no buffer seen";
  EXPECT_TRUE(p.says("set_destination(320, 180)") || p.says("set_buffer_scale(2)")) << p.text();
}

TEST_F(PiDesktop, FromTheSerialConsoleTheDemoShowsOnTheDesktop) {
  const shell_result& run = record.serial_run;
  printf("pi: chompy on the serial console:\n%s", run.text().c_str());
  printf("pi: Escape on the keyboard ended it in %.1f s with status %d\n", run.ended - run.sent,
         run.status);
  EXPECT_EQ(run.status, 0);
  EXPECT_LT(run.ended - run.sent, 15.0);
  EXPECT_TRUE(run.says("Wayland window: 640x360 at scale 1")) << run.text();
  rgb_image photo;
  ASSERT_TRUE(read_ppm(record.serial_photo.path, &photo));
  frame_match sundown = best_match(photo, frames(), 0, chompy_from_ms - 1);
  printf("pi: serial: the screen matches the sundown at %d ms (difference %.1f)\n", sundown.time,
         sundown.difference);
  EXPECT_LT(sundown.difference, 12.0);
  EXPECT_TRUE(record.serial_desktop_after) << "the desktop did not outlive the demo";
}

// Another user has no desktop of their own, and the desktop's holds the
// screen: one line says so and what to do, and the desktop goes on.
TEST_F(PiDesktop, AnotherUserIsToldTheDesktopHoldsTheScreen) {
  const shell_result& r = record.other_user;
  printf("pi: chompy as another user (%.1f s, status %d):\n%s", r.ended - r.sent, r.status,
         r.text().c_str());
  ASSERT_TRUE(r.finished) << "it hung";
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.says("/dev/dri/card0 is held by another display server")) << r.text();
  EXPECT_TRUE(record.other_desktop_after) << "the desktop did not outlive the demo";
  EXPECT_EQ(record.qemu_status, 0) << "the system did not power off";
}

}  // namespace
