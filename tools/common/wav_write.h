// WAV files as our tools, tests, benchmarks and fuzz seeds write them:
// 16-bit PCM, or stereo Microsoft ADPCM in the layout the demo's decoder
// reads (RIFF header, a 50-byte fmt chunk with the coefficient table, a
// fact chunk, the data chunk), and the pieces to build damaged ones.
#ifndef WAV_WRITE_H
#define WAV_WRITE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "msadpcm.h"

// Little-endian fields: appended, overwritten in place, read.
void put_le16(std::vector<uint8_t>* out, uint32_t v);
void put_le32(std::vector<uint8_t>* out, uint32_t v);
void put_tag(std::vector<uint8_t>* out, const char* tag);  // four characters
void patch_le16(std::vector<uint8_t>* b, size_t at, uint32_t v);
void patch_le32(std::vector<uint8_t>* b, size_t at, uint32_t v);
uint32_t get_le16(const std::vector<uint8_t>& b, size_t at);
uint32_t get_le32(const std::vector<uint8_t>& b, size_t at);

// One chunk: its tag, its size (stated_size instead of the true one when
// that is not 0, for files that lie) and its body.
void wav_put_chunk(std::vector<uint8_t>* out, const char* tag, const std::vector<uint8_t>& body,
                   uint32_t stated_size = 0);
// The RIFF header ("RIFF", size, "WAVE") before the chunks.
std::vector<uint8_t> wav_riff(const std::vector<uint8_t>& chunks);

// The fmt chunk's body for stereo MS-ADPCM: the 16 bytes of PCM-style
// fields, then (with_extra) cbSize 32, frames per block and the standard
// coefficient table.
std::vector<uint8_t> wav_msadpcm_fmt(uint32_t sample_rate, int block_align, bool with_extra = true);

// A whole stereo MS-ADPCM file around blocks of block_align bytes.
std::vector<uint8_t> wav_msadpcm_file(const std::vector<uint8_t>& blocks, int block_align,
                                      uint32_t sample_rate);

// A whole 16-bit PCM file of interleaved samples.
std::vector<uint8_t> wav_pcm16_file(const int16_t* samples, size_t frames, int channels,
                                    uint32_t sample_rate);

// Interleaved stereo PCM encoded by our coder, block by block (silence
// beyond the last frame), into a whole file.
struct wav_encoding {
  std::vector<uint8_t> file;
  int blocks;
  uint32_t sample_count;                  // frames in all the blocks
  int predictor_use[msadpcm_num_coeffs];  // channel-blocks per predictor
};
void wav_encode_msadpcm(const int16_t* pcm, int64_t frames, int block_align, uint32_t sample_rate,
                        const msadpcm_search* search, wav_encoding* out);

#endif
