// The song decoder: the decoding step, the block and frame layout, the
// skip arithmetic, hostile files, and sample-exact agreement with ffmpeg's
// decoder on songs that sox and ffmpeg encode.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm.h"
#include "emulation.h"
#include "files.h"
#include "scratch.h"
#include "wav_write.h"

namespace {

typedef std::vector<uint8_t> bytes;

// ---- Files in this process's scratch folder.

std::string write_scratch(const std::string& name, const bytes& data) {
  std::string path = scratch(name);
  EXPECT_TRUE(write_file(path, data)) << path;
  return path;
}

bool run(const std::string& command) {
  return system(command.c_str()) == 0;
}

// ---- Building songs byte by byte.

struct preamble {
  uint8_t predictor[2];
  int16_t idelta[2];
  int16_t sample1[2];
  int16_t sample2[2];
};

// One stereo block: the preamble, then data bytes (high nibble left).
bytes make_block(const preamble& p, const bytes& data) {
  bytes b = {p.predictor[0], p.predictor[1]};
  for (const int16_t* field : {p.idelta, p.sample1, p.sample2})
    for (int channel = 0; channel < 2; channel++)
      put_le16(&b, (uint16_t)field[channel]);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Where the fields of make_song's header sit.
enum { SIZE1_AT = 16, BLOCK_ALIGN_AT = 32, SIZE2_AT = 74, DATA_SIZE_AT = 86, DATA_AT = 90 };

// A stereo MS-ADPCM WAV file as the encoders write it: a 50-byte format
// chunk with the coefficient table, a fact chunk, the data chunk.
bytes make_song(int block_align, const bytes& data, uint32_t rate = 44100) {
  return wav_msadpcm_file(data, block_align, rate);
}

// ---- Driving the decoder.

// Loads and positions a song, returning what the decoder printed.
std::string load_song(const std::string& path, uint32_t skip_to_millis = 0) {
  testing::internal::CaptureStdout();
  adpcm_load_file(path.c_str());
  EXPECT_EQ(adpcm_play(0, skip_to_millis), skip_to_millis);
  return testing::internal::GetCapturedStdout();
}

// Every frame the song yields, as interleaved left/right samples. The
// songs here are small: a song that never ends is a fault, not a hang.
std::vector<int16_t> decode_song(int piece_frames = 1000) {
  std::vector<int16_t> samples;
  std::vector<char> piece(4 * (size_t)piece_frames);
  while (samples.size() < 2000000) {
    int got = adpcm_fill_counted(piece.data(), piece_frames);
    for (int i = 0; i < got * 2; i++)
      samples.push_back((int16_t)((uint8_t)piece[2 * i] | (uint8_t)piece[2 * i + 1] << 8));
    if (got < piece_frames)
      return samples;
  }
  ADD_FAILURE() << "the song does not end";
  return samples;
}

bool all_bytes(const std::vector<char>& buf, size_t from, size_t to, char value) {
  return std::all_of(buf.begin() + from, buf.begin() + to, [=](char c) { return c == value; });
}

bool silent(const std::vector<int16_t>& samples, size_t first_frame, size_t frames) {
  for (size_t i = 2 * first_frame; i < 2 * (first_frame + frames); i++)
    if (samples.at(i) != 0)
      return false;
  return true;
}

// ---- The step.

TEST(AdpcmStep, PredictsRoundsClampsAndAdapts) {
  struct {
    int32_t predictor, idelta, sample1, sample2, code;
    int32_t returned, new_sample1, new_idelta;
  } cases[] = {
    {0, 16, 100, 50, 7, 50, 212, 38},
    // -192 / 256 rounds toward zero, and 230 * 16 / 256 = 14 is raised to 16.
    {3, 16, -1, 0, 0, 0, 0, 16},
    {1, 100, 32000, 0, 0, 0, 32767, 89},
    {1, 100, -32000, 0, 0, 0, -32768, 89},
    {0, 1000, 0, 0, 8, 0, -8000, 3000},
    {5, 300, -700, 900, 13, 900, -2889, 269},
    {6, 500, 1000, -2000, 0xF, -2000, 2843, 449},
    // The step size stops where its next product would leave 32 bits.
    {2, 2000000, 5, 7, 8, 7, -32768, 2796202},
  };
  for (const auto& c : cases) {
    adpcm_state state = {c.predictor, c.idelta, c.sample1, c.sample2};
    EXPECT_EQ(get_sample(&state, c.code), c.returned) << "predictor " << c.predictor;
    EXPECT_EQ(state.sample1, c.new_sample1) << "predictor " << c.predictor;
    EXPECT_EQ(state.sample2, c.sample1) << "predictor " << c.predictor;
    EXPECT_EQ(state.idelta, c.new_idelta) << "predictor " << c.predictor;
    EXPECT_EQ(state.block_predictor, c.predictor);
  }
}

// ---- Blocks, frames and positioning, on songs built here.

TEST(AdpcmSong, LoadsReportsTheHeaderAndPlaysEveryBlockInFull) {
  enum { B = 32 };
  // Predictor 2 predicts 0, so code 0 decodes to 0 and code 1 to the step
  // size (16 by the end of the block): the last decoded sample stands out.
  bytes data(B - 14, 0x00);
  data.back() = 0x1F;
  bytes blocks = make_block({{2, 2}, {16, 16}, {-7, 300}, {11, -400}}, data);
  bytes second = make_block({{0, 0}, {16, 16}, {100, 5}, {50, 6}}, bytes(B - 14, 0x70));
  blocks.insert(blocks.end(), second.begin(), second.end());
  std::string path = write_scratch("two_blocks.wav", make_song(B, blocks));

  EXPECT_EQ(load_song(path),
            "Loading '" + path + "' into RAM (154 bytes)\nDone.\n"
            "subchunk 1 id: f m t  \n"
            "subchunk 1 size: 50\n"
            "format: 2\n"
            "num channels: 2\n"
            "sample rate: 44100\n"
            "average bytes per sec: 70560\n"
            "block align (adpcm block size): 32\n"
            "bits per sample: 4\n"
            "subchunk 2 id: f a c t\n"
            "subchunk 2 size: 4\n"
            "value: 28 (?\?\?)\n"
            "subchunk 3 id: d a t a\n"
            "subchunk 3 size: 64\n");

  std::vector<int16_t> s = decode_song();
  ASSERT_EQ(s.size(), 2u * 2 * (B - 12));
  // First block: sample2, sample1, the decoded samples, the newest last.
  EXPECT_EQ(std::vector<int16_t>(s.begin(), s.begin() + 6),
            (std::vector<int16_t>{11, -400, -7, 300, 0, 0}));
  EXPECT_TRUE(silent(s, 2, B - 15));
  EXPECT_EQ(s[2 * (B - 13)], 16);
  EXPECT_EQ(s[2 * (B - 13) + 1], -16);
  // Second block starts again from its preamble: 50, 100, then 100 + 7 * 16.
  const int16_t* second_block = &s[2 * (B - 12)];
  EXPECT_EQ(std::vector<int16_t>(second_block, second_block + 6),
            (std::vector<int16_t>{50, 6, 100, 5, 212, 5}));
}

TEST(AdpcmSong, SkipMovesToTheBlockThatHoldsTheTime) {
  // A 2048-byte block holds 2036 frames: 46.17 ms at 44,100 Hz.
  enum { B = 2048, BLOCKS = 23 };
  bytes data;
  for (int i = 0; i < BLOCKS; i++) {
    int16_t mark = (int16_t)(1000 + i);
    bytes block = make_block({{0, 0}, {16, 16}, {0, 0}, {mark, (int16_t)-mark}}, bytes(B - 14));
    data.insert(data.end(), block.begin(), block.end());
  }
  std::string path = write_scratch("skip.wav", make_song(B, data));

  // first_block -1: the skip lands past the end of the song.
  struct { uint32_t millis; int skipped, first_block; } cases[] = {
    {0, 0, 0},     {46, 0, 0},     {47, 1, 1},     {969, 20, 20},
    {1000, 21, 21}, {1040, 22, 22}, {1100, 23, -1}, {90000, 1949, -1},
  };
  for (const auto& c : cases) {
    std::string printed = load_song(path, c.millis);
    if (c.skipped == 0)
      EXPECT_EQ(printed.find("Skipping"), std::string::npos) << c.millis << " ms";
    else
      EXPECT_NE(printed.find("Skipping " + std::to_string(c.skipped) + " frames\n"),
                std::string::npos) << c.millis << " ms: " << printed;

    std::vector<int16_t> s = decode_song();
    if (c.first_block < 0) {
      EXPECT_TRUE(s.empty()) << c.millis << " ms";
      continue;
    }
    ASSERT_EQ(s.size(), 2u * (BLOCKS - c.first_block) * (B - 12)) << c.millis << " ms";
    EXPECT_EQ(s[0], 1000 + c.first_block) << c.millis << " ms";
    EXPECT_EQ(s[1], -1000 - c.first_block) << c.millis << " ms";
  }
}

TEST(AdpcmSong, FillWritesExactlyTheFramesAskedForAndSilenceAfterTheEnd) {
  enum { B = 64 };
  bytes block = make_block({{1, 4}, {20, 30}, {500, -500}, {400, -400}}, bytes(B - 14, 0x3C));
  std::string path = write_scratch("fill.wav", make_song(B, block));

  // Before positioning there is no block size to decode by.
  testing::internal::CaptureStdout();
  adpcm_load_file(path.c_str());
  testing::internal::GetCapturedStdout();
  std::vector<char> buf(4 * 100, 0x55);
  adpcm_fill(buf.data(), 10);
  EXPECT_TRUE(all_bytes(buf, 0, 4 * 10, 0));
  EXPECT_TRUE(all_bytes(buf, 4 * 10, buf.size(), 0x55));

  load_song(path);
  std::vector<int16_t> song = decode_song();
  ASSERT_EQ(song.size(), 2u * (B - 12));

  load_song(path);
  std::fill(buf.begin(), buf.end(), 0x55);
  adpcm_fill(buf.data(), 0);
  adpcm_fill(buf.data(), -5);
  EXPECT_TRUE(all_bytes(buf, 0, buf.size(), 0x55));

  // 52 frames in the song, 60 asked for: the song, then 8 silent frames.
  adpcm_fill(buf.data(), 60);
  EXPECT_EQ(memcmp(buf.data(), song.data(), 4 * 52), 0);
  EXPECT_TRUE(all_bytes(buf, 4 * 52, 4 * 60, 0));
  EXPECT_TRUE(all_bytes(buf, 4 * 60, buf.size(), 0x55));

  // And from then on only silence.
  std::fill(buf.begin(), buf.end(), 0x55);
  adpcm_fill(buf.data(), 100);
  EXPECT_TRUE(all_bytes(buf, 0, buf.size(), 0));
}

// The decoder works a block's run of frames at a time: where the caller's
// pieces cut the blocks must not change a sample.
TEST(AdpcmSong, PiecesOfAnySizeGiveTheSamePcm) {
  enum { B = 40, FRAMES = B - 12 };
  bytes data;
  uint32_t seed = 7;
  for (uint8_t predictor : {0, 5, 9, 6}) {  // 9 mutes its block
    bytes body(B - 14);
    for (uint8_t& b : body)
      b = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 16);
    bytes block = make_block({{predictor, 3}, {40, 300}, {-200, 900}, {100, -50}}, body);
    data.insert(data.end(), block.begin(), block.end());
  }
  data.resize(data.size() - 9);  // the last block cut short
  std::string path = write_scratch("pieces.wav", make_song(B, data));

  load_song(path);
  testing::internal::CaptureStdout();
  std::vector<int16_t> whole = decode_song(4096);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(whole.size(), 2u * (4 * FRAMES - 9));
  EXPECT_TRUE(silent(whole, 2 * FRAMES, FRAMES));
  for (int piece : {1, 2, 3, FRAMES - 3, FRAMES - 2, FRAMES + 1}) {
    load_song(path);
    testing::internal::CaptureStdout();
    EXPECT_EQ(decode_song(piece), whole) << piece << "-frame pieces";
    testing::internal::GetCapturedStdout();
  }
}

// ---- Hostile files: a message, then silence or as much as is sound.

TEST(AdpcmSong, BadFilesReadNothingOutsideTheSong) {
  enum { B = 32, FRAMES = B - 12 };
  preamble sound = {{0, 3}, {16, 40}, {1000, -1000}, {900, -900}};
  bytes three_blocks;
  for (int i = 0; i < 3; i++) {
    bytes block = make_block(sound, bytes(B - 14, 0x52));
    three_blocks.insert(three_blocks.end(), block.begin(), block.end());
  }
  const bytes good = make_song(B, three_blocks);

  auto with = [&](void (*change)(bytes&)) {
    bytes v = good;
    change(v);
    return v;
  };
  struct {
    const char* name;
    bytes song;
    const char* message;
    size_t frames;
  } cases[] = {
    {"empty", {}, "too short for a WAV header (0 bytes)", 0},
    {"shorter than the format fields", bytes(good.begin(), good.begin() + 30),
     "too short for a WAV header (30 bytes)", 0},
    {"format chunk past the end", with([](bytes& v) { patch_le32(&v, SIZE1_AT, 5000); }),
     "subchunk 1 size points past the end", 0},
    {"format chunk size that wraps 32 bits",
     with([](bytes& v) { patch_le32(&v, SIZE1_AT, 0xFFFFFFF0u); }),
     "subchunk 1 size points past the end", 0},
    {"fact chunk past the end", with([](bytes& v) { patch_le32(&v, SIZE2_AT, 200); }),
     "subchunk 2 size points past the end", 0},
    {"fact chunk size that wraps 32 bits",
     with([](bytes& v) { patch_le32(&v, SIZE2_AT, 0xFFFFFFFCu); }),
     "subchunk 2 size points past the end", 0},
    {"header ends where the data starts", bytes(good.begin(), good.begin() + DATA_AT),
     "subchunk 3 size runs past the end of the song: playing the 0 bytes", 0},
    {"data cut inside the second block's preamble",
     bytes(good.begin(), good.begin() + DATA_AT + B + 13),
     "subchunk 3 size runs past the end of the song: playing the 45 bytes", FRAMES},
    {"block align 14", with([](bytes& v) { patch_le16(&v, BLOCK_ALIGN_AT, 14); }),
     "block align 14 leaves no room", 0},
    {"block align 0", with([](bytes& v) { patch_le16(&v, BLOCK_ALIGN_AT, 0); }),
     "block align 0 leaves no room", 0},
    {"predictors 7 and 255",
     with([](bytes& v) { v[DATA_AT + B] = 7, v[DATA_AT + 2 * B + 1] = 255; }),
     "Bad block predictor 7 in the block at offset 122", 3 * FRAMES},
  };

  std::string good_path = write_scratch("good.wav", good);
  for (const auto& c : cases) {
    // A good song first, so that each case also shows the old song gone.
    load_song(good_path);
    std::string path = write_scratch("bad.wav", c.song);
    std::string printed = load_song(path);
    testing::internal::CaptureStdout();
    std::vector<int16_t> s = decode_song();
    printed += testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(c.message), std::string::npos) << c.name << ": " << printed;
    ASSERT_EQ(s.size(), 2 * c.frames) << c.name;
    if (c.frames == 3 * FRAMES) {
      EXPECT_FALSE(silent(s, 0, FRAMES)) << c.name;
      EXPECT_TRUE(silent(s, FRAMES, 2 * FRAMES)) << c.name;
      EXPECT_EQ(printed.find("predictor 255"), std::string::npos) << "reported once";
    } else if (c.frames != 0) {
      EXPECT_EQ(s[0], 900) << c.name;
    }
  }

  std::string printed = load_song(scratch("no such song.wav"));
  EXPECT_EQ(printed, "Can't stat songfile\n");
  EXPECT_TRUE(decode_song().empty());
}

// ---- Agreement with ffmpeg's decoder.

struct riff_chunk {
  std::string id;
  size_t offset;  // of the chunk's identifier
  uint32_t size;
};

std::vector<riff_chunk> riff_chunks(const bytes& file) {
  std::vector<riff_chunk> chunks;
  for (size_t at = 12; at + 8 <= file.size();) {
    uint32_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 |
                    (uint32_t)file[at + 7] << 24;
    chunks.push_back({std::string(file.begin() + at, file.begin() + at + 4), at, size});
    at += 8 + (uint64_t)size + (size & 1);
  }
  return chunks;
}

// The decoder takes the format chunk, exactly one further chunk, then the
// data chunk, and decodes to the end of the file. Encoders may add other
// chunks (LIST tags) or leave out the fact chunk: keep the format chunk,
// the first other chunk (or an empty fact chunk) and the data chunk, last.
bytes fit_to_decoder_layout(const bytes& file) {
  const riff_chunk* format = nullptr;
  const riff_chunk* further = nullptr;
  const riff_chunk* data = nullptr;
  std::vector<riff_chunk> chunks = riff_chunks(file);
  for (const riff_chunk& c : chunks) {
    if (c.id == "fmt " && !format)
      format = &c;
    else if (c.id == "data" && !data)
      data = &c;
    else if (c.id != "fmt " && c.id != "data" && !further)
      further = &c;
  }
  EXPECT_TRUE(format && data) << "no format or data chunk";
  if (!format || !data)
    return file;
  bytes fitted(file.begin(), file.begin() + 12);
  auto copy = [&](const riff_chunk& c) {
    fitted.insert(fitted.end(), file.begin() + c.offset,
                  file.begin() + std::min(file.size(), c.offset + 8 + c.size));
  };
  copy(*format);
  if (further) {
    copy(*further);
  } else {
    fitted.insert(fitted.end(), {'f', 'a', 'c', 't', 4, 0, 0, 0, 0, 0, 0, 0});
  }
  copy(*data);
  patch_le32(&fitted, 4, (uint32_t)fitted.size() - 8);
  return fitted;
}

// Decodes with our tool and with ffmpeg and compares the PCM; returns the
// number of frames.
size_t expect_same_pcm_as_ffmpeg(const std::string& song) {
  std::string ours = song + ".ours.raw", theirs = song + ".ffmpeg.raw";
  EXPECT_TRUE(run("timeout 300 " + target_program_command(ADPCM_DECODE_TOOL) + " '" + song +
                  "' '" + ours + "' >/dev/null 2>&1"));
  EXPECT_TRUE(run("ffmpeg -nostdin -v error -y -i '" + song + "' -f s16le -c:a pcm_s16le '" +
                  theirs + "'"));
  bytes our_pcm = read_file(ours), their_pcm = read_file(theirs);
  EXPECT_FALSE(their_pcm.empty());
  EXPECT_EQ(our_pcm.size(), their_pcm.size());
  size_t first_difference = 0;
  while (first_difference < std::min(our_pcm.size(), their_pcm.size()) &&
         our_pcm[first_difference] == their_pcm[first_difference])
    first_difference++;
  EXPECT_EQ(first_difference, their_pcm.size()) << "first differing frame "
                                                 << first_difference / 4;
  return our_pcm.size() / 4;
}

// Test music: two seconds of 16-bit stereo PCM in pieces that each make an
// encoder pick a different predictor (autoregressive noise matched to each
// coefficient pair), plus silence, loud square waves that clip, a sweep.
std::string make_test_music(void) {
  const int rate = 44100, piece = rate / 4;
  uint32_t seed = 12345;
  auto noise = [&](double amplitude) {
    seed = seed * 1664525u + 1013904223u;
    return amplitude * ((double)(seed >> 8) / (1 << 24) * 2 - 1);
  };
  const double filters[][2] = {{0.9375, 0}, {1.53, -0.906}, {1.797, -0.8125}, {0.75, 0.25}};
  std::vector<int16_t> pcm;
  auto push = [&](double left, double right) {
    for (double v : {left, right})
      pcm.push_back((int16_t)std::max(-32768.0, std::min(32767.0, v)));
  };
  for (int i = 0; i < piece; i++)
    push(0, 0);
  for (const auto& f : filters) {
    double l1 = 0, l2 = 0, r1 = 0, r2 = 0;
    for (int i = 0; i < piece; i++) {
      double l = f[0] * l1 + f[1] * l2 + noise(1000);
      double r = f[0] * r1 + f[1] * r2 + noise(1000);
      l = std::max(-32768.0, std::min(32767.0, l));
      r = std::max(-32768.0, std::min(32767.0, r));
      push(l, r);
      l2 = l1, l1 = l, r2 = r1, r1 = r;
    }
  }
  for (int i = 0; i < piece; i++)
    push(noise(20000), noise(3000));
  for (int i = 0; i < piece; i++)
    push((i / 50) % 2 ? 12000 : -12000, (i / 7) % 2 ? 32767 : -32768);
  for (int i = 0; i < piece; i++) {
    double t = (double)i / rate;
    push(30000 * sin(2 * M_PI * (100 + 8000 * t) * t), 8000 * sin(2 * M_PI * 15000 * t));
  }

  return write_scratch("music.wav", wav_pcm16_file(pcm.data(), pcm.size() / 2, 2, rate));
}

TEST(AdpcmAgainstFfmpeg, SongsFromSoxAndFfmpegDecodeToTheSamePcm) {
  std::string music = make_test_music();
  // sox picks the block size by the sample rate; ffmpeg takes it as asked,
  // and without these flags puts a LIST chunk before the data chunk.
  const std::string untagged = " -fflags +bitexact -map_metadata -1";
  struct { const char* name; bool sox; std::string options; } encoders[] = {
    {"sox_11025", true, "-r 11025"},
    {"sox_22050", true, "-r 22050"},
    {"sox_44100", true, ""},
    {"sox_96000", true, "-r 96000"},
    {"sox_192000", true, "-r 192000"},
    {"ffmpeg_32", false, "-block_size 32" + untagged},
    {"ffmpeg_256", false, "-block_size 256" + untagged},
    {"ffmpeg_512_tagged", false, "-block_size 512"},
    {"ffmpeg_1024", false, "-block_size 1024" + untagged},
    {"ffmpeg_2048", false, "-block_size 2048" + untagged},
    {"ffmpeg_8192", false, "-block_size 8192" + untagged},
  };
  std::set<int> predictors_seen;
  for (const auto& e : encoders) {
    SCOPED_TRACE(e.name);
    std::string encoded = scratch(std::string(e.name) + ".encoded.wav");
    std::string encode =
        e.sox ? "sox -D -V1 '" + music + "' " + e.options + " -e ms-adpcm '" + encoded + "'"
              : "ffmpeg -nostdin -v error -y -i '" + music + "' -c:a adpcm_ms " + e.options +
                    " '" + encoded + "'";
    ASSERT_TRUE(run(encode));
    bytes song = fit_to_decoder_layout(read_file(encoded));
    std::string path = write_scratch(std::string(e.name) + ".wav", song);

    int block_align = song[BLOCK_ALIGN_AT] | song[BLOCK_ALIGN_AT + 1] << 8;
    size_t data_at = riff_chunks(song).back().offset + 8;
    size_t blocks = (song.size() - data_at) / block_align;
    ASSERT_EQ((song.size() - data_at) % block_align, 0u) << "whole blocks";
    for (size_t b = 0; b < blocks; b++)
      predictors_seen.insert(
          {song[data_at + b * block_align], song[data_at + b * block_align + 1]});

    EXPECT_EQ(expect_same_pcm_as_ffmpeg(path), blocks * (block_align - 12));
  }
  // sox chooses among all seven coefficient pairs: every one was checked.
  EXPECT_EQ(predictors_seen, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));

  // A song cut off inside a block: both decoders play what is there.
  bytes cut = read_file(scratch("ffmpeg_1024.wav"));
  cut.resize(riff_chunks(cut).back().offset + 8 + 5 * 1024 + 14 + 101);
  EXPECT_EQ(expect_same_pcm_as_ffmpeg(write_scratch("cut.wav", cut)), 5 * 1012 + 2 + 101u);
}

TEST(AdpcmAgainstFfmpeg, ExtremeStepsAndRandomBytesDecodeToTheSamePcm) {
  enum { B = 256 };
  bytes data;
  auto add = [&](const preamble& p, const bytes& body) {
    bytes block = make_block(p, body);
    data.insert(data.end(), block.begin(), block.end());
  };
  // The largest codes drive the step size to its cap and the samples to
  // both clamps; negative and tiny step sizes straight from the preamble.
  add({{0, 6}, {32767, -32768}, {32767, -32768}, {-32768, 32767}}, bytes(B - 14, 0x77));
  add({{1, 5}, {16, 0}, {0, 5}, {5, 0}}, bytes(B - 14, 0x88));
  add({{4, 1}, {-5, 3}, {-30000, 30000}, {30000, -30000}}, bytes(B - 14, 0x7F));
  uint32_t seed = 99;
  for (uint8_t predictor = 0; predictor < 7; predictor++) {
    bytes body(B - 14);
    for (uint8_t& b : body)
      b = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 16);
    add({{predictor, (uint8_t)(6 - predictor)}, {(int16_t)(seed >> 20), 700}, {(int16_t)seed, -3},
         {(int16_t)(seed >> 8), 4}},
        body);
  }
  std::string path = write_scratch("extreme.wav", make_song(B, data));
  EXPECT_EQ(expect_same_pcm_as_ffmpeg(path), 10u * (B - 12));
}

}  // namespace
