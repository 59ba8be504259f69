// Every file the demo reads from its folder can be replaced by anyone: each
// one is broken in turn here (missing, empty, cut short, not what it
// claims, of an unsupported kind) and the real demo is run on it, offscreen,
// from a copy of the assets folder. Each case must give its own message
// and outcome - a shader problem ends the run with status 1, an image
// problem leaves an empty texture and the run goes on, a song problem
// leaves the decoder's message and then silence - and never a crash or a
// sanitizer report.
//
// The song is read from a path compiled into the demo. demo_songtest is
// the same entry point and modules built with the relative path
// "zore3.wav", so that each song case breaks a song of its own, in its own
// folder, and the cases can run side by side.
//
// The demo runs on a pseudo-terminal, as from a shell: its stdout is then
// line-buffered, so each line shows when it is printed and the demo can be
// stopped as soon as a case's outcome has shown.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "clock.h"
#include "emulation.h"
#include "files.h"
#include "png_write.h"
#include "readpng.h"
#include "scratch.h"
#include "wav_write.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<uint8_t> bytes;

// What a sanitizer or the C library prints when something has gone wrong
// underneath, whatever the outcome looked like.
const char* const fault_reports[] = {
  "ERROR: AddressSanitizer", "runtime error:", "WARNING: ThreadSanitizer",
  "Segmentation fault", "Assertion", "terminate called",
};

// ---- The demo on a pseudo-terminal.

struct demo_process {
  pid_t pid = -1;
  int terminal = -1;  // the master side: everything the demo prints
  std::string output;
  int status = -1;  // exit status, 128 + signal, or -1 while running

  bool running() const { return status < 0 && pid > 0; }

  // Starts program from folder with a small offscreen display, no X server
  // and the null sound device; extra_env adds NAME=VALUE entries. The
  // cases run side by side on threads, so everything the child needs is
  // made before the fork: after it, only system calls.
  void start(const std::string& program, const fs::path& folder,
             const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env = {"VC_OFFSCREEN_SIZE=64x36", "VC_AUDIO_DEVICE=null"};
    for (char** e = environ; *e; e++)
      if (strncmp(*e, "DISPLAY=", 8) && strncmp(*e, "VC_OFFSCREEN_SIZE=", 18) &&
          strncmp(*e, "VC_AUDIO_DEVICE=", 16))
        env.push_back(*e);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (std::string& e : env)
      envp.push_back(&e[0]);
    envp.push_back(nullptr);
    // Through the shell, which starts our program through the emulator
    // when the tests run under one.
    std::string command = "cd '" + folder.string() + "' && exec " + target_program_command(program);
    char* argv[] = {(char*)"sh", (char*)"-c", &command[0], nullptr};

    struct termios raw;
    memset(&raw, 0, sizeof raw);
    cfmakeraw(&raw);  // no "\r\n" for "\n": the text stays as printed
    pid = forkpty(&terminal, nullptr, &raw, nullptr);
    if (pid == 0) {
      execve("/bin/sh", argv, envp.data());
      _exit(127);
    }
    ASSERT_GT(pid, 0) << "forkpty failed";
    fcntl(terminal, F_SETFD, FD_CLOEXEC);  // not into the other cases' demos
  }

  // Reads what the demo prints until done() holds, the demo ends, or
  // timeout seconds pass. Returns done().
  bool read_until(const std::function<bool()>& done, double timeout) {
    double deadline = seconds_now() + timeout;
    while (!done() && running() && seconds_now() < deadline) {
      read_some(100);
      reap();
    }
    if (!running())
      drain();
    return done();
  }

  bool wait_for_text(const std::string& text, double timeout) {
    return read_until([&] { return output.find(text) != std::string::npos; }, timeout);
  }

  // Waits for the end of the run; kills the demo if it has not ended.
  void wait_for_exit(double timeout) {
    read_until([] { return false; }, timeout);
    if (running())
      stop();
  }

  void stop() {
    if (running()) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    drain();
  }

  ~demo_process() {
    stop();
    if (terminal >= 0)
      close(terminal);
  }

 private:
  void read_some(int wait_ms) {
    struct pollfd p = {terminal, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0)
      return;
    char chunk[4096];
    ssize_t n = read(terminal, chunk, sizeof chunk);
    if (n > 0)
      output.append(chunk, (size_t)n);
  }

  // Everything left once the demo has gone: the terminal reports an error
  // when its other side is closed and empty.
  void drain() {
    if (terminal < 0)
      return;
    char chunk[4096];
    for (;;) {
      struct pollfd p = {terminal, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0)
        break;
      ssize_t n = read(terminal, chunk, sizeof chunk);
      if (n <= 0)
        break;
      output.append(chunk, (size_t)n);
    }
  }

  void reap() {
    int s;
    if (status < 0 && pid > 0 && waitpid(pid, &s, WNOHANG) == pid) {
      status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
      pid = -1;
    }
  }
};

// ---- A copy of the assets folder for one case.

struct asset_folder {
  scratch_folder scratch{"broken_assets"};
  fs::path path{scratch.path};

  // Every asset but the song, which the real demo reads from the build.
  void make(bool with_song) {
    for (const fs::directory_entry& e : fs::directory_iterator(DEMO_ASSETS_DIR)) {
      if (!e.is_regular_file() || (!with_song && e.path().filename() == "zore3.wav"))
        continue;
      fs::copy_file(e.path(), path / e.path().filename());
    }
  }
};

// ---- Ways to break a file.

enum breakage {
  MISSING,
  EMPTY,
  CUT_SHORT,        // an image cut in its image data
  TEXT,             // words where a picture should be
  GREY_PNG,         // a valid PNG of an unsupported kind
  PALETTE_PNG,
  SYNTAX_ERROR,     // a shader that does not compile
  UNIFORM_RENAMED,  // a shader whose uniform has another name
  SONG_CUT_IN_HEADER,
  SONG_CUT_IN_DATA,
  SONG_SIZE1_LIES,
  SONG_SIZE2_LIES,
  SONG_DATA_SIZE_LIES,
  SONG_BLOCK_ALIGN_14,
  SONG_BAD_PREDICTOR,
};

// A PNG of the given colour type and size, written with libpng.
bytes make_png(int colour_type, int width = 8, int height = 8) {
  png_color palette[256];
  for (int i = 0; i < 256; i++)
    palette[i] = {(png_byte)i, (png_byte)(255 - i), (png_byte)(i / 2)};
  int channels = colour_type == PNG_COLOR_TYPE_RGB ? 3 : 1;
  std::vector<uint8_t> rows((size_t)width * channels * height);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width * channels; x++)
      rows[(size_t)y * width * channels + x] = (uint8_t)(x * 30 + y * 3);
  png_picture picture(width, height, rows.data(), colour_type);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    picture.palette = palette;
    picture.palette_size = 256;
  }
  bytes out;
  png_encode(picture, &out);
  return out;
}

// Replaces every whole-word occurrence of name in text.
std::string rename_identifier(std::string text, const std::string& name,
                              const std::string& new_name) {
  auto is_word = [](char c) { return isalnum((unsigned char)c) || c == '_'; };
  size_t at = 0;
  while ((at = text.find(name, at)) != std::string::npos) {
    bool starts = at == 0 || !is_word(text[at - 1]);
    bool ends = at + name.size() == text.size() || !is_word(text[at + name.size()]);
    if (starts && ends) {
      text.replace(at, name.size(), new_name);
      at += new_name.size();
    } else {
      at += name.size();
    }
  }
  return text;
}

// Offsets in the song: size1 at 16, size2 at 24 + size1, the data chunk's
// size at 32 + size1 + size2 and its first block after it.
size_t song_size2_at(const bytes& s) { return 24 + get_le32(s, 16); }
size_t song_data_size_at(const bytes& s) {
  return 32 + get_le32(s, 16) + get_le32(s, song_size2_at(s));
}

void break_file(const fs::path& file, breakage how, const std::string& detail) {
  bytes b = how == MISSING ? bytes() : read_file(file);
  std::string text(b.begin(), b.end());
  switch (how) {
    case MISSING:
      fs::remove(file);
      return;
    case EMPTY:
      b.clear();
      break;
    case CUT_SHORT:
      b.resize(b.size() / 2);
      break;
    case TEXT: {
      const char words[] = "This is not a picture, only some words.\n";
      b.assign(words, words + strlen(words));
      break;
    }
    case GREY_PNG:
      b = make_png(PNG_COLOR_TYPE_GRAY);
      break;
    case PALETTE_PNG:
      b = make_png(PNG_COLOR_TYPE_PALETTE);
      break;
    case SYNTAX_ERROR:
      text += "\nthis line is not GLSL at all\n";
      b.assign(text.begin(), text.end());
      break;
    case UNIFORM_RENAMED:
      text = rename_identifier(text, detail, detail + "_renamed");
      b.assign(text.begin(), text.end());
      break;
    case SONG_CUT_IN_HEADER:
      b.resize(30);
      break;
    case SONG_CUT_IN_DATA:
      b.resize(60000);  // about 1.3 s of sound
      break;
    case SONG_SIZE1_LIES:
      patch_le32(&b, 16, 0xFFFFFFF0u);
      break;
    case SONG_SIZE2_LIES:
      patch_le32(&b, song_size2_at(b), 0x7FFFFFF0u);
      break;
    case SONG_DATA_SIZE_LIES:
      patch_le32(&b, song_data_size_at(b), 0xFFFFFFFFu);
      break;
    case SONG_BLOCK_ALIGN_14:
      b[32] = 14;
      b[33] = 0;
      break;
    case SONG_BAD_PREDICTOR:
      b[song_data_size_at(b) + 4] = 9;  // the first block's left predictor
      break;
  }
  write_file(file, b);
}

// ---- The cases.

enum outcome {
  EXITS_WITH_1,      // a shader problem: the process ends there
  RUNS_ON,           // an image problem: an empty texture, the run goes on
  SILENCE,           // a song problem: the run goes on without sound
  SOUND_THEN_SILENCE,
  SILENCE_THEN_SOUND,
  SOUND,
};

struct broken_asset_case {
  std::string name;
  std::string file;
  breakage how;
  const char* detail;  // the uniform, for UNIFORM_RENAMED
  outcome result;
  // Lines that must appear in this order; "%READING%" stands for the
  // loader's "Reading image: WxHxD" line of the intact file.
  std::vector<std::string> expected;
};

// The song's header is reported as the song starts, just before the frame
// loop: a shader failure comes after it.
const char* const started = "subchunk 3 size: ";
const char* const no_file = "load_shader: No such file or directory\n";
const char* const not_compiled = "Compile unsuccessful.\n";

std::vector<broken_asset_case> image_cases() {
  std::vector<broken_asset_case> cases;
  const char* const names[] = {"zivoravu", "wood", "greets"};
  for (const char* name : names) {
    std::string file = std::string(name) + ".png";
    auto add = [&](const char* how_name, breakage how, std::vector<std::string> expected) {
      cases.push_back({std::string(name) + "_png_" + how_name, file, how, "", RUNS_ON, expected});
    };
    add("missing", MISSING, {"Can't load file " + file + "\n"});
    add("empty", EMPTY, {"File " + file + " doesn't look like a PNG\n"});
    add("cut_short", CUT_SHORT, {"%READING%", "Problem loading PNG " + file + "\n"});
    add("text", TEXT, {"File " + file + " doesn't look like a PNG\n"});
    add("grey", GREY_PNG, {"Reading image: 8x8x8\n", "Can't load PNG " + file + ": greyscale"});
    add("palette", PALETTE_PNG,
        {"Reading image: 8x8x8\n", "Can't load PNG " + file + ": palette"});
  }
  return cases;
}

// The sundown program is built at the first frame, the chompy programs at
// 11 s; each failure ends the run there.
std::vector<broken_asset_case> shader_cases() {
  std::vector<broken_asset_case> cases;
  const char* const files[] = {"sundown.vtx", "sundown.frag", "teeth.vtx", "teeth.frag",
                               "gum.vtx",     "gum.frag",     "wood.vtx",  "wood.frag",
                               "glass.vtx",   "glass.frag",   "greet.frag"};
  for (const char* file : files) {
    std::string base = file;
    std::replace(base.begin(), base.end(), '.', '_');
    cases.push_back({base + "_missing", file, MISSING, "", EXITS_WITH_1, {started, no_file}});
    cases.push_back({base + "_syntax_error", file, SYNTAX_ERROR, "", EXITS_WITH_1,
                     {started, not_compiled, "error"}});
  }
  // Each uniform a program looks up, renamed in the file that declares it.
  const struct {
    const char* file;
    const char* uniform;
  } uniforms[] = {
    {"sundown.vtx", "u_mvp"},       {"sundown.frag", "s_texture"}, {"sundown.vtx", "u_time"},
    {"teeth.vtx", "u_lightpos"},    {"teeth.vtx", "u_toothcolour"},
    {"gum.vtx", "u_lightpos"},      {"wood.vtx", "u_mvp"},         {"wood.frag", "s_texture"},
    {"glass.vtx", "u_mvp"},         {"greet.frag", "s_texture"},
  };
  for (const auto& u : uniforms) {
    std::string base = u.file;
    std::replace(base.begin(), base.end(), '.', '_');
    std::string message = std::string("Can't get uniform '") + u.uniform + "'\n";
    cases.push_back({base + "_without_" + u.uniform, u.file, UNIFORM_RENAMED, u.uniform,
                     EXITS_WITH_1, {started, message}});
  }
  return cases;
}

std::vector<broken_asset_case> song_cases() {
  const char* const too_short = "Song file too short for a WAV header";
  return {
    {"song_missing", "zore3.wav", MISSING, "", SILENCE, {"Can't stat songfile\n"}},
    {"song_empty", "zore3.wav", EMPTY, "", SILENCE,
     {"Loading 'zore3.wav' into RAM (0 bytes)\nDone.\n", std::string(too_short) + " (0 bytes)"}},
    {"song_cut_in_header", "zore3.wav", SONG_CUT_IN_HEADER, "", SILENCE,
     {"(30 bytes)\nDone.\n", std::string(too_short) + " (30 bytes)"}},
    {"song_cut_in_data", "zore3.wav", SONG_CUT_IN_DATA, "", SOUND_THEN_SILENCE,
     {"subchunk 3 size runs past the end of the song: playing the"}},
    {"song_format_size_lies", "zore3.wav", SONG_SIZE1_LIES, "", SILENCE,
     {"subchunk 1 size: -16\n", "subchunk 1 size points past the end of the song"}},
    {"song_second_chunk_size_lies", "zore3.wav", SONG_SIZE2_LIES, "", SILENCE,
     {"subchunk 2 size: 2147483632\n", "subchunk 2 size points past the end of the song"}},
    {"song_data_size_lies", "zore3.wav", SONG_DATA_SIZE_LIES, "", SOUND,
     {"subchunk 3 size: -1\n", "subchunk 3 size runs past the end of the song"}},
    {"song_block_align_14", "zore3.wav", SONG_BLOCK_ALIGN_14, "", SILENCE,
     {"block align 14 leaves no room for ADPCM data: playing silence\n"}},
    {"song_bad_predictor", "zore3.wav", SONG_BAD_PREDICTOR, "", SILENCE_THEN_SOUND,
     {"Bad block predictor 9 in the block at offset"}},
  };
}

// "Reading image: WxHxD\n" for an intact PNG, from its header.
std::string reading_line(const fs::path& png) {
  bytes b = read_file(png);
  if (b.size() < 25)
    return "?";
  auto be32 = [&](size_t at) {
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 |
           b[at + 3];
  };
  return "Reading image: " + std::to_string(be32(16)) + "x" + std::to_string(be32(20)) + "x" +
         std::to_string(b[24]) + "\n";
}

// Where each expected line is found, in order; npos for the first missing.
size_t find_in_order(const std::string& text, const std::vector<std::string>& lines,
                     std::string* missing) {
  size_t at = 0;
  for (const std::string& line : lines) {
    at = text.find(line, at);
    if (at == std::string::npos) {
      *missing = line;
      return at;
    }
    at += line.size();
  }
  return at;
}

// The null sink's capture: the stereo frames the renderer took.
struct capture_summary {
  size_t frames = 0;
  size_t first_sound = SIZE_MAX;  // first frame that is not silent
  size_t last_sound = SIZE_MAX;   // last frame that is not silent
};

capture_summary summarise_capture(const fs::path& path) {
  bytes b = read_file(path);
  capture_summary s;
  s.frames = b.size() / 4;
  for (size_t f = 0; f < s.frames; f++) {
    if (b[4 * f] | b[4 * f + 1] | b[4 * f + 2] | b[4 * f + 3]) {
      if (s.first_sound == SIZE_MAX)
        s.first_sound = f;
      s.last_sound = f;
    }
  }
  return s;
}

// Long enough, on any machine, for a whole start-up and the chompy scene's
// activation at 11 s; an outcome shows long before on a healthy run.
const double patience = 180;
// How long a run that goes on is watched after its message: the first
// frames, drawn with the empty texture or without sound.
const double watch_after_message = 2;
// Sound the song cases wait for in the capture: 2.5 s, past the cut-short
// song's end and the first block.
const size_t capture_frames_wanted = 110250;
// Frames the song's 2048-byte blocks decode to.
const size_t frames_per_block = 2036;

// One case, start to end. Failures name the case (SCOPED_TRACE is kept per
// thread).
void run_case(const broken_asset_case& c) {
  bool song_case = c.file == "zore3.wav";
  asset_folder folder;
  ASSERT_NO_FATAL_FAILURE(folder.make(song_case));
  std::vector<std::string> expected = c.expected;
  for (std::string& line : expected)
    if (line == "%READING%")
      line = reading_line(folder.path / c.file);
  break_file(folder.path / c.file, c.how, c.detail);

  fs::path capture = folder.path / "capture.raw";
  demo_process demo;
  std::string program = song_case ? DEMO_SONGTEST_BINARY : DEMO_BINARY_DIR "/demo";
  ASSERT_NO_FATAL_FAILURE(
      demo.start(program, folder.path, {"VC_AUDIO_CAPTURE=" + capture.string()}));

  std::string missing;
  if (c.result == EXITS_WITH_1) {
    demo.wait_for_exit(patience);
    EXPECT_EQ(demo.status, 1) << demo.output;
  } else {
    bool shown = demo.read_until(
        [&] { return find_in_order(demo.output, expected, &missing) != std::string::npos; },
        patience);
    EXPECT_TRUE(shown) << "no \"" << missing << "\" in:\n" << demo.output;
    if (song_case) {
      auto played_enough = [&] {
        std::error_code ignored;
        return fs::file_size(capture, ignored) >= 4 * capture_frames_wanted &&
               fs::file_size(capture, ignored) != (uintmax_t)-1;
      };
      demo.read_until(played_enough, patience);
    } else {
      double until = seconds_now() + watch_after_message;
      demo.read_until([&] { return seconds_now() >= until; }, watch_after_message + 1);
    }
    EXPECT_TRUE(demo.running()) << "the run did not go on: status " << demo.status << "\n"
                                << demo.output;
    demo.stop();
  }
  EXPECT_NE(find_in_order(demo.output, expected, &missing), std::string::npos)
      << "no \"" << missing << "\" in:\n" << demo.output;
  for (const char* report : fault_reports)
    EXPECT_EQ(demo.output.find(report), std::string::npos) << demo.output;

  if (song_case) {
    capture_summary s = summarise_capture(capture);
    ASSERT_GE(s.frames, capture_frames_wanted);
    switch (c.result) {
      case SILENCE:
        EXPECT_EQ(s.first_sound, SIZE_MAX) << "sound at frame " << s.first_sound;
        break;
      case SOUND_THEN_SILENCE:  // 60000 bytes: under 30 blocks
        EXPECT_LT(s.first_sound, 1000u);
        EXPECT_LT(s.last_sound, 30 * frames_per_block);
        break;
      case SILENCE_THEN_SOUND:  // the first block is muted
        EXPECT_GE(s.first_sound, frames_per_block);
        EXPECT_LT(s.first_sound, 2 * frames_per_block);
        break;
      default:
        EXPECT_LT(s.first_sound, 1000u);
        EXPECT_GE(s.last_sound + 1000, s.frames);
        break;
    }
  }
}

// Runs the cases side by side, a few at a time: each demo mostly waits for
// its next frame, and the chompy cases wait 11 s for their scene.
void run_cases(const std::vector<broken_asset_case>& cases) {
  size_t at_once = under_emulation() ? 3 : 12;
  std::atomic<size_t> next(0);
  std::vector<std::thread> workers;
  for (size_t w = 0; w < std::min(at_once, cases.size()); w++)
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < cases.size();) {
        SCOPED_TRACE(cases[i].name);
        run_case(cases[i]);
      }
    });
  for (std::thread& t : workers)
    t.join();
}

TEST(BrokenAssets, EachImageUnreadableGivesItsMessageAndLeavesAnEmptyTexture) {
  run_cases(image_cases());
}

TEST(BrokenAssets, EachShaderProblemGivesItsMessageAndEndsTheRunWithStatus1) {
  run_cases(shader_cases());
}

TEST(BrokenAssets, EachSongProblemGivesTheDecodersMessageThenSilence) {
  run_cases(song_cases());
}

// The short runs above stop after the first frames; this one draws both
// scenes to the end with every texture empty, each image broken another way.
TEST(BrokenAssets, EveryImageUnreadableStillRunsTheWholeTimeline) {
  asset_folder folder;
  ASSERT_NO_FATAL_FAILURE(folder.make(false));
  break_file(folder.path / "zivoravu.png", MISSING, "");
  break_file(folder.path / "wood.png", CUT_SHORT, "");
  break_file(folder.path / "greets.png", PALETTE_PNG, "");
  demo_process demo;
  ASSERT_NO_FATAL_FAILURE(demo.start(DEMO_BINARY_DIR "/demo", folder.path));
  demo.wait_for_exit(62 + patience);
  EXPECT_EQ(demo.status, 0) << demo.output;
  for (const char* report : fault_reports)
    EXPECT_EQ(demo.output.find(report), std::string::npos) << demo.output;
}

// Inputs that once broke a reader under the fuzzers, kept in
// fuzz/regressions: every song through the decoder tool, every image
// through the loader, here in every build (and so under the sanitizers).
TEST(FuzzRegressions, KeptSongsDecodeWithTheToolAndKeptImagesLoadOrFail) {
  int files = 0;
  fs::path songs = fs::path(FUZZ_REGRESSIONS_DIR) / "adpcm";
  if (fs::exists(songs)) {
    for (const fs::directory_entry& e : fs::directory_iterator(songs)) {
      std::string command = target_program_command(ADPCM_DECODE_TOOL) + " '" +
                            e.path().string() + "' /dev/null > /dev/null 2>&1";
      EXPECT_EQ(system(command.c_str()), 0) << e.path();
      files++;
    }
  }
  fs::path images = fs::path(FUZZ_REGRESSIONS_DIR) / "png";
  if (fs::exists(images)) {
    for (const fs::directory_entry& e : fs::directory_iterator(images)) {
      int width = -1, height = -1, alpha = -1;
      char* pixels = readpng_image(e.path().c_str(), &width, &height, &alpha);
      if (pixels) {
        EXPECT_GT(width, 0);
        EXPECT_GT(height, 0);
        free(pixels);
      }
      files++;
    }
  }
  EXPECT_GT(files, 0) << "no kept inputs in " << FUZZ_REGRESSIONS_DIR;
}

// The loader allocates an image's rows from its header before reading any
// pixels; a header claiming more than 4096 pixels a side is refused first,
// so that a damaged one cannot ask for gigabytes.
TEST(FuzzRegressions, ImagesOver4096PixelsASideAreRefusedBeforeTheirRows) {
  scratch_folder dir("broken_assets");
  const struct {
    int width, height;
    bool loads;
  } sizes[] = {{4096, 1, true}, {1, 4096, true}, {4097, 1, false}, {1, 4097, false}};
  for (const auto& size : sizes) {
    std::string file = dir.file("big.png");
    write_file(file, make_png(PNG_COLOR_TYPE_RGB, size.width, size.height));
    int width = 0, height = 0, alpha = 0;
    char* pixels = readpng_image(file.c_str(), &width, &height, &alpha);
    EXPECT_EQ(pixels != nullptr, size.loads) << size.width << "x" << size.height;
    free(pixels);
  }
}

}  // namespace
