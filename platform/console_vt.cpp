// The VT side of the console: the VT found, taken and switched, and the
// console put back however the run ends. The keys are console_keys'.
#include "console_vt.h"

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

#include <string>

#include "console_keys.h"
#include "leave_signals.h"

// Signals that end the process there and then: the console is put back
// from the handler, then the signal ends the process as it would have.
static const int fatal_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT};
enum { fatal_count = 6 };

struct console_vt_info {
  bool started;
  console_screen screen;         // its functions null when there is none
  console_terminal terminal;     // standard input's, when taken
  int screen_vt;                 // the VT on the screen, opened when it is not fd, or -1
  console_terminal screen_keys;  // that VT's, when Escape is read from it (no keyboard)
  console_keyboards keyboards;   // event devices with an Escape key
  struct sigaction saved_fatal[fatal_count];
  struct sigaction saved_usr1, saved_usr2;
  bool escape;
  int vt;                   // the terminal when it is a VT taken in VT_PROCESS mode, or -1
  struct vt_mode saved_vt;  // its switching mode before
  int saved_kd;             // its text or graphics mode before
  bool keyboard_off;        // its keyboard is in K_OFF
  int saved_kb;             // its keyboard's mode before
  bool away;                // another VT has the screen
};

static console_vt_info idle_console(void) {
  console_vt_info c = {};
  c.terminal.fd = c.screen_keys.fd = c.screen_vt = c.vt = -1;
  return c;
}

static console_vt_info console_vt_0 = idle_console();
static volatile sig_atomic_t vt_release_asked, vt_acquire_asked;

// The terminal's mode, the VT's modes and the screen as they were, with
// system calls only: it runs in signal handlers too.
static void put_console_back(void) {
  console_vt_info* c = &console_vt_0;
  if (c->screen.restore)
    c->screen.restore(c->screen.display);
  if (c->vt >= 0) {
    ioctl(c->vt, KDSETMODE, c->saved_kd);
    // In graphics mode the VT does not scroll: what the run wrote there
    // since stands on its last row, the cursor at its start, where the
    // shell's prompt would overwrite it. A line feed in text mode keeps
    // the last line and gives the prompt a row of its own.
    if (c->saved_kd == KD_TEXT) {
      ssize_t written = write(c->vt, "\n", 1);
      (void)written;  // nothing to do about a console that takes no text
    }
    // A VT left in K_OFF takes no keys at all: its user could not log in.
    if (c->keyboard_off)
      ioctl(c->vt, KDSKBMODE, c->saved_kb);
    ioctl(c->vt, VT_SETMODE, &c->saved_vt);
  }
  console_give_terminal_back(&c->terminal);
  console_give_terminal_back(&c->screen_keys);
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

std::string console_vt_refused_line(const char* vt_why, int keyboards, const char* no_keyboard_why,
                                    bool terminal) {
  std::string line = std::string("Cannot take the console's VT (") + vt_why + ")";
  if (keyboards > 0)
    return line + ": Escape on the keyboard" + (terminal ? ", Escape on this terminal" : "") +
           " or a signal ends the run early";
  return line + ", and no keyboard device opens: " + no_keyboard_why + "; only " +
         (terminal ? "Escape on this terminal or a signal" : "a signal") + " ends the run early";
}

// The keyboards are opened whether or not the VT is: a user over ssh in
// the input group may read them, but not take the VT, which is then left
// as it is (its keyboard too, since the run does not hold its switches).
void console_vt_use_screen_vt(int fd) {
  console_vt_info* c = &console_vt_0;
  if (!c->started || c->screen_vt >= 0 || (isatty(fd) && is_vt(fd)))
    return;
  char path[32];
  int vt = open_screen_vt(path, sizeof path);
  std::string vt_why = std::string(path) + ": " + strerror(errno);
  std::string no_keyboard_why = console_open_keyboards(&c->keyboards);
  if (vt < 0) {
    fprintf(stderr, "%s\n",
            console_vt_refused_line(vt_why.c_str(), c->keyboards.count, no_keyboard_why.c_str(),
                                    c->terminal.fd >= 0)
                .c_str());
    return;
  }
  c->screen_vt = vt;
  if (c->keyboards.count > 0)
    return;
  if (console_take_terminal(vt, &c->screen_keys))
    fprintf(stderr, "No keyboard device opens: Escape is read from %s, where a login prompt may "
                    "take it\n", path);
}

void console_vt_start(int fd, const console_screen* screen) {
  console_vt_info* c = &console_vt_0;
  if (c->started)
    return;
  *c = idle_console();
  c->started = true;
  c->screen = *screen;
  vt_release_asked = vt_acquire_asked = 0;

  // SA_RESETHAND: a fault inside the handler itself ends the process.
  for (int i = 0; i < fatal_count; i++)
    catch_signal(fatal_signals[i], put_back_and_die, SA_RESETHAND, &c->saved_fatal[i]);
  leave_signals_put_back_first(put_console_back);

  // A run in the background of its controlling terminal leaves the
  // terminal to the foreground job (touching it would stop the run).
  pid_t foreground = isatty(fd) ? tcgetpgrp(fd) : -1;
  if (isatty(fd) && (foreground < 0 || foreground == getpgrp()))
    console_take_terminal(fd, &c->terminal);
}

// On a VT the kernel asks before switching away (SIGUSR1) and tells when
// it is back (SIGUSR2); the text console stops drawing over the frames.
// With keys from the keyboards, the VT's own keyboard is turned off: the
// kernel then hands its reader (a login prompt) no keys, and leaves the
// Ctrl+Alt+Fn switches to the run.
static void take_vt(console_vt_info* c) {
  struct vt_mode mode;
  int fd = c->screen_vt >= 0 ? c->screen_vt : c->terminal.fd;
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
  // Marked before it is turned off, so that a crash in between still
  // gives it back (setting the mode it has is harmless).
  if (c->keyboards.count > 0 && ioctl(c->vt, KDGKBMODE, &c->saved_kb) == 0) {
    c->keyboard_off = true;
    c->keyboard_off = ioctl(c->vt, KDSKBMODE, K_OFF) == 0;
  }
}

void console_vt_running(void) {
  console_vt_info* c = &console_vt_0;
  if (c->started && c->vt < 0)
    take_vt(c);
}

void console_vt_answer_switches(void) {
  console_vt_info* c = &console_vt_0;
  if (c->vt < 0)
    return;
  if (vt_release_asked) {
    vt_release_asked = 0;
    c->screen.release(c->screen.display);
    ioctl(c->vt, VT_RELDISP, 1);
    c->away = true;
  }
  if (vt_acquire_asked) {
    vt_acquire_asked = 0;
    ioctl(c->vt, VT_RELDISP, VT_ACKACQ);
    c->screen.acquire(c->screen.display);
    c->away = false;
  }
}

// The keys typed since the last call. A Ctrl+Alt+Fn from the keyboards
// asks for that VT while the VT's own keyboard is off, answered as the
// kernel's switch is.
bool console_vt_escape_pressed(void) {
  console_vt_info* c = &console_vt_0;
  if (console_terminal_escape(&c->terminal) | console_terminal_escape(&c->screen_keys))
    c->escape = true;
  int vt = 0;
  if (console_read_keyboards(&c->keyboards, c->away, &vt))
    c->escape = true;
  if (vt > 0 && c->keyboard_off)
    ioctl(c->vt, VT_ACTIVATE, vt);
  return c->escape;
}

void console_vt_stop(void) {
  console_vt_info* c = &console_vt_0;
  if (!c->started)
    return;
  c->started = false;
  leave_signals_put_back_first(nullptr);
  c->screen.restore = nullptr;  // the display has put it back already
  if (c->vt >= 0 && vt_release_asked)
    ioctl(c->vt, VT_RELDISP, 1);  // a switch away asked for in the last frame
  put_console_back();
  if (c->vt >= 0) {
    sigaction(SIGUSR1, &c->saved_usr1, nullptr);
    sigaction(SIGUSR2, &c->saved_usr2, nullptr);
  }
  console_close_keyboards(&c->keyboards);
  if (c->screen_vt >= 0)
    close(c->screen_vt);
  for (int i = 0; i < fatal_count; i++)
    sigaction(fatal_signals[i], &c->saved_fatal[i], nullptr);
  *c = idle_console();
}
