// What the chompy scene's shaders draw, pixel by pixel, at the screen sizes
// the demo runs at: the teeth and gums through their real programs and
// meshes over a clear colour that no denture fragment can have, and the
// glass over a lit room. Each size is a framebuffer of its own with a
// 16-bit depth buffer, the depth the demo's config asks for.
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include "chompy.h"
#include "emulation.h"
#include "gl_context.h"
#include "objects.h"
#include "shader.h"
#include "sized_target.h"
#include "transform.h"

namespace {

object_info* const upper_teeth[] = {&tl1_obj, &tl2_obj, &tl3_obj, &tl4_obj, &tl5_obj, &tl6_obj,
                                    &tl7_obj, &tr1_obj, &tr2_obj, &tr3_obj, &tr4_obj, &tr5_obj,
                                    &tr6_obj, &tr7_obj};
object_info* const lower_teeth[] = {&bl1_obj, &bl2_obj, &bl3_obj, &bl4_obj, &bl5_obj, &bl6_obj,
                                    &bl7_obj, &bl8_obj, &br1_obj, &br2_obj, &br3_obj, &br4_obj,
                                    &br5_obj, &br6_obj, &br7_obj, &br8_obj};

// The camera: the scene's own at distance 15, or closer for larger teeth.
struct pose {
  float turn;      // the set's turn about the vertical axis, radians
  float opening;   // 1 wide open, 0 shut
  float distance;  // of the eye from the origin along +z
  bool tinted;     // flash colours on the teeth
};

struct camera {
  GLfloat view[16], perspective[16];
};

camera make_camera(const pose& p, int width, int height) {
  camera c;
  const ttd_point3d eye = {0.0f, 0.0f, p.distance, 0.0f};
  const ttd_point3d centre = {0.0f, 0.0f, 0.0f, 0.0f};
  const ttd_point3d up = {0.0f, 1.0f, 0.0f, 0.0f};
  transform_lookat4(c.view, &eye, &centre, &up);
  transform_perspective4(c.perspective, 60.0f, (float)width / (float)height, 1.0f, 200.0f);
  return c;
}

// The jaw hinged about y = 0, z = -3.5 and the whole turned, as the scene
// places it; sets the program's matrix and light (eye space (20, 20, -20)).
void place_jaw(camera* c, float hinge, float turn, GLint u_mvp, GLint u_lightpos) {
  GLfloat a[16], b[16], model[16], modelview[16], inverse[16], mvp[16];
  transform_translate4_mat(a, 0.0f, 0.0f, 3.5f);
  transform_rotate4_mat(b, 1.0f, 0.0f, 0.0f, hinge);
  transform_mul4(model, b, a);
  transform_translate4_mat(a, 0.0f, 0.0f, -3.5f);
  transform_mul4(model, a, model);
  transform_rotate4_mat(a, 0.0f, 1.0f, 0.0f, turn);
  transform_mul4(model, a, model);
  transform_mul4(modelview, c->view, model);
  transform_invert4(inverse, modelview);
  ttd_point3d light = {20.0f, 20.0f, -20.0f, 0.0f}, light_t;
  transform_point4(&light_t, inverse, &light);
  transform_mul4(mvp, c->perspective, modelview);
  glUniformMatrix4fv(u_mvp, 1, GL_FALSE, mvp);
  glUniform3f(u_lightpos, light_t.x, light_t.y, light_t.z);
}

// Which mesh covers each pixel: the same meshes, matrices and depth test
// with a flat colour per mesh, its number in red.
const char* const id_vertex =
    "attribute vec3 a_position;\n"
    "uniform mat4 u_mvp;\n"
    "void main() { gl_Position = u_mvp * vec4(a_position, 1.0); }\n";
const char* const id_fragment =
    "precision mediump float;\n"
    "uniform float u_id;\n"
    "void main() { gl_FragColor = vec4(u_id / 255.0, 0.0, 0.0, 1.0); }\n";

struct id_program {
  GLuint program;
  GLint u_mvp, u_lightpos, u_id;
};

id_program make_id_program(void) {
  id_program p;
  p.program = glCreateProgram();
  glAttachShader(p.program, createShader(GL_VERTEX_SHADER, id_vertex));
  glAttachShader(p.program, createShader(GL_FRAGMENT_SHADER, id_fragment));
  glBindAttribLocation(p.program, 0, "a_position");
  link_and_check(p.program);
  p.u_mvp = glGetUniformLocation(p.program, "u_mvp");
  p.u_lightpos = -1;  // not used: glUniform ignores location -1
  p.u_id = glGetUniformLocation(p.program, "u_id");
  return p;
}

const int gum_ids[2] = {1, 2};  // lower, upper; teeth are 10 and up

// One jaw: with the scene's programs, or (ids) flat with each mesh's number.
void draw_jaw(camera* c, const pose& p, bool lower, object_info* gum, object_info* const* teeth,
              int count, const id_program* ids) {
  const chompy_info* ci = &chompy_info_0;
  float hinge = lower ? p.opening * 0.5f : -p.opening / 3.0f;
  glUseProgram(ids ? ids->program : ci->gum.shader);
  if (ids) {
    place_jaw(c, hinge, p.turn, ids->u_mvp, ids->u_lightpos);
    glUniform1f(ids->u_id, (float)gum_ids[lower ? 0 : 1]);
  } else {
    place_jaw(c, hinge, p.turn, ci->gum.u_mvp, ci->gum.u_lightpos);
  }
  draw_object(gum);
  if (!ids) {
    glUseProgram(ci->tooth.shader);
    place_jaw(c, hinge, p.turn, ci->tooth.u_mvp, ci->tooth.u_lightpos);
  }
  for (int i = 0; i < count; i++) {
    if (ids) {
      glUniform1f(ids->u_id, (float)(10 + i + (lower ? 0 : 16)));
    } else {
      float r = 0.0f, g = 0.0f, b = 0.0f;
      if (p.tinted) {
        r = (float)((i * 7 + 3) % 10) / 9.0f;
        g = (float)((i * 3 + 5) % 10) / 9.0f;
        b = (float)((i * 9 + 1) % 10) / 9.0f;
      }
      glUniform4f(ci->tooth.u_toothcolour, r, g, b, 0.0f);
    }
    draw_object(teeth[i]);
  }
}

void draw_set(camera* c, const pose& p, const id_program* ids) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  draw_jaw(c, p, true, &bottomgum_obj, lower_teeth, 16, ids);
  draw_jaw(c, p, false, &topgum_obj, upper_teeth, 14, ids);
}

// Never a denture fragment: every gum and tooth colour has red in it.
const rgb clear_colour = {0, 255, 0};
bool is_clear(rgb p) { return p.r == clear_colour.r && p.g == clear_colour.g && p.b == clear_colour.b; }
// The darkest gum or tooth is well above this (unlit ivory is 0.29 times
// full red at the least); black or darker fragments are NaN or a fault.
bool is_black(rgb p) { return p.r < 48 && p.g < 48 && p.b < 48; }

struct picture_faults {
  int black;     // drawn pixels too dark to be gum or tooth
  int holes;     // clear pixels in pockets that one tooth encloses
  int drawn;
};

// Clear pixels that the border cannot reach through clear pixels are
// enclosed. A pocket whose every neighbour is one and the same tooth is a
// hole in that tooth; pockets between two meshes are real gaps (between
// neighbouring teeth, at the gum line, through the open mouth).
picture_faults find_faults(const std::vector<rgb>& px, const std::vector<rgb>& ids, int width,
                           int height) {
  picture_faults f = {0, 0, 0};
  std::vector<char> seen(px.size(), 0);
  std::vector<int> stack;
  int owner = -1;  // the one mesh round the pocket so far; 0 once there are two
  auto visit = [&](int x, int y) {
    size_t i = (size_t)y * width + x;
    if (!is_clear(px[i])) {
      int id = ids[i].r;
      owner = owner == -1 ? id : (owner == id ? owner : 0);
    } else if (!seen[i]) {
      seen[i] = 1;
      stack.push_back((int)i);
    }
  };
  auto flood = [&](void) {
    int size = 0;
    while (!stack.empty()) {
      int i = stack.back();
      stack.pop_back();
      size++;
      int x = i % width, y = i / width;
      if (x > 0) visit(x - 1, y);
      if (x + 1 < width) visit(x + 1, y);
      if (y > 0) visit(x, y - 1);
      if (y + 1 < height) visit(x, y + 1);
    }
    return size;
  };
  for (int x = 0; x < width; x++)
    visit(x, 0), visit(x, height - 1);
  for (int y = 0; y < height; y++)
    visit(0, y), visit(width - 1, y);
  flood();
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      size_t i = (size_t)y * width + x;
      if (!is_clear(px[i])) {
        f.drawn++;
        f.black += is_black(px[i]);
      } else if (!seen[i]) {
        owner = -1;
        visit(x, y);
        int size = flood();
        if (owner >= 10)
          f.holes += size;
      }
    }
  return f;
}

class Picture : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    make_test_gl_context(64, 64);
    ASSERT_EQ(chdir(DEMO_ASSETS_DIR), 0);
    const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
    has_rgba8_ = extensions && strstr(extensions, "GL_OES_rgb8_rgba8");
    init_chompy(nullptr, nullptr);
    glGetError();  // the mipmaps of the wood texture, which no image filled here
  }
  void SetUp() override {
    if (!has_rgba8_)
      GTEST_SKIP() << "this GL has no RGBA8 renderbuffers (GL_OES_rgb8_rgba8)";
  }

  // Draws every pose at the size and checks each frame.
  static void check_dentures(int width, int height, const std::vector<pose>& poses) {
    sized_target target(width, height);
    ASSERT_TRUE(target.complete());
    static const id_program ids = make_id_program();
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_BLEND);
    glClearColor(clear_colour.r / 255.0f, clear_colour.g / 255.0f, clear_colour.b / 255.0f, 1.0f);
    for (const pose& p : poses) {
      SCOPED_TRACE(testing::Message() << width << "x" << height << " turn " << p.turn << " open "
                                      << p.opening << " eye at " << p.distance
                                      << (p.tinted ? " tinted" : ""));
      camera c = make_camera(p, width, height);
      draw_set(&c, p, &ids);
      std::vector<rgb> owners = target.pixels();
      draw_set(&c, p, nullptr);
      ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
      picture_faults f = find_faults(target.pixels(), owners, width, height);
      EXPECT_GT(f.drawn, width * height / 50) << "the set is not in the picture";
      EXPECT_EQ(f.black, 0) << "black (NaN) fragments on the dentures";
      EXPECT_EQ(f.holes, 0) << "clear pixels enclosed by the dentures";
    }
  }

  // n poses round the full turn, the jaws opening and shutting, near and far.
  static std::vector<pose> poses_round(int n) {
    std::vector<pose> out;
    for (int i = 0; i < n; i++)
      out.push_back(pose{0.37f + 6.2831853f * i / n, (float)(i % 3) / 2.0f, i % 2 ? 9.0f : 15.0f,
                         i % 4 >= 2});
    return out;
  }

  static bool has_rgba8_;
};

bool Picture::has_rgba8_ = false;

TEST_F(Picture, DenturesHaveNoHolesOrBlackSpecksAtScreenSizes) {
  if (under_emulation())
    GTEST_SKIP() << "full-screen pictures take minutes each under emulation; "
                    "the small sizes below run there";
  check_dentures(1280, 720, poses_round(12));
  check_dentures(1920, 1080, poses_round(8));
}

// Under emulation (software rendering, some 300 times slower) only the
// smallest picture, in three poses.
TEST_F(Picture, DenturesHaveNoHolesOrBlackSpecksAtSmallSizes) {
  if (under_emulation()) {
    check_dentures(160, 90, poses_round(3));
    return;
  }
  check_dentures(320, 180, poses_round(12));
  check_dentures(640, 480, poses_round(12));
}

// The scene's own frame before the jaws come (the table and the glass)
// over a lit room: through the glass's upper part the room shows, through
// the open top above the far rim and through both walls above the water,
// and the far rim's lip stands out brighter than the room.
struct screen_point {
  int x, y;
};

screen_point project(GLfloat* matrix, float x, float y, float z, int width, int height) {
  GLfloat p[4] = {x, y, z, 1.0f}, q[4];
  transform_glpoint4(q, matrix, p);
  return screen_point{(int)lroundf((q[0] / q[3] * 0.5f + 0.5f) * width),
                      (int)lroundf((0.5f - q[1] / q[3] * 0.5f) * height)};
}

TEST_F(Picture, GlassShowsTheRoomThroughItsUpperPart) {
  const int width = 320, height = 180;
  const rgb room = {150, 110, 70};
  const float axis_x = 0.309f, axis_z = -2.160f, rim = 12.367f, rim_radius = 7.599f;
  sized_target target(width, height);
  ASSERT_TRUE(target.complete());
  display_info screen = {width, height, 0};
  // Turns that keep the glass's axis on the far side of the origin, where
  // its far rim is in the picture.
  std::vector<float> turns = {0.0f, 0.7f, 1.3f, 5.6f};
  if (under_emulation())
    turns.resize(2);
  for (float turn : turns) {
    SCOPED_TRACE(testing::Message() << "turn " << turn);
    camera c = make_camera(pose{turn, 0.0f, 15.0f, false}, width, height);
    GLfloat scene[16];
    transform_mul4(scene, c.perspective, c.view);

    glClearColor(room.r / 255.0f, room.g / 255.0f, room.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);  // the state start-up sets
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    sync_info sync = {};
    sync.time_offset = (uint32_t)lroundf(turn * 1000.0f);  // the set turns a radian a second
    sync.bar = 10;
    display_chompy(&sync, nullptr, 0, &screen);
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    std::vector<rgb> px = target.pixels();
    auto at = [&](screen_point p) { return px[(size_t)p.y * width + p.x]; };

    // The axis and the far rim in the scene, the far rim on the side away
    // from the eye at (0, 0, 15).
    float ax = axis_x * cosf(turn) + axis_z * sinf(turn);
    float az = -axis_x * sinf(turn) + axis_z * cosf(turn);
    float away = hypotf(ax, az - 15.0f);
    float fx = ax + rim_radius * ax / away, fz = az + rim_radius * (az - 15.0f) / away;
    screen_point far_rim = project(scene, fx, rim, fz, width, height);
    ASSERT_GT(far_rim.y, 6) << "the far rim is off the top of the picture";
    screen_point open_top = {far_rim.x, far_rim.y / 2};
    screen_point both_walls = project(scene, ax, 8.0f, az, width, height);

    for (screen_point p : {open_top, both_walls}) {
      SCOPED_TRACE(testing::Message() << "at " << p.x << "," << p.y);
      rgb c = at(p);
      // At least three quarters of the room's light comes through, and
      // the glass adds no more than a quarter of full light of its own.
      const int got[3] = {c.r, c.g, c.b}, want[3] = {room.r, room.g, room.b};
      for (int ch = 0; ch < 3; ch++) {
        EXPECT_GE(got[ch], want[ch] * 3 / 4) << "channel " << ch << ": the room does not show through";
        EXPECT_LE(got[ch], want[ch] + 64) << "channel " << ch << ": the glass hides the room";
      }
    }
    int brightest = 0;
    for (int y = far_rim.y - 3; y <= far_rim.y + 3; y++) {
      rgb c = at(screen_point{far_rim.x, y});
      brightest = std::max(brightest, c.r + c.g + c.b);
    }
    EXPECT_GT(brightest, room.r + room.g + room.b + 90) << "no lip along the far rim";
  }
}

}  // namespace
