// The real demo executable, run as a user runs it, offscreen: a whole
// timeline, and runs ended by the leave signals. Its windows on desktops
// are display_x11_test.cpp's and desktop_test.cpp's.
#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "clock.h"
#include "emulation.h"
#include "files.h"
#include "scratch.h"

// Which software renderer draws, where no GPU does, is Mesa's choice on
// every architecture: the demo sets no GALLIUM_DRIVER for itself.
TEST(DemoRun, RendererIsLeftToMesa) {
  std::string program = read_text_file(DEMO_BINARY_DIR "/demo");
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.find("GALLIUM_DRIVER"), std::string::npos);
}

TEST(DemoRun, OffscreenRunPlaysTheWholeTimelineAndExitsZero) {
  std::string out = scratch("demo_offscreen.out");
  double started = seconds_now();
  child_setup demo;
  demo.environment = {"VC_OFFSCREEN_SIZE=96x54", "DISPLAY="};
  demo.output = out;
  demo.folder = DEMO_ASSETS_DIR;
  demo.ours = true;
  pid_t pid = start_child({DEMO_BINARY_DIR "/demo"}, demo);
  int status = wait_for_exit(pid, 240);
  double elapsed = seconds_now() - started;
  std::string text = read_text_file(out);

  EXPECT_EQ(status, 0) << text;
  EXPECT_GE(elapsed, 62.0);
  size_t extensions = text.find("GL extensions provided: ");
  size_t widescreen = text.find("Widescreen mode activated!\n");
  EXPECT_NE(extensions, std::string::npos) << text;
  EXPECT_NE(widescreen, std::string::npos) << text;
  EXPECT_LT(extensions, widescreen);
}

// Offscreen as on every display, Ctrl-C, SIGTERM and SIGHUP end a run
// that shows frames at the next frame, with status 0. Its output goes to a
// terminal, so that its lines come as they are printed.
TEST(DemoRun, LeaveSignalEndsAnOffscreenRunWithStatusZero) {
  const double within_s = under_emulation() ? 15.0 : 5.0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << strerror(errno);
    child_setup demo;
    demo.environment = {"VC_OFFSCREEN_SIZE=96x54", "DISPLAY="};
    demo.output = ttyname(slave);
    demo.folder = DEMO_ASSETS_DIR;
    demo.ours = true;
    pid_t pid = start_child({DEMO_BINARY_DIR "/demo"}, demo);
    close(slave);
    // The clock starts after this line; a second later frames are shown.
    std::string said;
    double deadline = seconds_now() + (under_emulation() ? 120 : 60);
    while (said.find("Widescreen mode activated!") == std::string::npos &&
           seconds_now() < deadline) {
      struct pollfd p = {master, POLLIN, 0};
      char buf[512];
      ssize_t n = poll(&p, 1, 100) > 0 ? read(master, buf, sizeof buf) : 0;
      if (n < 0)
        break;
      said.append(buf, (size_t)(n > 0 ? n : 0));
    }
    usleep(1000000);
    kill(pid, sig);
    double sent = seconds_now();
    int status = wait_for_exit(pid, 30);
    close(master);
    EXPECT_NE(said.find("Widescreen mode activated!"), std::string::npos) << said;
    EXPECT_EQ(status, 0) << strsignal(sig) << "\n" << said;
    EXPECT_LT(seconds_now() - sent, within_s) << strsignal(sig);
  }
}

// With stdout and stderr into one file, as a service's go into the
// journal, each line comes when it is printed: the start-up's stdout line,
// then the sound device's stderr line, which opening the device prints
// after it, then the song's stdout line that loading it prints after that.
TEST(DemoRun, StdoutLinesKeepTheirPlaceAmongStderrLinesInAFile) {
  std::string out = scratch("demo_lines.out");
  child_setup demo;
  demo.environment = {"VC_OFFSCREEN_SIZE=96x54", "DISPLAY=",
                      "VC_AUDIO_DEVICE=chompy-no-such-device"};
  demo.output = out;
  demo.folder = DEMO_ASSETS_DIR;
  demo.ours = true;
  pid_t pid = start_child({DEMO_BINARY_DIR "/demo"}, demo);
  const char* sound_line = "audio_render: no sound device \"chompy-no-such-device\"";
  const char* song_line = "Loading '";
  std::string text;
  double deadline = seconds_now() + (under_emulation() ? 120 : 60);
  do {
    usleep(50000);
    text = read_text_file(out);
  } while ((text.find(sound_line) == std::string::npos ||
            text.find(song_line) == std::string::npos) &&
           seconds_now() < deadline);
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_for_exit(pid, 30), 0) << text;
  size_t widescreen = text.find("Widescreen mode activated!\n");
  size_t sound = text.find(sound_line), song = text.find(song_line);
  ASSERT_NE(sound, std::string::npos) << text;
  ASSERT_NE(widescreen, std::string::npos) << "stdout held back: " << text;
  ASSERT_NE(song, std::string::npos) << "stdout held back: " << text;
  EXPECT_LT(widescreen, sound) << text;
  EXPECT_LT(sound, song) << text;
}
