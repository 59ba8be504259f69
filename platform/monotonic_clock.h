// The monotonic clock, which no change of the wall clock moves: for the
// platform's pacing, timeouts and sound timing, and for the tools' and
// tests' timings. (The frame loop reads its own clock.)
#ifndef MONOTONIC_CLOCK_H
#define MONOTONIC_CLOCK_H

#include <stdint.h>
#include <time.h>

// Nanoseconds from an arbitrary start.
static inline uint64_t monotonic_ns(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

static inline uint64_t monotonic_us(void) { return monotonic_ns() / 1000u; }
static inline uint64_t monotonic_ms(void) { return monotonic_ns() / 1000000u; }

// A moment of the monotonic clock as the timed waits take it.
static inline struct timespec monotonic_timespec(uint64_t ns) {
  struct timespec at;
  at.tv_sec = (time_t)(ns / 1000000000u);
  at.tv_nsec = (long)(ns % 1000000000u);
  return at;
}

#endif
