// The entry point: brings up a full-screen OpenGL ES 2.0 surface, loads
// every scene's assets, starts the song with the clock, runs the frame loop
// and tears the EGL objects down when the timeline is over.
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include "egl_window.h"
#include "omxaudio.h"
#include "timing.h"

// The song's absolute path, given by the build (src/CMakeLists.txt).
#ifndef DEMO_SONG_PATH
#error "DEMO_SONG_PATH is not defined: the build names the song's path"
#endif

// The display, its window surface and context, and the native window the
// surface refers to.
static egl_window_info window_0;

static uint64_t wall_clock(void*) { return gettime(); }

static bool swap_frame(void*) { return egl_window_swap(&window_0); }

int main(int argc, char* argv[]) {
  (void)argc;
  (void)argv;
  egl_window_info* w = &window_0;

  // Start-up decodes three pictures through buffers of a few megabytes
  // each, and the GL copies each into a texture. Kept in the heap and
  // reused rather than handed back to the system after each picture, they
  // do not touch fresh pages again, which costs most on a virtual machine
  // (a fault a page). The largest buffer is about 3 MB.
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);

  if (egl_window_bring_up(w) != 0)
    return 1;

  const GLubyte* extensions = glGetString(GL_EXTENSIONS);
  printf("GL extensions provided: %s\n", extensions ? (const char*)extensions : "none.");

  for (unsigned i = 0; i < num_effects; i++)
    if (sequence[i].methods->preinit_assets)
      sequence[i].methods->preinit_assets();

  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glEnable(GL_DEPTH_TEST);

  disp.width = (int32_t)w->width;
  disp.height = (int32_t)w->height;
  disp.borders = widescreen_borders(disp.width, disp.height);
  printf(disp.borders ? "Widescreen mode activated!\n" : "Non-widescreen mode\n");

  omxaudio_init();
  int err = omxaudio_load(DEMO_SONG_PATH);
  if (err != 0) {
    fprintf(stderr, "OMX playback failed to initialise (%x)\n", err);
    exit(1);
  }

  start_time = gettime();
  omxaudio_play(0);

  const frame_hooks hooks = {wall_clock, swap_frame, nullptr};
  run_frame_loop(sequence, num_effects, &hooks);

  egl_window_shut_down(w);
  return 0;
}
