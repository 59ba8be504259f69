// Decoding speed of the song decoder: a whole song decoded in memory in the
// player's 1024-frame pieces, and beside it ffmpeg decoding the same file.
// At the end it prints the fastest whole-song figure of each, their ratio,
// and the instructions our decoder runs per frame, counted by callgrind
// when valgrind is installed.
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
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "adpcm.h"
#include "files.h"
#include "scan_file.h"
#include "scratch.h"
#include "song_format.h"
#include "wav_write.h"

namespace {

const int PIECE_FRAMES = song_frames_per_buffer;
const int FFMPEG_RUNS = 9;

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

// The frames of the whole song, by our decoder (ffmpeg gives the same
// number: the tests check it sample for sample).
int64_t song_frames(void) {
  static int64_t frames = [] {
    std::vector<char> piece(song_buffer_bytes);
    quietly([] {
      adpcm_load_file(song_path().c_str());
      adpcm_play(0, 0);
    });
    return decode_whole_song(piece);
  }();
  return frames;
}

// The fastest whole-song decode of each decoder, in seconds of CPU time.
double ours_fastest = 0, ffmpeg_fastest = 0;

void keep_fastest(double& fastest, double seconds) {
  if (fastest == 0 || seconds < fastest)
    fastest = seconds;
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
    double decode = thread_cpu_seconds() - start;
    seconds += decode;
    keep_fastest(ours_fastest, decode);
  }
  if (frames == 0) {
    state.SkipWithError("the song holds no frames");
    return;
  }
  state.counters["frames"] = (double)frames / (double)state.iterations();
  state.counters["ns_per_frame"] = seconds * 1e9 / (double)frames;
}
BENCHMARK(BM_AdpcmDecodeSong)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ffmpeg decodes the same file and throws the PCM away (-f null).
// ns_per_frame is the user CPU time that ffmpeg itself reports for its
// decoding run (-benchmark's utime: reading, demuxing and decoding, without
// the process start-up); ns_per_frame_wall is the whole process.
void BM_FfmpegDecodeSong(benchmark::State& state) {
  std::string command = "ffmpeg -nostdin -hide_banner -nostats -benchmark -i '" + song_path() +
                        "' -f null - 2>&1";
  double wall_seconds = 0, user_seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    FILE* ffmpeg = popen(command.c_str(), "r");
    if (!ffmpeg) {
      state.SkipWithError("could not start ffmpeg");
      return;
    }
    char line[512];
    double user = -1;
    while (fgets(line, sizeof line, ffmpeg))
      sscanf(line, "bench: utime=%lfs", &user);
    if (pclose(ffmpeg) != 0 || user < 0) {
      state.SkipWithError("ffmpeg failed or printed no -benchmark line");
      return;
    }
    wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    user_seconds += user;
    keep_fastest(ffmpeg_fastest, user);
  }
  double frames = (double)song_frames() * (double)state.iterations();
  state.counters["frames"] = (double)song_frames();
  state.counters["ns_per_frame"] = user_seconds * 1e9 / frames;
  state.counters["ns_per_frame_wall"] = wall_seconds * 1e9 / frames;
}
BENCHMARK(BM_FfmpegDecodeSong)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(FFMPEG_RUNS);

// Instructions our decoder runs per stereo frame, counted by callgrind on
// this program decoding the song once (--decode-once): only
// adpcm_fill_counted and what it calls are counted. Returns 0 when valgrind cannot be run.
double instructions_per_frame(const char* self) {
  scratch_folder folder("adpcm_bench");
  std::string out = folder.file("callgrind.out");
  std::string command = "valgrind --tool=callgrind --collect-atstart=no "
                        "'--toggle-collect=adpcm_fill_counted*' --callgrind-out-file='" +
                        out + "' '" + self + "' --decode-once >/dev/null 2>&1";
  if (system(command.c_str()) != 0)
    return 0;
  double instructions = scan_file(out, "summary: %lf");
  return instructions / (double)song_frames();
}

void print_comparison(const char* self) {
  int64_t frames = song_frames();
  if (frames == 0 || ours_fastest == 0)
    return;
  double ours = ours_fastest * 1e9 / (double)frames;
  printf("\nWhole song, %lld stereo frames; load average %.2f on %ld cores\n",
         (long long)frames, load_average(), sysconf(_SC_NPROCESSORS_ONLN));
  printf("ours:   %6.2f ns per frame (fastest decode, thread CPU time)\n", ours);
  if (ffmpeg_fastest > 0) {
    double theirs = ffmpeg_fastest * 1e9 / (double)frames;
    printf("ffmpeg: %6.2f ns per frame (fastest of %d runs, its -benchmark utime, -f null)\n",
           theirs, FFMPEG_RUNS);
    printf("ours is %.2fx as fast as ffmpeg\n", theirs / ours);
  } else {
    printf("ffmpeg: not measured\n");
  }
  double instructions = instructions_per_frame(self);
  if (instructions > 0)
    printf("ours:   %6.1f instructions per frame (callgrind)\n", instructions);
  else
    printf("ours:   instructions per frame not counted (valgrind could not run)\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--decode-once") == 0)
    return song_frames() > 0 ? 0 : 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_comparison(std::filesystem::read_symlink("/proc/self/exe").c_str());
  return 0;
}
