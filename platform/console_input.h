// The console's side of a run on the KMS display: Escape read from the
// terminal on standard input, SIGINT and SIGTERM, and the terminal's mode
// given back at the end.
#ifndef CONSOLE_INPUT_H
#define CONSOLE_INPUT_H

#include <stddef.h>

// Catches SIGINT and SIGTERM, and when fd is a terminal, puts it in
// non-canonical mode without echo, its reads returning at once, so that
// keys can be read while the demo runs.
void console_input_start(int fd);

// True once Escape was pressed on the terminal or a SIGINT or SIGTERM came.
bool console_input_wants_leave(void);

// Gives the terminal its mode and the two signals their handlers back.
void console_input_stop(void);

// True when bytes read from a terminal hold an Escape key of its own, not
// the start of a key's escape sequence (ESC [ or ESC O).
bool console_holds_escape(const char* bytes, size_t count);

#endif
