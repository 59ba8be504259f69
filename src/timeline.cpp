// The compiled-in timeline: sundown, chompy, then two seconds of black.
#include "timing.h"

#include "chompy.h"
#include "sundown.h"

effect_methods null_effect = {};

do_thing_at sequence[] = {
  {0, 11000, &sundown_methods, nullptr, -1, 0},
  {11000, 60000, &chompy_methods, nullptr, -1, 0},
  {60000, 62000, &null_effect, nullptr, -1, 0},
};

const unsigned num_effects = sizeof(sequence) / sizeof(sequence[0]);
