// The audio output: the platform's audio renderer behind a small queue of
// PCM buffers. Create it for a format and a pool of buffers, take a free
// buffer, fill and queue it, ask how many sample frames still wait to be
// played, choose the output by name, delete it.
#ifndef AUDIOPLAY_H
#define AUDIOPLAY_H

#include <semaphore.h>
#include <stdint.h>

#include "ilclient.h"

typedef struct {
  sem_t sema;  // guards user_buffer_list
  ILCLIENT_T* client;
  COMPONENT_T* audio_render;
  COMPONENT_T* list[2];  // audio_render, then null
  // Buffers handed out and not yet queued, linked through pAppPrivate,
  // newest first.
  OMX_BUFFERHEADERTYPE* user_buffer_list;
  uint32_t num_buffers;
  uint32_t bytes_per_sample;  // of one frame over all channels
} AUDIOPLAY_STATE_T;

// 0 with *handle set, or -1 with *handle null when the format or the pool
// is refused: sample_rate 8000..96000, 1, 2, 4 or 8 channels of 16 or 32
// bits, at least one buffer of at least one frame.
int32_t audioplay_create(AUDIOPLAY_STATE_T** handle, uint32_t sample_rate,
                         uint32_t num_channels, uint32_t bit_depth, uint32_t num_buffers,
                         uint32_t buffer_size);
int32_t audioplay_delete(AUDIOPLAY_STATE_T* st);

// The data area of a free buffer (its size rounded up to 16 bytes), or null
// at once when none is free.
uint8_t* audioplay_get_buffer(AUDIOPLAY_STATE_T* st);

// Queues a buffer from audioplay_get_buffer with length bytes of whole
// frames: 0, or -1 with the buffer still the caller's.
int32_t audioplay_play_buffer(AUDIOPLAY_STATE_T* st, uint8_t* buffer, uint32_t length);

// Names the output ("local"); at most 15 characters. 0, or -1.
int32_t audioplay_set_dest(AUDIOPLAY_STATE_T* st, const char* name);

// Sample frames the renderer holds and has not played yet.
uint32_t audioplay_get_latency(AUDIOPLAY_STATE_T* st);

#endif
