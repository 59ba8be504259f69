// A user's session on a system of the Pi's kind (tests/pi/make-system),
// as the pi tests drive it: commands typed on the serial console (which
// stands for a login over ssh) and keys on the machine's keyboard, with
// screen dumps to tell what the screen shows.
#ifndef PI_SESSION_H
#define PI_SESSION_H

#include <map>
#include <string>
#include <vector>

#include "guest.h"
#include "pictures.h"

// A command's output and exit status, through the shell's 2>&1.
std::string output_of(const std::string& command, int* status);

// The guest's screen: the EDID's preferred mode.
const int screen_width = 640, screen_height = 360;

// Runs tests/pi/make-system with args, echoing what it says into *said.
// Returns "" once the system is made, else why not; *skip is set when it
// cannot be made here (its status 77, the reason its output).
std::string make_system(const std::string& args, std::string* said, bool* skip);

// QEMU's options for the system that make-system wrote into system_dir,
// the run's own files in run_dir; false when run_dir cannot be made.
bool system_guest(const std::string& system_dir, const std::string& run_dir, guest_options* opt);

// A command's run on the serial console: its status and the lines it wrote.
struct shell_result {
  int status = -1;
  double sent = 0, ended = 0;
  std::vector<std::string> lines;
  bool finished = false;
  std::string text() const;
  bool says(const std::string& words) const { return text().find(words) != std::string::npos; }
};

// A command typed into the serial console's shell, followed by an echo of
// its status behind a marker of its own.
struct typed_command {
  std::string marker;
  size_t first_line;
  double sent;
};

typed_command type_command(guest& vm, const std::string& command);

// The command's status and lines, once its marker comes (done, when a wait
// for more than it has read it already) or the timeout has passed.
shell_result finish(guest& vm, const typed_command& c, double timeout,
                    const console_line* done = nullptr);

shell_result shell(guest& vm, const std::string& command, double timeout);

// Waits for the serial console's shell to answer, then makes it quiet for
// the harness (no prompt, no echo).
bool shell_ready(guest& vm, double timeout);

// Text typed on the machine's US keyboard.
void type_on_keyboard(guest& vm, const std::string& text);

// The shell's wait until no demo process is left, up to the deadline.
bool demo_gone(guest& vm, double deadline);

struct dump {
  std::string path;
  double at = 0;  // monotonic seconds
};

// The screen as DIR/NAME.ppm.
bool take_dump(guest& vm, const std::string& dir, const std::string& name, dump* d);

// Whether the screen shows the demo: a text console or terminal is grey on
// black, while both scenes are full of colour (the sunset, the wood, the
// gums).
bool shows_demo(const rgb_image& shot);

// Dumps the screen every half second until it shows the demo (or, with
// demo false, until it no longer does), or until the timeout.
bool wait_for_screen(guest& vm, bool demo, const std::string& dir, const std::string& name,
                     dump* d, double timeout);

// The capture tool's frames of both scenes at the guest's screen size,
// rendered once into dir (chompy up to the greetings).
const std::map<int, rgb_image>& reference_frames(const std::string& dir, int width, int height);

// The dump taken about 4 s into the run shows the photograph and the one
// taken 30 s in the teeth, each far closer to its scene's frames than to
// the other's. Prints the matches under name.
void expect_scenes(const std::map<int, rgb_image>& frames, const dump& photo, const dump& teeth,
                   const std::string& name);

#endif
