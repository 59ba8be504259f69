#include "leave_signals.h"

#include <signal.h>
#include <unistd.h>

static const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};
enum { ending_count = 3 };

static bool started;
static struct sigaction saved_ending[ending_count], saved_tstp;
static volatile sig_atomic_t running;  // the first frame is shown
static volatile sig_atomic_t asked;
// Set before the handlers can run and read only by them: a plain pointer
// is what a handler can safely read.
static void (*volatile put_back_first)(void);

// Before the first frame the run is still loading (seconds, with the song)
// and looks at no flag: end it here, with the status of a run asked to
// leave.
static void note_leave(int) {
  if (!running) {
    if (put_back_first)
      put_back_first();
    _exit(0);
  }
  asked = 1;
}

void leave_signals_start(void) {
  if (started)
    return;
  started = true;
  running = 0;
  asked = 0;
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait for the display is cut short and looks again.
  action.sa_handler = note_leave;
  for (int i = 0; i < ending_count; i++)
    sigaction(ending_signals[i], &action, &saved_ending[i]);
  action.sa_handler = SIG_IGN;
  sigaction(SIGTSTP, &action, &saved_tstp);
}

void leave_signals_running(void) { running = 1; }

bool leave_signals_asked(void) { return asked; }

void leave_signals_put_back_first(void (*put_back)(void)) { put_back_first = put_back; }

void leave_signals_stop(void) {
  if (!started)
    return;
  started = false;
  for (int i = 0; i < ending_count; i++)
    sigaction(ending_signals[i], &saved_ending[i], nullptr);
  sigaction(SIGTSTP, &saved_tstp, nullptr);
  running = 0;
  asked = 0;
}
