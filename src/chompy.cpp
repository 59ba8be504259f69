// The chompy scene: set-up, the frame, and the teeth's motion.
#include "chompy.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "objects.h"
#include "readpng.h"
#include "shader.h"
#include "sundown.h"
#include "transform.h"

chompy_info chompy_info_0;

effect_methods chompy_methods = {
  preinit_chompy, init_chompy, nullptr, display_chompy, nullptr, nullptr, nullptr,
};

// Shared by the frame and the teeth: camera, projection and the matrices
// of the object being drawn.
static GLfloat view[16];
static GLfloat perspective[16];
static GLfloat model[16];
static GLfloat modelview[16];
static GLfloat inv_modelview[16];
static GLfloat mvp[16];
static GLfloat chomp[16];
static GLfloat xlate[16];

// The light, fixed relative to the camera: right, above and behind the set.
static ttd_point3d light0 = {20.0f, 20.0f, -20.0f, 0.0f};

// The quarter bar at which the tints were last drawn.
static int last_beat = -1;

// The teeth in the generator's order: tl1 to tl7, tr1 to tr7, bl1 to bl8,
// br1 to br8.
#define TOOTH_RECORD(name, ...) &name##_obj,
static object_info* const tooth_meshes[] = {DEMO_TOOTH_MESHES(TOOTH_RECORD)};
#undef TOOTH_RECORD
static_assert(sizeof tooth_meshes / sizeof tooth_meshes[0] == chompy_num_teeth,
              "a record for every tooth");

// An image that cannot be read gives no pixels and leaves the sizes alone:
// starting them at zero makes that an empty texture rather than an upload
// of whatever the stack held. Where bands is given, it gets the picture's
// bands, found before the pixels are freed.
static GLuint load_texture(const char* filename, picture_bands* bands) {
  int width = 0, height = 0, alpha = 0;
  char* pixels = readpng_image(filename, &width, &height, &alpha);
  GLuint texture = readpng_bindgl2d(pixels, width, height, alpha);
  if (bands)
    *bands = chompy_find_picture_bands((const unsigned char*)pixels, width, height, alpha ? 4 : 3);
  free(pixels);
  return texture;
}

void preinit_chompy(void) {
  chompy_info* ci = &chompy_info_0;
  ci->texture = (GLint)load_texture("wood.png", nullptr);
  ci->greet.texture = (GLint)load_texture("greets.png", &ci->greet.bands);
}

// The smallest rectangle holding both.
static picture_rect rect_union(const picture_rect& a, const picture_rect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// How far beyond a lit texel linear filtering can carry its light, in
// texels, with one to spare.
static const int filter_reach = 2;

picture_bands chompy_find_picture_bands(const unsigned char* pixels, int width, int height,
                                        int channels) {
  picture_bands bands = {width, height, 0, {}};
  if (!pixels || width <= 0 || height <= 0)
    return bands;

  // Runs of rows with a lit texel, each as wide as its lit columns.
  std::vector<picture_rect> runs;
  for (int y = 0; y < height; y++) {
    int first = width, last = -1;
    const unsigned char* row = pixels + (size_t)y * width * channels;
    for (int x = 0; x < width; x++) {
      const unsigned char* p = row + (size_t)x * channels;
      if (p[0] | p[1] | p[2]) {
        first = std::min(first, x);
        last = x;
      }
    }
    if (last < 0)
      continue;
    picture_rect row_rect = {first, y, last + 1, y + 1};
    if (!runs.empty() && y == runs.back().y1)
      runs.back() = rect_union(runs.back(), row_rect);
    else
      runs.push_back(row_rect);
  }
  // Too many bands: the two nearest become one, until few enough remain.
  while (runs.size() > picture_max_bands) {
    size_t nearest = 0;
    for (size_t i = 1; i + 1 < runs.size(); i++)
      if (runs[i + 1].y0 - runs[i].y1 < runs[nearest + 1].y0 - runs[nearest].y1)
        nearest = i;
    runs[nearest] = rect_union(runs[nearest], runs[nearest + 1]);
    runs.erase(runs.begin() + (long)nearest + 1);
  }
  for (picture_rect& r : runs) {
    // Texture coordinates repeat, so light by an edge also shows by the
    // opposite one: such a picture is drawn whole.
    if (r.x0 < filter_reach || r.y0 < filter_reach || r.x1 > width - filter_reach ||
        r.y1 > height - filter_reach)
      return bands;
    r = {r.x0 - filter_reach, r.y0 - filter_reach, r.x1 + filter_reach, r.y1 + filter_reach};
  }
  bands.count = (int)runs.size();
  std::copy(runs.begin(), runs.end(), bands.rects);
  return bands;
}

void init_chompy(void* params, display_info* disp) {
  (void)params;
  (void)disp;
  chompy_info* ci = &chompy_info_0;

  for (int i = 0; i < chompy_num_teeth; i++) {
    dent* d = &ci->teeth[i];
    d->r = d->g = d->b = 0.0f;
    d->x = d->y = d->z = 0.0f;
    d->vx = d->vy = d->vz = 0.0f;
    d->tx = d->ty = d->tz = 0.0f;
    d->randomized = 0;
  }
  for (int i = 0; i < chompy_num_teeth; i++)
    ci->teeth[i].obj = tooth_meshes[i];

  ci->tooth.shader = build_program("teeth.vtx", "teeth.frag", tl1_obj.attr.pos, "a_position",
                                   tl1_obj.attr.norm, "a_normal");
  ci->tooth.u_mvp = get_uniform_location(ci->tooth.shader, "u_mvp");
  ci->tooth.u_lightpos = get_uniform_location(ci->tooth.shader, "u_lightpos");
  ci->tooth.u_toothcolour = get_uniform_location(ci->tooth.shader, "u_toothcolour");

  ci->gum.shader = build_program("gum.vtx", "gum.frag", topgum_obj.attr.pos, "a_position",
                                 topgum_obj.attr.norm, "a_normal");
  ci->gum.u_mvp = get_uniform_location(ci->gum.shader, "u_mvp");
  ci->gum.u_lightpos = get_uniform_location(ci->gum.shader, "u_lightpos");

  ci->wood.shader = build_program("wood.vtx", "wood.frag", table_obj.attr.pos, "a_position",
                                  table_obj.attr.texcoord, "a_texcoord");
  ci->wood.u_mvp = get_uniform_location(ci->wood.shader, "u_mvp");
  ci->wood.s_texture = get_uniform_location(ci->wood.shader, "s_texture");

  // The wood on unit 0 with mipmaps, the greetings on unit 1; both stay
  // bound for the rest of the run.
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, (GLuint)ci->texture);
  glGenerateMipmap(GL_TEXTURE_2D);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, (GLuint)ci->greet.texture);

  ci->glass.shader = build_program("glass.vtx", "glass.frag", glass_obj.attr.pos, "a_position",
                                   glass_obj.attr.norm, "a_normal");
  ci->glass.u_mvp = get_uniform_location(ci->glass.shader, "u_mvp");

  ci->drop = 20.0f;

  ci->greet.shader = build_program("sundown.vtx", "greet.frag", 0, "a_position", 1, "a_texcoord");
  ci->greet.u_mvp = get_uniform_location(ci->greet.shader, "u_mvp");
  ci->greet.s_texture = get_uniform_location(ci->greet.shader, "s_texture");
}

// How far the jaws are open: 1 at the start of a bar, 0 at its middle.
static float jaw_opening(float bar_pos) {
  return 0.5 + 0.5 * cosf(2 * bar_pos * M_PI);
}

// model = the jaw turned by hinge about the line y = 0, z = -3.5, raised
// by drop, and the whole turned by angle about the vertical axis.
static void jaw_model(float hinge, float angle) {
  transform_translate4_mat(xlate, 0.0f, 0.0f, 3.5f);
  transform_rotate4_mat(chomp, 1.0f, 0.0f, 0.0f, hinge);
  transform_mul4(model, chomp, xlate);
  transform_translate4_mat(xlate, 0.0f, chompy_info_0.drop, -3.5f);
  transform_mul4(model, xlate, model);
  transform_rotate4_mat(xlate, 0.0f, 1.0f, 0.0f, angle);
  transform_mul4(model, xlate, model);
}

// modelview and mvp for the current model, and the light carried into the
// model's own coordinates.
static void place_model(ttd_point3d* light_t) {
  transform_mul4(modelview, view, model);
  transform_invert4(inv_modelview, modelview);
  transform_point4(light_t, inv_modelview, &light0);
  transform_mul4(mvp, perspective, modelview);
}

// One step of a damped spring towards the target, taken once per frame.
static void spring_step(float* pos, float* vel, float target) {
  const float force = 0.1f;
  const float friction = 0.02f;
  float next = *pos + *vel;
  *vel = *vel + ((target - next) * force - *vel * friction);
  *pos = next;
}

static void move_targets(sync_info* sync, dent* d, int i) {
  if (sync->bar == 27) {
    // Knocked loose once, towards a random spot near the socket.
    if (!d->randomized) {
      d->randomized = 1;
      d->tx = 5.0 * drand48() - 2.5;
      d->ty = 5.0 * drand48() - 2.5;
      d->tz = 5.0 * drand48() - 2.5;
    }
  } else if (sync->bar >= 30 && sync->bar <= 34) {
    // Swirling on a small circle, each tooth a little ahead of the last.
    float angle = (double)(float)sync->time_offset / 250.0 + (double)((float)i * 0.2f);
    d->tx = sin(angle) * 2.5 / 5.0;
    d->ty = cos(angle) * 2.5 / 5.0;
    d->tz = 0.0f;
  } else if (sync->bar == 35) {
    d->tx = d->ty = d->tz = 0.0f;
  }
}

void draw_dent(sync_info* sync, dent* d, int bottom, int i) {
  chompy_info* ci = &chompy_info_0;
  float angle = (float)sync->time_offset / 1000.0f;
  float angle2 = jaw_opening(sync->bar_pos);
  float hinge = bottom ? angle2 * 0.5 : -angle2 / 3;

  jaw_model(hinge, angle);
  // The offset acts in the scene's frame, after the turn.
  transform_translate4_mat(xlate, d->x, d->y, d->z);
  transform_mul4(model, xlate, model);

  ttd_point3d light0_t = {0.0f, 0.0f, 0.0f, 0.0f};
  place_model(&light0_t);

  glUseProgram(ci->tooth.shader);
  glUniform3f(ci->tooth.u_lightpos, light0_t.x, light0_t.y, light0_t.z);
  glUniformMatrix4fv(ci->tooth.u_mvp, 1, GL_FALSE, mvp);
  glUniform4f(ci->tooth.u_toothcolour, d->r, d->g, d->b, 0.0f);
  draw_object(d->obj);

  spring_step(&d->x, &d->vx, d->tx);
  spring_step(&d->y, &d->vy, d->ty);
  spring_step(&d->z, &d->vz, d->tz);
  move_targets(sync, d, i);
}

// From bar 24 every beat up to bar 30 gives each tooth a new random
// colour; all colours fade by a tenth each frame.
static void flash_tints(sync_info* sync) {
  chompy_info* ci = &chompy_info_0;
  for (int i = 0; i < chompy_num_teeth; i++) {
    dent* d = &ci->teeth[i];
    d->r = d->r * 0.9;
    d->g = d->g * 0.9;
    d->b = d->b * 0.9;
  }
  int beat = sync->bar * 4 + (int)(sync->bar_pos * 4.0f);
  if (beat != last_beat && sync->bar <= 30) {
    for (int i = 0; i < chompy_num_teeth; i++) {
      dent* d = &ci->teeth[i];
      d->r = drand48();
      d->g = drand48();
      d->b = drand48();
    }
    last_beat = beat;
  }
}

static void draw_gum(object_info* gum, float hinge, float angle) {
  chompy_info* ci = &chompy_info_0;
  ttd_point3d light0_t = {0.0f, 0.0f, 0.0f, 0.0f};
  jaw_model(hinge, angle);
  place_model(&light0_t);
  glUniform3f(ci->gum.u_lightpos, light0_t.x, light0_t.y, light0_t.z);
  glUniformMatrix4fv(ci->gum.u_mvp, 1, GL_FALSE, mvp);
  draw_object(gum);
}

// The screen pixels (top row 0; x1 and y1 one past the last) that show a
// rectangle of the screen quad's picture, with a pixel to spare all round.
static picture_rect screen_rect_of(const picture_rect& r, const picture_bands& bands,
                                   const display_info* disp) {
  // The quad's columns, as render_screen_quad places it: the middle three
  // quarters of the width with borders, else all of it.
  float quad_width = disp->borders ? 0.75f * (float)disp->width : (float)disp->width;
  float quad_left = 0.5f * ((float)disp->width - quad_width);
  picture_rect s;
  s.x0 = (int)floorf(quad_left + quad_width * (float)r.x0 / (float)bands.width) - 1;
  s.x1 = (int)ceilf(quad_left + quad_width * (float)r.x1 / (float)bands.width) + 1;
  s.y0 = (int)floorf((float)disp->height * (float)r.y0 / (float)bands.height) - 1;
  s.y1 = (int)ceilf((float)disp->height * (float)r.y1 / (float)bands.height) + 1;
  s.x0 = std::max(s.x0, 0);
  s.y0 = std::max(s.y0, 0);
  s.x1 = std::min(s.x1, (int)disp->width);
  s.y1 = std::min(s.y1, (int)disp->height);
  return s;
}

static bool rects_overlap(const picture_rect& a, const picture_rect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Black adds nothing, and most of the picture is black: the quad is drawn
// only over the bands, a third of the screen. Bands whose pixels meet on a
// small screen become one box, so that no pixel is added twice.
static void draw_greeting_bands(display_info* disp, const picture_bands& bands, GLint u_mvp) {
  picture_rect boxes[picture_max_bands];
  int count = 0;
  for (int i = 0; i < bands.count; i++)
    boxes[count++] = screen_rect_of(bands.rects[i], bands, disp);
  for (bool merged = true; merged;) {
    merged = false;
    for (int i = 0; i < count && !merged; i++) {
      for (int j = i + 1; j < count && !merged; j++) {
        if (!rects_overlap(boxes[i], boxes[j]))
          continue;
        boxes[i] = rect_union(boxes[i], boxes[j]);
        boxes[j] = boxes[--count];
        merged = true;
      }
    }
  }
  glEnable(GL_SCISSOR_TEST);
  for (int i = 0; i < count; i++) {
    const picture_rect& box = boxes[i];
    glScissor(box.x0, disp->height - box.y1, box.x1 - box.x0, box.y1 - box.y0);
    render_screen_quad(disp, u_mvp, disp->borders);
  }
  glDisable(GL_SCISSOR_TEST);
}

void chompy_draw_greetings(display_info* disp) {
  chompy_info* ci = &chompy_info_0;
  glUseProgram(ci->greet.shader);
  glUniform1i(ci->greet.s_texture, 1);
  glBlendFunc(GL_ONE, GL_ONE);
  // The quad stands in front of everything drawn before it (depth 0.07,
  // the scene 0.9 and more), so the depth test would pass everywhere:
  // without it the renderer neither reads nor writes depth for it.
  glDisable(GL_DEPTH_TEST);
  if (ci->greet.bands.count == 0)
    render_screen_quad(disp, ci->greet.u_mvp, disp->borders);
  else
    draw_greeting_bands(disp, ci->greet.bands, ci->greet.u_mvp);
  glEnable(GL_DEPTH_TEST);
}

void display_chompy(sync_info* sync, void* params, int iparam, display_info* disp) {
  (void)params;
  (void)iparam;
  chompy_info* ci = &chompy_info_0;
  float angle = (float)sync->time_offset / 1000.0f;

  if (sync->bar > 23)
    flash_tints(sync);

  const ttd_point3d eye = {0.0f, 0.0f, 15.0f, 0.0f};
  const ttd_point3d centre = {0.0f, 0.0f, 0.0f, 0.0f};
  const ttd_point3d up = {0.0f, 1.0f, 0.0f, 0.0f};
  transform_lookat4(view, &eye, &centre, &up);
  transform_perspective4(perspective, 60.0f, (float)disp->width / (float)disp->height, 1.0f,
                         200.0f);
  glViewport(0, 0, disp->width, disp->height);

  glUseProgram(ci->gum.shader);
  if (sync->bar > chompy_jaws_after_bar) {
    float angle2 = jaw_opening(sync->bar_pos);
    draw_gum(&bottomgum_obj, angle2 * 0.5, angle);
    for (int i = 14; i < 30; i++)
      draw_dent(sync, &ci->teeth[i], 1, i);

    glUseProgram(ci->gum.shader);
    draw_gum(&topgum_obj, -angle2 / 3, angle);
    for (int i = 0; i < 14; i++)
      draw_dent(sync, &ci->teeth[i], 0, i);

    // The jaws fall into the glass half a unit a frame.
    if (ci->drop <= 0.5)
      ci->drop = 0.0f;
    else
      ci->drop -= 0.5;
  }

  // The table, turning with the set.
  glUseProgram(ci->wood.shader);
  transform_rotate4_mat(model, 0.0f, 1.0f, 0.0f, angle);
  transform_mul4(modelview, view, model);
  transform_mul4(mvp, perspective, modelview);
  glUniformMatrix4fv(ci->wood.u_mvp, 1, GL_FALSE, mvp);
  glUniform1i(ci->wood.s_texture, 0);
  draw_object(&table_obj);

  // The glass, blended over what stands in it: far side first, then near.
  glUseProgram(ci->glass.shader);
  glUniformMatrix4fv(ci->glass.u_mvp, 1, GL_FALSE, mvp);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glCullFace(GL_FRONT);
  draw_object(&glass_obj);
  glCullFace(GL_BACK);
  draw_object(&glass_obj);

  // The greetings, added over everything.
  if (sync->bar > chompy_greetings_after_bar)
    chompy_draw_greetings(disp);

  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
}
