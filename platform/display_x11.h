// The choice the X11 display makes among an X server's monitors, as a
// plain function of their list.
#ifndef DISPLAY_X11_H
#define DISPLAY_X11_H

// A monitor of the X server, in root window coordinates.
struct x11_monitor {
  int x, y;
  unsigned width, height;
  bool primary;
};

// Index of the monitor a new window goes on, as window managers place
// them: the one under the pointer, else the primary one, else the first;
// -1 when there are none.
int x11_choose_monitor(const x11_monitor* monitors, int count, int pointer_x, int pointer_y);

#endif
