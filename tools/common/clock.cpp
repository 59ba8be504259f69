/*
 * Wall time comes from the monotonic clock helpers, CPU time from POSIX's process clock.
 */
#include "clock.h"

#include <time.h>

#include "monotonic_clock.h"

uint64_t now_us(void) { return monotonic_us(); }

double seconds_now(void) { return (double)monotonic_ns() / 1e9; }

double cpu_seconds_now(void) {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}
