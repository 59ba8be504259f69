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

static const uint32_t samplerate = 44100;
static const uint32_t nchannels = 2;
static const uint32_t bitdepth = 16;
static const uint32_t buffer_size = 4096;  // 1024 frames, 23.2 ms
static const uint32_t buffer_count = 10;
static const uint32_t frames_per_buffer = buffer_size / (nchannels * bitdepth / 8);
static const uint32_t latency_ceiling = 1323;  // frames, 30 ms
static const useconds_t wait_step_us = 10000;
static const char destination[] = "local";

static AUDIOPLAY_STATE_T* st;
static uint32_t player_handle;
// 2842 buffers: 65.99 s, past the end of the demo. Tests play fewer.
static uint32_t buffers_to_play = 2842;

void omxaudio_init(void) {}

void omxaudio_deinit(void) {}

int omxaudio_load(const char* filename) {
  int ret = audioplay_create(&st, samplerate, nchannels, bitdepth, buffer_count, buffer_size);
  player_handle = adpcm_load_file(filename);
  assert(ret == 0);
  return ret;
}

static void* player_thread(void*) {
  for (uint32_t n = 0; n < buffers_to_play; n++) {
    uint8_t* buf;
    while ((buf = audioplay_get_buffer(st)) == NULL)
      usleep(wait_step_us);
    // Decoding before the wait lets it overlap what is still playing.
    adpcm_fill((char*)buf, (int)frames_per_buffer);
    while (audioplay_get_latency(st) > latency_ceiling)
      usleep(wait_step_us);
    int ret = audioplay_play_buffer(st, buf, buffer_size);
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

// For tests, before omxaudio_play: a shorter song, and the output itself.
void omxaudio_set_buffers_to_play(uint32_t count) { buffers_to_play = count; }

AUDIOPLAY_STATE_T* omxaudio_output(void) { return st; }
