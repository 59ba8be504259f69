// Start-up time and memory of the demo beside the floor, a program of ours
// that only clears and swaps (clear-swap), both offscreen at the same size
// in the same run:
//   - exec to first swap: from just before fork and exec to the return of
//     the first eglSwapBuffers (reported by first_swap_shim, preloaded);
//     the median and the fastest of several starts, each stopped there;
//   - peak resident memory of a whole run (the kernel's maximum RSS), and
//     peak anonymous memory (RssAnon, read every 10 ms).
//
//   startup-memory [--size WxH] [--starts N]
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "monotonic_clock.h"
#include "scan_file.h"

namespace {

struct program {
  const char* name;
  std::vector<std::string> argv;
};

// Starts the program offscreen from the assets folder, its output thrown
// away; report_fd receives the time of its first swap.
pid_t start(const program& p, const std::string& size, int report_fd) {
  pid_t pid = fork();
  if (pid != 0)
    return pid;
  setenv("VC_OFFSCREEN_SIZE", size.c_str(), 1);
  setenv("VC_AUDIO_DEVICE", "null", 1);
  setenv("DISPLAY", "", 1);
  setenv("LD_PRELOAD", FIRST_SWAP_SHIM, 1);
  setenv("FIRST_SWAP_FD", std::to_string(report_fd).c_str(), 1);
  if (chdir(DEMO_ASSETS_DIR) != 0)
    _exit(127);
  FILE* null_out = fopen("/dev/null", "w");
  if (null_out) {
    dup2(fileno(null_out), 1);
    dup2(fileno(null_out), 2);
  }
  std::vector<char*> argv;
  for (const std::string& a : p.argv)
    argv.push_back((char*)a.c_str());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// Milliseconds from exec to the first swap; the program is stopped there.
// Negative when it never swapped.
double start_up_ms(const program& p, const std::string& size) {
  int fds[2];
  if (pipe(fds) != 0)
    return -1;
  long long started = (long long)monotonic_ns();
  pid_t pid = start(p, size, fds[1]);
  close(fds[1]);
  char line[64] = {0};
  ssize_t got = read(fds[0], line, sizeof line - 1);
  close(fds[0]);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return got > 0 ? (double)(atoll(line) - started) / 1e6 : -1;
}

long rss_anon_kb(pid_t pid) {
  return (long)scan_file("/proc/" + std::to_string(pid) + "/status", "RssAnon: %lf");
}

struct memory {
  long peak_rss_kb = 0, peak_anon_kb = 0;
  int status = -1;
};

memory whole_run(const program& p, const std::string& size) {
  memory m;
  int fds[2];
  if (pipe(fds) != 0)
    return m;
  pid_t pid = start(p, size, fds[1]);
  close(fds[1]);
  close(fds[0]);
  struct rusage usage;
  int status = 0;
  for (;;) {
    m.peak_anon_kb = std::max(m.peak_anon_kb, rss_anon_kb(pid));
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid)
      break;
    usleep(10000);
  }
  m.peak_rss_kb = usage.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  std::string size = "1280x720";
  int starts = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--size") == 0)
      size = argv[i + 1];
    else if (strcmp(argv[i], "--starts") == 0)
      starts = std::max(1, atoi(argv[i + 1]));
  }
  const program floor = {"clear-swap", {CLEAR_SWAP_PROGRAM, "120"}};
  const program demo = {"demo", {DEMO_PROGRAM}};

  printf("Start-up and memory, offscreen at %s; load average %.2f on %ld cores\n", size.c_str(),
         load_average(), sysconf(_SC_NPROCESSORS_ONLN));
  double start_median[2], start_fastest[2];
  memory mem[2];
  const program* programs[2] = {&floor, &demo};
  // The starts of the two alternate, so that a change in load falls on both.
  std::vector<double> times[2];
  for (int i = 0; i < starts; i++)
    for (int k = 0; k < 2; k++) {
      double ms = start_up_ms(*programs[k], size);
      if (ms >= 0)
        times[k].push_back(ms);
    }
  for (int k = 0; k < 2; k++) {
    std::sort(times[k].begin(), times[k].end());
    start_median[k] = times[k].empty() ? -1 : times[k][times[k].size() / 2];
    start_fastest[k] = times[k].empty() ? -1 : times[k].front();
  }
  for (int k = 0; k < 2; k++)
    mem[k] = whole_run(*programs[k], size);

  printf("%-12s %22s %14s %14s %8s\n", "", "exec to first swap", "peak RSS", "peak anon",
         "status");
  for (int k = 0; k < 2; k++)
    printf("%-12s %9.1f ms (min %5.1f) %11.1f MB %11.1f MB %8d\n", programs[k]->name,
           start_median[k], start_fastest[k], mem[k].peak_rss_kb / 1024.0,
           mem[k].peak_anon_kb / 1024.0, mem[k].status);
  printf("%-12s %9.1f ms %14s %11.1f MB %11.1f MB\n", "demo - floor", start_median[1] - start_median[0],
         "", (mem[1].peak_rss_kb - mem[0].peak_rss_kb) / 1024.0,
         (mem[1].peak_anon_kb - mem[0].peak_anon_kb) / 1024.0);
  return 0;
}
