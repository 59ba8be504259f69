// Loaded with LD_PRELOAD into a program of ours: reports the monotonic
// clock in nanoseconds, one line each, when its buffer swaps return. The
// first swap goes to the file descriptor named by FIRST_SWAP_FD (start-up
// time); every swap goes to the file named by SWAP_TIMES_FILE (frame
// rates). Every swap goes on to EGL as usual.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <EGL/egl.h>

#include "monotonic_clock.h"

typedef EGLBoolean (*swap_function)(EGLDisplay, EGLSurface);

static void report_first_swap(uint64_t at) {
  static bool reported = false;
  const char* fd = getenv("FIRST_SWAP_FD");
  if (reported || !fd)
    return;
  reported = true;
  dprintf(atoi(fd), "%llu\n", (unsigned long long)at);
  close(atoi(fd));
}

static void report_swap(uint64_t at) {
  static FILE* times = nullptr;
  const char* path = getenv("SWAP_TIMES_FILE");
  if (!times && path)
    times = fopen(path, "a");
  if (times) {
    fprintf(times, "%llu\n", (unsigned long long)at);
    fflush(times);
  }
}

extern "C" EGLBoolean eglSwapBuffers(EGLDisplay dpy, EGLSurface surface) {
  static swap_function real_swap = (swap_function)dlsym(RTLD_NEXT, "eglSwapBuffers");
  EGLBoolean swapped = real_swap(dpy, surface);
  uint64_t now = monotonic_ns();
  report_first_swap(now);
  report_swap(now);
  return swapped;
}
