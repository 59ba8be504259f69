// Waiting until something holds, for tests of what other threads and
// processes do.
#ifndef WAIT_H
#define WAIT_H

#include <functional>

// Asks done() every millisecond until it holds or timeout seconds have
// passed; returns whether it held.
bool eventually(const std::function<bool()>& done, double timeout = 10.0);

#endif
