// The video through an ffmpeg child, with the soundtrack from our decoder.
#include "encoder.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "adpcm.h"
#include "record.h"
#include "song_format.h"

#ifndef DEMO_SONG_PATH
#define DEMO_SONG_PATH "zore3.wav"
#endif

// The whole song as PCM, from our decoder, long enough for the video. A
// short write (a full disk) must not pass for a shorter song.
static std::string temporary_folder() {
  const char* dir = getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

bool write_soundtrack(uint64_t frames, int fps, std::string* path, std::string* error) {
  std::string name = temporary_folder() + "/capture-audio-XXXXXX";
  int fd = mkstemp(&name[0]);
  FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!f) {
    *error = "cannot make a temporary file in " + name.substr(0, name.rfind('/')) + ": " +
             strerror(errno);
    if (fd >= 0) {
      close(fd);
      unlink(name.c_str());
    }
    return false;
  }
  uint32_t handle = adpcm_load_file(DEMO_SONG_PATH);
  adpcm_play(handle, 0);
  uint64_t samples = frames * song_sample_rate / (uint64_t)fps;
  std::vector<char> chunk(song_buffer_bytes);
  bool written = true;
  while (samples > 0 && written) {
    int n = (int)std::min<uint64_t>(samples, song_frames_per_buffer);
    adpcm_fill(chunk.data(), n);
    written = fwrite(chunk.data(), song_frame_bytes, (size_t)n, f) == (size_t)n;
    samples -= (uint64_t)n;
  }
  written = fflush(f) == 0 && written;
  int write_errno = errno;
  if (fclose(f) != 0 && written) {
    written = false;
    write_errno = errno;
  }
  if (!written) {
    *error = "cannot write the soundtrack to " + name + ": " + strerror(write_errno);
    unlink(name.c_str());
    return false;
  }
  *path = name;
  return true;
}

// A file for ffmpeg's messages, unlinked at once so that nothing is left
// of it however the run ends; -1 when none can be made.
static int open_log() {
  std::string name = temporary_folder() + "/capture-ffmpeg-XXXXXX";
  int fd = mkstemp(&name[0]);
  if (fd >= 0)
    unlink(name.c_str());
  return fd;
}

// Runs ffmpeg with the raw frames on its standard input and the soundtrack
// from a file; no shell is involved, so file names are taken literally.
// -xerror: ffmpeg 5.1 otherwise ends with status 0 when the disk fills as
// it writes the end of the file.
video_encoder start_encoder(const capture_options& opt, const std::string& audio_path) {
  std::string size = std::to_string(opt.width) + "x" + std::to_string(opt.height);
  std::string rate = std::to_string(opt.fps);
  std::string sample_rate = std::to_string(song_sample_rate);
  std::string channels = std::to_string(song_channels);
  std::vector<std::string> args = {
    "ffmpeg", "-y", "-loglevel", "error", "-xerror", "-f", "rawvideo", "-pix_fmt", "rgba",
    "-s", size, "-r", rate, "-i", "-", "-f", "s16le", "-ar", sample_rate, "-ac", channels,
    "-i", audio_path, "-vf", "vflip,pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264",
    "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", "-c:a", "aac",
    "-b:a", "192k", "-movflags", "+faststart", opt.video};
  int fds[2];
  if (pipe(fds) != 0) {
    fprintf(stderr, "%s: cannot make a pipe to ffmpeg: %s\n", program_name(), strerror(errno));
    exit(1);
  }
  // A recording says why ffmpeg failed in a line of its own.
  int log = recording() ? open_log() : -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[0], 0);
    if (log >= 0)
      dup2(log, 2);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execvp("ffmpeg", argv.data());
    _exit(127);
  }
  close(fds[0]);
  return {fdopen(fds[1], "wb"), pid, log};
}

int finish_encoder(video_encoder* encoder) {
  fclose(encoder->frames);
  int status = 0;
  waitpid(encoder->pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

std::string encoder_last_words(const video_encoder& encoder) {
  std::string text;
  char buf[4096];
  ssize_t n;
  if (encoder.log >= 0 && lseek(encoder.log, 0, SEEK_SET) == 0)
    while ((n = read(encoder.log, buf, sizeof buf)) > 0)
      text.append(buf, (size_t)n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  size_t start = text.find_last_of("\r\n");
  text = text.substr(start == std::string::npos ? 0 : start + 1);
  return text.empty() ? "it gave no reason" : text;
}

void close_encoder_log(video_encoder* encoder) {
  if (encoder->log >= 0)
    close(encoder->log);
  encoder->log = -1;
}
