// A user whom a file of mode 0 refuses, for the tests of what a refused
// user is told: a test run as root gives itself up, in a child process,
// for the user nobody with nobody's group alone; any other user is
// refused such a file already.
#ifndef REFUSED_USER_H
#define REFUSED_USER_H

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

struct refused_user {
  bool root;  // the test runs as root, and becomes uid, gid
  uid_t uid;
  gid_t gid;

  // False, with the reason, when the test runs as root and has no nobody.
  bool find(std::string* why) {
    root = geteuid() == 0;
    if (!root)
      return true;
    const struct passwd* nobody = getpwnam("nobody");
    if (!nobody) {
      *why = "no user nobody to give root up for";
      return false;
    }
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
    return true;
  }

  // In the child: becomes the user.
  bool become() const {
    return !root || (setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0);
  }

  // What work returns when run as the user in a child process; "(failed)"
  // when the child could not become the user or did not end well.
  std::string run(const std::function<std::string()>& work) const {
    int out[2];
    if (pipe(out) != 0)
      return "(failed)";
    pid_t child = fork();
    if (child == 0) {
      close(out[0]);
      std::string said = become() ? work() : "(failed)";
      ssize_t ignored = write(out[1], said.data(), said.size());
      (void)ignored;
      _exit(0);
    }
    close(out[1]);
    std::string said;
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
      said.append(buf, (size_t)n);
    close(out[0]);
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      return "(failed)";
    return said;
  }
};

#endif
