// The floor for start-up and memory: the smallest program of ours that
// shows frames the way the demo does (the same display bring-up, config
// and context), clearing and swapping only.
//
//   clear-swap [FRAMES]     (offscreen at VC_OFFSCREEN_SIZE, else as the demo)
#include <stdlib.h>

#include <GLES2/gl2.h>

#include "egl_window.h"

int main(int argc, char** argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 120;
  egl_window_info window = {};
  if (egl_window_bring_up(&window) != 0)
    return 1;
  glViewport(0, 0, (GLsizei)window.width, (GLsizei)window.height);
  for (int i = 0; i < frames; i++) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!egl_window_swap(&window))
      break;
  }
  egl_window_shut_down(&window);
  return 0;
}
