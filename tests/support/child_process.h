// Programs that the tests start: the demo and our tools (through the
// emulator in a cross build), and the servers a test runs beside them (an
// X server, a sound server, a bus, a compositor), each ended by the test.
#ifndef CHILD_PROCESS_H
#define CHILD_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct child_setup {
  // NAME=VALUE settings added to the test's environment, or the whole
  // environment when clear_environment is set.
  std::vector<std::string> environment;
  bool clear_environment = false;
  // The file that takes stdout and stderr (appended to when append is
  // set); /dev/null when empty. Standard input is always /dev/null.
  std::string output;
  bool append = false;
  // The working folder; the test's own when empty.
  std::string folder;
  // A process group of its own, which stop_child() then ends whole.
  bool own_process_group = false;
  // Killed when the test's process dies, even by a sanitizer's abort.
  bool ends_with_test = false;
  // argv[0] is the path of one of this build's programs, started through
  // the emulator when the tests run under one.
  bool ours = false;
  // Runs in the child just before exec (dropping privileges, say); false
  // ends the child with status 126. System calls only: the test may have
  // threads, and the child has only the one that forked.
  std::function<bool()> last_step;
};

// Starts argv (argv[0] looked up on the environment's PATH unless it holds
// a '/'). Its pid, or -1 when it could not fork; a program that cannot be
// started ends with status 127.
pid_t start_child(const std::vector<std::string>& argv, const child_setup& setup = {});

// The exit status, or 128 + the signal; -1 when the process is still
// running after timeout seconds (it is then killed).
int wait_for_exit(pid_t pid, double timeout);

// Asks the process (its whole group, when it leads one) to end with
// SIGTERM, kills it after patience seconds, and returns its status as
// wait_for_exit() does.
int stop_child(pid_t pid, double patience = 5);

// A program that a test keeps running beside what it tests (a server, a
// window manager): stopped with stop_child() when the holder goes, however
// the test ends.
class child_process {
 public:
  child_process() = default;
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;
  ~child_process() { stop(); }

  bool start(const std::vector<std::string>& argv, const child_setup& setup = {}) {
    stop();
    pid_ = start_child(argv, setup);
    return pid_ > 0;
  }
  pid_t pid() const { return pid_; }
  // Its status, as stop_child() gives it; -1 when it was not running.
  int stop(double patience = 5) {
    int status = stop_child(pid_, patience);
    pid_ = -1;
    return status;
  }
  // Forgets the process once the test has waited for it itself.
  void ended() { pid_ = -1; }

 private:
  pid_t pid_ = -1;
};

#endif
