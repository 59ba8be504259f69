// The monotonic clock, for tools and tests that time what they run.
#ifndef CLOCK_H
#define CLOCK_H

#include <stdint.h>

double seconds_now(void);
uint64_t now_us(void);

#endif
