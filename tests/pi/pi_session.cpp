/*
 * Drives the guest through two channels: commands typed on the serial console, whose output is cut
 * out of the guest's collected lines by numbered markers, and screen dumps judged by colour or
 * matched against rendered frames. shell_ready has to succeed before the other console helpers are
 * used, since it removes the prompt and echo that would mix with their output. Timeouts are in
 * seconds, and deadlines are points on the seconds_now clock.
 */
#include "pi_session.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "clock.h"
#include "media.h"

std::string output_of(const std::string& command, int* status) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  std::string said;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p))
    said += buf;
  *status = p ? pclose(p) : -1;
  return said;
}

std::string make_system(const std::string& args, std::string* said, bool* skip) {
  int status;
  *said = output_of(DEMO_SOURCE_DIR "/tests/pi/make-system " + args, &status);
  fputs(said->c_str(), stdout);
  *skip = WIFEXITED(status) && WEXITSTATUS(status) == 77;
  if (*skip)
    return said->empty() ? "the system cannot be made here" : said->substr(0, said->size() - 1);
  if (status != 0)
    return "tests/pi/make-system failed:\n" + *said;
  return "";
}

bool system_guest(const std::string& system_dir, const std::string& run_dir, guest_options* out) {
  guest_options opt;
  opt.arch = "arm64";
  opt.kernel = system_dir + "/vmlinuz";
  opt.initrd = system_dir + "/initrd.cpio";
  opt.disk = system_dir + "/disk.img";
  opt.append = "root=/dev/vda rw quiet panic=-1 vt.global_cursor_default=0";
  opt.dir = run_dir;
  opt.width = screen_width;
  opt.height = screen_height;
  opt.keyboard = true;
  opt.answers = false;
  pcm_sound song;
  opt.sound_rate = read_wav(DEMO_ASSETS_DIR "/zore3.wav", &song, false) ? song.rate : 44100;
  *out = opt;
  return system(("mkdir -p " + run_dir).c_str()) == 0;
}

std::string shell_result::text() const {
  std::string all;
  for (const std::string& l : lines)
    all += l + "\n";
  return all;
}

// The marker is split in the typed line so that only the echo's output
// matches it.
typed_command type_command(guest& vm, const std::string& command) {
  // Counts across the whole process, so a late marker from a command that timed out cannot end a
  // later one. The space after the number keeps "@@ done 1 " from matching "@@ done 12 ".
  static int count = 0;
  typed_command c = {"@@ done " + std::to_string(++count) + " ", vm.lines().size(), seconds_now()};
  // For the first command the shell gets echo "@""@ done 1 $?" and prints "@@ done 1 0" on
  // success. The command must be one that "; echo" can follow.
  vm.type(command + "; echo \"@\"\"" + c.marker.substr(1) + "$?\"\n");
  return c;
}

shell_result finish(guest& vm, const typed_command& c, double timeout, const console_line* done) {
  if (!done)
    done = vm.wait_line(c.marker, timeout);
  shell_result r;
  r.sent = c.sent;
  r.ended = seconds_now();
  // Compares addresses, so a done passed in must point into vm.lines(). After a timeout done is
  // null and everything received so far is kept, with status left at -1.
  for (size_t i = c.first_line; i < vm.lines().size() && &vm.lines()[i] != done; i++)
    r.lines.push_back(vm.lines()[i].text);
  if (done) {
    r.finished = true;
    r.status = atoi(done->text.c_str() + c.marker.size());
  }
  return r;
}

shell_result shell(guest& vm, const std::string& command, double timeout) {
  return finish(vm, type_command(vm, command), timeout);
}

bool shell_ready(guest& vm, double timeout) {
  double deadline = seconds_now() + timeout;
  while (seconds_now() < deadline) {
    // Typed anew on each round, as input sent before the shell is up may be lost.
    vm.type("echo \"@\"\"@ ready\"\n");
    if (vm.wait_line("@@ ready", 3))
      break;
  }
  if (seconds_now() >= deadline)
    return false;
  // Line editing goes off as well because the shell's editor echoes keys by itself, whatever stty
  // says.
  return shell(vm, "PS1= PS2=; set +o emacs +o vi; stty -echo cols 500", 30).status == 0;
}

// QEMU's names of the keys that type a character on a US keyboard.
static std::string key_of(char c) {
  static const std::map<char, std::string> named = {
      {' ', "spc"},       {'\n', "ret"},      {'.', "dot"},         {'/', "slash"},
      {'-', "minus"},     {';', "semicolon"}, {'>', "shift-dot"},   {'$', "shift-4"},
      {'?', "shift-slash"}, {'(', "shift-9"}, {')', "shift-0"},     {'_', "shift-minus"},
      {'=', "equal"},     {'&', "shift-7"},   {'~', "shift-grave_accent"}};
  auto found = named.find(c);
  if (found != named.end())
    return found->second;
  if (c >= 'A' && c <= 'Z')
    return "shift-" + std::string(1, (char)(c - 'A' + 'a'));
  // Lower-case letters and digits are their own key names; other punctuation needs an entry in the
  // map.
  return std::string(1, c);
}

void type_on_keyboard(guest& vm, const std::string& text) {
  for (char c : text)
    vm.sendkey(key_of(c));
}

bool demo_gone(guest& vm, double deadline) {
  // After a timeout this loop still occupies the guest's shell, so commands typed later wait
  // behind it.
  return shell(vm, "while pgrep -x demo >/dev/null; do sleep 0.5; done", deadline - seconds_now())
      .finished;
}

bool take_dump(guest& vm, const std::string& dir, const std::string& name, dump* d) {
  d->path = dir + "/" + name + ".ppm";
  return vm.screendump(d->path, &d->at, 0);
}

bool shows_demo(const rgb_image& shot) {
  size_t coloured = 0, count = shot.rgb.size() / 3;
  for (size_t i = 0; i < count; i++) {
    const uint8_t* p = &shot.rgb[3 * i];
    // Grey has equal channels and a spread of 0, while (200, 120, 60) has 140 and counts.
    if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 48)
      coloured++;
  }
  // At 640x360 more than 4608 of the 230400 pixels must be coloured.
  return count > 0 && coloured > count / 50;
}

bool wait_for_screen(guest& vm, bool demo, const std::string& dir, const std::string& name,
                     dump* d, double timeout) {
  double deadline = seconds_now() + timeout;
  rgb_image shot;
  while (seconds_now() < deadline) {
    vm.wait_until(seconds_now() + 0.5);
    // A dump that fails or cannot be read proves neither state, so the loop tries again. Each
    // round overwrites the same file.
    if (take_dump(vm, dir, name, d) && read_ppm(d->path, &shot) && shows_demo(shot) == demo)
      return true;
  }
  return false;
}

const std::map<int, rgb_image>& reference_frames(const std::string& dir, int width, int height) {
  static std::map<int, rgb_image> frames;
  // The first call that yields frames fixes them for the process; later calls ignore their
  // arguments.
  if (frames.empty())
    frames = rendered_frames(dir + "/frames", width, height, reference_frame_times(45000));
  return frames;
}

void expect_scenes(const std::map<int, rgb_image>& frames, const dump& photo_dump,
                   const dump& teeth_dump, const std::string& name) {
  SCOPED_TRACE(name);
  ASSERT_FALSE(frames.empty()) << "the capture tool rendered nothing";
  rgb_image photo, teeth;
  ASSERT_TRUE(read_ppm(photo_dump.path, &photo)) << photo_dump.path;
  ASSERT_TRUE(read_ppm(teeth_dump.path, &teeth)) << teeth_dump.path;
  frame_match sundown = best_match(photo, frames, 0, chompy_from_ms - 1);
  frame_match not_sundown = best_match(photo, frames, chompy_from_ms, 62000);
  frame_match chompy = best_match(teeth, frames, chompy_from_ms, 62000);
  frame_match not_chompy = best_match(teeth, frames, 0, chompy_from_ms - 1);
  printf("pi: %s: the photograph matches the sundown at %d ms (difference %.1f; %.1f from chompy); "
         "the teeth match chompy at %d ms (difference %.1f; %.1f from the sundown)\n",
         name.c_str(), sundown.time, sundown.difference, not_sundown.difference, chompy.time,
         chompy.difference, not_chompy.difference);
  EXPECT_LT(sundown.difference, 12.0);
  // A difference of 8 passes against 17 from the other scene but not against 15.
  EXPECT_LT(2 * sundown.difference, not_sundown.difference);
  EXPECT_LT(chompy.difference, 25.0);
  EXPECT_LT(chompy.difference, not_chompy.difference);
}
