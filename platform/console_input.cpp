#include "console_input.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Signals that end the process there and then: the console is put back
// from the handler, then the signal ends the process as it would have.
static const int fatal_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT};
// Signals that end the run: at the next frame once frames are shown, at
// once before.
static const int leave_signals[] = {SIGINT, SIGTERM, SIGHUP};
enum { fatal_count = 6, leave_count = 3 };

struct console_input_info {
  bool started;
  int fd;                // the terminal, or -1
  struct termios saved;  // its mode before the start
  int screen_vt;                // the VT on the screen, opened when it is not fd, or -1
  struct termios screen_saved;  // its mode before
  struct sigaction saved_fatal[fatal_count];
  struct sigaction saved_leave[leave_count];
  struct sigaction saved_tstp, saved_usr1, saved_usr2;
  bool escape;
  int vt;                   // the terminal when it is a VT taken in VT_PROCESS mode, or -1
  struct vt_mode saved_vt;  // its switching mode before
  int saved_kd;             // its text or graphics mode before
  void (*restore_screen)(void);
};

static console_input_info console_input_0 = {false, -1, {}, -1, {}, {}, {}, {},
                                             {},    {}, false, -1, {}, 0,  nullptr};
static volatile sig_atomic_t leave_signalled;
static volatile sig_atomic_t running;  // the first frame is on the screen
static volatile sig_atomic_t vt_release_asked, vt_acquire_asked;

// The terminal's mode, the VT's modes and the screen as they were, with
// system calls only: it runs in signal handlers too.
static void put_console_back(void) {
  console_input_info* c = &console_input_0;
  if (c->restore_screen)
    c->restore_screen();
  if (c->vt >= 0) {
    ioctl(c->vt, KDSETMODE, c->saved_kd);
    ioctl(c->vt, VT_SETMODE, &c->saved_vt);
  }
  if (c->fd >= 0)
    tcsetattr(c->fd, TCSANOW, &c->saved);
  if (c->screen_vt >= 0)
    tcsetattr(c->screen_vt, TCSANOW, &c->screen_saved);
}

// Before the first frame the run is still loading (seconds, with the song)
// and looks at no flag: end it here, with the status of a run asked to
// leave.
static void note_leave_signal(int) {
  if (!running) {
    put_console_back();
    _exit(0);
  }
  leave_signalled = 1;
}

// SA_RESETHAND has put the default action back: the signal raised again
// ends the process (with its core dump) once the handler returns.
static void put_back_and_die(int sig) {
  put_console_back();
  raise(sig);
}

static void note_vt_release(int) { vt_release_asked = 1; }
static void note_vt_acquire(int) { vt_acquire_asked = 1; }

static void catch_signal(int sig, void (*handler)(int), int flags, struct sigaction* saved) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, saved);
}

// Puts a terminal in non-canonical mode without echo, its reads returning
// at once; saved gets its mode before.
static bool take_keys(int fd, struct termios* saved) {
  if (tcgetattr(fd, saved) != 0)
    return false;
  struct termios keys = *saved;
  keys.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
  keys.c_cc[VMIN] = 0;
  keys.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &keys) == 0;
}

void console_input_start(int fd) {
  console_input_info* c = &console_input_0;
  if (c->started)
    return;
  c->started = true;
  c->escape = false;
  c->vt = -1;
  c->screen_vt = -1;
  leave_signalled = 0;
  running = 0;
  vt_release_asked = vt_acquire_asked = 0;

  // SA_RESETHAND: a fault inside the handler itself ends the process.
  for (int i = 0; i < fatal_count; i++)
    catch_signal(fatal_signals[i], put_back_and_die, SA_RESETHAND, &c->saved_fatal[i]);
  // No SA_RESTART: a wait for the display is cut short and looks again.
  for (int i = 0; i < leave_count; i++)
    catch_signal(leave_signals[i], note_leave_signal, 0, &c->saved_leave[i]);
  // Ctrl-Z would freeze the screen while the run keeps the card.
  catch_signal(SIGTSTP, SIG_IGN, 0, &c->saved_tstp);

  // A run in the background of its controlling terminal leaves the
  // terminal to the foreground job (touching it would stop the run).
  c->fd = -1;
  if (!isatty(fd))
    return;
  pid_t foreground = tcgetpgrp(fd);
  if (foreground >= 0 && foreground != getpgrp())
    return;
  if (take_keys(fd, &c->saved))
    c->fd = fd;
}

static bool is_vt(int fd) {
  int mode;
  return fd >= 0 && ioctl(fd, KDGETMODE, &mode) == 0;
}

// The VT the screen shows (the foreground one, as /dev/tty0 names it),
// opened without becoming this process's terminal; -1 with errno set when
// this user may not. Reads never wait: a login prompt's reader may hold
// the VT's input.
static int open_screen_vt(char* path, size_t path_size) {
  snprintf(path, path_size, "/dev/tty0");
  int tty0 = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty0 < 0)
    tty0 = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty0 < 0)
    return -1;
  struct vt_stat state;
  int got = ioctl(tty0, VT_GETSTATE, &state);
  int err = errno;
  close(tty0);
  if (got != 0) {
    errno = err;
    return -1;
  }
  snprintf(path, path_size, "/dev/tty%u", (unsigned)state.v_active);
  return open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

void console_input_use_screen_vt(int fd) {
  console_input_info* c = &console_input_0;
  if (!c->started || c->screen_vt >= 0 || (isatty(fd) && is_vt(fd)))
    return;
  char path[32];
  int vt = open_screen_vt(path, sizeof path);
  if (vt >= 0 && take_keys(vt, &c->screen_saved)) {
    c->screen_vt = vt;
    return;
  }
  fprintf(stderr, "Cannot take the console's VT (%s: %s): %s\n", path, strerror(errno),
          c->fd >= 0 ? "only Escape on this terminal or a signal ends the run early"
                     : "only a signal ends the run early");
  if (vt >= 0)
    close(vt);
}

void console_input_restore_screen_with(void (*restore_screen)(void)) {
  console_input_0.restore_screen = restore_screen;
}

// On a VT the kernel asks before switching away (SIGUSR1) and tells when
// it is back (SIGUSR2); the text console stops drawing over the frames.
static void take_vt(console_input_info* c) {
  struct vt_mode mode;
  int fd = c->screen_vt >= 0 ? c->screen_vt : c->fd;
  if (fd < 0 || ioctl(fd, VT_GETMODE, &mode) != 0 || ioctl(fd, KDGETMODE, &c->saved_kd) != 0)
    return;
  c->saved_vt = mode;
  catch_signal(SIGUSR1, note_vt_release, 0, &c->saved_usr1);
  catch_signal(SIGUSR2, note_vt_acquire, 0, &c->saved_usr2);
  mode.mode = VT_PROCESS;
  mode.relsig = SIGUSR1;
  mode.acqsig = SIGUSR2;
  mode.frsig = 0;
  if (ioctl(fd, VT_SETMODE, &mode) != 0) {
    sigaction(SIGUSR1, &c->saved_usr1, nullptr);
    sigaction(SIGUSR2, &c->saved_usr2, nullptr);
    return;
  }
  c->vt = fd;
  ioctl(c->vt, KDSETMODE, KD_GRAPHICS);
}

void console_input_running(void) {
  console_input_info* c = &console_input_0;
  if (!c->started || running)
    return;
  take_vt(c);
  running = 1;
}

void console_answer_vt_switch(void (*release)(void*), void (*acquire)(void*), void* display) {
  console_input_info* c = &console_input_0;
  if (c->vt < 0)
    return;
  if (vt_release_asked) {
    vt_release_asked = 0;
    release(display);
    ioctl(c->vt, VT_RELDISP, 1);
  }
  if (vt_acquire_asked) {
    vt_acquire_asked = 0;
    ioctl(c->vt, VT_RELDISP, VT_ACKACQ);
    acquire(display);
  }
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

static void read_escape(console_input_info* c, int fd) {
  char bytes[64];
  ssize_t n;
  while (fd >= 0 && (n = read(fd, bytes, sizeof bytes)) > 0)
    if (console_holds_escape(bytes, (size_t)n))
      c->escape = true;
}

bool console_input_wants_leave(void) {
  console_input_info* c = &console_input_0;
  read_escape(c, c->fd);
  read_escape(c, c->screen_vt);
  return c->escape || leave_signalled;
}

void console_input_stop(void) {
  console_input_info* c = &console_input_0;
  if (!c->started)
    return;
  c->started = false;
  running = 0;
  c->restore_screen = nullptr;  // the display has put it back already
  if (c->vt >= 0 && vt_release_asked)
    ioctl(c->vt, VT_RELDISP, 1);  // a switch away asked for in the last frame
  put_console_back();
  if (c->vt >= 0) {
    sigaction(SIGUSR1, &c->saved_usr1, nullptr);
    sigaction(SIGUSR2, &c->saved_usr2, nullptr);
  }
  c->vt = -1;
  c->fd = -1;
  if (c->screen_vt >= 0)
    close(c->screen_vt);
  c->screen_vt = -1;
  for (int i = 0; i < fatal_count; i++)
    sigaction(fatal_signals[i], &c->saved_fatal[i], nullptr);
  for (int i = 0; i < leave_count; i++)
    sigaction(leave_signals[i], &c->saved_leave[i], nullptr);
  sigaction(SIGTSTP, &c->saved_tstp, nullptr);
}
