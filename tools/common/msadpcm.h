// Microsoft ADPCM (WAVE format tag 2, 4 bits per sample): the standard
// tables, the decoder's step, and our stereo block encoder.
#ifndef SONGGEN_MSADPCM_H
#define SONGGEN_MSADPCM_H

#include <stdint.h>

const int msadpcm_num_coeffs = 7;
extern const int msadpcm_adaptation[16];
extern const int msadpcm_coeff1[msadpcm_num_coeffs];
extern const int msadpcm_coeff2[msadpcm_num_coeffs];

// Stereo frames that a standard decoder gets from one block: the two
// preamble samples plus one per data byte.
int msadpcm_frames_per_block(int block_align);

// One channel's decoder state.
struct msadpcm_channel {
  int predictor;  // 0..6
  int delta;      // step size
  int sample1;    // newest sample
  int sample2;    // the one before
};

// One decoding step with the 4-bit code (0..15): predicts from the last two
// samples (dividing toward zero), adds the signed code times the step,
// clamps to 16 bits and adapts the step. Returns the new sample.
int msadpcm_step(msadpcm_channel* ch, int code);

// How hard the encoder searches. Every predictor is tried with a plain
// greedy coder after choosing its starting step among `delta_trials` sizes
// (16, 24, 36, ...); the `predictors` best are then coded again with a beam
// search. The defaults are what the song uses.
struct msadpcm_search {
  int beam_width;    // paths kept per sample; 1 is a plain greedy coder
  int predictors;    // how many of the best greedy plans the beam refines
  int delta_trials;  // starting step sizes tried per predictor
};
extern const msadpcm_search msadpcm_default_search;

// Encodes msadpcm_frames_per_block(block_align) interleaved stereo frames
// into one block of block_align bytes. Each channel gets the predictor and
// starting step that give the least squared error. predictors_used, if
// not null, receives the left and right predictor.
void msadpcm_encode_block(const int16_t* frames, int block_align, const msadpcm_search* search,
                          uint8_t* block, int predictors_used[2]);

// Decodes one block exactly as a standard decoder does, into
// msadpcm_frames_per_block(block_align) interleaved stereo frames.
void msadpcm_decode_block(const uint8_t* block, int block_align, int16_t* frames);

#endif
