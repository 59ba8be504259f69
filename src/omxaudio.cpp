// The song player: an audio output for 44.1 kHz 16-bit stereo with ten
// buffers of 1024 frames, and a thread that decodes the song into them one
// at a time and queues each once at most 30 ms of sound waits in the
// renderer, polling every 10 ms.
#undef NDEBUG  // a failing audio output ends the program in every build
#include <assert.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include "adpcm.h"
#include "audioplay.h"
#include "omxaudio.h"
#include "omxaudio_testing.h"
#include "song_format.h"

static const char destination[] = "local";

static AUDIOPLAY_STATE_T* st;
static uint32_t player_handle;
// Past the end of the demo (65.99 s). Tests play fewer.
static uint32_t buffers_to_play = song_buffers_to_play;

void omxaudio_init(void) {}

void omxaudio_deinit(void) {}

int omxaudio_load(const char* filename) {
  int ret = audioplay_create(&st, song_sample_rate, song_channels, song_bits_per_sample,
                             song_buffer_count, song_buffer_bytes);
  player_handle = adpcm_load_file(filename);
  assert(ret == 0);
  return ret;
}

static void* player_thread(void*) {
  for (uint32_t n = 0; n < buffers_to_play; n++) {
    uint8_t* buf;
    while ((buf = audioplay_get_buffer(st)) == NULL)
      usleep(song_wait_step_us);
    // Decoding before the wait lets it overlap what is still playing.
    adpcm_fill((char*)buf, (int)song_frames_per_buffer);
    while (audioplay_get_latency(st) > song_latency_ceiling)
      usleep(song_wait_step_us);
    int ret = audioplay_play_buffer(st, buf, song_buffer_bytes);
    assert(ret == 0);
  }
  return (void*)(intptr_t)audioplay_delete(st);
}

void omxaudio_play(uint32_t skip_to_millis) {
  int ret = audioplay_set_dest(st, destination);
  assert(ret == 0);
  adpcm_play(player_handle, skip_to_millis);
  // Never joined: the end of the process cuts the sound off.
  pthread_t thread;
  pthread_create(&thread, NULL, player_thread, NULL);
}

void omxaudio_set_buffers_to_play(uint32_t count) { buffers_to_play = count; }

AUDIOPLAY_STATE_T* omxaudio_output(void) { return st; }
