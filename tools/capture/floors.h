// The two floors under the scenes' costs, drawn after the run by the same
// process and timed as the run's frames are: clear only, and the
// photograph through a plain texture shader on the full-screen quad that
// the photograph scene uses.
#ifndef CAPTURE_FLOORS_H
#define CAPTURE_FLOORS_H

// Draws this many frames of each floor and prints their statistics on
// stderr.
void report_floors(int frames);

#endif
