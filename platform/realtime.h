// Real-time scheduling for a thread that must keep pace on a busy
// machine, as sound servers give their own.
#ifndef REALTIME_H
#define REALTIME_H

// Runs the calling thread SCHED_FIFO at priority, or at the highest that
// RLIMIT_RTPRIO allows when that is lower (root is not held to it). A
// process that may not raise its threads asks rtkit instead (rtkit.h).
// Children forked from the thread start with ordinary scheduling. Returns
// whether the thread got real-time scheduling by either way.
bool realtime_raise_this_thread(int priority);

#endif
