// The capture tool as its users run it: its refusals, the frames it writes,
// their repeatability, and the video with its soundtrack.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulation.h"
#include "files.h"
#include "scratch.h"

namespace {

struct run_result {
  int status;
  std::string output;
};

// Runs a shell command line from the assets folder, with stdout and stderr
// together.
run_result run(const std::string& command) {
  std::string line = "cd '" DEMO_ASSETS_DIR "' && " + command + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  run_result result = {-1, ""};
  if (!pipe)
    return result;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
    result.output.append(buf, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string capture_command(const std::string& args) {
  return target_program_command(DEMO_BINARY_DIR "/capture") + " " + args;
}

// A folder of this process's own, so that two runs of the tests at once
// (two builds, two checkouts) do not write into each other's.
std::string fresh_dir(const std::string& name) {
  std::string dir = scratch(name);
  run("rm -rf '" + dir + "'");
  return dir;
}

// Under emulation a frame of the chompy scene takes some half a second to
// draw, so there the whole-run captures step the clock once a second
// rather than ten times; what they check stays the same.
int whole_run_fps(void) { return under_emulation() ? 1 : 10; }

bool have(const char* program) {
  return run(std::string("command -v ") + program).status == 0;
}

}  // namespace

TEST(Capture, RefusesBadOptionsWithAClearMessage) {
  struct { const char* args; const char* message; } cases[] = {
    {"--size 0x90 --at 0 --out /tmp", "bad size '0x90'"},
    {"--size 160 --at 0 --out /tmp", "bad size '160'"},
    {"--size 160x90x2 --at 0 --out /tmp", "bad size"},
    {"--fps 0 --at 0 --out /tmp", "bad frame rate '0'"},
    {"--fps ten --at 0 --out /tmp", "bad frame rate 'ten'"},
    {"--at 5,x --out /tmp", "bad time list '5,x'"},
    {"--at 70000 --out /tmp", "bad time list '70000'"},
    {"--at 5", "--at needs --out"},
    {"--out /tmp", "give exactly one of"},
    {"--at 5 --out /tmp --video /tmp/v.mp4", "give exactly one of"},
    {"--frobnicate 1", "unknown option '--frobnicate'"},
    {"--size", "--size needs a value"},
    {"--at 5 --out /proc/capture-test", "cannot write into '/proc/capture-test'"},
    {"--video /proc/capture-test.mp4", "cannot write the video"},
  };
  for (const auto& c : cases) {
    run_result r = run(capture_command(c.args));
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
  }
}

TEST(Capture, SaysWhenFfmpegIsMissingBeforeRendering) {
  run_result r = run("PATH=/nonexistent " + capture_command("--video /tmp/capture-test.mp4"));
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("ffmpeg is missing"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("frame times"), std::string::npos) << r.output;
}

TEST(Capture, WritesTheRequestedFramesRepeatablyWithStatistics) {
  std::string first = fresh_dir("capture_first");
  std::string second = fresh_dir("capture_second");
  const int fps = whole_run_fps();
  const std::string args =
      "--size 160x90 --fps " + std::to_string(fps) + " --at 62000,5500,0 --out ";
  run_result a = run(capture_command(args + "'" + first + "'"));
  run_result b = run(capture_command(args + "'" + second + "'"));
  ASSERT_EQ(a.status, 0) << a.output;
  ASSERT_EQ(b.status, 0) << b.output;

  for (const char* name : {"/frame-0.png", "/frame-5500.png", "/frame-62000.png"}) {
    std::string one = read_text_file(first + name);
    EXPECT_GT(one.size(), 8u) << name;
    EXPECT_EQ(one.substr(1, 3), "PNG") << name;
    EXPECT_EQ(one, read_text_file(second + name)) << name << " differs between two captures";
  }
  const std::string frames = std::to_string(62 * fps + 1);
  EXPECT_NE(a.output.find("frame times over " + frames + " frames at 160x90"), std::string::npos)
      << a.output;
  EXPECT_NE(a.output.find("median"), std::string::npos);
  EXPECT_NE(a.output.find("sundown activated in frame 0"), std::string::npos) << a.output;
  const std::string chompy_frame = std::to_string(11 * fps);
  EXPECT_NE(a.output.find("chompy activated in frame " + chompy_frame + " (11000 ms)"),
            std::string::npos)
      << a.output;
}

// The statistics by scene, the two floors, and the draw study: the frames
// drawn for the study stay out of the run's statistics.
TEST(Capture, ReportsScenesFloorsAndWhatEachDrawCosts) {
  const int fps = std::min(2, whole_run_fps());
  run_result r = run(capture_command("--size 96x54 --fps " + std::to_string(fps) +
                                     " --stats-only --floors 2 --draw-costs 5000,30000 --repeats 2"));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string& out = r.output;
  EXPECT_NE(out.find("frame times over " + std::to_string(62 * fps + 1) + " frames"),
            std::string::npos) << out;
  for (const char* part : {"photograph (0-11 s)", "teeth before the jaws (to bar 14)",
                           "teeth with the jaws (bars 15-39)", "greetings (bars 40-42)",
                           "black (60-62 s)"})
    EXPECT_NE(out.find(std::string(part)), std::string::npos) << part << "\n" << out;
  size_t floors = out.find("floors:");
  ASSERT_NE(floors, std::string::npos) << out;
  EXPECT_NE(out.find("clear only                               2 frames", floors),
            std::string::npos) << out;
  EXPECT_NE(out.find("photograph on a plain textured quad      2 frames", floors),
            std::string::npos) << out;

  // The photograph is one quad; the teeth scene at 30 s draws two gums,
  // 30 teeth, the table and the glass's two sides.
  size_t photograph = out.find("draw costs at 5000 ms"), teeth = out.find("draw costs at 30000 ms");
  ASSERT_NE(photograph, std::string::npos) << out;
  ASSERT_NE(teeth, std::string::npos) << out;
  std::string one = out.substr(photograph, teeth - photograph), other = out.substr(teeth);
  EXPECT_NE(one.find("draw  0:"), std::string::npos) << one;
  EXPECT_NE(one.find("triangle strip of 4 vertices"), std::string::npos) << one;
  EXPECT_EQ(one.find("draw  1:"), std::string::npos) << one;
  EXPECT_NE(other.find("draw 34:"), std::string::npos) << other;
  EXPECT_EQ(other.find("draw 35:"), std::string::npos) << other;
  EXPECT_NE(other.find("blended"), std::string::npos) << other;
}

TEST(Capture, VideoHasH264AndAacStreamsAsLongAsTheRun) {
  if (!have("ffmpeg") || !have("ffprobe"))
    GTEST_SKIP() << "ffmpeg is not installed";
  std::string video = scratch("capture_test.mp4");
  const int fps = whole_run_fps();
  run_result r = run(capture_command("--size 96x54 --fps " + std::to_string(fps) + " --video '" +
                                     video + "'"));
  ASSERT_EQ(r.status, 0) << r.output;
  run_result probe = run("ffprobe -v error -show_entries "
                         "stream=codec_name,r_frame_rate,sample_rate,channels,duration "
                         "-of compact=p=0:nk=0 '" + video + "'");
  ASSERT_EQ(probe.status, 0) << probe.output;
  EXPECT_NE(probe.output.find("codec_name=h264|r_frame_rate=" + std::to_string(fps) + "/1"),
            std::string::npos)
      << probe.output;
  EXPECT_NE(probe.output.find("codec_name=aac|sample_rate=44100|channels=2"), std::string::npos)
      << probe.output;
  // Both streams last the whole run: 62 s and one more frame.
  size_t at = 0;
  int streams = 0;
  while ((at = probe.output.find("duration=", at)) != std::string::npos) {
    double seconds = atof(probe.output.c_str() + at + 9);
    EXPECT_NEAR(seconds, 62.0 + 1.0 / fps, 0.1) << probe.output;
    streams++;
    at++;
  }
  EXPECT_EQ(streams, 2) << probe.output;
}

// A full disk under $TMPDIR cuts the soundtrack short: the run must end
// there, saying so, rather than make a video with half its sound. A small
// tmpfs in a mount namespace of its own stands for the full disk.
TEST(Capture, FullTemporaryFolderEndsTheVideoWithTheReason) {
  if (geteuid() != 0 || !have("unshare"))
    GTEST_SKIP() << "mounting a small file system needs root and unshare";
  std::string tmp = fresh_dir("capture_full_tmp");
  std::string video = scratch("capture_full.mp4");
  run("mkdir -p '" + tmp + "' && rm -f '" + video + "'");
  run_result r = run("unshare -m sh -c \"mount -t tmpfs -o size=64k tmpfs '" + tmp +
                     "' && TMPDIR='" + tmp + "' " + capture_command("--size 96x54 --fps 2 --video '" +
                     video + "'") + "; echo status=\\$?; ls -A '" + tmp + "'\"");
  EXPECT_NE(r.output.find("status=1\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("cannot write the soundtrack to " + tmp + "/capture-audio-"),
            std::string::npos) << r.output;
  EXPECT_NE(r.output.find("No space left on device"), std::string::npos) << r.output;
  // Nothing left in the temporary folder: the listing is the last line.
  EXPECT_EQ(r.output.substr(r.output.find("status=1\n") + 9), "") << r.output;
}

namespace {

std::string record_command(const std::string& args) {
  return capture_command("--size 96x54 --fps " + std::to_string(std::min(2, whole_run_fps())) +
                         " " + args);
}

size_t count_lines(const std::string& text) {
  return (size_t)std::count(text.begin(), text.end(), '\n');
}

// A folder holding FILE, keep.mp4, as it was before the recording, and an
// empty folder for $TMPDIR.
struct record_folders {
  std::string dir, tmp, file;
  explicit record_folders(const std::string& name)
      : dir(fresh_dir(name)), tmp(dir + "/tmp"), file(dir + "/keep.mp4") {
    run("mkdir -p '" + tmp + "' && printf old > '" + file + "'");
  }
  // What is left in both folders, names only, FILE's content checked apart.
  std::string listing() { return run("cd '" + dir + "' && ls -A . tmp").output; }
};

}  // namespace

// Every mistake that can be seen at once is refused before any rendering,
// in one line, and leaves FILE as it was with no temporary beside it.
TEST(Capture, RecordRefusesAtOnceInOneLineLeavingTheFileAsItWas) {
  record_folders f("record_refusals");
  const std::string size_rule = "give WIDTHxHEIGHT, both even, up to 3840x2160";
  struct { std::string command; std::string message; } cases[] = {
    {capture_command("--size 641x360 --record '" + f.file + "'"), "bad size '641x360': " + size_rule},
    {capture_command("--size 1920x1081 --record '" + f.file + "'"), size_rule},
    {capture_command("--size 3842x2160 --record '" + f.file + "'"), size_rule},
    {capture_command("--size 3840x2162 --record '" + f.file + "'"), size_rule},
    {capture_command("--size 0x0 --record '" + f.file + "'"), size_rule},
    {capture_command("--record ''"), "--record needs a file name"},
    {capture_command("--record '" + f.file + "' --video /tmp/v.mp4"), "give exactly one of"},
    {"PATH=/nonexistent " + record_command("--record '" + f.file + "'"),
     "ffmpeg is missing: install the ffmpeg package"},
    {record_command("--record '" + f.dir + "/none/x.mp4'"),
     "cannot write into the folder " + f.dir + "/none: No such file or directory"},
    {record_command("--record /proc/x.mp4"), "cannot write into the folder /proc"},
    {record_command("--record '" + f.tmp + "'"), "is a folder"},
    {"TMPDIR=/proc " + record_command("--record '" + f.file + "'"),
     "cannot make a temporary file in /proc"},
  };
  for (const auto& c : cases) {
    run_result r = run("cd '" + f.dir + "' && " + c.command);
    EXPECT_NE(r.status, 0) << c.command << "\n" << r.output;
    EXPECT_EQ(count_lines(r.output), 1u) << c.command << "\n" << r.output;
    EXPECT_EQ(r.output.find("chompy: "), 0u) << c.command << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.command << "\n" << r.output;
    EXPECT_EQ(read_text_file(f.file), "old") << c.command;
    EXPECT_EQ(f.listing(), ".:\nkeep.mp4\ntmp\n\ntmp:\n") << c.command;
  }
}

// A recording is the video capture writes, byte for byte, put in place
// under FILE's name only at the end; progress comes as plain lines when
// stderr is not a terminal, and no temporary is left.
TEST(Capture, RecordWritesTheVideoCaptureWritesAndCleansUp) {
  if (!have("ffmpeg"))
    GTEST_SKIP() << "ffmpeg is not installed";
  record_folders f("record_whole");
  std::string video = f.dir + "/video.mp4";
  run_result v = run(record_command("--video '" + video + "'"));
  ASSERT_EQ(v.status, 0) << v.output;
  // A relative FILE is the working directory's, whatever --assets says.
  run_result r = run("cd '" + f.dir + "' && umask 027 && TMPDIR=tmp " +
                     record_command("--assets '" DEMO_ASSETS_DIR "' --record keep.mp4"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_text_file(f.file), read_text_file(video));
  struct stat st = {};
  EXPECT_EQ(stat(f.file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the mode a new file takes under umask 027";
  EXPECT_EQ(r.output.find('\r'), std::string::npos) << r.output;
  // A plain line for each tenth of the run: one in its middle.
  EXPECT_NE(r.output.find("\nchompy:  5"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\nchompy: wrote " + f.file + " (96x54 at"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("frame times"), std::string::npos) << r.output;
  EXPECT_EQ(f.listing(), ".:\nkeep.mp4\ntmp\nvideo.mp4\n\ntmp:\n");
}

// Ctrl-C ends the run after its frame: FILE stays as it was, the
// temporaries go, and the status says which signal.
TEST(Capture, RecordStoppedByCtrlCLeavesTheFileAsItWas) {
  if (!have("ffmpeg"))
    GTEST_SKIP() << "ffmpeg is not installed";
  record_folders f("record_stopped");
  // Stopped once its temporary video is there, while it renders.
  run_result r = run("exec 2>&1; TMPDIR='" + f.tmp + "' " +
                     capture_command("--size 96x54 --fps 60 --record '" + f.file + "'") +
                     " & pid=$!; until ls -A '" + f.dir + "' | grep -q '^\\.keep'; do sleep 0.05; done;"
                     " sleep 0.5; kill -INT $pid; wait $pid; echo status=$?");
  EXPECT_NE(r.output.find("chompy: stopped by Interrupt: no video written\nstatus=130\n"),
            std::string::npos) << r.output;
  EXPECT_EQ(read_text_file(f.file), "old");
  EXPECT_EQ(f.listing(), ".:\nkeep.mp4\ntmp\n\ntmp:\n");
}
