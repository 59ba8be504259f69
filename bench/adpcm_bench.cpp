// Decoding speed of the song decoder: a whole song decoded in memory in the
// player's 1024-frame pieces, and beside it ffmpeg decoding the same file.
//
// The song is the demo's zore3.wav when the build has made it, else a
// minute of synthetic music that ffmpeg encodes here.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "adpcm.h"
#include "files.h"
#include "scratch.h"
#include "song_format.h"
#include "wav_write.h"

namespace {

const int PIECE_FRAMES = song_frames_per_buffer;

// The decoder reports on stdout, where the benchmark's table goes too.
template <typename F>
void quietly(F f) {
  fflush(stdout);
  int saved = dup(1);
  FILE* null_out = fopen("/dev/null", "w");
  if (null_out)
    dup2(fileno(null_out), 1);
  f();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  if (null_out)
    fclose(null_out);
}

// A minute of chords with a noisy beat, as 16-bit stereo PCM.
void write_music(const std::string& path) {
  const int rate = 44100, frames = 60 * rate;
  std::vector<int16_t> pcm;
  pcm.reserve(2 * (size_t)frames);
  uint32_t seed = 1;
  for (int i = 0; i < frames; i++) {
    double t = (double)i / rate, beat = fmod(t * 2.85, 1.0);
    double chord = sin(2 * M_PI * 110 * t) + 0.6 * sin(2 * M_PI * 165 * t) +
                   0.4 * sin(2 * M_PI * 220.5 * t * (1 + 0.01 * sin(t)));
    seed = seed * 1664525u + 1013904223u;
    double hit = exp(-beat * 30) * ((double)(seed >> 8) / (1 << 24) - 0.5);
    pcm.push_back((int16_t)(7000 * chord + 20000 * hit));
    pcm.push_back((int16_t)(7000 * chord * cos(t) - 20000 * hit));
  }
  write_file(path, wav_pcm16_file(pcm.data(), (size_t)frames, 2, rate));
}

const std::string& song_path(void) {
  static scratch_folder folder("adpcm_bench");
  static std::string path = [] {
    std::string demo_song = DEMO_ASSETS_DIR "/zore3.wav";
    if (access(demo_song.c_str(), R_OK) == 0)
      return demo_song;
    std::string music = folder.path + "/music.wav", song = folder.path + "/song.wav";
    write_music(music);
    std::string encode = "ffmpeg -nostdin -v error -y -i '" + music +
                         "' -c:a adpcm_ms -block_size 2048 -fflags +bitexact -map_metadata -1 '" +
                         song + "'";
    if (system(encode.c_str()) != 0)
      fprintf(stderr, "could not encode the benchmark song with ffmpeg\n");
    return song;
  }();
  return path;
}

// Decodes the loaded song from its start to its end; returns the frames.
int64_t decode_whole_song(std::vector<char>& piece) {
  int64_t frames = 0;
  int got;
  do {
    got = adpcm_fill_counted(piece.data(), PIECE_FRAMES);
    frames += got;
    benchmark::DoNotOptimize(piece.data());
    benchmark::ClobberMemory();
  } while (got == PIECE_FRAMES);
  return frames;
}

double thread_cpu_seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

// ns_per_frame is CPU time, which a busy machine disturbs less than the
// wall clock.
void BM_AdpcmDecodeSong(benchmark::State& state) {
  quietly([] { adpcm_load_file(song_path().c_str()); });
  std::vector<char> piece(song_buffer_bytes);
  int64_t frames = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quietly([] { adpcm_play(0, 0); });
    state.ResumeTiming();
    double start = thread_cpu_seconds();
    frames += decode_whole_song(piece);
    seconds += thread_cpu_seconds() - start;
  }
  if (frames == 0) {
    state.SkipWithError("the song holds no frames");
    return;
  }
  state.counters["frames"] = (double)frames / (double)state.iterations();
  state.counters["ns_per_frame"] = seconds * 1e9 / (double)frames;
}
BENCHMARK(BM_AdpcmDecodeSong)->Unit(benchmark::kMillisecond);

// ffmpeg decodes the same file to raw PCM. ns_per_frame is the CPU time
// that ffmpeg itself reports for its decoding run (-benchmark's utime plus
// stime); ns_per_frame_wall is the whole process, start-up included.
void BM_FfmpegDecodeSong(benchmark::State& state) {
  int64_t song_frames = 0;
  {
    std::vector<char> piece(song_buffer_bytes);
    quietly([] {
      adpcm_load_file(song_path().c_str());
      adpcm_play(0, 0);
    });
    song_frames = decode_whole_song(piece);
  }
  std::string command = "ffmpeg -nostdin -hide_banner -nostats -benchmark -i '" + song_path() +
                        "' -f s16le -c:a pcm_s16le -y /dev/null 2>&1";
  double wall_seconds = 0, cpu_seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    FILE* ffmpeg = popen(command.c_str(), "r");
    if (!ffmpeg) {
      state.SkipWithError("could not start ffmpeg");
      return;
    }
    char line[512];
    double user = 0, system_time = 0;
    while (fgets(line, sizeof line, ffmpeg))
      sscanf(line, "bench: utime=%lfs stime=%lfs", &user, &system_time);
    if (pclose(ffmpeg) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu_seconds += user + system_time;
  }
  double frames = (double)song_frames * (double)state.iterations();
  state.counters["frames"] = (double)song_frames;
  state.counters["ns_per_frame"] = cpu_seconds * 1e9 / frames;
  state.counters["ns_per_frame_wall"] = wall_seconds * 1e9 / frames;
}
BENCHMARK(BM_FfmpegDecodeSong)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
