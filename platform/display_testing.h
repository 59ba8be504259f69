// The display choice's entry points for tests, outside the seam the
// demo sees (vcegl.h): which display was chosen, and a choice made again
// in the same process.
#ifndef DISPLAY_TESTING_H
#define DISPLAY_TESTING_H

// True when the display is the offscreen one.
bool vc_platform_is_offscreen(void);

// Closes the display chosen and forgets it, with any
// vc_platform_use_offscreen, so that the next call that needs a display
// chooses again from the environment as the first did. For tests that try
// several choices in one process; once a window or the console display has
// opened, its native display stays for EGL, and a second choice ends the
// process.
void vc_platform_choose_again(void);

#endif
