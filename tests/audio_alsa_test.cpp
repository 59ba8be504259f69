// The audio output through ALSA, into a PulseAudio server of the test's
// own with a null sink: ALSA's "default" device plays into it at real-time
// pace, as a sound card would.
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include "audio_render.h"
#include "audio_render_private.h"
#include "audio_sink.h"
#include "audioplay.h"
#include "child_process.h"
#include "clock.h"
#include "files.h"
#include "refused_user.h"
#include "scratch.h"
#include "song_format.h"

// A test here captures stderr: sanitizer reports go to stdout, where a
// failing run still shows them.
extern "C" const char* __asan_default_options() { return "log_path=stdout"; }
extern "C" const char* __tsan_default_options() { return "log_path=stdout"; }

namespace {

const char pulseaudio_path[] = "/usr/bin/pulseaudio";

bool socket_answers(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
  bool ok = connect(fd, (struct sockaddr*)&address, sizeof(address)) == 0;
  close(fd);
  return ok;
}

// A PulseAudio server with only a null sink and a socket in a folder of
// its own, so that it meets no other server or client on the machine.
class PulseServer {
 public:
  bool start(std::string* why) {
    if (access(pulseaudio_path, X_OK) != 0) {
      *why = "pulseaudio is not installed";
      return false;
    }
    socket_ = dir_ + "/native";
    std::string runtime = dir_ + "/run", log = dir_ + "/log";
    mkdir(runtime.c_str(), 0700);
    std::string protocol = "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1";
    child_setup server;
    server.environment = {"HOME=" + dir_, "XDG_RUNTIME_DIR=" + runtime, "XDG_CONFIG_HOME=" + dir_};
    server.output = log;
    server.ends_with_test = true;
    pid_ = start_child({pulseaudio_path, "-n", "--daemonize=no", "--exit-idle-time=-1",
                        "--use-pid-file=no", "-L", "module-null-sink", "-L", protocol},
                       server);
    if (pid_ < 0) {
      *why = "cannot fork";
      return false;
    }
    uint64_t deadline = now_us() + 10000000u;
    while (!socket_answers(socket_)) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        *why = "pulseaudio exited at start-up (see its log for why)";
        return false;
      }
      if (now_us() > deadline) {
        *why = "pulseaudio did not open its socket within 10 s";
        return false;
      }
      usleep(20000);
    }
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    return true;
  }

  // The server dies as a crashed or restarted one does.
  void kill_now() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  ~PulseServer() { stop_child(pid_); }

 private:
  pid_t pid_ = -1;
  scratch_folder folder_{"audio_alsa_test"};  // removed after the server has gone
  std::string dir_ = folder_.path;
  std::string socket_;
};

bool default_device_opens() {
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
    return false;
  snd_pcm_close(pcm);
  return true;
}

void fill_tone(uint8_t* buffer, uint32_t frames, uint32_t first_frame) {
  int16_t* samples = (int16_t*)buffer;
  for (uint32_t i = 0; i < frames; i++) {
    double t = (double)(first_frame + i) / song_sample_rate;
    int16_t value = (int16_t)(8000 * sin(2 * M_PI * 440 * t));
    samples[2 * i] = samples[2 * i + 1] = value;
  }
}

// Queues the n-th 1024 frames of tone, paced as the song player paces its
// buffers.
int32_t play_tone_buffer(AUDIOPLAY_STATE_T* st, uint32_t n) {
  uint8_t* buffer;
  while ((buffer = audioplay_get_buffer(st)) == nullptr)
    usleep(song_wait_step_us);
  fill_tone(buffer, song_frames_per_buffer, n * song_frames_per_buffer);
  while (audioplay_get_latency(st) > song_latency_ceiling)
    usleep(song_wait_step_us);
  return audioplay_play_buffer(st, buffer, song_buffer_bytes);
}

TEST(AudioAlsaTest, DefaultDevicePlaysAtItsPaceAndReportsItsDelay) {
  PulseServer server;
  std::string why;
  if (!server.start(&why))
    GTEST_SKIP() << "no PulseAudio server of our own: " << why;
  unsetenv("VC_AUDIO_DEVICE");
  unsetenv("VC_AUDIO_CAPTURE");
  if (!default_device_opens())
    GTEST_SKIP() << "ALSA's \"default\" does not reach the server (libasound2-plugins?)";

  AUDIOPLAY_STATE_T* st = nullptr;
  ASSERT_EQ(audioplay_create(&st, song_sample_rate, song_channels, song_bits_per_sample,
                             song_buffer_count, song_buffer_bytes),
            0);
  ASSERT_EQ(audioplay_set_dest(st, "local"), 0);
  OMX_HANDLETYPE render = ilclient_get_handle(st->audio_render);

  // A second of tone, paced as the song player paces it. The server takes
  // a second or two to start a stream; the renderer holds the sound until
  // then.
  const uint32_t buffers = 43;
  uint32_t max_device_delay = 0;
  uint64_t start = 0;
  for (uint32_t n = 0; n < buffers; n++) {
    ASSERT_EQ(play_tone_buffer(st, n), 0);
    AUDIO_RENDER_STATS_T stats;
    audio_render_get_stats(render, &stats);
    if (stats.frames_played > 0 && start == 0)
      start = now_us();  // the device has begun to take sound
    if (stats.device_delay > max_device_delay)
      max_device_delay = stats.device_delay;
  }
  uint64_t deadline = now_us() + 10000000u;
  AUDIO_RENDER_STATS_T stats;
  do {
    usleep(5000);
    audio_render_get_stats(render, &stats);
  } while (stats.buffers_emptied < buffers && now_us() < deadline);
  double seconds = (double)(now_us() - start) / 1e6;
  printf("ALSA: device delay up to %u frames, %u under-runs, %.2f s from the first write\n",
         max_device_delay, stats.underruns, seconds);

  EXPECT_EQ(stats.sink, AUDIO_SINK_ALSA);
  EXPECT_EQ(stats.buffers_emptied, buffers);
  EXPECT_EQ(stats.frames_played, buffers * song_frames_per_buffer);
  EXPECT_GT(max_device_delay, 0u) << "the device never reported sound waiting in it";
  // What has been written in is played by the clock; the device holds
  // about 20 ms, a little more on the server's side.
  EXPECT_GE(seconds, (buffers * (double)song_frames_per_buffer - 4410) / song_sample_rate);
  EXPECT_EQ(audioplay_delete(st), 0);
}

// What the server's sink holds ahead of what it has played, in its own
// words (pactl), or -1 when pactl cannot tell.
int64_t server_sink_ahead_us() {
  FILE* out = popen("pactl list sinks 2>/dev/null", "r");
  if (!out)
    return -1;
  char line[256];
  long long ahead = -1;
  while (fgets(line, sizeof(line), out))
    if (sscanf(line, " Latency: %lld usec", &ahead) == 1)
      break;
  pclose(out);
  return ahead;
}

// An idle PulseAudio null sink, which no one asks for less latency, renders
// up to 2 s ahead; a stream started just after it did so would have that
// stretch to wait out. The start gets the server to drop it instead: the
// device takes sound long before the stretch would have played out, and
// the server then holds little ahead, so the start was not declared early.
TEST(AudioAlsaTest, StartDoesNotWaitOutWhatAnIdleServerRenderedAhead) {
  PulseServer server;
  std::string why;
  if (!server.start(&why))
    GTEST_SKIP() << "no PulseAudio server of our own: " << why;
  if (!default_device_opens())
    GTEST_SKIP() << "ALSA's \"default\" does not reach the server (libasound2-plugins?)";
  if (server_sink_ahead_us() < 0)
    GTEST_SKIP() << "pactl does not tell the sink's latency";
  // Just after the sink has rendered its next stretch ahead.
  int64_t ahead = 0;
  uint64_t deadline = now_us() + 5000000u;
  while ((ahead = server_sink_ahead_us()) < 1500000 && now_us() < deadline)
    usleep(20000);
  ASSERT_GE(ahead, 1500000) << "the idle sink never held 1.5 s ahead";

  audio_sink_format format = {song_sample_rate, song_channels, song_bits_per_sample};
  char open_why[128] = "";
  audio_sink* sink = audio_sink_open_alsa("default", &format, open_why, sizeof(open_why));
  ASSERT_NE(sink, nullptr) << open_why;
  ASSERT_NE(sink->ops->start, nullptr);
  sink->ops->start(sink);
  int64_t held_after = server_sink_ahead_us();
  audio_sink_start started = sink->started;
  sink->ops->close(sink);
  printf("server held %.3f s ahead; the device took sound after %.3f s (%u pieces), played at "
         "its pace after %.3f s; the server then held %.3f s ahead\n",
         ahead / 1e6, started.idle_us / 1e6, started.pieces, started.total_us / 1e6,
         held_after / 1e6);

  EXPECT_GT(started.pieces, 0u) << "the silence did not go in pieces while the device took nothing";
  EXPECT_LT((int64_t)started.idle_us, ahead - 500000)
      << "the start waited out what the server had rendered ahead";
  EXPECT_GE(started.total_us, started.idle_us + 40000) << "no steady pace seen after the first take";
  EXPECT_LT(held_after, 200000) << "the server still held its stretch ahead: the start was early";
}

// Plays a second of tone as the song player does and kills the server a
// third of the way in, while another thread asks for the latency as often
// as it can (the player asks every 10 ms). Returns the stderr of the run.
std::string play_and_kill(PulseServer* server) {
  AUDIOPLAY_STATE_T* st = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(audioplay_create(&st, song_sample_rate, song_channels, song_bits_per_sample,
                             song_buffer_count, song_buffer_bytes),
            0);
  if (!st)
    return testing::internal::GetCapturedStderr();
  EXPECT_EQ(audioplay_set_dest(st, "local"), 0);
  OMX_HANDLETYPE render = ilclient_get_handle(st->audio_render);

  std::atomic<bool> done(false);
  std::thread asker([&] {
    while (!done)
      audioplay_get_latency(st);
  });
  const uint32_t buffers = 43, kill_at = 15;
  AUDIO_RENDER_STATS_T stats;
  uint64_t start = now_us();
  for (uint32_t n = 0; n < buffers; n++) {
    if (n == kill_at) {
      audio_render_get_stats(render, &stats);
      EXPECT_EQ(stats.sink, AUDIO_SINK_ALSA);
      server->kill_now();
    }
    EXPECT_EQ(play_tone_buffer(st, n), 0);
  }
  uint64_t deadline = now_us() + 10000000u;
  do {
    usleep(5000);
    audio_render_get_stats(render, &stats);
  } while (stats.buffers_emptied < buffers && now_us() < deadline);
  double seconds = (double)(now_us() - start) / 1e6;
  done = true;
  asker.join();
  EXPECT_EQ(audioplay_delete(st), 0);

  EXPECT_EQ(stats.sink, AUDIO_SINK_NULL);
  EXPECT_EQ(stats.buffers_emptied, buffers);
  // The null sink keeps the song's pace: no faster than the sound lasts.
  EXPECT_GE(seconds, (buffers * (double)song_frames_per_buffer - 4410) / song_sample_rate);
  return testing::internal::GetCapturedStderr();
}

// The server dies in the middle of a song: the renderer goes on in the
// null sink at the song's pace, says so once on stderr, and reads nothing
// after it is freed. The moment of danger is short, so it is met three
// times.
TEST(AudioAlsaTest, ServerKilledMidSongGoesOnInTheNullSink) {
  unsetenv("VC_AUDIO_DEVICE");
  // The null sink that takes over opens a capture file: a little longer
  // between closing the failed device and using the new one.
  std::string capture = scratch("audio_alsa_test_capture.raw");
  setenv("VC_AUDIO_CAPTURE", capture.c_str(), 1);
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    PulseServer server;
    std::string why;
    if (!server.start(&why))
      GTEST_SKIP() << "no PulseAudio server of our own: " << why;
    if (!default_device_opens())
      GTEST_SKIP() << "ALSA's \"default\" does not reach the server (libasound2-plugins?)";
    std::string errors = play_and_kill(&server);
    size_t lines = 0;
    for (size_t at = errors.find("device failed"); at != std::string::npos;
         at = errors.find("device failed", at + 1))
      lines++;
    EXPECT_EQ(lines, 1u) << errors;
  }
  unsetenv("VC_AUDIO_CAPTURE");
  remove(capture.c_str());
}

}  // namespace

// The line for a device that does not open keeps its start, and adds the
// sound card's file that this user may not open when there is one.
TEST(AudioAlsaTest, NoDeviceLineAddsTheCardFileRefusedToTheUser) {
  const std::string refusal =
      "/dev/snd/controlC0: Permission denied: pi is not in the audio group (sudo usermod -aG "
      "audio pi, then log in again)";
  const struct {
    const char* device;
    const char* why;
    std::string refusal;
    std::string said;
  } cases[] = {
      {"default", "No such file or directory", "",
       "audio_render: no sound device \"default\" (No such file or directory), playing into the "
       "null sink"},
      {"default", "No such file or directory", refusal,
       "audio_render: no sound device \"default\" (No such file or directory), playing into the "
       "null sink: /dev/snd/controlC0: Permission denied: pi is not in the audio group (sudo "
       "usermod -aG audio pi, then log in again)"},
      {"hw:1,0", "Permission denied", refusal,
       "audio_render: no sound device \"hw:1,0\" (Permission denied), playing into the null sink: " +
           refusal},
  };
  for (const auto& c : cases)
    EXPECT_EQ(render_no_device_line(c.device, c.why, c.refusal), c.said) << c.device;
}

// The sound cards' files in a folder standing in for /dev/snd, looked at
// as a refused user: the first card file in name order that refuses the
// user is named, other files and files open to all are not.
TEST(AudioAlsaTest, SoundCardFileRefusedToTheUserIsNamed) {
  refused_user user;
  std::string why;
  if (!user.find(&why))
    GTEST_SKIP() << why;
  struct file {
    const char* name;
    mode_t mode;
  };
  const struct {
    const char* what;
    std::vector<file> files;
    const char* refused;  // the file named, or null for none
  } cases[] = {
      {"a card closed to the user", {{"controlC0", 0}, {"pcmC0D0p", 0}, {"timer", 0666}},
       "controlC0"},
      {"its PCM device alone closed", {{"controlC0", 0666}, {"pcmC0D0p", 0}}, "pcmC0D0p"},
      {"the second card's control first by name",
       {{"pcmC1D0p", 0}, {"controlC1", 0}, {"controlC0", 0666}}, "controlC1"},
      {"every card open to all", {{"controlC0", 0666}, {"pcmC0D0p", 0666}}, nullptr},
      {"only files that are no card's closed", {{"seq", 0}, {"timer", 0}}, nullptr},
      {"no files", {}, nullptr},
  };
  for (const auto& c : cases) {
    scratch_folder snd("sound-cards");
    ASSERT_EQ(chmod(snd.path.c_str(), 0755), 0);
    for (const file& f : c.files) {
      ASSERT_TRUE(write_file(snd.file(f.name), std::string()));
      ASSERT_EQ(chmod(snd.file(f.name).c_str(), f.mode), 0);
    }
    std::string said = user.run([&] { return audio_sound_card_refusal(snd.path.c_str()); });
    if (!c.refused) {
      EXPECT_EQ(said, "") << c.what;
      continue;
    }
    std::string named = snd.file(c.refused) + ": Permission denied: ";
    EXPECT_EQ(said.substr(0, named.size()), named) << c.what;
    EXPECT_GT(said.size(), named.size()) << c.what << ": no advice";
  }
  EXPECT_EQ(audio_sound_card_refusal("/nonexistent/snd"), "");
}
