// A size written as WIDTHxHEIGHT, as the environment and the tools'
// command lines give it.
#ifndef SIZE_TEXT_H
#define SIZE_TEXT_H

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

// Reads a whole number from 1 to max at the start of text (after any
// spaces and one sign, as strtol takes them); returns where it ends, or
// null. A negative or out-of-range number is refused, never wrapped.
static inline const char* size_text_side(const char* text, uint32_t max, uint32_t* out) {
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (end == text || errno || v <= 0 || (unsigned long)v > max)
    return nullptr;
  *out = (uint32_t)v;
  return end;
}

// Reads WIDTHxHEIGHT at the start of text, each side from 1 to max, and
// returns where the size ends (for a caller that reads more after it), or
// null when text does not start with a size. width and height are set
// only on success.
static inline const char* parse_size_prefix(const char* text, uint32_t max, uint32_t* width,
                                            uint32_t* height) {
  uint32_t w = 0, h = 0;
  const char* end = size_text_side(text, max, &w);
  if (!end || *end != 'x' || !(end = size_text_side(end + 1, max, &h)))
    return nullptr;
  *width = w;
  *height = h;
  return end;
}

// The whole of text is WIDTHxHEIGHT, each side from 1 to max.
static inline bool parse_size_text(const char* text, uint32_t max, uint32_t* width,
                                   uint32_t* height) {
  uint32_t w = 0, h = 0;
  const char* end = parse_size_prefix(text, max, &w, &h);
  if (!end || *end)
    return false;
  *width = w;
  *height = h;
  return true;
}

#endif
