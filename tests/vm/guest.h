// A QEMU virtual machine driven from the test: its console (the first
// serial port) is read line by line with the time each line arrived, a
// second port carries the harness's answers to the guest's init (told
// their names by vm.console= and vm.answers= on its command line),
// the monitor takes screen dumps, and the sound card's output goes to a
// WAV file whose growth is sampled over time.
#ifndef VM_GUEST_H
#define VM_GUEST_H

#include <sys/types.h>

#include <string>
#include <vector>

struct console_line {
  double at;  // seconds on the monotonic clock
  std::string text;
};

struct wav_growth {
  double at;
  long bytes;
};

struct guest_options {
  // The kernel's Debian architecture: amd64 on a PC, arm64 on ARM's virt
  // machine.
  std::string arch = "amd64";
  std::string kernel, initrd, append;
  std::string dir;  // for the sockets, the WAV and the logs (console.log as it comes)
  // The first output's preferred mode, from an EDID; a second output is
  // made when outputs is 2 (the kernel's command line forces it on).
  int width = 640, height = 360;
  int outputs = 1;
  int sound_rate = 44100;
  // ARM's virt machine only: a raw disk on virtio, a keyboard, and the
  // answers' port (a virtio console), which a guest with a shell on its
  // console does without. A guest that may reboot is started again by
  // QEMU on the same disk.
  std::string disk;
  bool keyboard = false;
  bool answers = true;
  bool reboot = false;
};

// The recording's size at a moment, from the samples of its growth.
long wav_bytes_at(const std::vector<wav_growth>& growth, double t);

// The last count lines of a transcript, for a failure's message.
std::string last_lines(const std::string& text, int count);

// For the SetUp of a test whose guest its suite started: skips the test
// with "no <what>: <skip>" when the guest could not be had (CTest marks
// the whole test skipped by those words, tests/CMakeLists.txt), and fails
// it when the guest failed, with the last lines of its console.
void require_guest(const char* what, const std::string& skip, const std::string& failure,
                   const std::string& run_dir, const std::string& transcript, int lines);

class guest {
 public:
  ~guest();
  // Starts QEMU; false (with why) when it does not come up.
  bool start(const guest_options& opt, std::string* why);
  // Waits for the next console line that starts with prefix, reading all
  // lines before it. Returns nullptr after timeout seconds.
  const console_line* wait_line(const std::string& prefix, double timeout);
  // The same for a line that starts with any of the prefixes.
  const console_line* wait_line(const std::vector<std::string>& prefixes, double timeout);
  // Keeps reading the console until the monotonic clock reaches t.
  void wait_until(double t);
  // Writes what an output shows (0, 1) to a PPM file; *at is when it was
  // taken.
  bool screendump(const std::string& path, double* at, int output = 0);
  void answer(const std::string& line);  // on the second serial port
  void type(const std::string& keys);    // on the console
  void sendkey(const std::string& key);  // on the machine's keyboard (QEMU's name)
  // Waits for QEMU to end; kills it after timeout seconds. Returns its
  // exit status or -1.
  int wait_exit(double timeout);

  const std::vector<console_line>& lines() const { return lines_; }
  const std::vector<wav_growth>& growth() const { return growth_; }
  std::string wav_path() const { return wav_; }
  // When the guest put a picture on the screen (monotonic seconds).
  std::vector<double> frames_shown() const;
  std::string transcript() const;

 private:
  void pump(double timeout);
  std::string monitor_reply(double timeout);

  pid_t pid_ = -1;
  int console_in_ = -1, console_out_ = -1, control_ = -1, monitor_ = -1;
  std::string partial_, wav_, flushes_;
  FILE* console_log_ = nullptr;
  enum { no_sequence, after_escape, in_csi } sequence_ = no_sequence;  // of ESC [ ... final
  double wall_minus_monotonic_ = 0;
  std::vector<console_line> lines_;
  size_t next_line_ = 0;
  std::vector<wav_growth> growth_;
};

#endif
