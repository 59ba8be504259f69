/*
 * Polls a condition against a deadline, asking at least once even with no timeout.
 */
#include "wait.h"

#include <unistd.h>

#include "clock.h"

bool eventually(const std::function<bool()>& done, double timeout) {
  double deadline = seconds_now() + timeout;
  while (!done()) {
    if (seconds_now() > deadline)
      return false;
    usleep(1000);
  }
  return true;
}
