/*
 * Turns interleaved 16-bit stereo PCM into an ADPCM WAV image in memory, then saves such an image
 * to disk. The header goes first, since its sizes follow from the block count alone; the space
 * after it is then filled block by block. Saving is a separate step that takes the finished bytes.
 */
#include "wav_writer.h"

#include <stdio.h>
#include <string.h>

static void put_bytes(std::vector<uint8_t>* out, const char* text) {
  out->insert(out->end(), text, text + strlen(text));
}

static void put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back((uint8_t)(v & 0xff));
  out->push_back((uint8_t)((v >> 8) & 0xff));
}

// Low half first makes the value little-endian: 0x12345678 goes out as 78 56 34 12.
static void put32(std::vector<uint8_t>* out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

static void write_header(std::vector<uint8_t>* out, int blocks, uint32_t sample_count) {
  uint32_t data_bytes = (uint32_t)blocks * wav_block_align;
  uint32_t frames_per_block = (uint32_t)msadpcm_frames_per_block(wav_block_align);
  put_bytes(out, "RIFF");
  // Counts what follows this field, so the file size less 8: 82 header bytes plus the data.
  put32(out, 4 + (8 + wav_fmt_size) + (8 + 4) + (8 + data_bytes));
  put_bytes(out, "WAVE");

  put_bytes(out, "fmt ");
  put32(out, wav_fmt_size);
  put16(out, 2);  // WAVE_FORMAT_ADPCM
  put16(out, wav_channels);
  put32(out, wav_sample_rate);
  // Average bytes per second, rounded down; the product is taken in 64 bits so that it cannot wrap
  // before the division.
  put32(out, (uint32_t)((uint64_t)wav_sample_rate * wav_block_align / frames_per_block));
  put16(out, wav_block_align);
  put16(out, 4);  // bits per sample
  put16(out, 32);  // cbSize: the ADPCM fields that follow
  put16(out, frames_per_block);
  put16(out, msadpcm_num_coeffs);
  for (int i = 0; i < msadpcm_num_coeffs; ++i) {
    put16(out, (uint32_t)(msadpcm_coeff1[i] & 0xffff));
    put16(out, (uint32_t)(msadpcm_coeff2[i] & 0xffff));
  }

  put_bytes(out, "fact");
  put32(out, 4);
  put32(out, sample_count);

  put_bytes(out, "data");
  put32(out, data_bytes);
}

void wav_encode(const int16_t* pcm, int64_t frames, const msadpcm_search* search,
                wav_encoding* out) {
  const int frames_per_block = msadpcm_frames_per_block(wav_block_align);
  // Rounds up, so a partly filled last block is still written; zero frames give no blocks.
  out->blocks = (int)((frames + frames_per_block - 1) / frames_per_block);
  out->sample_count = (uint32_t)out->blocks * (uint32_t)frames_per_block;
  memset(out->predictor_use, 0, sizeof out->predictor_use);

  out->file.clear();
  write_header(&out->file, out->blocks, out->sample_count);
  size_t data_start = out->file.size();
  out->file.resize(data_start + (size_t)out->blocks * wav_block_align);

  std::vector<int16_t> window((size_t)frames_per_block * 2);
  for (int b = 0; b < out->blocks; ++b) {
    int64_t first = (int64_t)b * frames_per_block;
    for (int i = 0; i < frames_per_block; ++i) {
      int64_t f = first + i;
      // Past the end of the song the last block is padded with silence, which sample_count
      // includes.
      window[(size_t)i * 2] = f < frames ? pcm[f * 2] : 0;
      window[(size_t)i * 2 + 1] = f < frames ? pcm[f * 2 + 1] : 0;
    }
    int used[2];
    msadpcm_encode_block(window.data(), wav_block_align, search,
                         &out->file[data_start + (size_t)b * wav_block_align], used);
    out->predictor_use[used[0]]++;
    out->predictor_use[used[1]]++;
  }
}

bool wav_save(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  size_t written = fwrite(bytes.data(), 1, bytes.size(), f);
  // Closing comes first in the test so that it happens even after a short write; it also reports
  // errors from flushing buffered bytes.
  return fclose(f) == 0 && written == bytes.size();
}
