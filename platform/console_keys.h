// The console's keys, for a run on the KMS display: Escape typed on a
// terminal, and the keyboards' event devices, on which Escape ends the run
// and Ctrl+Alt+F1..F12 asks for a VT, as the kernel's keyboard would. The
// VT itself (its modes, its switches, the crash put-back) is
// console_vt's.
#ifndef CONSOLE_KEYS_H
#define CONSOLE_KEYS_H

#include <stddef.h>
#include <stdint.h>
#include <termios.h>

#include <string>

// A terminal whose keys are read, and its mode before.
struct console_terminal {
  int fd;  // -1 when none is taken
  struct termios saved;
};

// Puts the terminal fd in non-canonical mode without echo, its reads
// returning at once, so that Escape can be read while the demo runs;
// false, leaving t->fd -1, when fd is no terminal or its mode cannot be
// set.
bool console_take_terminal(int fd, console_terminal* t);

// Gives the terminal its mode back. System calls only: it runs in signal
// handlers too.
void console_give_terminal_back(const console_terminal* t);

// Reads what was typed on the terminal since the last call, without
// waiting: true when it holds an Escape key.
bool console_terminal_escape(const console_terminal* t);

// True when bytes read from a terminal hold an Escape key of its own, not
// the start of a key's escape sequence (ESC [ or ESC O).
bool console_holds_escape(const char* bytes, size_t count);

// Whether an event device whose EV_KEY bits are key_bits (as EVIOCGBIT
// fills them, count longs) is a keyboard: it has an Escape key.
bool console_is_keyboard(const unsigned long* key_bits, size_t count);

// The state of Ctrl and Alt over a run's key events.
struct console_modifiers {
  bool ctrl[2];  // left, right
  bool alt[2];
};

enum console_key_meaning { console_key_nothing, console_key_escape, console_key_switch };

// What a key event (its code and value: 1 pressed, 0 released, 2
// repeated) means, given the modifiers held, which it updates: an Escape
// press, or a Ctrl+Alt+F1..F12 press, the VT to switch to in *vt.
console_key_meaning console_key_event(console_modifiers* held, uint16_t code, int32_t value,
                                      int* vt);

enum { console_max_keyboards = 16 };

// The keyboards' event devices, read without waiting.
struct console_keyboards {
  int fds[console_max_keyboards];
  int count;
  console_modifiers held;
};

// Opens the event devices that are keyboards. They are looked for once: a
// keyboard plugged in during the run is not read. Where none opens, says
// why: the first device this user may not open, with its group, else that
// there is no keyboard; "" when one opened.
std::string console_open_keyboards(console_keyboards* k);

// Reads the keyboards' events since the last call: true when Escape was
// pressed. *vt gets the VT that the last Ctrl+Alt+Fn asked for, or stays
// as it was. Keys typed while away (another VT has the screen) are that
// VT's and mean nothing here; the modifiers are followed all the same, so
// that a Ctrl held over the switch back is known.
bool console_read_keyboards(console_keyboards* k, bool away, int* vt);

void console_close_keyboards(console_keyboards* k);

#endif
