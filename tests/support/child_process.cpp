/*
 * Forks and execs a program with its output sent to a file or /dev/null, then collects its exit
 * code. start_child gives the parent the pid, or -1 when fork fails; a failed setup step shows up
 * only as exit code 126, an exec that returns as 127. stop_child sends SIGTERM and leaves the
 * reaping to wait_for_exit, after which the pid must not be used again.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "emulation.h"
#include "wait.h"

extern char** environ;

namespace {

std::string setting_name(const std::string& setting) {
  return setting.substr(0, setting.find('='));
}

// The child's environment, made before the fork: after it, only system
// calls.
std::vector<std::string> environment_for(const child_setup& setup) {
  std::vector<std::string> settings;
  if (!setup.clear_environment)
    for (char** e = environ; *e; e++) {
      std::string setting = *e;
      bool replaced = false;
      for (const std::string& added : setup.environment)
        replaced = replaced || setting_name(added) == setting_name(setting);
      // With PATH=/x added, an inherited PATH=/bin is dropped here.
      if (!replaced)
        settings.push_back(setting);
    }
  settings.insert(settings.end(), setup.environment.begin(), setup.environment.end());
  return settings;
}

// The pointers reach into the strings, so the vector must outlive the list unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> list;
  for (std::string& s : strings)
    list.push_back(&s[0]);
  list.push_back(nullptr);
  return list;
}

}  // namespace

pid_t start_child(const std::vector<std::string>& argv, const child_setup& setup) {
  std::vector<std::string> args = argv, settings = environment_for(setup);
  std::vector<char*> arg_list = pointers(args), environment = pointers(settings);
  std::string output = setup.output.empty() ? "/dev/null" : setup.output;
  int output_flags = O_WRONLY | O_CREAT | (setup.append ? O_APPEND : O_TRUNC);

  pid_t pid = fork();
  if (pid != 0)
    return pid;
  if (setup.ends_with_test)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (setup.own_process_group)
    setpgid(0, 0);
  int in = open("/dev/null", O_RDONLY);
  int out = open(output.c_str(), output_flags, 0644);
  if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
    _exit(126);
  if (!setup.folder.empty() && chdir(setup.folder.c_str()) != 0)
    _exit(126);
  if (setup.last_step && !setup.last_step())
    _exit(126);
  // execvp reads PATH through environ, so the child's own PATH decides which program runs.
  environ = environment.data();
  if (setup.ours)
    exec_target_program(arg_list[0], arg_list.data());
  else
    execvp(arg_list[0], arg_list.data());
  _exit(127);
}

int wait_for_exit(pid_t pid, double timeout) {
  int status = 0;
  if (!eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  // Death by signal counts as in a shell: SIGTERM, 15, gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int stop_child(pid_t pid, double patience) {
  if (pid <= 0)
    return -1;
  // A negative pid signals a whole group, which exists under this number only if the child leads
  // it.
  kill(getpgid(pid) == pid ? -pid : pid, SIGTERM);
  return wait_for_exit(pid, patience);
}
