// The real demo executable, run as a user runs it, headless for a whole
// timeline. Its windows on desktops are display_x11_test.cpp's and
// desktop_test.cpp's.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "clock.h"
#include "files.h"

// Which software renderer draws, where no GPU does, is Mesa's choice on
// every architecture: the demo sets no GALLIUM_DRIVER for itself.
TEST(DemoRun, RendererIsLeftToMesa) {
  std::string program = read_text_file(DEMO_BINARY_DIR "/demo");
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.find("GALLIUM_DRIVER"), std::string::npos);
}

TEST(DemoRun, HeadlessRunPlaysTheWholeTimelineAndExitsZero) {
  std::string out = testing::TempDir() + "demo_headless.out";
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
