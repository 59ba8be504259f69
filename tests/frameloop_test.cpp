// The musical clock, the scheduler's treatment of timeline entries and the
// order of the passes within a frame, driven through the loop's clock seam.
#include <math.h>
#include <time.h>

#include <deque>
#include <string>
#include <vector>

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "gl_context.h"
#include "timing.h"

// A bar lasts about 1403.5 ms: 60000 ms is bar 42 at 0.75, so 42.75 bars to the minute. The rows
// at 1403 and 1404 ms straddle the first bar line, where bar must step to 1 as bar_pos falls back
// to near 0.
TEST(MusicalClock, BarAndPositionAtKnownTimes) {
  struct { uint32_t ms; int32_t bar; float pos; } cases[] = {
    {0, 0, 0.0f},          {1000, 0, 0.7125f},   {1403, 0, 0.99964f}, {1404, 1, 0.00035f},
    {11000, 7, 0.8375f},   {60000, 42, 0.75f},   {62000, 44, 0.175f},
  };
  for (const auto& c : cases) {
    sync_info sync = {};
    musical_clock(c.ms, &sync);
    EXPECT_EQ(sync.bar, c.bar) << c.ms << " ms";
    EXPECT_NEAR(sync.bar_pos, c.pos, 2e-5f) << c.ms << " ms";
  }
}

// Tries each millisecond up to 200 s, about 142 bars, because rounding could lift a position just
// short of a bar line to exactly 1.0 at a few times only.
TEST(MusicalClock, PositionStaysInsideTheBar) {
  for (uint32_t ms = 0; ms <= 200000; ms++) {
    sync_info sync = {};
    musical_clock(ms, &sync);
    ASSERT_GE(sync.bar_pos, 0.0f) << ms;
    ASSERT_LT(sync.bar_pos, 1.0f) << ms;
  }
}

TEST(DemoClock, FollowsTheMonotonicClockAndWrapsIn32Bits) {
  struct timespec mono;
  clock_gettime(CLOCK_MONOTONIC, &mono);
  uint64_t expected = (uint64_t)mono.tv_sec * 1000 + (uint64_t)mono.tv_nsec / 1000000;
  uint64_t now = gettime();
  EXPECT_GE(now, expected);
  EXPECT_LT(now - expected, 1000u);

  EXPECT_EQ(diff_msec(1000, 63000), 62000u);
  // The difference is taken modulo 2^32: 3 - 5 gives -2, which is 0xFFFFFFFE. In the next case the
  // bits above the low 32 are dropped, leaving 5.
  EXPECT_EQ(diff_msec(5, 3), 0xFFFFFFFEu);
  EXPECT_EQ(diff_msec(0, 0x100000005ull), 5u);
}

// Four of the rows, such as 1280x800, are exactly 1.6 wide to high and must get borders, while
// 720x480 at 1.5 must not. The float nearest to 1.6 lies slightly above it, so the precision of a
// comparison with 1.6 can decide those four.
TEST(Widescreen, RatioAbovePointSixInSinglePrecision) {
  struct { int32_t w, h, borders; } cases[] = {
    {1920, 1080, 1}, {1280, 720, 1}, {1680, 1050, 1}, {1280, 800, 1}, {1920, 1200, 1},
    {1440, 900, 1},  {1280, 1024, 0}, {1024, 768, 0}, {720, 480, 0},  {640, 480, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(widescreen_borders(c.w, c.h), c.borders) << c.w << "x" << c.h;
}

// A timeline of recording effects. Each entry's params is a named_entry;
// every callback writes one line to its run's log.
namespace {

struct loop_run;

struct named_entry {
  std::string name;
  loop_run* run;
};

struct loop_run {
  std::vector<std::string> log;
  std::vector<uint64_t> frame_times;  // one scripted clock reading per frame
  size_t next_frame = 0;
  unsigned swaps = 0;
  GLubyte pixel_seen_in_display[4] = {};
  // A deque because push_back leaves earlier elements where they are: the timeline keeps pointers
  // to them as params, which a growing vector would leave dangling.
  std::deque<named_entry> entries;
};

named_entry* named(void* params) { return static_cast<named_entry*>(params); }

void log_event(void* params, const std::string& what) {
  named(params)->run->log.push_back(what + " " + named(params)->name);
}

void rec_init(void* params, display_info*) { log_event(params, "init"); }
display_target rec_prepare(sync_info* sync, void* params, int) {
  log_event(params, "prepare");
  named(params)->run->log.back() += " " + std::to_string(sync->time_offset);
  return MAIN_BUFFER;
}
void rec_display(sync_info* sync, void* params, int, display_info*) {
  log_event(params, "display");
  named(params)->run->log.back() += " " + std::to_string(sync->time_offset);
}
void rec_uninit(void* params, display_info*) { log_event(params, "uninit"); }
void rec_finalize(void* params) { log_event(params, "finalize"); }

effect_methods recorder = {nullptr, rec_init, rec_prepare, rec_display,
                           nullptr, rec_uninit, rec_finalize};

// Gives one scripted time per call and repeats the last once the script has run out, so surplus
// frames show up as extra lines in the log. The script needs at least one reading: with none, at()
// throws.
uint64_t scripted_clock(void* user) {
  loop_run* run = static_cast<loop_run*>(user);
  size_t last = run->frame_times.size() - 1;
  uint64_t t = run->frame_times.at(run->next_frame < last ? run->next_frame : last);
  run->next_frame++;
  run->log.push_back("frame " + std::to_string(t));
  return start_time + t;
}

bool count_swap(void* user) {
  static_cast<loop_run*>(user)->swaps++;
  return true;
}

std::vector<std::string> events(std::initializer_list<const char*> lines) {
  return std::vector<std::string>(lines.begin(), lines.end());
}

class Scheduler : public testing::Test {
 protected:
  loop_run run;

  // Stores the name in the run before taking its address as params. With finalize 0 the entry's
  // finalize callback is not called.
  do_thing_at entry(uint64_t start, uint64_t end, const char* name, int finalize = 1,
                    effect_methods* methods = &recorder) {
    run.entries.push_back({name, &run});
    return {start, end, methods, &run.entries.back(), -1, finalize};
  }

  // Everything the loop reads is set before the call: a GL context for its clear, the script, and
  // start_time, which scripted_clock adds to each reading. As the start is not 0, an offset not
  // taken from it logs a wrong number.
  unsigned run_timeline(std::vector<do_thing_at> timeline, std::vector<uint64_t> times) {
    make_test_gl_context();
    run.frame_times = std::move(times);
    start_time = 1000000;
    const frame_hooks hooks = {scripted_clock, count_swap, &run};
    return run_frame_loop(timeline.data(), (unsigned)timeline.size(), &hooks);
  }
};

}  // namespace

// An entry covers its start but not its end: at 11000 sundown is already over and chompy begins in
// the same frame, with offset 0. The frame at 62000 draws no entry but still counts and swaps,
// which makes 4 of each.
TEST_F(Scheduler, RetiresBeforeActivatingAndDrawsTheNewEntryAtOnce) {
  unsigned frames = run_timeline(
      {entry(0, 11000, "sundown"), entry(11000, 60000, "chompy"), entry(60000, 62000, "black")},
      {0, 11000, 60000, 62000});
  EXPECT_EQ(frames, 4u);
  EXPECT_EQ(run.swaps, 4u);
  EXPECT_EQ(run.log, events({
      "frame 0", "init sundown", "prepare sundown 0", "display sundown 0",
      "frame 11000", "uninit sundown", "finalize sundown", "init chompy", "prepare chompy 0",
      "display chompy 0",
      "frame 60000", "uninit chompy", "finalize chompy", "init black", "prepare black 0",
      "display black 0",
      "frame 62000", "uninit black", "finalize black"}));
}

// An entry whose whole stretch falls between two frames is never initialised, yet its finalize
// runs if flagged, so a finalize callback has to cope without an init. The offset of "last" is
// 3300 - 3200 = 100, counted from its start and not from the frame that activated it.
TEST_F(Scheduler, ZeroLengthAndPassedOverEntriesGetOnlyFinalize) {
  run_timeline({entry(0, 1000, "first"), entry(2000, 2000, "empty"), entry(2500, 3000, "missed"),
                entry(2600, 3000, "unflagged", 0), entry(3200, 4000, "last")},
               {0, 3300, 4000});
  EXPECT_EQ(run.log, events({
      "frame 0", "init first", "prepare first 0", "display first 0",
      "frame 3300", "uninit first", "finalize first", "finalize empty", "finalize missed",
      "init last", "prepare last 100", "display last 100",
      "frame 4000", "uninit last", "finalize last"}));
}

TEST_F(Scheduler, OneLateFramePastTheEndRetiresSkipsAndQuits) {
  unsigned frames = run_timeline(
      {entry(0, 11000, "sundown"), entry(11000, 60000, "chompy"), entry(60000, 62000, "black")},
      {0, 11000, 63000});
  EXPECT_EQ(frames, 3u);
  EXPECT_EQ(run.log, events({
      "frame 0", "init sundown", "prepare sundown 0", "display sundown 0",
      "frame 11000", "uninit sundown", "finalize sundown", "init chompy", "prepare chompy 0",
      "display chompy 0",
      "frame 63000", "uninit chompy", "finalize chompy", "finalize black"}));
}

// With nothing active at 1500 and 2999 the loop must still go on, since b is to come; 2999 is the
// last millisecond before b may start.
TEST_F(Scheduler, GapFramesAreClearedAndSwappedUntilTheNextEntry) {
  unsigned frames = run_timeline({entry(0, 1000, "a"), entry(3000, 4000, "b")},
                                 {0, 1500, 2999, 3000, 4000});
  EXPECT_EQ(frames, 5u);
  EXPECT_EQ(run.swaps, 5u);
  EXPECT_EQ(run.log, events({
      "frame 0", "init a", "prepare a 0", "display a 0",
      "frame 1500", "uninit a", "finalize a",
      "frame 2999",
      "frame 3000", "init b", "prepare b 0", "display b 0",
      "frame 4000", "uninit b", "finalize b"}));
}

// At 5000 the offsets are 5000 - 0 and 5000 - 2000. Both prepares come before either display, so
// each pass covers the active entries before the next pass begins.
TEST_F(Scheduler, OverlappingEntriesEachSeeTheirOwnOffsetInActivationOrder) {
  run_timeline({entry(0, 10000, "early"), entry(2000, 10000, "late")}, {0, 5000, 10000});
  EXPECT_EQ(run.log, events({
      "frame 0", "init early", "prepare early 0", "display early 0",
      "frame 5000", "init late", "prepare early 5000", "prepare late 3000",
      "display early 5000", "display late 3000",
      "frame 10000", "uninit early", "finalize early", "uninit late", "finalize late"}));
}

TEST_F(Scheduler, EmptySlotsAreSkippedAndActivationStopsAtAFutureStart) {
  // With its slots null, "blank" is activated at 0 and retired at 1000 without a log line, even
  // though its finalize flag is set.
  effect_methods empty = {};
  run_timeline({entry(0, 1000, "blank", 1, &empty), entry(5000, 6000, "future"),
                entry(500, 900, "out_of_order")},
               {0, 1000, 5000, 6000});
  // The out-of-order entry is not reached while "future" lies ahead; once
  // "future" starts, the same frame passes over it, its stretch long over.
  EXPECT_EQ(run.log, events({
      "frame 0", "frame 1000",
      "frame 5000", "init future", "finalize out_of_order", "prepare future 0",
      "display future 0",
      "frame 6000", "uninit future", "finalize future"}));
}

// Within a frame the prepare pass comes before the clear and the display
// pass after it: what prepare paints is gone by the time display looks.
namespace {
display_target paint_red(sync_info*, void*, int) {
  // This leaves red as GL's clear colour too, so the loop has to set its own colour before
  // clearing; a bare glClear would paint red again.
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  return MAIN_BUFFER;
}
void look_at_pixel(sync_info*, void* params, int, display_info*) {
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, named(params)->run->pixel_seen_in_display);
}
}  // namespace

TEST_F(Scheduler, FrameIsClearedToOpaqueBlackBetweenPrepareAndDisplay) {
  effect_methods painter = {nullptr, nullptr, paint_red, look_at_pixel,
                            nullptr, nullptr, nullptr};
  run_timeline({entry(0, 100, "painter", 0, &painter)}, {0, 100});
  EXPECT_EQ(run.pixel_seen_in_display[0], 0);
  EXPECT_EQ(run.pixel_seen_in_display[1], 0);
  EXPECT_EQ(run.pixel_seen_in_display[2], 0);
  // The array started as zeros, so the three colour checks would pass even without a read; the
  // alpha of 255 shows that display ran and read the cleared frame.
  EXPECT_EQ(run.pixel_seen_in_display[3], 255);
  // The last frame, with nothing active, is black too.
  std::vector<uint8_t> pixels = read_test_pixels();
  EXPECT_EQ(pixels[0], 0);
  EXPECT_EQ(pixels[3], 255);
}
