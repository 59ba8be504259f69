/*
 * Turns a picture description into PNG bytes with libpng, gathered in a vector through a write
 * callback. The file writer encodes fully in memory first, so a picture that libpng refuses never
 * touches the disk. Within the encoder the order matters: settings and header fields come before
 * the info is written, the filler after it, then the rows.
 */
#include "png_write.h"

#include <stdio.h>

#include "files.h"

static void append(png_structp png, png_bytep data, png_size_t length) {
  std::vector<uint8_t>* out = (std::vector<uint8_t>*)png_get_io_ptr(png);
  out->insert(out->end(), data, data + length);
}

static void flush(png_structp) {}

int png_channels(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;  // grey, or palette indices
  }
}

bool png_encode(const png_picture& p, std::vector<uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports a later error by jumping back here, so this one branch frees the structs for a
  // failed creation and a failed write alike.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  size_t row_bytes = p.row_bytes;
  if (row_bytes == 0) {
    int channels = p.drop_fourth_byte ? 4 : png_channels(p.colour_type);
    // Rounds up to whole bytes: 10 grey pixels of 1 bit give (10 + 7) / 8 = 2.
    row_bytes = ((size_t)p.width * (size_t)channels * (size_t)p.bit_depth + 7) / 8;
  }
  std::vector<png_bytep> rows((size_t)p.height);
  for (int y = 0; y < p.height; y++) {
    int from = p.bottom_up ? p.height - 1 - y : y;
    rows[(size_t)y] = (png_bytep)p.rows + (size_t)from * row_bytes;
  }

  png_set_write_fn(png, out, append, flush);
  if (p.idat_size)
    png_set_compression_buffer_size(png, p.idat_size);
  if (p.filters)
    png_set_filter(png, PNG_FILTER_TYPE_BASE, p.filters);
  if (p.compression_level >= 0)
    png_set_compression_level(png, p.compression_level);
  png_set_IHDR(png, info, (png_uint_32)p.width, (png_uint_32)p.height, p.bit_depth, p.colour_type,
               p.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (p.palette)
    png_set_PLTE(png, info, p.palette, p.palette_size);
  if (p.comment) {
    png_text text = {};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = (png_charp) "Comment";
    text.text = (png_charp)p.comment;
    png_set_text(png, info, &text, 1);
  }
  png_write_info(png, info);
  // IHDR already says three channels; the filler only tells libpng to skip the fourth byte of each
  // input pixel.
  if (p.drop_fourth_byte)
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool png_write_file(const char* path, const png_picture& picture) {
  std::vector<uint8_t> file;
  if (!png_encode(picture, &file)) {
    fprintf(stderr, "%s: libpng refused the picture\n", path);
    return false;
  }
  return write_file(path, file);
}
