// The temporary video beside FILE, its rename into place, and the stop
// signals.
#include "record.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// The temporary to remove at exit: exit() may come from any failure
// after it was made (a display that cannot be brought up, a bad assets
// folder), and none of them should leave it behind.
static std::string pending_temporary;
static volatile sig_atomic_t caught_signal = 0;

static void remove_pending_temporary() {
  if (!pending_temporary.empty())
    unlink(pending_temporary.c_str());
}

bool make_record_temporary(const std::string& file, std::string* temporary, std::string* error) {
  size_t slash = file.rfind('/');
  std::string dir = slash == std::string::npos ? "." : file.substr(0, slash + 1);
  std::string base = file.substr(slash == std::string::npos ? 0 : slash + 1);
  size_t dot = base.rfind('.');
  std::string extension = dot == std::string::npos || dot == 0 ? ".mp4" : base.substr(dot);
  std::string name = dir + (slash == std::string::npos ? "/." : ".") + base + ".XXXXXX" + extension;
  int fd = mkstemps(&name[0], (int)extension.size());
  if (fd < 0) {
    std::string folder = dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
    *error = "cannot write into the folder " + folder + ": " + strerror(errno);
    return false;
  }
  // mkstemps makes it private; the video gets the mode any new file would.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  if (pending_temporary.empty())
    atexit(remove_pending_temporary);
  pending_temporary = name;
  *temporary = name;
  return true;
}

bool commit_record(const std::string& temporary, const std::string& file, std::string* error) {
  // On disk before it takes FILE's name: a crash just after the rename
  // must not leave an empty FILE.
  int fd = open(temporary.c_str(), O_RDONLY);
  bool synced = fd >= 0 && fsync(fd) == 0;
  int sync_errno = errno;
  if (fd >= 0)
    close(fd);
  if (!synced || rename(temporary.c_str(), file.c_str()) != 0) {
    *error = "cannot put the video in place as " + file + ": " + strerror(synced ? errno : sync_errno);
    return false;
  }
  pending_temporary.clear();
  return true;
}

static void note_signal(int signal) { caught_signal = signal; }

void catch_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signal, &action, nullptr);
}

int stop_signal() { return caught_signal; }
