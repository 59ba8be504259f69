// The rtkit client: two calls on the system bus, through libdbus.
#include <stdarg.h>
#include <stdint.h>
#include <sys/resource.h>

#include <dbus/dbus.h>

#include "rtkit.h"

static const char rtkit_name[] = "org.freedesktop.RealtimeKit1";
static const char rtkit_path[] = "/org/freedesktop/RealtimeKit1";

enum {
  rtkit_timeout_ms = 1000,
  rtkit_rttime_us = 200000  // the most CPU time without a pause rtkit allows
};

// Calls rtkit's method with the arguments as dbus_message_append_args
// takes them; returns the reply, for the caller to unref, or null.
static DBusMessage* rtkit_call(DBusConnection* bus, const char* interface, const char* method,
                               int first_type, ...) {
  DBusMessage* call = dbus_message_new_method_call(rtkit_name, rtkit_path, interface, method);
  if (!call)
    return nullptr;
  va_list args;
  va_start(args, first_type);
  bool built = dbus_message_append_args_valist(call, first_type, args);
  va_end(args);
  DBusMessage* reply = nullptr;
  if (built) {
    DBusError error;
    dbus_error_init(&error);
    reply = dbus_connection_send_with_reply_and_block(bus, call, rtkit_timeout_ms, &error);
    dbus_error_free(&error);
  }
  dbus_message_unref(call);
  return reply;
}

// rtkit's MaxRealtimePriority, an int32 property.
static bool rtkit_max_priority(DBusConnection* bus, int* out) {
  const char* interface = rtkit_name;
  const char* property = "MaxRealtimePriority";
  DBusMessage* reply = rtkit_call(bus, DBUS_INTERFACE_PROPERTIES, "Get", DBUS_TYPE_STRING,
                                  &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
  if (!reply)
    return false;
  DBusMessageIter top, value;
  bool found = dbus_message_iter_init(reply, &top) &&
               dbus_message_iter_get_arg_type(&top) == DBUS_TYPE_VARIANT;
  if (found) {
    dbus_message_iter_recurse(&top, &value);
    found = dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_INT32;
  }
  if (found) {
    dbus_int32_t priority;
    dbus_message_iter_get_basic(&value, &priority);
    *out = priority;
  }
  dbus_message_unref(reply);
  return found;
}

// rtkit serves only processes that cap the CPU time a real-time thread
// may take without blocking, so that a runaway one cannot hang the machine.
static void rtkit_limit_rttime(void) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_RTTIME, &limit) == 0 && limit.rlim_max != RLIM_INFINITY &&
      limit.rlim_max <= rtkit_rttime_us)
    return;
  limit.rlim_cur = limit.rlim_max = rtkit_rttime_us;
  setrlimit(RLIMIT_RTTIME, &limit);
}

// Gives back the limit rtkit did not need after all. Raising a hard limit
// takes CAP_SYS_RESOURCE: without it only the soft one can come back, as
// far as the hard one now allows.
static void rtkit_restore_rttime(const struct rlimit* before) {
  if (setrlimit(RLIMIT_RTTIME, before) == 0)
    return;
  struct rlimit now;
  if (getrlimit(RLIMIT_RTTIME, &now) != 0)
    return;
  now.rlim_cur = before->rlim_cur < now.rlim_max ? before->rlim_cur : now.rlim_max;
  setrlimit(RLIMIT_RTTIME, &now);
}

static bool rtkit_ask(DBusConnection* bus, pid_t tid, int priority) {
  dbus_uint64_t thread = (dbus_uint64_t)tid;
  dbus_uint32_t level = (dbus_uint32_t)priority;
  DBusMessage* reply = rtkit_call(bus, rtkit_name, "MakeThreadRealtime", DBUS_TYPE_UINT64, &thread,
                                  DBUS_TYPE_UINT32, &level, DBUS_TYPE_INVALID);
  bool granted = reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
  if (reply)
    dbus_message_unref(reply);
  return granted;
}

int rtkit_make_realtime(pid_t tid, int priority) {
  DBusError error;
  dbus_error_init(&error);
  // A connection of our own, so that closing it touches nobody else's.
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
  dbus_error_free(&error);
  if (!bus)
    return -1;
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  // No answer about the ceiling: no rtkit on this bus, and the limit stays.
  int ceiling = 0;
  if (rtkit_max_priority(bus, &ceiling) && ceiling < priority)
    priority = ceiling;
  bool granted = false;
  struct rlimit before;
  if (ceiling > 0 && priority > 0 && getrlimit(RLIMIT_RTTIME, &before) == 0) {
    rtkit_limit_rttime();
    granted = rtkit_ask(bus, tid, priority);
    if (!granted)
      rtkit_restore_rttime(&before);
  }
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  return granted ? priority : -1;
}
