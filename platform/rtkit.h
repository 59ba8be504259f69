// Real-time scheduling through rtkit, the desktop's broker for it: a
// process that may not raise its own threads (no RLIMIT_RTPRIO) asks it
// over the system bus.
#ifndef RTKIT_H
#define RTKIT_H

#include <sys/types.h>

// Asks rtkit to run thread tid of this process round-robin at priority,
// or at the highest rtkit grants when that is lower. When rtkit is there,
// lowers the process's RLIMIT_RTTIME to what rtkit requires first, and
// gives it back when rtkit refuses (the soft limit only, for a process
// that may not raise a hard limit). Returns the priority granted, or -1
// when there is no rtkit or it refused.
// libdbus leaves SIGPIPE as it was (rtkit_test checks it).
int rtkit_make_realtime(pid_t tid, int priority);

#endif
