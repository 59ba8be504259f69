// The monotonic clock, for tools and tests that time what they run.
#ifndef CLOCK_H
#define CLOCK_H

#include <stdint.h>

double seconds_now(void);
uint64_t now_us(void);

// CPU time of the whole process, all its threads: a busy machine disturbs
// it less than the wall clock.
double cpu_seconds_now(void);

#endif
