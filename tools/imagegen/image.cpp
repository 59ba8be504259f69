// Canvas, noise and colour helpers of the image tool, and its pictures'
// conversion to 8-bit RGB or RGBA.
#include "image.h"

#include <math.h>

#include "png_write.h"

canvas canvas_make(int width, int height) {
  canvas c;
  c.width = width;
  c.height = height;
  c.pixels.assign((size_t)width * height, colour{0.0f, 0.0f, 0.0f});
  return c;
}

// x and y must lie inside the canvas, and the pointer lasts only until pixels is resized or
// reassigned.
colour* canvas_at(canvas* c, int x, int y) { return &c->pixels[(size_t)y * c->width + x]; }

// An ordered 4x4 threshold keeps smooth gradients free of banding without
// any randomness in the output.
static const float dither4[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

static uint8_t to_byte(float v, int x, int y) {
  // The offset runs from 1/32 to 31/32, so a level of 100.25 becomes 101 at four pixels of each
  // 4x4 tile and 100 at the other twelve.
  float d = (dither4[(y & 3) * 4 + (x & 3)] + 0.5f) / 16.0f;
  float s = clampf(v, 0.0f, 1.0f) * 255.0f + d;
  return (uint8_t)clampf(floorf(s), 0.0f, 255.0f);
}

bool canvas_write_png(const canvas* c, const char* filename, int filters, int compression_level) {
  // A non-empty alpha must hold one value per pixel, as it is read at the same index as pixels.
  const bool has_alpha = !c->alpha.empty();
  const size_t channels = has_alpha ? 4 : 3;
  std::vector<uint8_t> bytes((size_t)c->width * c->height * channels);
  for (int y = 0; y < c->height; y++)
    for (int x = 0; x < c->width; x++) {
      size_t at = (size_t)y * c->width + x;
      const colour& p = c->pixels[at];
      uint8_t* out = &bytes[at * channels];
      out[0] = to_byte(p.r, x, y);
      out[1] = to_byte(p.g, x, y);
      out[2] = to_byte(p.b, x, y);
      if (has_alpha)
        out[3] = to_byte(c->alpha[at], x, y);
    }
  png_picture picture(c->width, c->height, bytes.data(),
                      has_alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB);
  picture.filters = filters;
  picture.compression_level = compression_level;
  return png_write_file(filename, picture);
}

static uint32_t hash_u32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

static uint32_t hash_cell(int x, int y) {
  return hash_u32((uint32_t)x * 0x9e3779b1u ^ hash_u32((uint32_t)y + 0x632be5abu));
}

// 24 bits fit a float exactly, so the result stays below 1.
float hash2(int x, int y) { return (float)(hash_cell(x, y) & 0xffffff) / 16777216.0f; }

// The gradient at a lattice point: one of 16 directions round the circle.
static void lattice_gradient(int x, int y, float* gx, float* gy) {
  float a = (float)(hash_cell(x, y) & 15) * (6.2831853f / 16.0f);
  *gx = cosf(a);
  *gy = sinf(a);
}

// Slope and curvature are 0 at both ends, which leaves no creases where cells meet.
static float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

float noise2(float x, float y) {
  // Flooring instead of truncating keeps fractions positive left of zero: -0.25 gives cell -1 and
  // fraction 0.75.
  int ix = (int)floorf(x), iy = (int)floorf(y);
  float fx = x - (float)ix, fy = y - (float)iy;
  float corner[4];
  for (int k = 0; k < 4; k++) {
    int dx = k & 1, dy = k >> 1;
    float gx, gy;
    lattice_gradient(ix + dx, iy + dy, &gx, &gy);
    // The offset from the corner is projected on its gradient, so the noise is 0 at every lattice
    // point.
    corner[k] = gx * (fx - (float)dx) + gy * (fy - (float)dy);
  }
  float u = fade(fx), v = fade(fy);
  float bottom = mixf(corner[0], corner[1], u);
  float top = mixf(corner[2], corner[3], u);
  // Unit gradients reach about 0.7071 at most, at a cell's centre; the square root of 2 stretches
  // that to 1.
  return mixf(bottom, top, v) * 1.4142f;
}

// Dividing by the summed weights, 0.875 for three octaves, keeps noise2's range for any count;
// octaves must be at least 1.
float fbm2(float x, float y, int octaves) {
  float sum = 0.0f, amplitude = 0.5f, norm = 0.0f;
  for (int i = 0; i < octaves; i++) {
    sum += noise2(x, y) * amplitude;
    norm += amplitude;
    // Rotate a little between octaves so lattice lines do not line up.
    float nx = x * 1.6f - y * 1.2f + 17.3f;
    // The step also doubles the frequency, and both new coordinates need the old x and y.
    float ny = x * 1.2f + y * 1.6f - 9.1f;
    x = nx;
    y = ny;
    amplitude *= 0.5f;
  }
  return sum / norm;
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
float mixf(float a, float b, float t) { return a + (b - a) * t; }

// edge0 may exceed edge1 for a falling ramp: edges 1.0 and 0.78 give 0.5 at 0.89. They must
// differ, as their difference is the divisor.
float smoothstepf(float edge0, float edge1, float x) {
  float t = clampf((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

colour mixc(colour a, colour b, float t) {
  return colour{mixf(a.r, b.r, t), mixf(a.g, b.g, t), mixf(a.b, b.b, t)};
}
colour addc(colour a, colour b) { return colour{a.r + b.r, a.g + b.g, a.b + b.b}; }
colour scalec(colour a, float s) { return colour{a.r * s, a.g * s, a.b * s}; }
colour mulc(colour a, colour b) { return colour{a.r * b.r, a.g * b.g, a.b * b.b}; }
