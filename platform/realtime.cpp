// Real-time scheduling: the thread's own request first, then rtkit's.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "realtime.h"
#include "rtkit.h"

// The priority this process may give its own threads: all of it for root,
// else no more than RLIMIT_RTPRIO.
static int realtime_allowed_priority(int priority) {
  struct rlimit limit;
  if (geteuid() != 0 && getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < (rlim_t)priority)
    return (int)limit.rlim_cur;
  return priority;
}

bool realtime_raise_this_thread(int priority) {
  struct sched_param param = {};
  param.sched_priority = realtime_allowed_priority(priority);
  if (param.sched_priority > 0 &&
      pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0)
    return true;
  // rtkit is asked for the whole priority: it grants what it may.
  return rtkit_make_realtime(gettid(), priority) > 0;
}
