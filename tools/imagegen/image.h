// Shared pieces of the image generator: a floating-point RGB(A) canvas,
// deterministic noise, colour helpers and the PNG writer.
#ifndef IMAGEGEN_IMAGE_H
#define IMAGEGEN_IMAGE_H

#include <stdint.h>

#include <vector>

struct colour {
  float r, g, b;
};

// An RGB picture with samples from 0 to 1, top row first, and an alpha
// channel when alpha is not empty.
struct canvas {
  int width;
  int height;
  std::vector<colour> pixels;
  std::vector<float> alpha;
};

canvas canvas_make(int width, int height);
colour* canvas_at(canvas* c, int x, int y);

// Writes 8-bit RGB (RGBA with an alpha channel) with a fixed dithering
// pattern, so the same canvas always gives the same file; filters and
// compression_level as png_picture takes them.
bool canvas_write_png(const canvas* c, const char* filename, int filters = 0,
                      int compression_level = -1);

// Gradient noise in about -1..1, and its fractal sum over octaves.
float noise2(float x, float y);
float fbm2(float x, float y, int octaves);
// A hash of two integers to 0..1, for per-pixel grain and per-plank choices.
float hash2(int x, int y);

float clampf(float v, float lo, float hi);
float mixf(float a, float b, float t);
float smoothstepf(float edge0, float edge1, float x);
colour mixc(colour a, colour b, float t);
colour addc(colour a, colour b);
colour scalec(colour a, float s);
colour mulc(colour a, colour b);

// The three pictures of the demo.
canvas make_sunset(int width, int height);
canvas make_wood(int size);
// Returns false (after a message) when the font cannot be used.
bool make_greets(int width, int height, const char* font_path, canvas* out);

#endif
