/*
 * Runs QEMU as a child process and turns its output into timed records. start() comes first: it
 * builds the command line, forks, and opens the pipes, the answers' FIFO and the monitor socket
 * that the other methods use. There is no reading thread; pump() alone drains the console and
 * samples the WAV, so the waits for a line, a moment or QEMU's exit are loops around it.
 */
#include "guest.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include "clock.h"

static int connect_unix(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, (struct sockaddr*)&addr, sizeof addr) == 0)
    return fd;
  close(fd);
  return -1;
}

bool guest::start(const guest_options& opt, std::string* why) {
  wav_ = opt.dir + "/sound.wav";
  flushes_ = opt.dir + "/flushes.log";
  struct timespec wall;
  clock_gettime(CLOCK_REALTIME, &wall);
  // QEMU stamps its trace lines with wall-clock time. With a wall clock of 1000.5 and 200.0 from
  // seconds_now() the difference is 800.5, and frames_shown() turns a stamp of 1003.0 into 202.5.
  wall_minus_monotonic_ = (double)wall.tv_sec + (double)wall.tv_nsec / 1e9 - seconds_now();
  unlink(flushes_.c_str());
  console_log_ = fopen((opt.dir + "/console.log").c_str(), "w");
  std::string control = opt.dir + "/control";
  std::string monitor = opt.dir + "/monitor.sock";
  unlink(wav_.c_str());
  unlink(monitor.c_str());
  // QEMU's pipe chardev opens PATH.in and PATH.out, so both FIFOs have to exist before it starts.
  for (const char* end : {".in", ".out"}) {
    unlink((control + end).c_str());
    mkfifo((control + end).c_str(), 0600);
  }

  // The machine, and its console and answers' ports: a PC has two UARTs;
  // ARM's virt machine has one, so the answers go through a virtio console.
  std::vector<std::string> args;
  std::string ports;
  if (opt.arch == "arm64") {
    args = {"qemu-system-aarch64", "-machine", "virt", "-accel", "tcg,thread=multi",
            "-cpu", "cortex-a72", "-serial", "chardev:console"};
    ports = "console=ttyAMA0 vm.console=ttyAMA0";
    if (opt.answers) {
      args.insert(args.end(), {"-device", "virtio-serial-pci", "-device", "virtconsole,chardev=control"});
      ports += " vm.answers=hvc0";
    }
    if (!opt.disk.empty())
      args.insert(args.end(), {"-drive", "file=" + opt.disk + ",format=raw,if=virtio"});
    if (opt.keyboard)
      args.insert(args.end(), {"-device", "virtio-keyboard-pci"});
  } else {
    // qemu64 runs llvmpipe's code faster under TCG than "max" does.
    args = {"qemu-system-x86_64", "-machine", "pc", "-accel", "tcg,thread=multi",
            "-cpu", "qemu64", "-serial", "chardev:console", "-serial", "chardev:control"};
    ports = "console=ttyS0 vm.console=ttyS0 vm.answers=ttyS1";
  }
  // No shell sees these arguments, so the kernel's command line stays one argument, spaces and
  // all. wait=off lets the machine boot before the monitor is connected, and timestamp=on gives
  // the trace lines the time that frames_shown() parses.
  std::vector<std::string> common = {
      "-smp", "2", "-m", "2048",
      "-kernel", opt.kernel, "-initrd", opt.initrd, "-append", ports + " " + opt.append,
      "-display", "none", "-vga", "none",
      "-chardev", "stdio,id=console,signal=off",
      "-monitor", "unix:" + monitor + ",server=on,wait=off",
      // Every frame the guest shows, with its time, for the frame rate.
      "-trace", "virtio_gpu_cmd_res_flush", "-D", flushes_, "-msg", "timestamp=on",
      "-device", "virtio-gpu-pci,id=gpu,edid=on,xres=" + std::to_string(opt.width) +
                     ",yres=" + std::to_string(opt.height) +
                     ",max_outputs=" + std::to_string(opt.outputs),
      // The song's own rate, so that QEMU does not resample it. The timer
      // mode of hda-output drops sound under load; its mixer starts muted.
      "-audiodev", "wav,id=snd0,path=" + wav_ + ",out.frequency=" + std::to_string(opt.sound_rate),
      "-device", "intel-hda",
      "-device", "hda-output,audiodev=snd0,use-timer=false,mixer=off"};
  args.insert(args.end(), common.begin(), common.end());
  if (!opt.reboot)
    args.push_back("-no-reboot");
  // The PC's second UART names this chardev whatever opt.answers says; on arm64 only the virtio
  // console does.
  if (opt.arch != "arm64" || opt.answers)
    args.insert(args.end(), {"-chardev", "pipe,id=control,path=" + control});

  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    *why = "pipe failed";
    return false;
  }
  std::string errors = opt.dir + "/qemu.err";
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held its own copy of the write end, reading the console would never report
  // the end of file after QEMU exits.
  close(in[0]);
  close(out[1]);
  console_in_ = in[1];
  console_out_ = out[0];
  // QEMU opens both ends of its pipe itself; so may we, without blocking.
  control_ = open((control + ".in").c_str(), O_RDWR | O_CLOEXEC);

  // The socket appears some time after the exec, so this tries for about 10 s. A failed exec is
  // noticed here too, as a monitor that never opens.
  for (int tries = 0; tries < 100 && monitor_ < 0; tries++) {
    usleep(100000);
    monitor_ = connect_unix(monitor);
  }
  if (monitor_ < 0) {
    *why = "QEMU's monitor did not open; see " + errors;
    return false;
  }
  // Left unread, this prompt would end the next command's wait before that command had run.
  monitor_reply(10);  // the greeting and first prompt
  return true;
}

guest::~guest() {
  // With no time allowed, this reaps a QEMU that has already ended and kills one still running,
  // also after a start() that failed past the fork.
  if (pid_ > 0)
    wait_exit(0);
  for (int fd : {console_in_, console_out_, control_, monitor_})
    if (fd >= 0)
      close(fd);
  if (console_log_)
    fclose(console_log_);
}

// Reads what the console has for up to timeout seconds, splitting it into
// timed lines, and notes the WAV file's size when it has grown.
void guest::pump(double timeout) {
  struct pollfd p = {console_out_, POLLIN, 0};
  if (console_out_ >= 0 && poll(&p, 1, (int)(timeout * 1000)) > 0) {
    char buf[4096];
    ssize_t n = read(console_out_, buf, sizeof buf);
    double now = seconds_now();
    // End of file or an error: -1 marks the console as closed for wait_line(), and the loop below
    // runs zero times.
    if (n <= 0) {
      close(console_out_);
      console_out_ = -1;
    } else if (console_log_) {
      fwrite(buf, 1, (size_t)n, console_log_);
      fflush(console_log_);
    }
    for (ssize_t i = 0; i < n; i++) {
      // A terminal's control sequences (a shell's "ESC [ ? 2004 l", the
      // colours of systemd's status) are no part of a line's text.
      if (sequence_ == after_escape) {
        // The state is a member because a sequence may be split between two reads. In "ESC [ ?
        // 2004 l" the bracket leads to in_csi, "?" and the digits lie below 0x40 and are dropped,
        // and "l" (0x6c) ends it. The bracket (0x5b) is itself in the final range, hence the
        // separate state after ESC.
        sequence_ = buf[i] == '[' ? in_csi : no_sequence;
      } else if (sequence_ == in_csi) {
        if (buf[i] >= 0x40 && buf[i] <= 0x7e)
          sequence_ = no_sequence;
      } else if (buf[i] == 0x1b) {
        sequence_ = after_escape;
      } else if (buf[i] == '\n') {
        lines_.push_back({now, partial_});
        partial_.clear();
      } else if (buf[i] != '\r') {
        partial_ += buf[i];
      }
    }
  } else if (console_out_ < 0) {
    // Without this sleep the callers' loops would spin once the console is closed.
    usleep((useconds_t)(timeout * 1e6));
  }
  struct stat st;
  if (stat(wav_.c_str(), &st) == 0 && (growth_.empty() || growth_.back().bytes != st.st_size))
    growth_.push_back({seconds_now(), (long)st.st_size});
}

const console_line* guest::wait_line(const std::string& prefix, double timeout) {
  return wait_line(std::vector<std::string>{prefix}, timeout);
}

const console_line* guest::wait_line(const std::vector<std::string>& prefixes, double timeout) {
  double deadline = seconds_now() + timeout;
  for (;;) {
    // next_line_ moves past each line examined, so a line skipped or returned is not offered
    // again, and markers must be awaited in the order they arrive. Lines already read are tried
    // before the deadline is checked. The pointer returned is into lines_, which a later pump()
    // may reallocate: use it before reading on.
    while (next_line_ < lines_.size()) {
      const console_line& l = lines_[next_line_++];
      for (const std::string& prefix : prefixes)
        if (l.text.compare(0, prefix.size(), prefix) == 0)
          return &l;
    }
    double left = deadline - seconds_now();
    if (left <= 0 || (console_out_ < 0 && next_line_ == lines_.size()))
      return nullptr;
    // Short slices keep the samples of the WAV's growth close together during a long wait.
    pump(left < 0.01 ? left : 0.01);
  }
}

void guest::wait_until(double t) {
  for (double left; (left = t - seconds_now()) > 0;)
    pump(left < 0.01 ? left : 0.01);
}

std::string guest::monitor_reply(double timeout) {
  std::string reply;
  double deadline = seconds_now() + timeout;
  // The whole reply is searched each time because the prompt may arrive in two reads. On a timeout
  // the caller gets what has come so far.
  while (reply.find("(qemu) ") == std::string::npos) {
    double left = deadline - seconds_now();
    struct pollfd p = {monitor_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, (int)(left * 1000)) <= 0)
      break;
    char buf[1024];
    ssize_t n = read(monitor_, buf, sizeof buf);
    if (n <= 0)
      break;
    reply.append(buf, (size_t)n);
  }
  return reply;
}

bool guest::screendump(const std::string& path, double* at, int output) {
  // With the old file gone, the access() at the end proves that this command wrote one.
  unlink(path.c_str());
  std::string command = "screendump " + path + " gpu " + std::to_string(output) + "\n";
  // The picture is taken somewhere between the command and its prompt, so the midpoint is
  // reported: 100.0 and 100.4 give 100.2.
  double sent = seconds_now();
  if (write(monitor_, command.data(), command.size()) != (ssize_t)command.size())
    return false;
  monitor_reply(10);
  *at = (sent + seconds_now()) / 2;
  pump(0);
  return access(path.c_str(), R_OK) == 0;
}

void guest::answer(const std::string& line) {
  std::string text = line + "\n";
  if (write(control_, text.data(), text.size()) < 0)
    perror("answer");
}

void guest::type(const std::string& keys) {
  if (write(console_in_, keys.data(), keys.size()) < 0)
    perror("type");
}

void guest::sendkey(const std::string& key) {
  std::string command = "sendkey " + key + "\n";
  if (write(monitor_, command.data(), command.size()) != (ssize_t)command.size())
    perror("sendkey");
  monitor_reply(10);
}

int guest::wait_exit(double timeout) {
  double deadline = seconds_now() + timeout;
  int status = 0;
  while (pid_ > 0) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Once reaped, the number may belong to another process; -1 keeps the destructor from
      // killing that one.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (seconds_now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    // Reading on while waiting keeps QEMU from blocking on a full console pipe, and collects its
    // last lines.
    pump(0.05);
  }
  return -1;
}

std::string guest::transcript() const {
  std::string text;
  for (const console_line& l : lines_)
    text += l.text + "\n";
  return text + partial_;
}

// QEMU's trace lines read "PID@SECONDS.MICROS:virtio_gpu_cmd_res_flush ...".
std::vector<double> guest::frames_shown() const {
  std::vector<double> times;
  FILE* f = fopen(flushes_.c_str(), "r");
  char line[256];
  while (f && fgets(line, sizeof line, f)) {
    const char* at = strchr(line, '@');
    if (at && strstr(line, "virtio_gpu_cmd_res_flush"))
      times.push_back(atof(at + 1) - wall_minus_monotonic_);
  }
  if (f)
    fclose(f);
  return times;
}

long wav_bytes_at(const std::vector<wav_growth>& growth, double t) {
  // The samples are in order of time, so the last one not after t wins. With 44 bytes at 1.0 and
  // 4096 at 2.0, t = 1.5 gives 44; a t before the first sample gives 0.
  long bytes = 0;
  for (const wav_growth& g : growth)
    if (g.at <= t)
      bytes = g.bytes;
  return bytes;
}

std::string last_lines(const std::string& text, int count) {
  // Each step goes back one newline: for "a\nb\nc" and a count of 2, at goes from 5 to 3 to 1, and
  // the result is "b\nc".
  size_t at = text.size();
  while (count-- > 0 && at > 0)
    at = text.rfind('\n', at - 1);
  return at == std::string::npos || at == 0 ? text : text.substr(at + 1);
}

// googletest runs no test body after a SetUp that skipped or failed, also
// when the skip or the failure came from a function SetUp called.
void require_guest(const char* what, const std::string& skip, const std::string& failure,
                   const std::string& run_dir, const std::string& transcript, int lines) {
  if (!skip.empty())
    GTEST_SKIP() << "no " << what << ": " << skip;
  ASSERT_TRUE(failure.empty()) << failure << "\nthe guest's console: " << run_dir
                               << "/console.log, ending:\n" << last_lines(transcript, lines);
}
