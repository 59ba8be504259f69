/*
 * Builds WAV files in memory, from little-endian fields up to chunks and the RIFF wrapper around
 * them. The ADPCM encoder cuts PCM into blocks, has each one coded on its own, and wraps the
 * result with fmt, fact and data chunks; 16-bit PCM needs only fmt and data. Sizes are taken from
 * finished chunk bodies, so each body is built before its header is written.
 */
#include "wav_write.h"

#include <string.h>

void put_le16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back((uint8_t)(v & 0xff));
  out->push_back((uint8_t)((v >> 8) & 0xff));
}

void put_le32(std::vector<uint8_t>* out, uint32_t v) {
  put_le16(out, v & 0xffff);
  put_le16(out, v >> 16);
}

void put_tag(std::vector<uint8_t>* out, const char* tag) { out->insert(out->end(), tag, tag + 4); }

void patch_le16(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  (*b)[at] = (uint8_t)(v & 0xff);
  (*b)[at + 1] = (uint8_t)((v >> 8) & 0xff);
}

void patch_le32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  patch_le16(b, at, v & 0xffff);
  patch_le16(b, at + 2, v >> 16);
}

// at() throws std::out_of_range when the field runs past the end of the bytes.
uint32_t get_le16(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t)b.at(at) | (uint32_t)b.at(at + 1) << 8;
}

uint32_t get_le32(const std::vector<uint8_t>& b, size_t at) {
  return get_le16(b, at) | get_le16(b, at + 2) << 16;
}

void wav_put_chunk(std::vector<uint8_t>* out, const char* tag, const std::vector<uint8_t>& body,
                   uint32_t stated_size) {
  put_tag(out, tag);
  // A non-zero stated_size goes into the header in place of the real length, while the body is
  // still written whole.
  put_le32(out, stated_size ? stated_size : (uint32_t)body.size());
  out->insert(out->end(), body.begin(), body.end());
}

std::vector<uint8_t> wav_riff(const std::vector<uint8_t>& chunks) {
  std::vector<uint8_t> file;
  put_tag(&file, "RIFF");
  // The RIFF size leaves out its own 8-byte header but counts the 4 bytes of "WAVE".
  put_le32(&file, 4 + (uint32_t)chunks.size());
  put_tag(&file, "WAVE");
  file.insert(file.end(), chunks.begin(), chunks.end());
  return file;
}

std::vector<uint8_t> wav_msadpcm_fmt(uint32_t sample_rate, int block_align, bool with_extra) {
  int frames_per_block = msadpcm_frames_per_block(block_align);
  // A block_align of 12 or less gives no frames; 1 keeps the division below defined.
  uint64_t per_block = frames_per_block > 0 ? (uint64_t)frames_per_block : 1;
  std::vector<uint8_t> fmt;
  put_le16(&fmt, 2);  // WAVE_FORMAT_ADPCM
  put_le16(&fmt, 2);  // stereo
  put_le32(&fmt, sample_rate);
  // Average bytes per second, multiplied in 64 bits before dividing: 44100 Hz with 1024-byte
  // blocks of 1012 frames gives 44622.
  put_le32(&fmt, (uint32_t)((uint64_t)sample_rate * (uint64_t)block_align / per_block));
  put_le16(&fmt, (uint32_t)block_align);
  put_le16(&fmt, 4);  // bits per sample
  if (with_extra) {
    // 2 bytes for the frames per block, 2 for the coefficient count and 7 pairs of 4 bytes make
    // 32.
    put_le16(&fmt, 32);  // cbSize: the ADPCM fields that follow
    put_le16(&fmt, (uint32_t)frames_per_block);
    put_le16(&fmt, msadpcm_num_coeffs);
    for (int i = 0; i < msadpcm_num_coeffs; ++i) {
      // The mask keeps the low 16 bits in two's complement, so -256 is stored as 0xff00.
      put_le16(&fmt, (uint32_t)(msadpcm_coeff1[i] & 0xffff));
      put_le16(&fmt, (uint32_t)(msadpcm_coeff2[i] & 0xffff));
    }
  }
  return fmt;
}

std::vector<uint8_t> wav_msadpcm_file(const std::vector<uint8_t>& blocks, int block_align,
                                      uint32_t sample_rate) {
  // Counts whole blocks only, and includes any silence that pads the last one.
  uint32_t frames = (uint32_t)(blocks.size() / (size_t)block_align) *
                    (uint32_t)msadpcm_frames_per_block(block_align);
  std::vector<uint8_t> fact, chunks;
  put_le32(&fact, frames);
  wav_put_chunk(&chunks, "fmt ", wav_msadpcm_fmt(sample_rate, block_align));
  wav_put_chunk(&chunks, "fact", fact);
  wav_put_chunk(&chunks, "data", blocks);
  return wav_riff(chunks);
}

std::vector<uint8_t> wav_pcm16_file(const int16_t* samples, size_t frames, int channels,
                                    uint32_t sample_rate) {
  uint32_t frame_bytes = 2 * (uint32_t)channels;
  std::vector<uint8_t> fmt, data, chunks;
  put_le16(&fmt, 1);  // WAVE_FORMAT_PCM
  put_le16(&fmt, (uint32_t)channels);
  put_le32(&fmt, sample_rate);
  put_le32(&fmt, sample_rate * frame_bytes);
  put_le16(&fmt, frame_bytes);
  put_le16(&fmt, 16);
  data.reserve(frames * frame_bytes);
  for (size_t i = 0; i < frames * (size_t)channels; i++)
    put_le16(&data, (uint16_t)samples[i]);
  wav_put_chunk(&chunks, "fmt ", fmt);
  wav_put_chunk(&chunks, "data", data);
  return wav_riff(chunks);
}

void wav_encode_msadpcm(const int16_t* pcm, int64_t frames, int block_align, uint32_t sample_rate,
                        const msadpcm_search* search, wav_encoding* out) {
  const int frames_per_block = msadpcm_frames_per_block(block_align);
  // Rounds up, so that a partial block is still coded: 2000 frames at 1012 a block make 2 blocks
  // and a sample_count of 2024. No frames make no blocks.
  out->blocks = (int)((frames + frames_per_block - 1) / frames_per_block);
  out->sample_count = (uint32_t)out->blocks * (uint32_t)frames_per_block;
  memset(out->predictor_use, 0, sizeof out->predictor_use);

  std::vector<uint8_t> blocks((size_t)out->blocks * (size_t)block_align);
  std::vector<int16_t> window((size_t)frames_per_block * 2);
  for (int b = 0; b < out->blocks; ++b) {
    int64_t first = (int64_t)b * frames_per_block;
    // Past the end of the input the window is filled with zeros, since the block encoder always
    // reads a full block of frames.
    for (int i = 0; i < frames_per_block; ++i) {
      int64_t f = first + i;
      window[(size_t)i * 2] = f < frames ? pcm[f * 2] : 0;
      window[(size_t)i * 2 + 1] = f < frames ? pcm[f * 2 + 1] : 0;
    }
    int used[2];
    msadpcm_encode_block(window.data(), block_align, search,
                         &blocks[(size_t)b * (size_t)block_align], used);
    // Left and right are counted separately, so the counts add up to twice the number of blocks.
    out->predictor_use[used[0]]++;
    out->predictor_use[used[1]]++;
  }
  out->file = wav_msadpcm_file(blocks, block_align, sample_rate);
}
