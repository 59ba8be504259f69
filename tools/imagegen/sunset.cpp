// "zivoravu.png": a sunset over a lake, painted from noise. Sky gradient,
// sun with its glow, lit clouds, two ranges of hazy hills on the far
// shore, rippled water that mirrors them with a glitter path under the
// sun, and a dark reedy shore in front.
#include <math.h>

#include "image.h"

namespace {

const float horizon = 0.60f;  // of the height, from the top
const float sun_u = 0.60f;
const float sun_v = 0.545f;
const float sun_radius = 0.040f;

struct sky_stop {
  float at;
  colour c;
};

// Top of the sky to the horizon: indigo, violet, rose, orange, gold.
const sky_stop sky_stops[] = {
  {0.00f, {0.07f, 0.08f, 0.24f}}, {0.28f, {0.24f, 0.17f, 0.40f}},
  {0.50f, {0.62f, 0.30f, 0.38f}}, {0.72f, {0.93f, 0.48f, 0.26f}},
  {0.90f, {1.00f, 0.68f, 0.33f}}, {1.00f, {1.00f, 0.82f, 0.52f}},
};

colour sky_gradient(float t) {
  const int n = sizeof(sky_stops) / sizeof(sky_stops[0]);
  if (t <= sky_stops[0].at)
    return sky_stops[0].c;
  for (int i = 1; i < n; i++) {
    if (t <= sky_stops[i].at) {
      float k = (t - sky_stops[i - 1].at) / (sky_stops[i].at - sky_stops[i - 1].at);
      return mixc(sky_stops[i - 1].c, sky_stops[i].c, smoothstepf(0.0f, 1.0f, k));
    }
  }
  return sky_stops[n - 1].c;
}

float sun_distance(float u, float v, float aspect) {
  float dx = (u - sun_u) * aspect, dy = v - sun_v;
  return sqrtf(dx * dx + dy * dy);
}

colour sky(float u, float v, float aspect) {
  float t = clampf(v / horizon, 0.0f, 1.0f);
  colour c = sky_gradient(t);
  float d = sun_distance(u, v, aspect);

  // Wide warm scattering round the sun, and a tight hot core.
  c = addc(c, scalec(colour{0.55f, 0.30f, 0.10f}, expf(-d * 3.2f) * (0.35f + 0.65f * t)));
  c = addc(c, scalec(colour{0.60f, 0.45f, 0.25f}, expf(-d * 16.0f)));

  // The disc, a little softened at its rim.
  float disc = smoothstepf(sun_radius, sun_radius * 0.80f, d);
  c = mixc(c, colour{1.00f, 0.94f, 0.78f}, disc);

  // Clouds on a layer seen in perspective: flatter and smaller towards the
  // horizon. They gather in the middle of the sky.
  float depth = 1.0f / (horizon - v + 0.06f);
  float qx = (u - 0.5f) * aspect * depth * 0.55f;
  float qy = depth * 0.9f;
  float dens = fbm2(qx * 1.4f + 3.7f, qy * 2.6f, 6);
  float band = smoothstepf(0.05f, 0.35f, t) * smoothstepf(1.0f, 0.78f, t);
  float cover = smoothstepf(0.02f, 0.30f, dens + 0.30f * band - 0.22f);
  cover *= 0.55f + 0.45f * band;
  float thick = smoothstepf(0.05f, 0.45f, dens + 0.2f * band);
  float near_sun = expf(-d * 4.5f);
  colour lit = mixc(colour{0.92f, 0.42f, 0.52f}, colour{1.00f, 0.74f, 0.40f}, near_sun);
  lit = mixc(colour{0.55f, 0.33f, 0.55f}, lit, smoothstepf(0.0f, 0.7f, t));
  colour dark = mixc(colour{0.16f, 0.11f, 0.24f}, colour{0.45f, 0.20f, 0.26f}, t);
  colour cloud = mixc(lit, dark, thick * 0.85f);
  // The sun shines through thin cloud edges.
  cloud = addc(cloud, scalec(colour{0.9f, 0.6f, 0.3f}, near_sun * (1.0f - thick) * 0.8f));
  c = mixc(c, cloud, cover * 0.92f);

  // Haze over everything near the sun.
  c = addc(c, scalec(colour{0.30f, 0.18f, 0.08f}, expf(-d * 8.0f)));
  return c;
}

// Heights of the two hill ranges above the horizon, as parts of the height.
float far_hills(float u) {
  float left = 0.085f * smoothstepf(0.52f, 0.02f, u);
  float right = 0.040f * smoothstepf(0.74f, 1.0f, u);
  float ridge = 0.022f * fbm2(u * 9.0f, 1.3f, 5) + 0.008f;
  return fmaxf(left + right + ridge * smoothstepf(0.0f, 0.012f, left + right), 0.0f);
}

float near_hills(float u) {
  float h = 0.11f * smoothstepf(0.30f, 0.0f, u) + 0.030f * fbm2(u * 14.0f, 7.1f, 5);
  return h > 0.0f && u < 0.32f ? h : 0.0f;
}

// What stands above the water at (u, v): the hills where they rise, else
// the sky.
colour landscape(float u, float v, float aspect) {
  colour c = sky(u, v, aspect);
  colour haze = sky_gradient(1.0f);
  float above = horizon - v;
  float far_h = far_hills(u);
  if (above < far_h) {
    float trees = fbm2(u * 60.0f, v * 60.0f, 3) * 0.05f;
    colour hill = mixc(colour{0.30f, 0.16f, 0.27f}, haze, 0.40f - 0.3f * (above / 0.1f));
    hill = addc(hill, colour{trees, trees * 0.8f, trees});
    // Light creeps round the ridge near the sun.
    hill = addc(hill, scalec(colour{0.4f, 0.2f, 0.08f}, expf(-sun_distance(u, v, aspect) * 6.0f)));
    float edge = smoothstepf(far_h, far_h - 0.0025f, above);
    c = mixc(c, hill, edge);
  }
  float near_h = near_hills(u);
  if (above < near_h) {
    float trees = fbm2(u * 90.0f, v * 90.0f, 3) * 0.04f;
    colour hill = mixc(colour{0.10f, 0.06f, 0.12f}, haze, 0.10f);
    hill = addc(hill, colour{trees, trees * 0.7f, trees});
    float edge = smoothstepf(near_h, near_h - 0.002f, above);
    c = mixc(c, hill, edge);
  }
  return c;
}

colour water(float u, float v, float aspect) {
  float below = v - horizon;
  // Points on the water plane: far away at the horizon, close at the bottom.
  float depth = 1.0f / (below + 0.006f);
  float wx = (u - 0.5f) * aspect * depth;
  float wz = depth;
  float ripple_a = fbm2(wx * 0.25f, wz * 2.2f, 5);
  float ripple_b = fbm2(wx * 0.25f + 31.0f, wz * 2.2f - 17.0f, 5);

  // The mirror image, broken up by the ripples.
  float mv = horizon - below * 0.62f + ripple_a * (0.012f + below * 0.30f);
  float mu = u + ripple_b * (0.003f + below * 0.04f);
  colour c = landscape(mu, fminf(mv, horizon - 0.0005f), aspect);
  float reflect = mixf(0.78f, 0.30f, smoothstepf(0.0f, 0.36f, below));
  colour deep = colour{0.03f, 0.04f, 0.11f};
  c = mixc(deep, c, reflect);

  // Wave crests catch the sky: light streaks, denser towards the horizon.
  float crest = smoothstepf(0.35f, 0.7f, fbm2(wx * 0.4f + 7.0f, wz * 4.0f, 4));
  c = addc(c, scalec(colour{0.25f, 0.14f, 0.12f}, crest * (0.6f - below)));

  // The glitter path under the sun, widening towards the viewer.
  float width = 0.018f + below * 0.32f;
  float column = expf(-powf((u - sun_u) * aspect / width, 2.0f));
  float sparkle = smoothstepf(0.05f, 0.55f, fbm2(wx * 0.6f - 5.0f, wz * 7.0f, 4));
  float glitter = column * sparkle * (1.2f - below * 1.5f);
  c = addc(c, scalec(colour{1.00f, 0.78f, 0.42f}, fmaxf(glitter, 0.0f)));
  return c;
}

// The shore line at the bottom: higher on the left.
float shore_line(float u) {
  return 0.955f + 0.018f * fbm2(u * 12.0f, 3.3f, 4) - 0.10f * smoothstepf(0.38f, 0.0f, u);
}

colour scene(float u, float v, float aspect) {
  colour c = v < horizon ? landscape(u, v, aspect) : water(u, v, aspect);
  float shore = shore_line(u);
  if (v > shore - 0.003f) {
    float grass = fbm2(u * 120.0f, v * 40.0f, 3) * 0.025f;
    colour ground = colour{0.045f + grass, 0.030f + grass * 0.8f, 0.050f + grass};
    c = mixc(c, ground, smoothstepf(shore - 0.003f, shore + 0.001f, v));
  }
  return c;
}

// Reeds on the left shore: thin, gently bent blades drawn over the
// picture with soft edges.
void draw_reeds(canvas* img) {
  const int count = 46;
  for (int i = 0; i < count; i++) {
    float base_u = 0.01f + 0.34f * hash2(i, 1) * hash2(i, 11);
    float base_v = shore_line(base_u) + 0.01f;
    float length = 0.08f + 0.14f * hash2(i, 2) * (1.0f - base_u * 2.0f);
    float bend = (hash2(i, 3) - 0.3f) * 0.05f;
    float width = 2.2f + 1.8f * hash2(i, 4);
    colour tone = colour{0.05f, 0.035f, 0.055f};
    int y0 = (int)((base_v - length) * img->height), y1 = (int)(base_v * img->height);
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < img->height; y++) {
      float t = (float)(y1 - y) / (float)(y1 - y0);  // 0 at the root, 1 at the tip
      float cx = (base_u + bend * t * t) * img->width;
      float half = width * (1.0f - t * 0.85f) * 0.5f;
      for (int x = (int)(cx - half - 2); x <= (int)(cx + half + 2); x++) {
        if (x < 0 || x >= img->width)
          continue;
        float cover = clampf(half + 0.5f - fabsf((float)x + 0.5f - cx), 0.0f, 1.0f);
        colour* p = canvas_at(img, x, y);
        *p = mixc(*p, tone, cover);
      }
    }
  }
}

}  // namespace

// The alpha channel holds the sun's glow for the photograph's shader, which
// adds it over the picture as the sun sets: 1 - exp(-9 r), r the distance
// from the sun in the picture's height, so that a picture without alpha
// gets no glow. Read with the colour, it spares the shader an exp and a
// square root at every pixel.
static void add_glow_alpha(canvas* img) {
  img->alpha.resize(img->pixels.size());
  for (int y = 0; y < img->height; y++) {
    for (int x = 0; x < img->width; x++) {
      float u = ((float)x + 0.5f) / (float)img->width;
      float v = ((float)y + 0.5f) / (float)img->height;
      float dx = (u - sun_u) * 1.333f, dy = v - sun_v;
      img->alpha[(size_t)y * img->width + x] = 1.0f - expf(-9.0f * sqrtf(dx * dx + dy * dy));
    }
  }
}

canvas make_sunset(int width, int height) {
  canvas img = canvas_make(width, height);
  float aspect = (float)width / (float)height;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      // Four samples a pixel keep the fine ripples near the horizon smooth.
      colour sum = {0.0f, 0.0f, 0.0f};
      for (int s = 0; s < 4; s++) {
        float u = ((float)x + 0.25f + 0.5f * (float)(s & 1)) / (float)width;
        float v = ((float)y + 0.25f + 0.5f * (float)(s >> 1)) / (float)height;
        sum = addc(sum, scene(u, v, aspect));
      }
      *canvas_at(&img, x, y) = scalec(sum, 0.25f);
    }
  }
  draw_reeds(&img);

  // Like a photograph: a soft vignette and a little grain.
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      float dx = ((float)x / width - 0.5f) * 2.0f, dy = ((float)y / height - 0.5f) * 2.0f;
      float vignette = 1.0f - 0.22f * (dx * dx + dy * dy);
      float grain = (hash2(x, y) - 0.5f) * 0.025f;
      colour* p = canvas_at(&img, x, y);
      *p = addc(scalec(*p, vignette), colour{grain, grain, grain});
    }
  }
  add_glow_alpha(&img);
  return img;
}
