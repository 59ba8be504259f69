// PNG files as our tools, tests and fuzz seeds write them, through libpng:
// rows of any colour type and depth, into memory or to a file.
#ifndef PNG_WRITE_H
#define PNG_WRITE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <png.h>

struct png_picture {
  png_picture(int width, int height, const uint8_t* rows, int colour_type = PNG_COLOR_TYPE_RGB,
              int bit_depth = 8)
      : width(width), height(height), colour_type(colour_type), bit_depth(bit_depth), rows(rows) {}

  int width = 0;
  int height = 0;
  int colour_type = PNG_COLOR_TYPE_RGB;  // what the file holds
  int bit_depth = 8;
  // The rows, row_bytes apart (0: packed), top row first unless bottom_up
  // (as glReadPixels gives them). 16-bit samples are big-endian.
  const uint8_t* rows = nullptr;
  size_t row_bytes = 0;
  bool bottom_up = false;
  // Each RGB pixel is given in four bytes (RGBA read back from the GL);
  // the fourth is dropped.
  bool drop_fourth_byte = false;
  const png_color* palette = nullptr;  // palette images: palette_size entries
  int palette_size = 0;
  int interlace = PNG_INTERLACE_NONE;
  const char* comment = nullptr;  // a tEXt "Comment" chunk before the image data
  size_t idat_size = 0;           // non-zero: image data in chunks of at most this size
  // How the image data is packed, which sets how fast it decodes: libpng's
  // row filters (0: libpng chooses) and zlib's level (-1: zlib's default).
  int filters = 0;
  int compression_level = -1;
};

// Samples a pixel of this colour type has (palette images: the index).
int png_channels(int colour_type);

// Appends the whole file to out; false if libpng refused the picture.
bool png_encode(const png_picture& picture, std::vector<uint8_t>* out);

// Writes the file; on failure says why on stderr and leaves no file behind.
bool png_write_file(const char* path, const png_picture& picture);

#endif
