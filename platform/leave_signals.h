// The signals that end a run, answered the same on every display:
// SIGINT (Ctrl-C), SIGTERM and SIGHUP end it with status 0, at once while
// it is still loading and at the next frame once frames are shown; SIGTSTP
// (Ctrl-Z) is ignored, since a stopped run would keep the screen frozen.
// display.cpp starts them when it chooses a display for a run and stops
// them when it closes it.
#ifndef LEAVE_SIGNALS_H
#define LEAVE_SIGNALS_H

// Catches SIGINT, SIGTERM and SIGHUP, ignores SIGTSTP, and keeps what the
// process had for them to give back.
void leave_signals_start(void);

// The first frame is shown: from now on a leave signal asks the run to
// leave instead of ending the process.
void leave_signals_running(void);

// True once a leave signal came while running.
bool leave_signals_asked(void);

// What a leave signal that ends the process before the first frame runs
// first (the console puts its terminal and VT back); null for nothing. It
// runs in a signal handler: system calls only.
void leave_signals_put_back_first(void (*put_back)(void));

// Gives the signals the handlers they had before the start.
void leave_signals_stop(void);

#endif
