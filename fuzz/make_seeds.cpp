// Writes the fuzzers' seed corpora: small song files and PNG images of
// every kind the readers meet, well-formed ones and a few hostile ones, so
// that the fuzzers start from inputs that reach deep into each reader.
//
//   fuzz-seeds OUTDIR     writes OUTDIR/adpcm/*.wav and OUTDIR/png/*.png
#include <errno.h>
#include <math.h>
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files.h"
#include "msadpcm.h"
#include "png_write.h"
#include "wav_write.h"

typedef std::vector<uint8_t> bytes;

// ---- Songs ----

struct song_shape {
  int block_align = 256;
  int blocks = 3;
  int sample_rate = 44100;
  int fmt_size = 50;            // 16: the bare PCM fields
  const char* chunk2 = "fact";
  uint32_t size1_lie = 0;       // non-zero: written instead of the true sizes
  uint32_t size2_lie = 0;
  uint32_t data_size_lie = 0;
  int predictor = -1;           // >= 0: forced into every block's left preamble
  bool trailing_chunk = false;  // a LIST chunk after the data
};

// A stereo tone encoded by our own MS-ADPCM coder, in the chunk order the
// demo reads: fmt, one more chunk, data.
static bytes make_song(const song_shape& s) {
  int frames_per_block = msadpcm_frames_per_block(s.block_align);
  bytes data;
  if (frames_per_block > 0) {
    std::vector<int16_t> pcm(2 * (size_t)frames_per_block);
    std::vector<uint8_t> block((size_t)s.block_align);
    const msadpcm_search quick = {1, 1, 4};
    int t = 0;
    for (int b = 0; b < s.blocks; b++) {
      for (int i = 0; i < frames_per_block; i++, t++) {
        pcm[2 * i] = (int16_t)(12000 * sin(t * 0.05));
        pcm[2 * i + 1] = (int16_t)(9000 * sin(t * 0.13) + 3000 * sin(t * 0.71));
      }
      msadpcm_encode_block(pcm.data(), s.block_align, &quick, block.data(), nullptr);
      if (s.predictor >= 0)
        block[0] = (uint8_t)s.predictor;
      data.insert(data.end(), block.begin(), block.end());
    }
  } else {
    // No room for data: the blocks are bare preambles, cut to the size.
    for (int b = 0; b < s.blocks; b++)
      for (int i = 0; i < s.block_align; i++)
        data.push_back((uint8_t)(b * 31 + i));
  }

  bytes count, chunks;
  put_le32(&count, (uint32_t)(s.blocks * (frames_per_block > 0 ? frames_per_block : 0)));
  wav_put_chunk(&chunks, "fmt ", wav_msadpcm_fmt((uint32_t)s.sample_rate, s.block_align, s.fmt_size > 16),
                s.size1_lie);
  wav_put_chunk(&chunks, s.chunk2, count, s.size2_lie);
  wav_put_chunk(&chunks, "data", data, s.data_size_lie);
  if (s.trailing_chunk)
    wav_put_chunk(&chunks, "LIST", bytes{0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47});
  return wav_riff(chunks);
}

static bool write_songs(const std::string& dir) {
  struct named {
    const char* name;
    song_shape shape;
  };
  std::vector<named> songs;
  auto add = [&songs](const char* name, void (*tweak)(song_shape*)) {
    song_shape s;
    tweak(&s);
    songs.push_back({name, s});
  };
  add("tone-b256.wav", [](song_shape*) {});
  add("tone-b2048.wav", [](song_shape* s) { s->block_align = 2048; s->blocks = 2; });
  add("tone-b32.wav", [](song_shape* s) { s->block_align = 32; s->blocks = 8; });
  add("tone-b15.wav", [](song_shape* s) { s->block_align = 15; s->blocks = 6; });
  add("fmt16-list.wav", [](song_shape* s) { s->fmt_size = 16; s->chunk2 = "LIST"; });
  add("trailing-chunk.wav", [](song_shape* s) { s->trailing_chunk = true; });
  add("block-align-14.wav", [](song_shape* s) { s->block_align = 14; });
  add("block-align-0.wav", [](song_shape* s) { s->block_align = 0; s->blocks = 0; });
  add("predictor-7.wav", [](song_shape* s) { s->predictor = 7; });
  add("predictor-255.wav", [](song_shape* s) { s->predictor = 255; });
  add("size1-lies.wav", [](song_shape* s) { s->size1_lie = 0xfffffff0u; });
  add("size2-lies.wav", [](song_shape* s) { s->size2_lie = 0x7ffffff8u; });
  add("data-size-lies.wav", [](song_shape* s) { s->data_size_lie = 0xffffffffu; });
  add("rate-96k.wav", [](song_shape* s) { s->sample_rate = 96000; });

  for (const named& n : songs)
    if (!write_file(dir + "/" + n.name, make_song(n.shape)))
      return false;

  // Cut short: inside the header, inside a preamble, inside the data.
  bytes whole = make_song(song_shape());
  for (size_t cut : {(size_t)0, (size_t)11, (size_t)30, (size_t)90, (size_t)120, (size_t)300}) {
    bytes part(whole.begin(), whole.begin() + (long)std::min(cut, whole.size()));
    if (!write_file(dir + "/cut-" + std::to_string(cut) + ".wav", part))
      return false;
  }
  return true;
}

// ---- Images ----

struct image_shape {
  int width, height;
  int colour_type;
  int bit_depth;
  int interlace = PNG_INTERLACE_NONE;
  bool split_idat = false;  // many small IDAT chunks
  bool text = false;        // a tEXt chunk before the image data
};

static bool make_png(const image_shape& s, bytes* out) {
  size_t row_bytes = ((size_t)s.width * png_channels(s.colour_type) * s.bit_depth + 7) / 8;
  std::vector<uint8_t> pixels(row_bytes * s.height);
  for (size_t i = 0; i < pixels.size(); i++)
    pixels[i] = (uint8_t)(i * 37 + (i >> 3) * 11);
  // Every index a pixel can hold has an entry.
  png_color palette[256];
  for (int i = 0; i < 256; i++)
    palette[i] = {(png_byte)i, (png_byte)(255 - i), (png_byte)(i * 5)};

  png_picture picture(s.width, s.height, pixels.data(), s.colour_type, s.bit_depth);
  picture.interlace = s.interlace;
  if (s.colour_type == PNG_COLOR_TYPE_PALETTE) {
    picture.palette = palette;
    picture.palette_size = 1 << s.bit_depth;
  }
  if (s.text)
    picture.comment = "seed";
  if (s.split_idat)
    picture.idat_size = 16;
  return png_encode(picture, out);
}

static bool write_images(const std::string& dir) {
  struct named {
    const char* name;
    image_shape shape;
  };
  const named images[] = {
    {"rgb-3x2.png", {3, 2, PNG_COLOR_TYPE_RGB, 8}},
    {"rgba-3x2.png", {3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8}},
    {"rgb-5x4-text.png", {5, 4, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, false, true}},
    {"rgb-9x7-interlaced.png", {9, 7, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7}},
    {"rgba-6x6-split-idat.png", {6, 6, PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_NONE, true}},
    {"rgb16-3x3.png", {3, 3, PNG_COLOR_TYPE_RGB, 16}},
    {"rgba16-2x2.png", {2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 16}},
    {"palette8-4x4.png", {4, 4, PNG_COLOR_TYPE_PALETTE, 8}},
    {"palette1-9x3.png", {9, 3, PNG_COLOR_TYPE_PALETTE, 1}},
    {"grey8-4x4.png", {4, 4, PNG_COLOR_TYPE_GRAY, 8}},
    {"grey2-7x2.png", {7, 2, PNG_COLOR_TYPE_GRAY, 2}},
    {"grey-alpha-3x3.png", {3, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 8}},
  };
  bytes rgb;
  for (const named& n : images) {
    bytes png;
    if (!make_png(n.shape, &png) || !write_file(dir + "/" + n.name, png))
      return false;
    if (rgb.empty())
      rgb = png;
  }

  // Damaged copies of the RGB image: cut inside the header and inside the
  // image data, a wrong CRC, and a text file.
  bytes cut_header(rgb.begin(), rgb.begin() + 20);
  bytes cut_data(rgb.begin(), rgb.end() - 20);
  bytes bad_crc = rgb;
  bad_crc[29] ^= 0x5a;  // inside the IHDR CRC
  const char* text = "not a picture, just words\n";
  return write_file(dir + "/cut-in-header.png", cut_header) &&
         write_file(dir + "/cut-in-data.png", cut_data) && write_file(dir + "/bad-ihdr-crc.png", bad_crc) &&
         write_file(dir + "/text.png", bytes(text, text + strlen(text)));
}

static bool make_dir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST)
    return true;
  perror(path.c_str());
  return false;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  std::string out = argv[1];
  bool ok = make_dir(out) && make_dir(out + "/adpcm") && make_dir(out + "/png") &&
            write_songs(out + "/adpcm") && write_images(out + "/png");
  return ok ? 0 : 1;
}
