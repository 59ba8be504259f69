#include "console_input.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

struct console_input_info {
  bool started;
  int fd;                // the terminal, or -1
  struct termios saved;  // its mode before the start
  struct sigaction saved_int;
  struct sigaction saved_term;
  bool escape;
};

static console_input_info console_input_0 = {false, -1, {}, {}, {}, false};
static volatile sig_atomic_t leave_signalled;

static void note_leave_signal(int) { leave_signalled = 1; }

void console_input_start(int fd) {
  console_input_info* c = &console_input_0;
  if (c->started)
    return;
  c->started = true;
  c->escape = false;
  leave_signalled = 0;

  // No SA_RESTART: a wait for the display is cut short and looks again.
  struct sigaction leave = {};
  leave.sa_handler = note_leave_signal;
  sigemptyset(&leave.sa_mask);
  sigaction(SIGINT, &leave, &c->saved_int);
  sigaction(SIGTERM, &leave, &c->saved_term);

  // A run in the background of its controlling terminal leaves the
  // terminal to the foreground job (touching it would stop the run).
  c->fd = -1;
  if (!isatty(fd) || tcgetattr(fd, &c->saved) != 0)
    return;
  pid_t foreground = tcgetpgrp(fd);
  if (foreground >= 0 && foreground != getpgrp())
    return;
  struct termios keys = c->saved;
  keys.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
  keys.c_cc[VMIN] = 0;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &keys) == 0)
    c->fd = fd;
}

bool console_holds_escape(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; i++) {
    if (bytes[i] != 0x1b)
      continue;
    bool sequence = i + 1 < count && (bytes[i + 1] == '[' || bytes[i + 1] == 'O');
    if (!sequence)
      return true;
  }
  return false;
}

bool console_input_wants_leave(void) {
  console_input_info* c = &console_input_0;
  char bytes[64];
  ssize_t n;
  while (c->fd >= 0 && (n = read(c->fd, bytes, sizeof bytes)) > 0)
    if (console_holds_escape(bytes, (size_t)n))
      c->escape = true;
  return c->escape || leave_signalled;
}

void console_input_stop(void) {
  console_input_info* c = &console_input_0;
  if (!c->started)
    return;
  c->started = false;
  if (c->fd >= 0)
    tcsetattr(c->fd, TCSANOW, &c->saved);
  c->fd = -1;
  sigaction(SIGINT, &c->saved_int, nullptr);
  sigaction(SIGTERM, &c->saved_term, nullptr);
}
