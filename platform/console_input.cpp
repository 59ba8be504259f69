#include "console_input.h"

#include <linux/kd.h>
#include <linux/vt.h>
#include <signal.h>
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
  struct sigaction saved_fatal[fatal_count];
  struct sigaction saved_leave[leave_count];
  struct sigaction saved_tstp, saved_usr1, saved_usr2;
  bool escape;
  int vt;                   // the terminal when it is a VT taken in VT_PROCESS mode, or -1
  struct vt_mode saved_vt;  // its switching mode before
  int saved_kd;             // its text or graphics mode before
  void (*restore_screen)(void);
};

static console_input_info console_input_0 = {false, -1,    {}, {}, {}, {},     {},
                                             {},    false, -1, {}, 0,  nullptr};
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

void console_input_start(int fd) {
  console_input_info* c = &console_input_0;
  if (c->started)
    return;
  c->started = true;
  c->escape = false;
  c->vt = -1;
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

void console_input_restore_screen_with(void (*restore_screen)(void)) {
  console_input_0.restore_screen = restore_screen;
}

// On a VT the kernel asks before switching away (SIGUSR1) and tells when
// it is back (SIGUSR2); the text console stops drawing over the frames.
static void take_vt(console_input_info* c) {
  struct vt_mode mode;
  if (c->fd < 0 || ioctl(c->fd, VT_GETMODE, &mode) != 0 ||
      ioctl(c->fd, KDGETMODE, &c->saved_kd) != 0)
    return;
  c->saved_vt = mode;
  catch_signal(SIGUSR1, note_vt_release, 0, &c->saved_usr1);
  catch_signal(SIGUSR2, note_vt_acquire, 0, &c->saved_usr2);
  mode.mode = VT_PROCESS;
  mode.relsig = SIGUSR1;
  mode.acqsig = SIGUSR2;
  mode.frsig = 0;
  if (ioctl(c->fd, VT_SETMODE, &mode) != 0) {
    sigaction(SIGUSR1, &c->saved_usr1, nullptr);
    sigaction(SIGUSR2, &c->saved_usr2, nullptr);
    return;
  }
  c->vt = c->fd;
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
  for (int i = 0; i < fatal_count; i++)
    sigaction(fatal_signals[i], &c->saved_fatal[i], nullptr);
  for (int i = 0; i < leave_count; i++)
    sigaction(leave_signals[i], &c->saved_leave[i], nullptr);
  sigaction(SIGTSTP, &c->saved_tstp, nullptr);
}
