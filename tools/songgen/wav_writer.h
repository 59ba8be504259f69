// Stereo Microsoft ADPCM WAV files: the song encoded block by block and
// written as RIFF header, fmt chunk (with the coefficient table that
// standard decoders expect), one fact chunk and the data chunk - the order
// the demo's decoder relies on.
#ifndef SONGGEN_WAV_WRITER_H
#define SONGGEN_WAV_WRITER_H

#include <stdint.h>
#include <vector>

#include "msadpcm.h"
#include "song_format.h"

const int wav_channels = song_channels;
const int wav_sample_rate = song_sample_rate;
const int wav_block_align = song_block_align;
const int wav_fmt_size = 50;  // 16 bytes of PCM fields, cbSize 32 of ADPCM fields

struct wav_encoding {
  std::vector<uint8_t> file;                  // the whole WAV file
  int blocks;
  uint32_t sample_count;                      // fact chunk: frames in all the blocks
  int predictor_use[msadpcm_num_coeffs];      // channel-blocks per predictor
};

// Encodes `frames` interleaved stereo frames (silence beyond them) into a
// complete file image.
void wav_encode(const int16_t* pcm, int64_t frames, const msadpcm_search* search,
                wav_encoding* out);

bool wav_save(const char* path, const std::vector<uint8_t>& bytes);

#endif
