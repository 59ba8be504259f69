// The recording's mode, limits, messages and end: the temporary video
// beside FILE, its rename into place, and the stop signals.
#include "record.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "program_path.h"

enum { record_max_width = 3840, record_max_height = 2160 };

static bool recording_run = false;

// The temporary to remove at exit: exit() may come from any failure
// after it was made (a display that cannot be brought up, a bad assets
// folder), and none of them should leave it behind.
static std::string pending_temporary;
static volatile sig_atomic_t caught_signal = 0;

void record_mode_from(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "--record") == 0)
      recording_run = true;
}

bool recording() { return recording_run; }

const char* program_name() { return recording_run ? "chompy" : "capture"; }

const char record_size_rule[] = "give WIDTHxHEIGHT, both even, up to 3840x2160";

bool record_size_fits(uint32_t width, uint32_t height) {
  return width <= record_max_width && height <= record_max_height && width % 2 == 0 &&
         height % 2 == 0;
}

static void note_signal(int signal) { caught_signal = signal; }

static void catch_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signal, &action, nullptr);
}

bool record_start() {
  catch_stop_signals();
  return freopen("/dev/null", "w", stdout) != nullptr;
}

int stop_signal() { return caught_signal; }

static void remove_pending_temporary() {
  if (!pending_temporary.empty())
    unlink(pending_temporary.c_str());
}

// A new, empty file in FILE's folder, hidden and named after FILE, ending
// in FILE's extension (.mp4 when it has none) for ffmpeg to choose the
// format by.
static bool make_temporary(const std::string& file, std::string* temporary, std::string* error) {
  size_t slash = file.rfind('/');
  std::string dir = slash == std::string::npos ? "." : file.substr(0, slash + 1);
  std::string base = file.substr(slash == std::string::npos ? 0 : slash + 1);
  size_t dot = base.rfind('.');
  std::string extension = dot == std::string::npos || dot == 0 ? ".mp4" : base.substr(dot);
  std::string name = dir + (slash == std::string::npos ? "/." : ".") + base + ".XXXXXX" + extension;
  int fd = mkstemps(&name[0], (int)extension.size());
  if (fd < 0) {
    std::string folder = dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
    *error = "cannot write into the folder " + folder + ": " + strerror(errno);
    return false;
  }
  // mkstemps makes it private; the video gets the mode any new file would.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  if (pending_temporary.empty())
    atexit(remove_pending_temporary);
  pending_temporary = name;
  *temporary = name;
  return true;
}

bool record_check_output(capture_options* opt, std::string* why) {
  if (!have_program("ffmpeg")) {
    *why = "ffmpeg is missing: install the ffmpeg package (apt install ffmpeg) to record";
    return false;
  }
  struct stat st;
  if (stat(opt->record.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *why = "'" + opt->record + "' is a folder: give the video a file name";
    return false;
  }
  return make_temporary(opt->record, &opt->video, why);
}

uint64_t record_last_ms(uint64_t last_ms) {
  const char* end_ms = getenv("CHOMPY_RECORD_END_MS");
  if (end_ms && *end_ms)
    return std::min<uint64_t>(last_ms, strtoull(end_ms, nullptr, 10));
  return last_ms;
}

// Flushes the finished video to disk and renames it to FILE.
static bool commit(const std::string& temporary, const std::string& file, std::string* error) {
  // On disk before it takes FILE's name: a crash just after the rename
  // must not leave an empty FILE.
  int fd = open(temporary.c_str(), O_RDONLY);
  bool synced = fd >= 0 && fsync(fd) == 0;
  int sync_errno = errno;
  if (fd >= 0)
    close(fd);
  if (!synced || rename(temporary.c_str(), file.c_str()) != 0) {
    *error = "cannot put the video in place as " + file + ": " + strerror(synced ? errno : sync_errno);
    return false;
  }
  pending_temporary.clear();
  return true;
}

int record_finish(video_encoder* encoder, bool failed, const capture_options& opt, uint64_t frames,
                  void (*end_progress)(void* user, bool written), void* user) {
  int signal = stop_signal();
  if (signal || failed)
    kill(encoder->pid, SIGTERM);  // its file is dropped: no need to finish it
  int ffmpeg_status = finish_encoder(encoder);
  std::string error;
  if (signal)
    error = std::string("stopped by ") + strsignal(signal) + ": no video written";
  else if (failed || ffmpeg_status != 0)
    error = "ffmpeg failed to write the video: " + encoder_last_words(*encoder);
  else
    commit(opt.video, opt.record, &error);
  close_encoder_log(encoder);
  end_progress(user, error.empty());
  if (!error.empty()) {
    fprintf(stderr, "%s: %s\n", program_name(), error.c_str());
    return signal ? 128 + signal : 1;
  }
  fprintf(stderr, "%s: wrote %s (%dx%d at %d fps, %.2f s)\n", program_name(), opt.record.c_str(),
          opt.width, opt.height, opt.fps, (double)frames / opt.fps);
  return 0;
}
