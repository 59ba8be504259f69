// The soundtrack as the build makes it: the file's layout, that it is
// rebuilt byte for byte, that ffmpeg's decoder agrees with ours, how close
// the decoded song is to the synthesised one, and that the beats and parts
// fall where the picture expects them. Also the coder on its own.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrangement.h"
#include "emulation.h"
#include "files.h"
#include "msadpcm.h"
#include "scratch.h"
#include "song_format.h"
#include "wav_write.h"

namespace {

typedef std::vector<uint8_t> bytes;

const char* const song_path = DEMO_ASSETS_DIR "/zore3.wav";
const int rate = song_sample_rate;
const int block_align = song_block_align;
const int frames_per_block = 2036;  // two preamble samples and one per data byte
const int data_offset = 90;                  // with a 50-byte format chunk
const int64_t player_frames = song_player_frames;

// ---- Files

std::vector<int16_t> read_raw(const std::string& path) {
  bytes data = read_file(path);
  std::vector<int16_t> samples(data.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = (int16_t)(data[2 * i] | data[2 * i + 1] << 8);
  return samples;
}

std::string tag(const bytes& b, size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

// ---- The song, loaded and decoded once per process

struct song_data {
  bytes file;
  int blocks = 0;
  std::vector<int16_t> played;  // decoded, every frame of every block
  std::vector<float> mono;      // (left + right) / 2 of that, scaled to -1..1
};

const song_data& song(void) {
  static song_data s;
  if (!s.file.empty()) return s;
  s.file = read_file(song_path);
  if (s.file.size() < data_offset) return s;
  s.blocks = (int)((s.file.size() - data_offset) / block_align);
  s.played.resize((size_t)s.blocks * frames_per_block * 2);
  for (int b = 0; b < s.blocks; ++b)
    msadpcm_decode_block(&s.file[data_offset + (size_t)b * block_align], block_align,
                         &s.played[(size_t)b * frames_per_block * 2]);
  s.mono.resize(s.played.size() / 2);
  for (size_t i = 0; i < s.mono.size(); ++i)
    s.mono[i] = (s.played[2 * i] + s.played[2 * i + 1]) / 65536.0f;
  return s;
}

// The synthesised PCM, before encoding. Synthesis takes seconds natively
// but minutes under the emulator, where the tests that need it skip.
#define SKIP_WHERE_SYNTHESIS_IS_SLOW()                                              \
  if (under_emulation()) GTEST_SKIP() << "synthesising the song takes minutes under " \
                                         "the emulator; the native build checks this"
const std::vector<int16_t>& synthesised(void) {
  static std::vector<int16_t> pcm;
  if (pcm.empty()) song_render(&pcm, (int64_t)song().played.size() / 2);
  return pcm;
}

double seconds_to_frames(double s) { return s * rate; }
int64_t beat_frame(int64_t k) { return llround(k * (double)rate * 60.0 / 171.0); }

double rms_db(const std::vector<float>& x, double from_s, double to_s) {
  size_t a = (size_t)seconds_to_frames(from_s), b = (size_t)seconds_to_frames(to_s);
  double sum = 0.0;
  for (size_t i = a; i < b; ++i) sum += (double)x[i] * x[i];
  return 10.0 * log10(sum / (double)(b - a) + 1e-20);
}

// Onset strength at each 1 ms hop: how many dB louder the next 20 ms are
// than the 20 ms before (0 when not louder). A drum hit jumps by many dB at
// once; a swell or a held note does not.
const int hop = 44;
std::vector<double> onset_envelope(const std::vector<float>& x) {
  const size_t window = 882;
  std::vector<double> sums(x.size() + 1, 0.0);
  for (size_t i = 0; i < x.size(); ++i) sums[i + 1] = sums[i] + (double)x[i] * x[i];
  std::vector<double> onset(x.size() / hop, 0.0);
  for (size_t h = 0; h < onset.size(); ++h) {
    size_t t = h * hop;
    if (t < window || t + window > x.size()) continue;
    double after = sums[t + window] - sums[t], before = sums[t] - sums[t - window];
    onset[h] = std::max(0.0, 10.0 * log10((after + 1e-9) / (before + 1e-9)));
  }
  return onset;
}

// The strongest onset within +-60 ms of `frame`.
struct hit_info {
  int64_t frame;
  double strength;  // dB
};
hit_info find_hit(const std::vector<double>& onset, int64_t frame) {
  int64_t centre = frame / hop, best = centre - 60;
  for (int64_t h = centre - 60; h <= centre + 60; ++h)
    if (onset[(size_t)h] > onset[(size_t)best]) best = h;
  return {best * hop, onset[(size_t)best]};
}

double snr_db(const std::vector<int16_t>& ref, const std::vector<int16_t>& test) {
  double signal = 0.0, noise = 0.0;
  for (size_t i = 0; i < ref.size(); ++i) {
    double e = (double)ref[i] - test[i];
    signal += (double)ref[i] * ref[i];
    noise += e * e;
  }
  return 10.0 * log10(signal / std::max(noise, 1e-9));
}

// ---- The file

TEST(SongFile, HasTheLayoutTheDecoderReads) {
  const bytes& f = song().file;
  ASSERT_GT(f.size(), (size_t)data_offset) << song_path;
  EXPECT_EQ(tag(f, 0), "RIFF");
  EXPECT_EQ(get_le32(f, 4), f.size() - 8);
  EXPECT_EQ(tag(f, 8), "WAVE");

  EXPECT_EQ(tag(f, 12), "fmt ");
  ASSERT_EQ(get_le32(f, 16), 50u);
  EXPECT_EQ(get_le16(f, 20), 2u);  // Microsoft ADPCM
  EXPECT_EQ(get_le16(f, 22), song_channels);
  EXPECT_EQ(get_le32(f, 24), song_sample_rate);
  EXPECT_EQ(get_le32(f, 28), song_sample_rate * block_align / frames_per_block);
  EXPECT_EQ(get_le16(f, 32), song_block_align);
  EXPECT_EQ(get_le16(f, 34), 4u);
  EXPECT_EQ(get_le16(f, 36), 32u);    // cbSize
  EXPECT_EQ(get_le16(f, 38), (uint32_t)frames_per_block);
  EXPECT_EQ(get_le16(f, 40), 7u);
  const int16_t standard_pairs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64},
                                        {240, 0}, {460, -208}, {392, -232}};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ((int16_t)get_le16(f, 42 + 4 * i), standard_pairs[i][0]) << "pair " << i;
    EXPECT_EQ((int16_t)get_le16(f, 44 + 4 * i), standard_pairs[i][1]) << "pair " << i;
  }

  // Exactly one chunk between the format and the data: the fact chunk.
  EXPECT_EQ(tag(f, 70), "fact");
  EXPECT_EQ(get_le32(f, 74), 4u);
  EXPECT_EQ(tag(f, 82), "data");
  uint32_t data_size = get_le32(f, 86);
  EXPECT_EQ(data_size % block_align, 0u);
  EXPECT_EQ(f.size(), data_offset + (size_t)data_size);
  int blocks = (int)(data_size / block_align);
  EXPECT_EQ(get_le32(f, 78), (uint32_t)blocks * frames_per_block);

  // Enough for every buffer the player pulls, and not a block more.
  EXPECT_GE((int64_t)blocks * frames_per_block, player_frames);
  EXPECT_LT((int64_t)(blocks - 1) * frames_per_block, player_frames);

  // Every preamble is valid, and the coder really chooses: several
  // predictors are in use, not predictor 0 every time.
  int use[7] = {0};
  for (int b = 0; b < blocks; ++b) {
    const uint8_t* block = &f[data_offset + (size_t)b * block_align];
    for (int c = 0; c < 2; ++c) {
      ASSERT_LE(block[c], 6) << "block " << b;
      use[block[c]]++;
      int16_t delta = (int16_t)(block[2 + 2 * c] | block[3 + 2 * c] << 8);
      EXPECT_GE(delta, 16) << "block " << b;
    }
  }
  int predictors_in_use = 0;
  for (int p = 0; p < 7; ++p) predictors_in_use += use[p] > blocks / 20;
  EXPECT_GE(predictors_in_use, 3);
}

TEST(SongFile, IsRebuiltByteForByte) {
  SKIP_WHERE_SYNTHESIS_IS_SLOW();
  const song_data& s = song();
  ASSERT_FALSE(s.file.empty());
  wav_encoding again;
  wav_encode_msadpcm(synthesised().data(), (int64_t)synthesised().size() / 2, block_align, rate,
                     &msadpcm_default_search, &again);
  ASSERT_EQ(again.file.size(), s.file.size());
  EXPECT_TRUE(again.file == s.file);
}

// The demo's decoder (through its adpcm-decode tool), ffmpeg's and this
// test's model of the coder must agree sample for sample.
TEST(SongFile, FfmpegDecodesWhatTheDemoPlays) {
  const song_data& s = song();
  ASSERT_FALSE(s.file.empty());
#ifndef ADPCM_DECODE_TOOL
  FAIL() << "the adpcm-decode tool is not part of this build";
#else
  std::string ours = scratch("ours.raw"), theirs = scratch("ffmpeg.raw");
  ASSERT_EQ(system((target_program_command(ADPCM_DECODE_TOOL) + " '" + song_path + "' '" + ours +
                    "' 2>/dev/null").c_str()),
            0);
  ASSERT_EQ(system(("ffmpeg -v error -y -i '" + std::string(song_path) +
                    "' -f s16le -acodec pcm_s16le '" + theirs + "'").c_str()),
            0);
  std::vector<int16_t> tool = read_raw(ours), ffmpeg = read_raw(theirs);
  ASSERT_EQ(ffmpeg.size(), s.played.size());
  ASSERT_EQ(tool.size(), s.played.size());
  size_t first = std::mismatch(ffmpeg.begin(), ffmpeg.end(), s.played.begin()).first - ffmpeg.begin();
  EXPECT_EQ(first, ffmpeg.size()) << "ffmpeg differs first at frame " << first / 2;
  first = std::mismatch(tool.begin(), tool.end(), s.played.begin()).first - tool.begin();
  EXPECT_EQ(first, tool.size()) << "adpcm-decode differs first at frame " << first / 2;
#endif
}

TEST(SongFile, IsLoudButNeverClips) {
  const song_data& s = song();
  ASSERT_FALSE(s.played.empty());
  int peak = 0;
  for (int16_t v : s.played) peak = std::max(peak, abs(v));
  // Near full scale, yet short of it even with the coder's error.
  EXPECT_GT(peak, 26000);
  EXPECT_LT(peak, 32000);
}

TEST(SongFile, PlaysTheSynthesisedSongFaithfully) {
  SKIP_WHERE_SYNTHESIS_IS_SLOW();
  const song_data& s = song();
  ASSERT_FALSE(s.played.empty());
  const std::vector<int16_t>& pcm = synthesised();
  ASSERT_EQ(pcm.size(), s.played.size());
  EXPECT_GT(snr_db(pcm, s.played), 33.0);
}

// ---- The music against the picture

TEST(SongBeat, BeatsStartOnExactFrames) {
  for (int64_t k : {0, 1, 2, 3, 4, 27 * 4, 99, 171, 172}) {
    EXPECT_EQ(song_step_frame(4 * k), beat_frame(k)) << "beat " << k;
    EXPECT_EQ(song_frame_at((int)(k / 4), (int)(k % 4) * 4), beat_frame(k)) << "beat " << k;
  }
  EXPECT_EQ(song_frame_at(1, 0), 61895);  // one bar: 1403.5 ms
}

// In the peak (bars 24-29) every beat has a kick: each beat's hit begins
// within a few milliseconds of the beat, and it stands out clearly from
// whatever plays between the beats.
TEST(SongBeat, PeakHitsEveryBeatOnTime) {
  const song_data& s = song();
  ASSERT_FALSE(s.mono.empty());
  std::vector<double> onset = onset_envelope(s.mono);
  for (int64_t k = 24 * 4; k < 30 * 4; ++k) {
    hit_info hit = find_hit(onset, beat_frame(k));
    EXPECT_NEAR((double)hit.frame, (double)beat_frame(k), 5.0 * rate / 1000.0)
        << "beat " << k << " (bar " << k / 4 << ")";
    double between = 0.0;
    for (int64_t h = (beat_frame(k) / hop) + 61; h < beat_frame(k + 1) / hop - 61; ++h)
      between = std::max(between, onset[(size_t)h]);
    EXPECT_GT(hit.strength, 5.0) << "beat " << k << " is not a clear hit";
    EXPECT_GT(hit.strength, 1.25 * between) << "beat " << k << " is not a clear hit";
  }
}

// Over the beat sections the onset envelope repeats every beat and every
// bar: its autocorrelation peaks at 350.9 ms and at 1403.5 ms.
TEST(SongBeat, OnsetsRepeatEveryBeatAndBar) {
  const song_data& s = song();
  ASSERT_FALSE(s.mono.empty());
  std::vector<double> onset = onset_envelope(s.mono);
  size_t from = (size_t)(beat_frame(15 * 4) / hop), to = (size_t)(beat_frame(42 * 4) / hop);
  auto strongest_lag = [&](int low_ms, int high_ms) {
    double best = -1.0;
    int best_lag = 0;
    for (int lag = low_ms * rate / 1000 / hop; lag <= high_ms * rate / 1000 / hop; ++lag) {
      double sum = 0.0;
      for (size_t h = from; h + lag < to; ++h) sum += onset[h] * onset[h + lag];
      if (sum > best) {
        best = sum;
        best_lag = lag;
      }
    }
    return best_lag * hop * 1000.0 / rate;  // ms
  };
  EXPECT_NEAR(strongest_lag(200, 600), 350.88, 2.0);
  EXPECT_NEAR(strongest_lag(1000, 2000), 1403.5, 2.0);
}

// Where the jaws chomp (from bar 15) the first beat of every bar is the
// strongest: its hit outweighs the other three beats of the bar.
TEST(SongBeat, FirstBeatOfTheBarIsAccented) {
  const song_data& s = song();
  ASSERT_FALSE(s.mono.empty());
  auto hit = [&](int64_t beat) {
    // Energy of the first 60 ms after the beat.
    int64_t a = beat_frame(beat), b = a + (int64_t)seconds_to_frames(0.06);
    double e = 0.0;
    for (int64_t i = a; i < b; ++i) e += (double)s.mono[(size_t)i] * s.mono[(size_t)i];
    return e;
  };
  int accented = 0, bars = 0;
  for (int bar = 15; bar < 40; ++bar) {
    if (bar >= 30 && bar < 35) continue;  // the teeth swirl: the break
    ++bars;
    double others = std::max({hit(bar * 4 + 1), hit(bar * 4 + 2), hit(bar * 4 + 3)});
    accented += hit(bar * 4) > others;
  }
  EXPECT_GE(accented, bars * 9 / 10) << accented << " of " << bars << " bars";
}

// The parts follow the picture: a calm intro, the loudest stretch where
// the teeth flash, a break while they swirl, and nothing left at 62 s.
TEST(SongForm, PartsFollowThePicture) {
  const song_data& s = song();
  ASSERT_FALSE(s.mono.empty());
  const double bar_s = 60.0 / 171.0 * 4.0;
  double intro = rms_db(s.mono, 0.0, 7 * bar_s);
  double groove = rms_db(s.mono, 15 * bar_s, 24 * bar_s);
  double peak = rms_db(s.mono, 24 * bar_s, 30 * bar_s);
  double swirl = rms_db(s.mono, 31 * bar_s, 35 * bar_s);
  double back = rms_db(s.mono, 35 * bar_s, 40 * bar_s);
  EXPECT_LT(intro, peak - 6.0);
  EXPECT_LT(groove, peak);
  EXPECT_LT(swirl, peak - 4.0);
  EXPECT_GT(back, swirl + 2.0);
  // The outro ends by 60 s; the last two seconds are a fading tail.
  EXPECT_LT(rms_db(s.mono, 61.0, 62.0), peak - 30.0);
  for (size_t i = (size_t)seconds_to_frames(62.0); i < s.mono.size(); ++i)
    ASSERT_EQ(s.mono[i], 0.0f) << "sound after 62 s at frame " << i;

  // The intro has no drums: nothing there hits like the kicks of the peak.
  std::vector<double> onset = onset_envelope(s.mono);
  double intro_onset = *std::max_element(onset.begin(), onset.begin() + beat_frame(7 * 4) / hop);
  double softest_kick = 1e9;
  for (int64_t k = 24 * 4; k < 30 * 4; ++k)
    softest_kick = std::min(softest_kick, find_hit(onset, beat_frame(k)).strength);
  EXPECT_LT(intro_onset, 0.75 * softest_kick);
}

// Bar 27, where the teeth are knocked loose, opens with a crash: far more
// high-frequency energy than the bars before it.
TEST(SongForm, Bar27Crashes) {
  const song_data& s = song();
  ASSERT_FALSE(s.mono.empty());
  auto brightness = [&](int bar) {
    int64_t a = beat_frame(bar * 4), b = beat_frame(bar * 4 + 2);
    double e = 0.0;
    for (int64_t i = a + 1; i < b; ++i) {
      double d = s.mono[(size_t)i] - s.mono[(size_t)i - 1];  // a crude high-pass
      e += d * d;
    }
    return e;
  };
  EXPECT_GT(brightness(27), 2.0 * brightness(25));
  EXPECT_GT(brightness(27), 2.0 * brightness(26));
}

// ---- The coder on its own

TEST(Msadpcm, StepFollowsTheStandardDecoder) {
  struct {
    int predictor, delta, sample1, sample2, code;
    int new_sample, new_delta;
  } cases[] = {
      {0, 16, 100, 50, 7, 212, 38},
      {3, 16, -1, 0, 0, 0, 16},  // -192 / 256 rounds toward zero; the step stays at 16
      {1, 100, 32000, 0, 0, 32767, 89},
      {1, 100, -32000, 0, 0, -32768, 89},
      {0, 1000, 0, 0, 8, -8000, 3000},
  };
  for (const auto& c : cases) {
    msadpcm_channel ch = {c.predictor, c.delta, c.sample1, c.sample2};
    EXPECT_EQ(msadpcm_step(&ch, c.code), c.new_sample) << "predictor " << c.predictor;
    EXPECT_EQ(ch.sample1, c.new_sample);
    EXPECT_EQ(ch.sample2, c.sample1);
    EXPECT_EQ(ch.delta, c.new_delta);
  }
}

// A block of a test signal: a low tone on the left, a bright tone that
// starts with a jump on the right.
std::vector<int16_t> test_block(double left_hz, double right_hz) {
  std::vector<int16_t> frames(frames_per_block * 2);
  for (int i = 0; i < frames_per_block; ++i) {
    double t = (double)i / rate;
    frames[2 * i] = (int16_t)lrint(12000.0 * sin(2.0 * M_PI * left_hz * t));
    frames[2 * i + 1] = (int16_t)lrint(9000.0 * cos(2.0 * M_PI * right_hz * t));
  }
  return frames;
}

double block_snr(const std::vector<int16_t>& frames, const msadpcm_search& search, int used[2]) {
  std::vector<uint8_t> block(block_align);
  std::vector<int16_t> decoded(frames.size());
  msadpcm_encode_block(frames.data(), block_align, &search, block.data(), used);
  msadpcm_decode_block(block.data(), block_align, decoded.data());
  return snr_db(frames, decoded);
}

TEST(Msadpcm, ChoosesPredictorsAndSearchesBeyondGreedy) {
  std::vector<int16_t> frames = test_block(220.0, 3100.0);
  int used[2];
  double searched = block_snr(frames, msadpcm_default_search, used);
  // A smooth low tone is best predicted from the slope of the last two
  // samples, not by repeating the last one.
  EXPECT_NE(used[0], 0);
  EXPECT_NE(used[0], 2);
  msadpcm_search greedy = msadpcm_default_search;
  greedy.beam_width = 1;
  double plain = block_snr(frames, greedy, used);
  EXPECT_GT(searched, 30.0);
  EXPECT_GE(searched, plain);
}

TEST(Msadpcm, StartingStepFollowsTheSignal) {
  // The right channel opens at 9000 and falls fast: a starting step of 16
  // would take many samples to catch up.
  std::vector<int16_t> frames = test_block(220.0, 3100.0);
  std::vector<uint8_t> block(block_align);
  int used[2];
  msadpcm_encode_block(frames.data(), block_align, &msadpcm_default_search, block.data(), used);
  int right_delta = (int16_t)(block[4] | block[5] << 8);
  EXPECT_GT(right_delta, 200);
  // A silent block needs no more than the smallest step.
  std::vector<int16_t> silence(frames_per_block * 2, 0);
  msadpcm_encode_block(silence.data(), block_align, &msadpcm_default_search, block.data(), used);
  EXPECT_EQ((int16_t)(block[2] | block[3] << 8), 16);
  std::vector<int16_t> decoded(silence.size());
  msadpcm_decode_block(block.data(), block_align, decoded.data());
  EXPECT_TRUE(decoded == silence);
}

}  // namespace
