// The console's side of a run on the KMS display: Escape read from the
// terminal on standard input, the signals that end a run, the VT's
// switches, and the terminal, the VT and the screen given back however the
// run ends.
#ifndef CONSOLE_INPUT_H
#define CONSOLE_INPUT_H

#include <stddef.h>

// Catches the signals that end a run, ignores SIGTSTP, and when fd is a
// terminal, puts it in non-canonical mode without echo, its reads
// returning at once, so that keys can be read while the demo runs.
// SIGINT, SIGTERM and SIGHUP end the process at once with status 0 until
// console_input_running(), and ask the run to leave after it. SIGSEGV,
// SIGABRT, SIGBUS, SIGFPE, SIGILL and SIGQUIT put the console back, then
// end the process as they would have.
void console_input_start(int fd);

// When fd is not a VT (a run started over ssh, from a service): opens the
// VT the screen shows, where this user may, to read Escape from its
// keyboard and to take it as console_input_running() takes a VT on fd;
// where it may not, says on stderr that only signals end the run early.
void console_input_use_screen_vt(int fd);

// The function that puts the screen back from a signal handler (so system
// calls only), called before the terminal's mode is given back.
void console_input_restore_screen_with(void (*restore_screen)(void));

// The first frame goes on the screen. When the terminal is a VT, takes it
// in VT_PROCESS mode (a switch to another VT waits for the run to let the
// screen go) and in graphics mode (the text console stops drawing).
void console_input_running(void);

// Answers the VT switches asked for since the last call: release(display)
// runs before the screen is let go to another VT, acquire(display) once it
// is back.
void console_answer_vt_switch(void (*release)(void*), void (*acquire)(void*), void* display);

// True once Escape was pressed on the terminal or a SIGINT, SIGTERM or
// SIGHUP came.
bool console_input_wants_leave(void);

// Gives the terminal and the VT their modes and the signals their
// handlers back.
void console_input_stop(void);

// True when bytes read from a terminal hold an Escape key of its own, not
// the start of a key's escape sequence (ESC [ or ESC O).
bool console_holds_escape(const char* bytes, size_t count);

#endif
