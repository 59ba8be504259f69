// The two scenes, drawn through the frame loop with a scripted clock on a
// small offscreen display: what each frame shows and the state each scene
// leaves, checked against the scene's own rules rather than stored images.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "scratch.h"

#include "chompy.h"
#include "emulation.h"
#include "gl_context.h"
#include "objects.h"
#include "png_write.h"
#include "sized_target.h"
#include "sundown.h"
#include "timing.h"

namespace {

const int surface_width = 160;   // 16:9, so the sundown picture has borders
const int surface_height = 90;

struct rgba {
  uint8_t r, g, b, a;
};

// One presented frame: its pixels (top row first) and the GL state that
// the frame's last effect left.
struct frame_record {
  uint32_t at;
  std::vector<rgba> pixels;
  GLboolean blend;
  GLboolean cull;
  GLint cull_face;
  GLboolean depth_mask;
  GLboolean scissor;
  GLboolean depth_test;

  rgba at_xy(int x, int y) const { return pixels[(size_t)y * surface_width + x]; }
};

// The clock the frame loop reads: one scripted time per frame, then a time
// past every entry's end so that the loop finishes.
struct clock_script {
  std::vector<uint32_t> times;
  size_t frame;
  std::vector<frame_record> frames;
};

const uint64_t clock_base = 5000000;

uint64_t scripted_now(void* user) {
  clock_script* s = static_cast<clock_script*>(user);
  return clock_base + (s->frame < s->times.size() ? s->times[s->frame] : 1000000u);
}

bool recording_present(void* user) {
  clock_script* s = static_cast<clock_script*>(user);
  if (s->frame < s->times.size()) {
    frame_record rec;
    rec.at = s->times[s->frame];
    std::vector<uint8_t> raw = read_test_pixels();
    rec.pixels.resize((size_t)surface_width * surface_height);
    for (int y = 0; y < surface_height; y++) {
      const uint8_t* row = &raw[(size_t)(surface_height - 1 - y) * surface_width * 4];
      memcpy(&rec.pixels[(size_t)y * surface_width], row, (size_t)surface_width * 4);
    }
    rec.blend = glIsEnabled(GL_BLEND);
    rec.cull = glIsEnabled(GL_CULL_FACE);
    glGetIntegerv(GL_CULL_FACE_MODE, &rec.cull_face);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &rec.depth_mask);
    rec.scissor = glIsEnabled(GL_SCISSOR_TEST);
    rec.depth_test = glIsEnabled(GL_DEPTH_TEST);
    s->frames.push_back(rec);
  }
  s->frame++;
  return true;
}

std::vector<frame_record> run_timeline(do_thing_at* seq, unsigned count,
                                       const std::vector<uint32_t>& times) {
  clock_script script = {times, 0, {}};
  start_time = clock_base;
  const frame_hooks hooks = {scripted_now, recording_present, &script};
  run_frame_loop(seq, count, &hooks);
  return script.frames;
}

// n frames one millisecond apart from t.
std::vector<uint32_t> frames_from(uint32_t t, int n) {
  std::vector<uint32_t> times;
  for (int i = 0; i < n; i++)
    times.push_back(t + (uint32_t)i);
  return times;
}

void use_display(int width, int height) {
  disp.width = width;
  disp.height = height;
  disp.borders = widescreen_borders(width, height);
}

// The GL state that start-up sets before the clock starts.
void set_startup_state(void) {
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

do_thing_at sundown_alone[] = {{0, 11000, &sundown_methods, nullptr, -1, 0}};
do_thing_at chompy_alone[] = {{11000, 60000, &chompy_methods, nullptr, -1, 0}};

bool is_black(rgba p) { return p.r == 0 && p.g == 0 && p.b == 0; }
int brightness(rgba p) { return p.r + p.g + p.b; }
// The pink of the gums: red well above green, blue a little above green.
bool is_gum(rgba p) { return p.r > 90 && p.r > p.g + 40 && p.b > p.g + 8; }
// Wood: red over green over blue.
bool is_wood(rgba p) { return p.r > 30 && p.r > p.g && p.g > p.b; }

int count_in_rows(const frame_record& f, int y0, int y1, bool (*test)(rgba)) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = 0; x < surface_width; x++)
      n += test(f.at_xy(x, y)) ? 1 : 0;
  return n;
}

double mean_brightness(const frame_record& f, int x0, int x1, int y0, int y1) {
  double sum = 0.0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++)
      sum += brightness(f.at_xy(x, y));
  return sum / ((double)(x1 - x0) * (y1 - y0));
}

void expect_chompy_state_restored(const frame_record& f) {
  EXPECT_FALSE(f.blend) << "at " << f.at;
  EXPECT_TRUE(f.cull) << "at " << f.at;
  EXPECT_EQ(f.cull_face, GL_BACK) << "at " << f.at;
  EXPECT_TRUE(f.depth_mask) << "at " << f.at;
  EXPECT_FALSE(f.scissor) << "at " << f.at;
  EXPECT_TRUE(f.depth_test) << "at " << f.at;
}

// Writes an RGB PNG with the top half red and the bottom half blue.
void write_two_tone_png(const std::string& path, int width, int height) {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < height; y++) {
    bool top = y < height / 2;
    for (int x = 0; x < width; x++)
      rgb.insert(rgb.end(), {(uint8_t)(top ? 220 : 40), (uint8_t)(top ? 40 : 60),
                             (uint8_t)(top ? 40 : 220)});
  }
  ASSERT_TRUE(png_write_file(path.c_str(), png_picture(width, height, rgb.data())));
}

void copy_file(const std::string& from, const std::string& to) {
  FILE* in = fopen(from.c_str(), "rb");
  ASSERT_NE(in, nullptr) << from;
  FILE* out = fopen(to.c_str(), "wb");
  ASSERT_NE(out, nullptr) << to;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0)
    fwrite(buf, 1, n, out);
  fclose(in);
  fclose(out);
}

std::string make_dir(const std::string& name) {
  std::string dir = scratch(name);
  mkdir(dir.c_str(), 0755);
  return dir;
}

class Scenes : public testing::Test {
 protected:
  // Every process loads the real assets once, as start-up does: the
  // scenes read their files from the working directory.
  static void SetUpTestSuite() {
#if defined(__arm__)
    // Under qemu-arm, llvmpipe's compiled shaders sample textures wrongly
    // (a plain texture2D comes back as a blend of the image); Mesa's
    // reference rasteriser draws these frames right. An explicit choice
    // in the environment still wins.
    setenv("GALLIUM_DRIVER", "softpipe", 0);
#endif
    make_test_gl_context(surface_width, surface_height);
    ASSERT_EQ(chdir(DEMO_ASSETS_DIR), 0);
    preinit_sundown();
    preinit_chompy();
  }

  void SetUp() override {
    ASSERT_EQ(chdir(DEMO_ASSETS_DIR), 0);
    use_display(surface_width, surface_height);
    set_startup_state();
  }
};

// A sundown whose photograph is the two-tone fixture, so that where the
// picture lands and which way up it is can be read off the frame.
class SundownPicture : public Scenes {
 protected:
  void SetUp() override {
    Scenes::SetUp();
    std::string dir = make_dir("sundown_fixture");
    copy_file(DEMO_ASSETS_DIR "/sundown.vtx", dir + "/sundown.vtx");
    copy_file(DEMO_ASSETS_DIR "/sundown.frag", dir + "/sundown.frag");
    write_two_tone_png(dir + "/zivoravu.png", 64, 48);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    preinit_sundown();
  }
};

TEST_F(SundownPicture, WidescreenPictureCoversTheMiddleThreeQuartersWithBlackBands) {
  std::vector<frame_record> frames = run_timeline(sundown_alone, 1, {5000});
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(disp.borders, 1);
  const frame_record& f = frames[0];
  // 160 wide: the picture spans columns 20 to 139.
  for (int y = 0; y < surface_height; y++) {
    for (int x = 0; x < surface_width; x++) {
      bool inside = x >= 20 && x < 140;
      if (inside)
        EXPECT_FALSE(is_black(f.at_xy(x, y))) << x << "," << y;
      else
        EXPECT_TRUE(is_black(f.at_xy(x, y))) << x << "," << y;
    }
  }
}

TEST_F(SundownPicture, FourByThreePictureFillsTheWidth) {
  use_display(120, 90);
  ASSERT_EQ(disp.borders, 0);
  std::vector<frame_record> frames = run_timeline(sundown_alone, 1, {5000});
  ASSERT_EQ(frames.size(), 1u);
  for (int y = 0; y < 90; y++)
    for (int x = 0; x < 120; x++)
      EXPECT_FALSE(is_black(frames[0].at_xy(x, y))) << x << "," << y;
}

TEST_F(SundownPicture, TopRowOfThePhotographIsAtTheTop) {
  std::vector<frame_record> frames = run_timeline(sundown_alone, 1, {5000});
  ASSERT_EQ(frames.size(), 1u);
  for (int x = 30; x < 130; x += 10) {
    rgba top = frames[0].at_xy(x, 5);
    rgba bottom = frames[0].at_xy(x, surface_height - 6);
    EXPECT_GT(top.r, top.b + 60) << x;
    EXPECT_GT(bottom.b, bottom.r + 60) << x;
  }
}

TEST_F(SundownPicture, ShaderGetsTheSecondsSinceTheSceneBegan) {
  const uint32_t offsets[] = {0, 5500, 10999};
  for (uint32_t ms : offsets) {
    run_timeline(sundown_alone, 1, {ms});
    GLfloat t = -1.0f;
    glGetUniformfv(sundown_info_0.shader, sundown_info_0.u_time, &t);
    EXPECT_FLOAT_EQ(t, (float)ms / 1000.0f) << ms;
  }
}

TEST_F(SundownPicture, LeavesFaceCullingOff) {
  std::vector<frame_record> frames = run_timeline(sundown_alone, 1, {3000});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_FALSE(frames[0].cull);
}

TEST_F(Scenes, BeforeBarFifteenOnlyTableAndGlassAreDrawn) {
  // 20500 ms is in bar 14.
  std::vector<frame_record> frames = run_timeline(chompy_alone, 1, {11000, 15000, 20500});
  ASSERT_EQ(frames.size(), 3u);
  for (const frame_record& f : frames) {
    EXPECT_EQ(count_in_rows(f, 0, surface_height, is_gum), 0) << "at " << f.at;
    // The table fills the bottom of the screen.
    EXPECT_GT(count_in_rows(f, surface_height * 3 / 4, surface_height, is_wood),
              surface_width * surface_height / 8)
        << "at " << f.at;
    // The glass shows against the dark above the table.
    int glass = 0;
    for (int y = 0; y < surface_height / 3; y++)
      for (int x = 0; x < surface_width; x++)
        glass += f.at_xy(x, y).b > 12 ? 1 : 0;
    EXPECT_GT(glass, 20) << "at " << f.at;
    expect_chompy_state_restored(f);
  }
  const chompy_info* ci = &chompy_info_0;
  EXPECT_EQ(ci->drop, 20.0f);
  for (const dent& d : ci->teeth) {
    EXPECT_EQ(d.x, 0.0f);
    EXPECT_EQ(d.vy, 0.0f);
  }
}

TEST_F(Scenes, FromBarFifteenTheJawsFallIntoTheGlass) {
  // 21100 ms is in bar 15; the fall takes 40 frames.
  std::vector<frame_record> frames = run_timeline(chompy_alone, 1, frames_from(21100, 42));
  ASSERT_EQ(frames.size(), 42u);
  EXPECT_EQ(chompy_info_0.drop, 0.0f);
  // Still out of sight above the glass in the first frame, in it at the end.
  EXPECT_EQ(count_in_rows(frames.front(), 0, surface_height, is_gum), 0);
  EXPECT_GT(count_in_rows(frames.back(), 0, surface_height, is_gum), 60);
  for (const frame_record& f : frames)
    expect_chompy_state_restored(f);
}

TEST_F(Scenes, TintsStartInBarTwentyFour) {
  // 33600 ms is the end of bar 23; 33700 ms the start of bar 24.
  run_timeline(chompy_alone, 1, {33600});
  for (const dent& d : chompy_info_0.teeth)
    EXPECT_EQ(d.r + d.g + d.b, 0.0f);
  run_timeline(chompy_alone, 1, {33600, 33700});
  float total = 0.0f;
  for (const dent& d : chompy_info_0.teeth) {
    EXPECT_GE(d.r, 0.0f);
    EXPECT_LT(d.r, 1.0f);
    total += d.r + d.g + d.b;
  }
  EXPECT_GT(total, 20.0f);
}

TEST_F(Scenes, RandomDrawsGoToTheFlashesFirstThenTheTeethInDrawingOrder) {
  // One frame in bar 27 right after activation: a new beat draws 90 tints,
  // then every tooth is knocked loose, lower jaw first.
  srand48(20240607);
  std::vector<double> expected(90 + 90);
  for (double& v : expected)
    v = drand48();
  srand48(20240607);
  run_timeline(chompy_alone, 1, {38500});

  const chompy_info* ci = &chompy_info_0;
  for (int i = 0; i < 30; i++) {
    EXPECT_EQ(ci->teeth[i].r, (float)expected[i * 3 + 0]) << i;
    EXPECT_EQ(ci->teeth[i].g, (float)expected[i * 3 + 1]) << i;
    EXPECT_EQ(ci->teeth[i].b, (float)expected[i * 3 + 2]) << i;
  }
  size_t k = 90;
  const int order[] = {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                       29, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13};
  for (int i : order) {
    const dent& d = ci->teeth[i];
    EXPECT_EQ(d.randomized, 1) << i;
    EXPECT_EQ(d.tx, (float)(5.0 * expected[k++] - 2.5)) << i;
    EXPECT_EQ(d.ty, (float)(5.0 * expected[k++] - 2.5)) << i;
    EXPECT_EQ(d.tz, (float)(5.0 * expected[k++] - 2.5)) << i;
  }
  EXPECT_EQ(ci->drop, 19.5f);
}

TEST_F(Scenes, ToothSpringAndTargets) {
  // The teeth program and the camera come from one drawn frame.
  run_timeline(chompy_alone, 1, {25000});
  sync_info sync = {};
  sync.bar = 20;
  sync.time_offset = 14000;

  dent d = {};
  d.obj = &tl1_obj;
  d.tx = 1.0f;
  draw_dent(&sync, &d, 0, 0);
  EXPECT_EQ(d.x, 0.0f);
  EXPECT_FLOAT_EQ(d.vx, 0.1f);
  draw_dent(&sync, &d, 0, 0);
  EXPECT_FLOAT_EQ(d.x, 0.1f);
  EXPECT_FLOAT_EQ(d.vx, 0.188f);
  draw_dent(&sync, &d, 0, 0);
  EXPECT_FLOAT_EQ(d.x, 0.288f);

  // The swirl: each tooth on a circle of radius 0.5, 0.2 rad apart.
  sync.bar = 31;
  sync.time_offset = 32000;
  dent swirl[6] = {};
  for (int i = 0; i < 6; i++) {
    swirl[i].obj = &tl1_obj;
    draw_dent(&sync, &swirl[i], 0, i);
  }
  EXPECT_NEAR(swirl[0].tx, 0.3605f, 1e-4);
  EXPECT_NEAR(swirl[0].ty, -0.3464f, 1e-4);
  EXPECT_EQ(swirl[0].tz, 0.0f);
  EXPECT_NEAR(swirl[5].tx, -0.0967f, 1e-4);
  EXPECT_NEAR(swirl[5].ty, -0.4906f, 1e-4);

  // Bar 35 sends them home; a tooth already knocked loose stays put in bar 27.
  sync.bar = 35;
  draw_dent(&sync, &swirl[0], 0, 0);
  EXPECT_EQ(swirl[0].tx, 0.0f);
  EXPECT_EQ(swirl[0].ty, 0.0f);
  dent loose = {};
  loose.obj = &bl1_obj;
  loose.randomized = 1;
  loose.tx = 0.25f;
  sync.bar = 27;
  draw_dent(&sync, &loose, 1, 14);
  EXPECT_EQ(loose.tx, 0.25f);
  EXPECT_EQ(loose.ty, 0.0f);
}

TEST_F(Scenes, GreetingsBrightenTheFrameFromBarForty) {
  // 55900 ms is in bar 39, 56200 ms in bar 40.
  std::vector<frame_record> frames = run_timeline(chompy_alone, 1, {55900, 56200});
  ASSERT_EQ(frames.size(), 2u);
  // The title band above the glass, inside the 4:3 middle.
  int y0 = surface_height * 8 / 100, y1 = surface_height * 20 / 100;
  double before = mean_brightness(frames[0], 20, 140, y0, y1);
  double after = mean_brightness(frames[1], 20, 140, y0, y1);
  EXPECT_GT(after, before + 60.0) << before << " -> " << after;
  // The greeting keeps to the 4:3 middle: the side bands gain nothing.
  double band_before = mean_brightness(frames[0], 0, 20, y0, y1);
  double band_after = mean_brightness(frames[1], 0, 20, y0, y1);
  EXPECT_LT(band_after, band_before + 10.0);
  for (const frame_record& f : frames)
    expect_chompy_state_restored(f);
}

// A black RGB picture of 40x32 with the given texels lit.
std::vector<unsigned char> picture_with(const std::vector<std::pair<int, int>>& lit) {
  std::vector<unsigned char> rgb(40 * 32 * 3, 0);
  for (const auto& xy : lit)
    rgb[((size_t)xy.second * 40 + xy.first) * 3 + 1] = 200;
  return rgb;
}

TEST(PictureBands, ReachTwoTexelsAroundTheLitRowsAndColumns) {
  struct band_case {
    const char* what;
    std::vector<std::pair<int, int>> lit;
    std::vector<picture_rect> bands;   // none: the whole picture
  };
  const band_case cases[] = {
      {"one texel", {{10, 12}}, {{8, 10, 13, 15}}},
      {"neighbouring rows are one band", {{10, 5}, {20, 6}}, {{8, 3, 23, 9}}},
      {"a black row parts two",
       {{10, 5}, {20, 7}, {30, 25}},
       {{8, 3, 13, 8}, {18, 5, 23, 10}, {28, 23, 33, 28}}},
      {"lit beside an edge, read from the other", {{1, 12}}, {}},
      {"lit by the bottom edge", {{10, 30}}, {}},
      {"all black", {}, {}},
      {"five bands, the nearest two merged",
       {{10, 2}, {10, 8}, {10, 14}, {10, 20}, {10, 25}},
       {{8, 0, 13, 5}, {8, 6, 13, 11}, {8, 12, 13, 17}, {8, 18, 13, 28}}},
  };
  for (const band_case& c : cases) {
    std::vector<unsigned char> rgb = picture_with(c.lit);
    picture_bands b = chompy_find_picture_bands(rgb.data(), 40, 32, 3);
    EXPECT_EQ(b.width, 40) << c.what;
    EXPECT_EQ(b.height, 32) << c.what;
    ASSERT_EQ(b.count, (int)c.bands.size()) << c.what;
    for (int i = 0; i < b.count; i++) {
      const picture_rect& got = b.rects[i];
      const picture_rect& want = c.bands[(size_t)i];
      EXPECT_EQ(std::vector<int>({got.x0, got.y0, got.x1, got.y1}),
                std::vector<int>({want.x0, want.y0, want.x1, want.y1}))
          << c.what << ", band " << i;
    }
  }
  // Only red, green and blue count: an RGBA picture's alpha lights nothing.
  std::vector<unsigned char> rgba_picture(40 * 32 * 4, 0);
  for (size_t i = 3; i < rgba_picture.size(); i += 4)
    rgba_picture[i] = 255;
  rgba_picture[(12 * 40 + 10) * 4] = 90;
  picture_bands b = chompy_find_picture_bands(rgba_picture.data(), 40, 32, 4);
  ASSERT_EQ(b.count, 1);
  EXPECT_EQ(b.rects[0].y0, 10);
  EXPECT_EQ(chompy_find_picture_bands(nullptr, 0, 0, 3).count, 0);
}

// The greetings drawn over their bands only change the same pixels, by the
// same amounts, as the whole picture drawn over the whole quad: at screen
// sizes with and without borders, magnified (where filtering reaches
// furthest) and shrunk.
TEST_F(Scenes, GreetingsOverTheirBandsAddWhatTheWholePictureAdds) {
  init_chompy(nullptr, &disp);
  const picture_bands bands = chompy_info_0.greet.bands;
  ASSERT_GE(bands.count, 1) << "the greetings picture should be mostly black";
  int area = 0;
  for (int i = 0; i < bands.count; i++) {
    const picture_rect& r = bands.rects[i];
    area += (r.x1 - r.x0) * (r.y1 - r.y0);
  }
  EXPECT_LT(area, bands.width * bands.height * 6 / 10);

  // Under qemu-arm the reference rasteriser reads texels by the picture's
  // bottom and right edges that come out black natively (1 to 13 of 255
  // where the whole quad is drawn and the bands are not): the comparison is
  // one for a renderer running natively.
  if (under_emulation())
    GTEST_SKIP() << "pixel-exact comparison of renderers under emulation";
  const std::pair<int, int> sizes[] = {{1920, 1080}, {1280, 720}, {1024, 768}, {1366, 768},
                                       {97, 61},     {40, 23},    {16, 9}};
  for (const auto& size : sizes) {
    sized_target target(size.first, size.second);
    ASSERT_TRUE(target.complete());
    use_display(size.first, size.second);
    std::vector<rgb> drawn[2];
    for (int whole = 0; whole < 2; whole++) {
      chompy_info_0.greet.bands.count = whole ? 0 : bands.count;
      glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glEnable(GL_BLEND);
      chompy_draw_greetings(&disp);
      glDisable(GL_BLEND);
      EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
      EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
      drawn[whole] = target.pixels();
    }
    chompy_info_0.greet.bands = bands;
    int differing = 0, lit = 0;
    for (size_t i = 0; i < drawn[0].size(); i++) {
      const rgb& a = drawn[0][i];
      const rgb& b = drawn[1][i];
      differing += a.r != b.r || a.g != b.g || a.b != b.b;
      lit += b.r + b.g + b.b > 250;
    }
    EXPECT_EQ(differing, 0) << size.first << "x" << size.second;
    EXPECT_GT(lit, 20) << size.first << "x" << size.second << ": the greetings should show";
  }
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

TEST_F(Scenes, WholeTimelineEndsOnBlack) {
  std::vector<frame_record> frames =
      run_timeline(sequence, num_effects, {0, 5000, 11000, 30000, 57000, 61000, 62000});
  ASSERT_EQ(frames.size(), 7u);
  // The picture is up by 5 s; the scene after it restores its GL state.
  EXPECT_GT(mean_brightness(frames[1], 20, 140, 0, surface_height), 40.0);
  for (int i = 2; i <= 4; i++)
    expect_chompy_state_restored(frames[i]);
  for (int i = 5; i <= 6; i++)
    for (const rgba& p : frames[i].pixels)
      ASSERT_TRUE(is_black(p)) << "at " << frames[i].at;
}

TEST_F(Scenes, UnreadableImagesLeaveEmptyTexturesAndTheRunGoesOn) {
  std::string dir = make_dir("no_images");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  chompy_info saved = chompy_info_0;
  while (glGetError() != GL_NO_ERROR) {
  }
  preinit_chompy();
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_NE(chompy_info_0.texture, 0);
  EXPECT_NE(chompy_info_0.greet.texture, 0);
  ASSERT_EQ(chdir(DEMO_ASSETS_DIR), 0);
  // The scene still runs, with the empty textures, into the greetings.
  std::vector<frame_record> frames = run_timeline(chompy_alone, 1, {56500});
  EXPECT_EQ(frames.size(), 1u);
  chompy_info_0.texture = saved.texture;
  chompy_info_0.greet.texture = saved.greet.texture;
  chompy_info_0.greet.bands = saved.greet.bands;
}

}  // namespace
