// PNG images into GL textures, decoded by libpng. The module keeps no
// state: readpng_image hands back a pixel block, readpng_bindgl2d turns it
// into a texture.
#include "readpng.h"

#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The largest width and height accepted. The rows are allocated from the
// header before any image data is read, so a damaged header must not be
// able to ask for gigabytes. The Pi's GPU takes no texture over 2048 pixels
// a side anyway.
enum { MAX_IMAGE_SIDE = 4096 };

// The rows that libpng decodes into, kept by the caller of read_png_rows so
// that they survive a longjmp out of libpng and can be freed afterwards.
struct png_rows_info {
  png_bytep* row_pointers;  // zero-filled table, one block per row
  png_uint_32 width;
  png_uint_32 height;
  int nchannels;
};

// libpng calls this after every row; there is nothing to report.
static void read_row_callback(png_structp png_ptr, png_uint_32 row, int pass) {
  (void)png_ptr;
  (void)row;
  (void)pass;
}

static const char* colour_type_name(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY: return "greyscale";
    case PNG_COLOR_TYPE_GRAY_ALPHA: return "greyscale with alpha";
    case PNG_COLOR_TYPE_PALETTE: return "palette";
    default: return "unknown";
  }
}

// Reads the header and the whole image into rows->row_pointers. Returns
// false after printing why. A fatal libpng error lands at the setjmp below;
// everything that must outlive it lives in *rows, outside this frame.
static bool read_png_rows(png_structp png_ptr, png_infop info_ptr, png_infop end_info,
                          FILE* file, const char* filename, int* alpha,
                          png_rows_info* rows) {
  if (setjmp(png_jmpbuf(png_ptr))) {
    fprintf(stderr, "Problem loading PNG %s\n", filename);
    return false;
  }

  png_init_io(png_ptr, file);
  png_set_sig_bytes(png_ptr, 8);
  png_set_read_status_fn(png_ptr, read_row_callback);
  png_set_user_limits(png_ptr, MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
  // Only the pixels are used. Ancillary chunks (text, colour profiles) are
  // skipped unread: libpng would otherwise allocate whatever size a damaged
  // one claims, since an oversized ancillary chunk is only a warning.
  png_set_keep_unknown_chunks(png_ptr, PNG_HANDLE_CHUNK_NEVER, NULL, -1);
  png_read_info(png_ptr, info_ptr);

  int colour_type = png_get_color_type(png_ptr, info_ptr);
  int bit_depth = png_get_bit_depth(png_ptr, info_ptr);
  png_uint_32 image_width = png_get_image_width(png_ptr, info_ptr);
  png_uint_32 image_height = png_get_image_height(png_ptr, info_ptr);

  if (colour_type == PNG_COLOR_TYPE_PALETTE && bit_depth <= 8)
    png_set_expand(png_ptr);
  // Rows hold one byte per sample, so 16-bit samples are cut to 8 bits.
  if (bit_depth == 16)
    png_set_strip_16(png_ptr);
  png_read_update_info(png_ptr, info_ptr);

  fprintf(stderr, "Reading image: %dx%dx%d\n", (int)image_width, (int)image_height, bit_depth);

  int nchannels;
  if (colour_type == PNG_COLOR_TYPE_RGB) {
    nchannels = 3;
    *alpha = 0;
  } else if (colour_type == PNG_COLOR_TYPE_RGB_ALPHA) {
    nchannels = 4;
    *alpha = 1;
  } else {
    fprintf(stderr, "Can't load PNG %s: %s images are not supported, only RGB and RGBA\n",
            filename, colour_type_name(colour_type));
    return false;
  }

  size_t row_bytes = (size_t)image_width * nchannels;
  if (image_height > SIZE_MAX / row_bytes) {
    fprintf(stderr, "PNG %s is too large to load\n", filename);
    return false;
  }
  rows->width = image_width;
  rows->height = image_height;
  rows->nchannels = nchannels;
  rows->row_pointers = (png_bytep*)calloc(image_height, sizeof(png_bytep));
  if (!rows->row_pointers) {
    fprintf(stderr, "Out of memory loading PNG %s\n", filename);
    return false;
  }
  for (png_uint_32 y = 0; y < image_height; y++) {
    rows->row_pointers[y] = (png_bytep)malloc(row_bytes);
    if (!rows->row_pointers[y]) {
      fprintf(stderr, "Out of memory loading PNG %s\n", filename);
      return false;
    }
  }

  png_read_image(png_ptr, rows->row_pointers);
  png_read_end(png_ptr, end_info);
  return true;
}

static void free_rows(png_rows_info* rows) {
  if (!rows->row_pointers)
    return;
  for (png_uint_32 y = 0; y < rows->height; y++)
    free(rows->row_pointers[y]);
  free(rows->row_pointers);
  rows->row_pointers = NULL;
}

// One block, rows in table order: the top row of the image comes first.
static char* pack_rows(const png_rows_info* rows) {
  size_t row_bytes = (size_t)rows->width * rows->nchannels;
  char* pixels = (char*)malloc(row_bytes * rows->height);
  if (!pixels)
    return NULL;
  for (png_uint_32 y = 0; y < rows->height; y++)
    memcpy(pixels + y * row_bytes, rows->row_pointers[y], row_bytes);
  return pixels;
}

char* readpng_image(const char* filename, int* width, int* height, int* alpha) {
  FILE* file = fopen(filename, "rb");
  if (!file) {
    fprintf(stderr, "Can't load file %s\n", filename);
    return NULL;
  }

  png_byte header[8];
  size_t got = fread(header, 1, sizeof header, file);
  if (got < sizeof header || png_sig_cmp(header, 0, 8)) {
    fprintf(stderr, "File %s doesn't look like a PNG\n", filename);
    fclose(file);
    return NULL;
  }

  png_structp png_ptr = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  if (!png_ptr) {
    fprintf(stderr, "Problem creating PNG read struct for %s\n", filename);
    fclose(file);
    return NULL;
  }
  png_infop info_ptr = png_create_info_struct(png_ptr);
  if (!info_ptr) {
    fprintf(stderr, "Problem creating PNG info struct for %s\n", filename);
    png_destroy_read_struct(&png_ptr, NULL, NULL);
    fclose(file);
    return NULL;
  }
  png_infop end_info = png_create_info_struct(png_ptr);
  if (!end_info) {
    fprintf(stderr, "Problem creating PNG end struct for %s\n", filename);
    png_destroy_read_struct(&png_ptr, &info_ptr, NULL);
    fclose(file);
    return NULL;
  }

  png_rows_info rows = {NULL, 0, 0, 0};
  bool ok = read_png_rows(png_ptr, info_ptr, end_info, file, filename, alpha, &rows);
  png_destroy_read_struct(&png_ptr, &info_ptr, &end_info);

  char* pixels = NULL;
  if (ok) {
    pixels = pack_rows(&rows);
    if (!pixels)
      fprintf(stderr, "Out of memory loading PNG %s\n", filename);
  }
  free_rows(&rows);
  fclose(file);
  if (!pixels)
    return NULL;

  if (width)
    *width = (int)rows.width;
  if (height)
    *height = (int)rows.height;
  return pixels;
}

GLuint readpng_bindgl2d(const char* pixels, int width, int height, int alpha) {
  GLenum format = alpha ? GL_RGBA : GL_RGB;
  GLuint texture;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Rows are tightly packed: RGB rows need not be a multiple of 4 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  return texture;
}
