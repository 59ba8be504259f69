// "greets.png": greetings to other groups, set with FreeType in a bold
// sans on black. The picture is added to the last seconds of the demo, so
// black shows nothing and the letters carry a soft glow to stand out.
#include <math.h>
#include <stdio.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "image.h"

namespace {

struct text_line {
  const char* text;
  int pixel_size;
  float baseline;  // part of the height, from the top
  colour top, bottom;
};

// The middle stays clear for the teeth in the glass.
const colour cyan_top = {0.70f, 0.95f, 1.00f}, cyan_bottom = {0.35f, 0.70f, 1.00f};
const colour pink_top = {1.00f, 0.75f, 0.95f}, pink_bottom = {0.85f, 0.45f, 1.00f};
const text_line lines[] = {
  {"GREETINGS", 104, 0.150f, {1.00f, 0.88f, 0.45f}, {1.00f, 0.45f, 0.20f}},
  {"Nightfall Collective \xc2\xb7 Pixel Dentists", 42, 0.235f, cyan_top, cyan_bottom},
  {"Lunar Oxide \xc2\xb7 Vector Moth", 42, 0.300f, cyan_top, cyan_bottom},
  {"Copper Quartet \xc2\xb7 Static Bloom", 42, 0.745f, pink_top, pink_bottom},
  {"Byte Rebels \xc2\xb7 Dust Circuit", 42, 0.812f, pink_top, pink_bottom},
  {"Mint Condition \xc2\xb7 The Floss Brigade", 42, 0.879f, pink_top, pink_bottom},
  {"keep smiling", 30, 0.950f, {0.95f, 0.95f, 0.90f}, {0.75f, 0.70f, 0.65f}},
};

// Decodes one UTF-8 character and advances *s past it.
unsigned next_codepoint(const char** s) {
  const unsigned char* p = (const unsigned char*)*s;
  unsigned c = p[0];
  int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
  if (extra)
    c &= 0x3f >> extra;
  for (int i = 1; i <= extra && p[i]; i++)
    c = (c << 6) | (p[i] & 0x3f);
  *s = (const char*)(p + 1 + extra);
  return c;
}

// Pen advance of a whole line in pixels, kerning included.
float line_width(FT_Face face, const char* text) {
  float width = 0.0f;
  FT_UInt previous = 0;
  for (const char* s = text; *s;) {
    FT_UInt glyph = FT_Get_Char_Index(face, next_codepoint(&s));
    if (previous && glyph) {
      FT_Vector kern;
      FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
      width += (float)kern.x / 64.0f;
    }
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0)
      width += (float)face->glyph->advance.x / 64.0f;
    previous = glyph;
  }
  return width;
}

// Draws one line centred into a coverage map (0..1 per pixel).
bool draw_line(FT_Face face, const text_line& line, std::vector<float>* cover, int width,
               int height) {
  if (FT_Set_Pixel_Sizes(face, 0, (FT_UInt)line.pixel_size))
    return false;
  float pen_x = floorf(((float)width - line_width(face, line.text)) * 0.5f);
  int baseline = (int)(line.baseline * (float)height);
  FT_UInt previous = 0;
  for (const char* s = line.text; *s;) {
    FT_UInt glyph = FT_Get_Char_Index(face, next_codepoint(&s));
    if (previous && glyph) {
      FT_Vector kern;
      FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
      pen_x += (float)kern.x / 64.0f;
    }
    if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER))
      return false;
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    int left = (int)pen_x + slot->bitmap_left, top = baseline - slot->bitmap_top;
    for (unsigned r = 0; r < bm.rows; r++) {
      for (unsigned c = 0; c < bm.width; c++) {
        int x = left + (int)c, y = top + (int)r;
        if (x < 0 || y < 0 || x >= width || y >= height)
          continue;
        float v = (float)bm.buffer[r * bm.pitch + c] / 255.0f;
        float& dst = (*cover)[(size_t)y * width + x];
        dst = fmaxf(dst, v);
      }
    }
    pen_x += (float)slot->advance.x / 64.0f;
    previous = glyph;
  }
  return true;
}

// One pass of the box blur along lines of count values each (rows or
// columns): line n starts at n * line_step, its values lie step apart, and
// its end values stand in for what lies beyond them.
void box_blur_pass(const std::vector<float>& in, std::vector<float>* out, int lines, int count,
                   int line_step, int step, int radius) {
  for (int line = 0; line < lines; line++) {
    size_t first = (size_t)line * line_step;
    for (int i = 0; i < count; i++) {
      float sum = 0.0f;
      for (int k = -radius; k <= radius; k++) {
        int ii = i + k < 0 ? 0 : (i + k >= count ? count - 1 : i + k);
        sum += in[first + (size_t)ii * step];
      }
      (*out)[first + (size_t)i * step] = sum / (float)(2 * radius + 1);
    }
  }
}

// A box blur run three times, close to a Gaussian, for the glow.
std::vector<float> blurred(const std::vector<float>& src, int width, int height, int radius) {
  std::vector<float> a = src, b(src.size());
  for (int pass = 0; pass < 3; pass++) {
    box_blur_pass(a, &b, height, width, width, 1, radius);
    box_blur_pass(b, &a, width, height, 1, width, radius);
  }
  return a;
}

}  // namespace

bool make_greets(int width, int height, const char* font_path, canvas* out) {
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library)) {
    fprintf(stderr, "Can't start FreeType\n");
    return false;
  }
  if (FT_New_Face(library, font_path, 0, &face)) {
    fprintf(stderr, "Can't load font %s\n", font_path);
    FT_Done_FreeType(library);
    return false;
  }

  *out = canvas_make(width, height);
  const int count = sizeof(lines) / sizeof(lines[0]);
  bool ok = true;
  for (int i = 0; i < count && ok; i++) {
    std::vector<float> cover((size_t)width * height, 0.0f);
    ok = draw_line(face, lines[i], &cover, width, height);
    std::vector<float> glow = blurred(cover, width, height, 4);
    float size = (float)lines[i].pixel_size / (float)height;
    for (int y = 0; y < height; y++) {
      // Each line shades from its top colour to its bottom colour.
      float t = clampf(((float)y / height - (lines[i].baseline - size * 0.75f)) / (size * 0.8f),
                       0.0f, 1.0f);
      colour ink = mixc(lines[i].top, lines[i].bottom, t);
      colour halo = scalec(lines[i].bottom, 0.55f);
      for (int x = 0; x < width; x++) {
        size_t k = (size_t)y * width + x;
        colour* p = canvas_at(out, x, y);
        *p = addc(*p, scalec(halo, glow[k]));
        *p = mixc(*p, ink, cover[k]);
      }
    }
  }
  if (!ok)
    fprintf(stderr, "Can't render text with %s\n", font_path);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ok;
}
