// PNG images into GL textures: readpng_image decodes a file into one block
// of tightly packed 8-bit RGB or RGBA pixels (top row first), and
// readpng_bindgl2d uploads such a block into a new 2-D texture.
#ifndef READPNG_H
#define READPNG_H

#include <GLES2/gl2.h>

// Returns a malloc'd pixel block (the caller frees it) or NULL after
// printing why on stderr. *width and *height (either may be NULL) are
// stored only on success; *alpha (0 for RGB, 1 for RGBA) is stored as soon
// as the colour type is known.
char* readpng_image(const char* filename, int* width, int* height, int* alpha);

// Uploads pixels into a new texture, left bound to GL_TEXTURE_2D. Sets the
// unpack alignment to 1 for good.
GLuint readpng_bindgl2d(const char* pixels, int width, int height, int alpha);

#endif
