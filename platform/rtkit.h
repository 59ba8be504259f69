// Real-time scheduling through rtkit, the desktop's broker for it: a
// process that may not raise its own threads (no RLIMIT_RTPRIO) asks it
// over the system bus.
#ifndef RTKIT_H
#define RTKIT_H

#include <sys/types.h>

// Asks rtkit to run thread tid of this process round-robin at priority,
// or at the highest rtkit grants when that is lower. Lowers the process's
// RLIMIT_RTTIME to what rtkit requires first. Returns the priority
// granted, or -1 when there is no rtkit or it refused.
int rtkit_make_realtime(pid_t tid, int priority);

#endif
