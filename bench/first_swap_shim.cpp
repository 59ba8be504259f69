// Loaded with LD_PRELOAD by startup-memory: on a program's first buffer
// swap, writes the monotonic clock in nanoseconds to the file descriptor
// named by FIRST_SWAP_FD; every swap then goes on to EGL as usual.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <EGL/egl.h>

typedef EGLBoolean (*swap_function)(EGLDisplay, EGLSurface);

extern "C" EGLBoolean eglSwapBuffers(EGLDisplay dpy, EGLSurface surface) {
  static swap_function real_swap = (swap_function)dlsym(RTLD_NEXT, "eglSwapBuffers");
  static bool reported = false;
  EGLBoolean swapped = real_swap(dpy, surface);
  const char* fd = getenv("FIRST_SWAP_FD");
  if (!reported && fd) {
    reported = true;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    dprintf(atoi(fd), "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    close(atoi(fd));
  }
  return swapped;
}
