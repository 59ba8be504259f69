// Fuzzes the PNG loader: the input is an image file, read by readpng_image
// exactly as a scene reads its pictures.
//
// libpng refuses a chunk whose CRC does not match, so byte-level mutations
// would rarely get past the first chunk. The custom mutator therefore
// mends the CRCs of the chunks it can walk in most of the inputs it makes,
// and leaves them broken in the rest, so that both paths stay covered.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <zlib.h>

#include "fuzz_input.h"
#include "readpng.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

static uint32_t get_be32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static void put_be32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

// Walks the chunks after the 8-byte signature (length, type, data, CRC)
// and rewrites each CRC over type and data, up to the first chunk that
// does not fit.
static void mend_chunk_crcs(uint8_t* data, size_t size) {
  size_t at = 8;
  while (at + 12 <= size) {
    uint32_t length = get_be32(data + at);
    if (length > size - at - 12)
      break;
    uint32_t crc = (uint32_t)crc32(0L, data + at + 4, 4 + length);
    put_be32(data + at + 8 + length, crc);
    at += 12 + length;
  }
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, max_size);
  if (seed % 8 != 0)
    mend_chunk_crcs(data, size);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzz_input_as_file(data, size);
  int width = -1, height = -1, alpha = -1;
  char* pixels = readpng_image(path, &width, &height, &alpha);
  if (pixels) {
    // A returned block must be the whole image: touch its last byte so
    // that the sanitizer checks the size.
    size_t bytes = (size_t)width * (size_t)height * (alpha ? 4 : 3);
    if (width <= 0 || height <= 0 || (alpha != 0 && alpha != 1))
      abort();
    volatile char last = pixels[bytes - 1];
    (void)last;
    free(pixels);
  }
  return 0;
}
