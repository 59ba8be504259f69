// The console's side of a run on the KMS display: the VT on the screen
// found and taken, its switches answered, and the terminal, the VT, its
// keyboard and the screen given back however the run ends, a crash
// included. Escape is read from the terminal on standard input, from the
// keyboards or from the VT on the screen through console_keys; the signals
// that end a run are leave_signals'.
#ifndef CONSOLE_VT_H
#define CONSOLE_VT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// What the console calls on the display it serves, given once with it.
struct console_screen {
  void* display;
  // Before the screen goes to another VT, and once it is back.
  void (*release)(void* display);
  void (*acquire)(void* display);
  // Puts back what the screen showed before the run. It runs in signal
  // handlers too: system calls only.
  void (*restore)(void* display);
};

// Takes the console for a run on screen. When fd is a terminal in the
// foreground, puts it in non-canonical mode without echo, its reads
// returning at once, so that Escape can be read while the demo runs.
// SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL and SIGQUIT, and a leave signal
// before the first frame, put the console back before they end the
// process.
void console_vt_start(int fd, const console_screen* screen);

// When fd is not a VT (a run started over ssh, from a service): opens the
// VT the screen shows, where this user may, to take it as
// console_vt_running() takes a VT on fd, and the keyboards' event devices
// to read Escape from. Where no keyboard device opens, Escape is read from
// the VT itself, as its login prompt would read it, and stderr says so.
// Where the VT does not open, the keyboards are read all the same and the
// VT is left as it is; stderr says so in console_vt_refused_line's words.
void console_vt_use_screen_vt(int fd);

// The line (without its newline) that says the VT on the screen cannot be
// taken, vt_why naming it and the error, and what then ends the run early:
// Escape on the keyboard when keyboards opened (else no_keyboard_why says
// why none did), Escape on the terminal when one was taken, and signals.
std::string console_vt_refused_line(const char* vt_why, int keyboards, const char* no_keyboard_why,
                                    bool terminal);

// The first frame goes on the screen. Takes the VT in VT_PROCESS mode (a
// switch to another VT waits for the run to let the screen go) and in
// graphics mode (the text console stops drawing); when keys come from the
// event devices, turns the VT's own keyboard off, so that a login prompt
// on it gets none of them.
void console_vt_running(void);

// Answers the VT switches asked for since the last call, with the
// screen's release and acquire.
void console_vt_answer_switches(void);

// Reads the keys typed since the last call, without waiting: true once
// Escape was pressed on the terminal or the screen's keyboard. While the
// VT's keyboard is off, a Ctrl+Alt+F1..F12 read from the keyboards asks
// for that VT, as the kernel would.
bool console_vt_escape_pressed(void);

// Gives the terminal, the VT and its keyboard their modes and the crash
// signals their handlers back.
void console_vt_stop(void);

#endif
