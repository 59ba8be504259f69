// The handlers a process has for signals, for tests of code that takes
// signals over and must give them back.
#ifndef SIGNAL_HANDLERS_H
#define SIGNAL_HANDLERS_H

#include <signal.h>

#include <map>
#include <vector>

// What the process has for each signal (a sanitizer's own SIGSEGV
// handler, say).
inline std::map<int, void (*)(int)> handlers_of(const std::vector<int>& signals) {
  std::map<int, void (*)(int)> handlers;
  for (int sig : signals) {
    struct sigaction now;
    sigaction(sig, nullptr, &now);
    handlers[sig] = now.sa_handler;
  }
  return handlers;
}

// The signals that a run's display and console take over.
inline const std::vector<int> caught_signals = {SIGTERM, SIGINT,  SIGHUP, SIGTSTP,
                                                SIGSEGV, SIGABRT, SIGQUIT};

#endif
