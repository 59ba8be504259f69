// Real-time priority through rtkit: a stand-in rtkit on a private bus of
// the test's own (DBUS_SYSTEM_BUS_ADDRESS), which answers as rtkit does
// and, when the test runs as root, raises the thread it is asked for.
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include "audioplay.h"
#include "child_process.h"
#include "rtkit.h"
#include "scratch.h"
#include "song_format.h"
#include "wait.h"

namespace {

const char rtkit_name[] = "org.freedesktop.RealtimeKit1";

// A message bus that anyone on the machine may use, in a folder of its own.
class PrivateBus {
 public:
  bool start(std::string* why) {
    chmod(dir_.path.c_str(), 0755);  // reachable by an unprivileged child
    std::string config = dir_.file("bus.conf");
    FILE* f = fopen(config.c_str(), "w");
    if (!f) {
      *why = "cannot write the bus configuration";
      return false;
    }
    fprintf(f,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><listen>unix:path=%s</listen><auth>EXTERNAL</auth>\n"
            "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>\n"
            "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy>\n"
            "</busconfig>\n",
            socket().c_str());
    fclose(f);
    child_setup bus;
    bus.ends_with_test = true;
    pid_ = start_child({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config}, bus);
    if (pid_ < 0 || !eventually([&] { return access(socket().c_str(), F_OK) == 0; })) {
      *why = "dbus-daemon did not start (is it installed?)";
      return false;
    }
    chmod(socket().c_str(), 0777);
    return true;
  }
  ~PrivateBus() { stop_child(pid_); }
  std::string address() const { return "unix:path=" + socket(); }

 private:
  std::string socket() const { return dir_.path + "/bus"; }
  scratch_folder dir_{"rtkit_test"};
  pid_t pid_ = -1;
};

// Answers MaxRealtimePriority and MakeThreadRealtime as rtkit does. As
// root it also does what rtkit would: makes the thread round-robin.
class FakeRtkit {
 public:
  std::atomic<long> asked_thread{0};
  std::atomic<int> asked_priority{0};

  // refuse: answers every MakeThreadRealtime with an error, as rtkit does
  // for a process it does not trust.
  bool start(const std::string& address, int ceiling, bool refuse = false) {
    ceiling_ = ceiling;
    refuse_ = refuse;
    bus_ = dbus_connection_open_private(address.c_str(), nullptr);
    if (!bus_ || !dbus_bus_register(bus_, nullptr) ||
        dbus_bus_request_name(bus_, rtkit_name, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
      return false;
    thread_ = std::thread([this] { serve(); });
    return true;
  }
  ~FakeRtkit() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    if (bus_) {
      dbus_connection_close(bus_);
      dbus_connection_unref(bus_);
    }
  }

 private:
  void serve() {
    while (!stop_) {
      dbus_connection_read_write(bus_, 10);
      while (DBusMessage* m = dbus_connection_pop_message(bus_)) {
        answer(m);
        dbus_message_unref(m);
      }
    }
  }
  void answer(DBusMessage* m) {
    DBusMessage* reply = nullptr;
    if (dbus_message_is_method_call(m, DBUS_INTERFACE_PROPERTIES, "Get")) {
      reply = dbus_message_new_method_return(m);
      DBusMessageIter top, value;
      dbus_message_iter_init_append(reply, &top);
      dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, "i", &value);
      dbus_int32_t ceiling = ceiling_;
      dbus_message_iter_append_basic(&value, DBUS_TYPE_INT32, &ceiling);
      dbus_message_iter_close_container(&top, &value);
    } else if (dbus_message_is_method_call(m, rtkit_name, "MakeThreadRealtime")) {
      dbus_uint64_t thread = 0;
      dbus_uint32_t priority = 0;
      dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &priority,
                            DBUS_TYPE_INVALID);
      asked_thread = (long)thread;
      asked_priority = (int)priority;
      struct sched_param param = {};
      param.sched_priority = (int)priority;
      if (!refuse_ && geteuid() == 0 && (int)priority <= ceiling_ &&
          sched_setscheduler((pid_t)thread, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0)
        reply = dbus_message_new_method_return(m);
      else
        reply = dbus_message_new_error(m, DBUS_ERROR_ACCESS_DENIED, "refused");
    } else if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
      reply = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
    }
    if (reply) {
      dbus_connection_send(bus_, reply, nullptr);
      dbus_connection_flush(bus_);
      dbus_message_unref(reply);
    }
  }

  DBusConnection* bus_ = nullptr;
  int ceiling_ = 0;
  bool refuse_ = false;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

int thread_policy(pid_t process, pid_t thread) {
  std::string task = "/proc/" + std::to_string(process) + "/task/" + std::to_string(thread);
  if (access(task.c_str(), F_OK) != 0)
    return -1;  // not a thread of that process
  return sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK;
}

TEST(RtkitTest, GrantsAtMostRtkitsCeilingAndCapsRealTimeCpu) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the stand-in rtkit raises threads only as root";
  PrivateBus bus;
  std::string why;
  if (!bus.start(&why))
    GTEST_SKIP() << why;
  FakeRtkit rtkit;
  ASSERT_TRUE(rtkit.start(bus.address(), 5));
  setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);

  // In a thread of its own, so that the test's thread keeps its policy.
  int granted = 0, policy = -1;
  struct rlimit rttime = {};
  std::thread([&] {
    granted = rtkit_make_realtime(gettid(), 10);
    policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    getrlimit(RLIMIT_RTTIME, &rttime);
    struct sched_param normal = {};
    sched_setscheduler(0, SCHED_OTHER, &normal);
  }).join();
  EXPECT_EQ(granted, 5);
  EXPECT_EQ(rtkit.asked_priority, 5);
  EXPECT_EQ(policy, SCHED_RR);
  EXPECT_NE(rttime.rlim_max, RLIM_INFINITY);
  EXPECT_LE(rttime.rlim_max, 200000u);
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// What a call that gets no real-time priority must leave as it was: the
// process's RLIMIT_RTTIME (an ordinary user could never raise its hard
// limit again) and SIGPIPE's handling.
struct process_settings {
  struct rlimit rttime;
  void (*sigpipe)(int);
};

process_settings settings_now(void) {
  process_settings now = {};
  getrlimit(RLIMIT_RTTIME, &now.rttime);
  struct sigaction action;
  sigaction(SIGPIPE, nullptr, &action);
  now.sigpipe = action.sa_handler;
  return now;
}

void expect_settings_unchanged(const process_settings& before, const char* setup) {
  process_settings after = settings_now();
  EXPECT_EQ(after.rttime.rlim_cur, before.rttime.rlim_cur) << setup;
  EXPECT_EQ(after.rttime.rlim_max, before.rttime.rlim_max) << setup;
  EXPECT_EQ(after.sigpipe, before.sigpipe) << setup;
}

// Whether this process may raise a hard limit again (CAP_SYS_RESOURCE; root
// in a container may lack it), tried in a child.
bool may_raise_hard_limits(void) {
  pid_t child = fork();
  if (child == 0) {
    struct rlimit low = {1000, 1000}, high = {2000, 2000};
    _exit(setrlimit(RLIMIT_RTTIME, &low) == 0 && setrlimit(RLIMIT_RTTIME, &high) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(RtkitTest, NoRtkitOrARefusalIsANoThatChangesNothing) {
  PrivateBus bus;
  std::string why;
  if (!bus.start(&why))
    GTEST_SKIP() << why;
  signal(SIGPIPE, SIG_DFL);
  struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_RTTIME, &unlimited);  // may fail unprivileged: then as it is
  process_settings before = settings_now();

  // A bus with nobody answering for rtkit, then no bus at all.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
  EXPECT_EQ(rtkit_make_realtime(gettid(), 10), -1);
  expect_settings_unchanged(before, "a bus without rtkit");
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  EXPECT_EQ(rtkit_make_realtime(gettid(), 10), -1);
  expect_settings_unchanged(before, "no bus");

  // rtkit there, and refusing: it was asked, with the limit lowered.
  FakeRtkit rtkit;
  ASSERT_TRUE(rtkit.start(bus.address(), 20, true));
  setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
  EXPECT_EQ(rtkit_make_realtime(gettid(), 10), -1);
  EXPECT_EQ(rtkit.asked_priority, 10);
  if (may_raise_hard_limits())
    expect_settings_unchanged(before, "rtkit refusing");
  else
    EXPECT_EQ(settings_now().sigpipe, before.sigpipe) << "rtkit refusing";
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// A process that may not raise its own threads (an ordinary user, no
// RLIMIT_RTPRIO): its sound thread gets real-time priority from rtkit,
// and nothing is said about it.
TEST(RtkitTest, TheSoundThreadOfAnUnprivilegedProcessAsksRtkit) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run the child as an ordinary user";
  struct passwd* nobody = getpwnam("nobody");
  if (!nobody)
    GTEST_SKIP() << "no user nobody";
  PrivateBus bus;
  std::string why;
  if (!bus.start(&why))
    GTEST_SKIP() << why;
  std::string said = scratch("rtkit_child_stderr");

  // The child is forked before any other thread of the test starts, and
  // waits for the stand-in rtkit to be up.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  if (child == 0) {
    char byte;
    if (read(go[0], &byte, 1) != 1)
      _exit(3);
    int err = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(err, 2);
    struct rlimit none = {0, 0};
    if (setrlimit(RLIMIT_RTPRIO, &none) != 0 || setgid(nobody->pw_gid) != 0 ||
        setuid(nobody->pw_uid) != 0)
      _exit(4);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    setenv("VC_AUDIO_DEVICE", "null", 1);
    AUDIOPLAY_STATE_T* st = nullptr;
    if (audioplay_create(&st, song_sample_rate, song_channels, song_bits_per_sample,
                         song_buffer_count, song_buffer_bytes) != 0)
      _exit(5);
    sleep(30);  // ended by the test
    _exit(0);
  }
  ASSERT_GT(child, 0);
  FakeRtkit rtkit;
  ASSERT_TRUE(rtkit.start(bus.address(), 20));
  ASSERT_EQ(write(go[1], "g", 1), 1);

  bool asked = eventually([&] { return rtkit.asked_thread != 0; });
  bool raised = asked && eventually([&] {
                  return thread_policy(child, (pid_t)rtkit.asked_thread.load()) == SCHED_RR;
                });
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(asked) << "the sound thread did not ask rtkit";
  EXPECT_TRUE(raised) << "rtkit was asked for a thread that is not the child's";
  EXPECT_EQ(rtkit.asked_priority, 10);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended early, status " << status;
  FILE* f = fopen(said.c_str(), "r");
  char line[256] = "";
  std::string all;
  while (f && fgets(line, sizeof(line), f))
    all += line;
  if (f)
    fclose(f);
  EXPECT_EQ(all.find("no real-time priority"), std::string::npos) << all;
}

}  // namespace
