// The locator that finds the song in a recording: made-up recordings with
// a known start, a gap and a stall, over a signal whose bars repeat, as
// the song's do.
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "locate.h"

namespace {

const double rate = 44100;

// Ten seconds of noise bursts whose pattern repeats every bar (1.4 s),
// so that only the right bar matches well, and other bars nearly as well.
std::vector<float> make_song() {
  std::vector<float> bar((size_t)(1.4 * rate));
  srand(7);
  for (float& s : bar)
    s = (float)(rand() % 2001 - 1000) / 4000.0f;
  std::vector<float> song;
  for (int n = 0; n < 7; n++) {
    song.insert(song.end(), bar.begin(), bar.end());
    // A quiet melody over the loop: each bar a note of its own.
    for (size_t i = 0; i < bar.size(); i++)
      song[song.size() - bar.size() + i] += 0.05f * (float)sin(2 * M_PI * (200 + 50 * n) * (double)i / rate);
  }
  return song;
}

std::vector<float> silence(double seconds) { return std::vector<float>((size_t)(seconds * rate)); }

void add_hiss(std::vector<float>* x) {
  for (float& s : *x)
    s += (float)(rand() % 201 - 100) / 10000.0f;
}

TEST(SoundLocateTest, FindsTheStartAndEachSlip) {
  std::vector<float> song = make_song();
  struct {
    const char* name;
    double lead_s;   // silence before the song
    double slip_s;   // a gap that late in the song
    double slip_at;  // where the gap falls
  } cases[] = {
      {"in step", 0.7, 0, 0},
      {"a 15 ms gap at 6 s", 0.25, 0.015, 6.0},
      {"a 1.6 s stall at 3 s", 2.0, 1.6, 3.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> recording = silence(c.lead_s);
    size_t cut = (size_t)(c.slip_at * rate);
    if (c.slip_s > 0) {
      recording.insert(recording.end(), song.begin(), song.begin() + cut);
      std::vector<float> gap = silence(c.slip_s);
      recording.insert(recording.end(), gap.begin(), gap.end());
      recording.insert(recording.end(), song.begin() + cut, song.end());
    } else {
      recording.insert(recording.end(), song.begin(), song.end());
    }
    add_hiss(&recording);

    std::vector<sound_probe> found = locate_song(song, recording, rate, 1.0, 1.0, 3.0);
    ASSERT_GE(found.size(), 8u);
    EXPECT_NEAR(found[0].heard_s - found[0].song_s, c.lead_s, 1.5 / rate);
    for (const sound_probe& p : found) {
      // A piece that spans the gap is placed at one side of it.
      if (c.slip_s > 0 && p.song_s < c.slip_at && p.song_s + 1.0 > c.slip_at)
        continue;
      double expected = c.lead_s + (p.song_s >= c.slip_at && c.slip_s > 0 ? c.slip_s : 0);
      EXPECT_NEAR(p.heard_s - p.song_s, expected, 1.5 / rate) << "piece at " << p.song_s << " s";
      EXPECT_GT(p.score, 0.9);
    }
  }
}

// A recorder that began 0.8 s into the song still finds the rest of it,
// and says what it lacks; one that began before the song lacks nothing.
// The song's bars do not repeat here: a piece cut short at the recording's
// start would match a like bar elsewhere.
TEST(SoundLocateTest, ARecordingThatBeganLateLacksTheSongsStart) {
  std::vector<float> song((size_t)(8 * rate));
  srand(11);
  for (float& s : song)
    s = (float)(rand() % 2001 - 1000) / 4000.0f;
  for (double late_s : {0.8, 0.0, -0.5}) {
    SCOPED_TRACE(late_s);
    std::vector<float> recording = silence(late_s < 0 ? -late_s : 0);
    recording.insert(recording.end(), song.begin() + (size_t)(std::max(late_s, 0.0) * rate),
                     song.end());
    add_hiss(&recording);
    std::vector<sound_probe> found = locate_song(song, recording, rate, 1.0, 1.0, 3.0);
    ASSERT_GE(found.size(), 7u);
    EXPECT_NEAR(song_start_missed_s(found), std::max(late_s, 0.0), 1.5 / rate);
  }
  EXPECT_EQ(song_start_missed_s({}), 0);
}

TEST(SoundLocateTest, ASongThatIsNotThereIsNotFound) {
  std::vector<float> song = make_song();
  std::vector<float> recording = silence(5);
  add_hiss(&recording);
  EXPECT_TRUE(locate_song(song, recording, rate, 1.0, 1.0, 3.0).empty());
}

// A recorder's timing points, four a second for 40 s, from a sink whose
// clock runs at the given rate against CLOCK_MONOTONIC, each read up to
// 2 ms late; the fitted line finds the sink's clock and when frame 0 was
// heard.
TEST(SoundLocateTest, TheClockLineFindsTheSinksOwnRate) {
  for (double ppm : {0.0, 300.0, -1500.0}) {
    SCOPED_TRACE(ppm);
    std::vector<double> frames, us;
    srand(3);
    for (int i = 0; i < 160; i++) {
      double at_us = 5e6 + i * 250000.0;
      frames.push_back((at_us - 5e6) * rate * (1 + ppm / 1e6) / 1e6);
      us.push_back(at_us + (rand() % 2001));
    }
    clock_line line = fit_clock_line(frames, us, rate);
    EXPECT_NEAR(clock_line_ppm(line, rate), ppm, 20);
    EXPECT_NEAR(line.at0_us, 5e6 + 1000, 500);
  }
  // Too few frames to tell: the nominal rate.
  clock_line line = fit_clock_line({1000}, {2e6}, rate);
  EXPECT_DOUBLE_EQ(clock_line_ppm(line, rate), 0);
}

}  // namespace
