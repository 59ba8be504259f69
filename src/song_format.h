// The soundtrack's format and the song player's pacing, in one place for
// the player, the song generator, the capture tool, the tools that play
// the song and the tests.
#ifndef SONG_FORMAT_H
#define SONG_FORMAT_H

#include <stdint.h>

// The song file: stereo Microsoft ADPCM at 44.1 kHz in blocks of 2048
// bytes, decoded to 16-bit samples.
const uint32_t song_sample_rate = 44100;
const uint32_t song_channels = 2;
const uint32_t song_bits_per_sample = 16;
const uint32_t song_block_align = 2048;
const uint32_t song_frame_bytes = song_channels * song_bits_per_sample / 8;

// The player: ten output buffers of 4096 bytes (1024 frames, 23.2 ms),
// 2842 of them played in all (2,910,208 frames, 65.99 s). A buffer is
// queued once at most 1323 frames (30 ms) wait in the renderer, which is
// asked again every 10 ms.
const uint32_t song_buffer_bytes = 4096;
const uint32_t song_buffer_count = 10;
const uint32_t song_frames_per_buffer = song_buffer_bytes / song_frame_bytes;
const uint32_t song_buffers_to_play = 2842;
const uint32_t song_player_frames = song_buffers_to_play * song_frames_per_buffer;
const uint32_t song_latency_ceiling = 1323;
const uint32_t song_wait_step_us = 10000;

#endif
