// Plays the song through the demo's own song player and audio output, the
// way the demo does, and reports how often the renderer ran dry while the
// song was still playing (under-runs), with the figures behind it.
//
//   song-underruns [--device NAME] [--buffers N] [--strict] [SONG]
//
// --device names the sound device of the "local" destination (as
// VC_AUDIO_DEVICE does): "null" (the default here) is the real-time null
// sink, anything else an ALSA device. --buffers plays fewer than the
// demo's 2842 buffers (65.99 s). --strict makes any under-run an error
// (exit status 1). SONG defaults to the song compiled into the demo.
//
// To see whether the player keeps the renderer fed under load, keep the
// other cores busy meanwhile: tools/underrun-report does that.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "audio_render.h"
#include "clock.h"
#include "omxaudio.h"
#include "omxaudio_testing.h"
#include "song_format.h"

#ifndef DEMO_SONG_PATH
#define DEMO_SONG_PATH "zore3.wav"
#endif

// The player thread is never joined, as in the demo: under ThreadSanitizer
// its end would otherwise be reported as a leak.
extern "C" const char* __tsan_default_options() { return "report_thread_leaks=0"; }

static const char* const sink_names[] = {"none", "null sink", "ALSA"};

static int usage(const char* program) {
  fprintf(stderr, "usage: %s [--device NAME] [--buffers N] [--strict] [SONG]\n", program);
  return 2;
}

int main(int argc, char** argv) {
  const char* device = "null";
  const char* song = DEMO_SONG_PATH;
  long buffers = song_buffers_to_play;
  bool strict = false;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--device") && i + 1 < argc) {
      device = argv[++i];
    } else if (!strcmp(argv[i], "--buffers") && i + 1 < argc) {
      buffers = strtol(argv[++i], nullptr, 10);
      if (buffers < 1 || buffers > (long)song_buffers_to_play)
        return usage(argv[0]);
    } else if (!strcmp(argv[i], "--strict")) {
      strict = true;
    } else if (argv[i][0] == '-') {
      return usage(argv[0]);
    } else {
      song = argv[i];
    }
  }
  setenv("VC_AUDIO_DEVICE", device, 1);

  omxaudio_set_buffers_to_play((uint32_t)buffers);
  omxaudio_init();
  if (omxaudio_load(song) != 0)
    return 1;
  // The demo's start_time: the clock read just before the song starts.
  uint64_t start_us = now_us();
  double started = (double)start_us / 1e6;
  omxaudio_play(0);

  // The player deletes its output after its last buffer; allow twice the
  // song's length before giving up on it.
  double song_seconds = (double)buffers * song_frames_per_buffer / song_sample_rate;
  while (audio_render_count() > 0) {
    if (seconds_now() - started > 2 * song_seconds + 10) {
      fprintf(stderr, "song-underruns: the player did not finish within %.0f s\n",
              2 * song_seconds + 10);
      return 1;
    }
    usleep(100000);
  }
  double elapsed = seconds_now() - started;

  AUDIO_RENDER_STATS_T stats;
  audio_render_get_retired_stats(&stats);
  printf("\nsink:                 %s (device \"%s\")\n",
         stats.sink >= 0 && stats.sink <= 2 ? sink_names[stats.sink] : "?", device);
  printf("buffers queued:       %u of %ld\n", stats.buffers_queued, buffers);
  printf("frames played:        %llu (%.2f s of sound in %.2f s)\n",
         (unsigned long long)stats.frames_played, (double)stats.frames_played / song_sample_rate,
         elapsed);
  printf("most frames waiting:  %u when a buffer was queued (ceiling %u)\n",
         stats.max_waiting_at_queue, song_latency_ceiling);
  printf("underruns:            %u\n", stats.underruns);
  printf("largest latency:      %u frames (%.1f ms) reported to the player\n",
         stats.max_latency, stats.max_latency * 1000.0 / song_sample_rate);
  printf("first write:          %+.1f ms from start_time\n",
         stats.first_write_us ? ((double)stats.first_write_us - (double)start_us) / 1000 : 0.0);
  printf("device start:         %.1f ms, %.1f ms of it taking nothing (%u pieces of silence)\n",
         stats.device_start_us / 1000.0, stats.device_idle_us / 1000.0, stats.start_pieces);
  printf("start_us:             %llu (CLOCK_MONOTONIC at start_time)\n",
         (unsigned long long)start_us);
  return strict && stats.underruns > 0 ? 1 : 0;
}
