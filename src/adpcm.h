// The song decoder: a stereo Microsoft ADPCM WAV file held whole in memory,
// turned on request into interleaved signed 16-bit stereo PCM.
#ifndef ADPCM_H
#define ADPCM_H

#include <stdint.h>

// Reads the whole file into memory and resets the position. The module
// holds one song; the handle is always 0.
uint32_t adpcm_load_file(const char* filename);

// Reports the header and moves to the block that holds skip_to_millis.
uint32_t adpcm_play(uint32_t handle, uint32_t skip_to_millis);

// Writes exactly nsamps stereo frames (4 bytes each) into buf; silence past
// the end of the song.
void adpcm_fill(char* buf, int nsamps);

// Internals, declared here for the decoding tool and the tests.

// One channel's predictor, as a block preamble sets it and each step moves it.
struct adpcm_state {
  int32_t block_predictor;  // 0..6, index into the coefficient pairs
  int32_t idelta;           // step size
  int32_t sample1;          // newest sample
  int32_t sample2;          // the sample before it
};

// One decoding step with the 4-bit code (0..15). Returns the sample from
// two steps back (sample2 before the step); the step's new sample becomes
// sample1. block_predictor must be 0..6.
int32_t get_sample(adpcm_state* state, int code);

// adpcm_fill that also says how many of the frames came from the song; the
// rest are silence because the song has ended (or was never playable).
int adpcm_fill_counted(char* buf, int nsamps);

#endif
