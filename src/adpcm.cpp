// The song decoder: a stereo Microsoft ADPCM WAV file read whole into memory
// and turned, a frame at a time, into interleaved signed 16-bit PCM.
//
// The file is expected as format chunk, exactly one further chunk (the fact
// chunk), data chunk. Each block is a 14-byte preamble (per channel: the
// predictor index, the step size and the two newest samples) followed by
// one byte per stereo step. A block of B bytes gives B - 12 frames: the
// preamble's two samples, then one decoded sample per data byte.
//
// Nothing in the file is trusted: every read is checked against the bytes
// held, and a song whose header cannot be walked plays as silence.
#include "adpcm.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

struct waveformatex {
  int32_t format;
  int32_t channels;
  int32_t sample_rate;
  int32_t avg_bytes_per_sec;
  int32_t block_align;
  int32_t bits_per_sample;
  int32_t data_length;
};

struct playback_state {
  waveformatex header;
  adpcm_state left;
  adpcm_state right;
  int32_t idx;              // offset in the file of the next byte to decode
  int32_t block_remaining;  // frames of the current block still to come; 0: a preamble is next
  int32_t length;           // bytes of the file held in memory
  int32_t block_muted;      // the current block's preamble is unusable: its frames are silent
  int32_t bad_blocks;       // how many such blocks were met (only the first is reported)
};

enum {
  PREAMBLE_BYTES = 14,
  // The block holds two preamble samples per channel besides its data bytes.
  FRAMES_BEYOND_DATA = 2,
  FORMAT_FIELDS_END = 36,
  PREDICTOR_COUNT = 7,
  // Keeps every product of the step within 32 bits on any input; real
  // encoders never come near it.
  IDELTA_MAX = INT_MAX / 768,
};

static uint8_t* whole_song;
static playback_state playback_state_0;

static constexpr int32_t adaptation_table[16] = {
  230, 230, 230, 230, 307, 409, 512, 614,
  768, 614, 512, 409, 307, 230, 230, 230,
};
static const int32_t adapt_coeff_1[PREDICTOR_COUNT] = {256, 512, 0, 192, 240, 460, 392};
static const int32_t adapt_coeff_2[PREDICTOR_COUNT] = {0, -256, 0, 64, 0, -208, -232};

// Readers of little-endian fields. The caller has checked that the field
// lies inside the song.
static uint32_t get_word(uint32_t offset) {
  const uint8_t* p = whole_song + offset;
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint32_t get_halfword(uint32_t offset) {
  const uint8_t* p = whole_song + offset;
  return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}

static int32_t extend_16bits(uint32_t value) {
  return value > 32767 ? (int32_t)value - 65536 : (int32_t)value;
}

static constexpr int32_t extend_4bits(int code) {
  return code > 7 ? code - 16 : code;
}

static int32_t get_signed_halfword(uint32_t offset) {
  return extend_16bits(get_halfword(offset));
}

static bool song_holds(uint64_t end) {
  return end <= (uint64_t)playback_state_0.length;
}

static void print_chunk_id(int number, uint32_t offset) {
  printf("subchunk %d id: %c %c %c %c\n", number, whole_song[offset], whole_song[offset + 1],
         whole_song[offset + 2], whole_song[offset + 3]);
}

// Walks the header, stores the format fields and moves to the block that
// holds skip_to_millis. Returns false, having said why, when the song
// cannot be played.
static bool read_header(uint32_t skip_to_millis) {
  playback_state* s = &playback_state_0;
  if (!song_holds(FORMAT_FIELDS_END)) {
    printf("Song file too short for a WAV header (%d bytes): playing silence\n", s->length);
    return false;
  }
  uint32_t size1 = get_word(16);
  print_chunk_id(1, 12);
  printf("subchunk 1 size: %d\n", (int32_t)size1);
  printf("format: %d\n", (int32_t)get_halfword(20));
  printf("num channels: %d\n", (int32_t)get_halfword(22));
  printf("sample rate: %d\n", (int32_t)get_word(24));
  printf("average bytes per sec: %d\n", (int32_t)get_word(28));
  printf("block align (adpcm block size): %d\n", (int32_t)get_halfword(32));
  printf("bits per sample: %d\n", (int32_t)get_halfword(34));

  // Offsets are formed in 64 bits so that no size can wrap them back into
  // the file.
  uint64_t chunk2 = 20 + (uint64_t)size1;
  if (!song_holds(chunk2 + 12)) {
    printf("subchunk 1 size points past the end of the song (%d bytes): playing silence\n",
           s->length);
    return false;
  }
  uint32_t size2 = get_word((uint32_t)chunk2 + 4);
  print_chunk_id(2, (uint32_t)chunk2);
  printf("subchunk 2 size: %d\n", (int32_t)size2);
  printf("value: %x (?\?\?)\n", get_word((uint32_t)chunk2 + 8));

  uint64_t chunk3 = chunk2 + 8 + size2;
  if (!song_holds(chunk3 + 8)) {
    printf("subchunk 2 size points past the end of the song (%d bytes): playing silence\n",
           s->length);
    return false;
  }
  uint32_t data_length = get_word((uint32_t)chunk3 + 4);
  print_chunk_id(3, (uint32_t)chunk3);
  printf("subchunk 3 size: %d\n", (int32_t)data_length);

  uint32_t first_block = (uint32_t)chunk3 + 8;
  if (!song_holds((uint64_t)first_block + data_length))
    printf("subchunk 3 size runs past the end of the song: playing the %d bytes there are\n",
           s->length - (int32_t)first_block);

  int32_t block_align = (int32_t)get_halfword(32);
  if (block_align <= PREAMBLE_BYTES) {
    printf("block align %d leaves no room for ADPCM data: playing silence\n", block_align);
    return false;
  }

  uint32_t sample_rate = get_word(24);
  uint32_t frames_per_block = (uint32_t)block_align - PREAMBLE_BYTES + FRAMES_BEYOND_DATA;
  uint32_t frames = (skip_to_millis * sample_rate) / (1000 * frames_per_block);
  if (frames != 0)
    printf("Skipping %u frames\n", frames);

  s->header.format = (int32_t)get_halfword(20);
  s->header.channels = (int32_t)get_halfword(22);
  s->header.sample_rate = (int32_t)sample_rate;
  s->header.avg_bytes_per_sec = (int32_t)get_word(28);
  s->header.block_align = block_align;
  s->header.bits_per_sample = (int32_t)get_halfword(34);
  s->header.data_length = (int32_t)data_length;

  uint64_t start = first_block + (uint64_t)frames * (uint64_t)block_align;
  s->idx = song_holds(start) ? (int32_t)start : s->length;
  s->block_remaining = 0;
  return true;
}

// Channel 0 is left, 1 right; the preamble interleaves the two field by field.
static void read_channel_preamble(adpcm_state* state, uint32_t block, uint32_t channel) {
  state->block_predictor = whole_song[block + channel];
  state->idelta = get_signed_halfword(block + 2 + 2 * channel);
  state->sample1 = get_signed_halfword(block + 6 + 2 * channel);
  state->sample2 = get_signed_halfword(block + 10 + 2 * channel);
}

// Reads the preamble at idx into both channels. A predictor index outside
// the tables mutes the block rather than guess at its samples.
static void decode_preamble(void) {
  playback_state* s = &playback_state_0;
  read_channel_preamble(&s->left, (uint32_t)s->idx, 0);
  read_channel_preamble(&s->right, (uint32_t)s->idx, 1);
  s->block_muted = s->left.block_predictor >= PREDICTOR_COUNT ||
                   s->right.block_predictor >= PREDICTOR_COUNT;
  if (s->block_muted) {
    if (s->bad_blocks++ == 0)
      printf("Bad block predictor %d in the block at offset %d: the block plays as silence\n",
             s->left.block_predictor >= PREDICTOR_COUNT ? s->left.block_predictor
                                                        : s->right.block_predictor,
             s->idx);
    s->left.block_predictor = 0;
    s->right.block_predictor = 0;
  }
}

// One channel's predictor held in locals while a block decodes, with the
// coefficient pair looked up once per block.
struct channel {
  int32_t coeff_1, coeff_2, idelta, sample1, sample2;
};

static channel channel_from(const adpcm_state* state) {
  return {adapt_coeff_1[state->block_predictor], adapt_coeff_2[state->block_predictor],
          state->idelta, state->sample1, state->sample2};
}

static void channel_to(adpcm_state* state, const channel& ch) {
  state->idelta = ch.idelta;
  state->sample1 = ch.sample1;
  state->sample2 = ch.sample2;
}

// One decoding step, given the code's adaptation factor and the code sign
// extended; the caller has already taken sample2.
static inline void step(channel& ch, int32_t adaptation, int32_t signed_code) {
  // C's division truncates toward zero, as the format's reference does.
  int32_t prediction = (ch.sample1 * ch.coeff_1 + ch.sample2 * ch.coeff_2) / 256;
  int32_t sample = prediction + signed_code * ch.idelta;
  // One unsigned compare catches both ends; clipping is rare.
  if ((uint32_t)(sample + 32768) > 65535)
    sample = sample < 0 ? -32768 : 32767;
  ch.sample2 = ch.sample1;
  ch.sample1 = sample;

  // A shift in place of the division: the two differ only for a negative
  // step size (a hostile preamble), where both give a result below 16.
  int32_t idelta = (adaptation * ch.idelta) >> 8;
  if (idelta < 16)
    idelta = 16;
  if (idelta > IDELTA_MAX)
    idelta = IDELTA_MAX;
  ch.idelta = idelta;
}

// What one data byte gives each channel's step, looked up by the whole
// byte so that the decoding loop does no nibble arithmetic: the adaptation
// factor and signed code of the high nibble (left) and of the low (right).
// Four arrays side by side, so that one base and the byte reach all four.
struct byte_code_table {
  int32_t left_adaptation[256], left_code[256], right_adaptation[256], right_code[256];
};

static constexpr byte_code_table make_byte_codes(void) {
  byte_code_table table = {};
  for (int byte = 0; byte < 256; byte++) {
    int high = byte >> 4, low = byte & 15;
    table.left_adaptation[byte] = adaptation_table[high];
    table.left_code[byte] = extend_4bits(high);
    table.right_adaptation[byte] = adaptation_table[low];
    table.right_code[byte] = extend_4bits(low);
  }
  return table;
}

static constexpr byte_code_table codes_by_byte = make_byte_codes();

int32_t get_sample(adpcm_state* state, int code) {
  channel ch = channel_from(state);
  int32_t older = ch.sample2;
  step(ch, adaptation_table[code], extend_4bits(code));
  channel_to(state, ch);
  return older;
}

// Both samples as they lie in memory: left low byte, left high byte, right
// low byte, right high byte. Two 16-bit stores cost fewer instructions than
// packing the pair into one word.
static void put_frame(uint8_t* out, int32_t left, int32_t right) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  int16_t l = (int16_t)left, r = (int16_t)right;
  memcpy(out, &l, 2);
  memcpy(out + 2, &r, 2);
#else
  out[0] = (uint8_t)left;
  out[1] = (uint8_t)(left >> 8);
  out[2] = (uint8_t)right;
  out[3] = (uint8_t)(right >> 8);
#endif
}

// One frame per data byte: the pair of samples from two steps back.
static inline void decode_byte(uint8_t* out, uint8_t byte, channel& left, channel& right) {
  put_frame(out, left.sample2, right.sample2);
  step(left, codes_by_byte.left_adaptation[byte], codes_by_byte.left_code[byte]);
  step(right, codes_by_byte.right_adaptation[byte], codes_by_byte.right_code[byte]);
}

// Decodes count data bytes of the current block straight into out, two
// bytes a turn so that the samples pass from step to step without copies.
static void decode_run(uint8_t* out, const uint8_t* data, int count) {
  playback_state* s = &playback_state_0;
  channel left = channel_from(&s->left), right = channel_from(&s->right);
  const uint8_t* end = data + count;
  if (count & 1) {
    decode_byte(out, *data++, left, right);
    out += 4;
  }
  for (; data != end; data += 2, out += 8) {
    decode_byte(out, data[0], left, right);
    decode_byte(out + 4, data[1], left, right);
  }
  channel_to(&s->left, left);
  channel_to(&s->right, right);
}

// Starts the block at idx. Returns false once no whole preamble is left.
static bool start_block(void) {
  playback_state* s = &playback_state_0;
  if (s->length - s->idx < PREAMBLE_BYTES)
    return false;
  decode_preamble();
  s->idx += PREAMBLE_BYTES;
  s->block_remaining = s->header.block_align - PREAMBLE_BYTES + FRAMES_BEYOND_DATA;
  return true;
}

// Produces up to nsamps frames from the current block (starting the next
// one when the current one is done). Returns how many; 0 once the song has
// ended, and from then on the state no longer changes.
static int adpcm_next_frames(uint8_t* out, int nsamps) {
  playback_state* s = &playback_state_0;
  if (s->header.block_align <= PREAMBLE_BYTES)
    return 0;
  if (s->block_remaining == 0 && !start_block())
    return 0;

  // Frames from data bytes: as many as the block, the file and the caller
  // allow.
  int run = s->block_remaining - FRAMES_BEYOND_DATA;
  if (run > s->length - s->idx)
    run = s->length - s->idx;
  if (run > nsamps)
    run = nsamps;
  if (run > 0) {
    if (s->block_muted)
      memset(out, 0, 4 * (size_t)run);
    else
      decode_run(out, whole_song + s->idx, run);
    s->idx += run;
    s->block_remaining -= run;
    return run;
  }

  // The block's last two frames are the two newest samples, which the
  // steps have made but not yet returned. A block cut short by the end of
  // the file ends here too.
  if (s->block_remaining > FRAMES_BEYOND_DATA)
    s->block_remaining = FRAMES_BEYOND_DATA;
  bool older = s->block_remaining == FRAMES_BEYOND_DATA;
  int32_t left = older ? s->left.sample2 : s->left.sample1;
  int32_t right = older ? s->right.sample2 : s->right.sample1;
  if (s->block_muted)
    left = right = 0;
  s->block_remaining--;
  put_frame(out, left, right);
  return 1;
}

uint32_t adpcm_load_file(const char* filename) {
  // A new song replaces the one held; nothing of the old one survives.
  free(whole_song);
  whole_song = NULL;
  memset(&playback_state_0, 0, sizeof playback_state_0);

  struct stat status;
  if (stat(filename, &status) != 0) {
    printf("Can't stat songfile\n");
    return 0;
  }
  FILE* file = fopen(filename, "rb");
  if (!file) {
    printf("Can't load song!\n");
    return 0;
  }
  // Offsets into the song are 32-bit signed.
  size_t size = (size_t)status.st_size;
  uint8_t* song = status.st_size <= INT_MAX ? (uint8_t*)calloc(size ? size : 1, 1) : NULL;
  if (!song) {
    printf("Can't allocate memory\n");
    fclose(file);
    return 0;
  }
  printf("Loading '%s' into RAM (%d bytes)", filename, (int32_t)size);
  // Whatever a short read leaves is zero, from calloc.
  if (fread(song, 1, size, file) < size)
    printf("failed!\n");
  fclose(file);
  printf("\nDone.\n");

  whole_song = song;
  playback_state_0.length = (int32_t)size;
  return 0;
}

uint32_t adpcm_play(uint32_t handle, uint32_t skip_to_millis) {
  (void)handle;
  if (whole_song && !read_header(skip_to_millis))
    playback_state_0.header.block_align = 0;
  return skip_to_millis;
}

int adpcm_fill_counted(char* buf, int nsamps) {
  uint8_t* out = (uint8_t*)buf;
  int from_song = 0;
  while (from_song < nsamps) {
    int got = adpcm_next_frames(out + 4 * from_song, nsamps - from_song);
    if (got == 0)
      break;
    from_song += got;
  }
  if (nsamps > from_song)
    memset(out + 4 * from_song, 0, 4 * (size_t)(nsamps - from_song));
  return from_song;
}

void adpcm_fill(char* buf, int nsamps) {
  adpcm_fill_counted(buf, nsamps);
}
