/*
 * Finds Escape and Ctrl+Alt+function keys in two kinds of input: the bytes a terminal delivers and
 * the events of the kernel's input devices. Terminal bytes are scanned for a lone ESC, while
 * device events go one by one through a decoder that tracks the modifiers. The state lives in
 * structs the caller owns, so a terminal must be taken, or keyboards opened, before being read.
 * Reads drain what is waiting and do not block.
 */
#include "console_keys.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "device_access.h"

bool console_take_terminal(int fd, console_terminal* t) {
  // Set first, so that after a failure the escape check and the give-back both do nothing.
  t->fd = -1;
  if (tcgetattr(fd, &t->saved) != 0)
    return false;
  struct termios keys = t->saved;
  // ISIG stays as it was, so Ctrl-C can still raise SIGINT.
  keys.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
  keys.c_cc[VMIN] = 0;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &keys) != 0)
    return false;
  t->fd = fd;
  return true;
}

void console_give_terminal_back(const console_terminal* t) {
  if (t->fd >= 0)
    tcsetattr(t->fd, TCSANOW, &t->saved);
}

bool console_holds_escape(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; i++) {
    if (bytes[i] != 0x1b)
      continue;
    // An up arrow, ESC [ A, is skipped; ESC as the last byte, or before another ESC, counts as the
    // key.
    bool sequence = i + 1 < count && (bytes[i + 1] == '[' || bytes[i + 1] == 'O');
    if (!sequence)
      return true;
  }
  return false;
}

bool console_terminal_escape(const console_terminal* t) {
  char bytes[64];
  ssize_t n;
  bool escape = false;
  while (t->fd >= 0 && (n = read(t->fd, bytes, sizeof bytes)) > 0)
    if (console_holds_escape(bytes, (size_t)n))
      escape = true;
  return escape;
}

bool console_is_keyboard(const unsigned long* key_bits, size_t count) {
  const size_t bits_per_long = 8 * sizeof(unsigned long);
  size_t word = KEY_ESC / bits_per_long;
  return word < count && (key_bits[word] >> (KEY_ESC % bits_per_long)) & 1;
}

// Which of F1..F12 a key is, or 0.
static int function_key_number(uint16_t code) {
  // F1 to F10 have consecutive codes, so KEY_F3 gives 3; F11 and F12 lie apart from them.
  if (code >= KEY_F1 && code <= KEY_F10)
    return code - KEY_F1 + 1;
  if (code == KEY_F11)
    return 11;
  if (code == KEY_F12)
    return 12;
  return 0;
}

console_key_meaning console_key_event(console_modifiers* held, uint16_t code, int32_t value,
                                      int* vt) {
  // A repeat (2) counts as held. Left and right are kept apart, so releasing one Ctrl leaves the
  // other in force.
  bool down = value != 0;
  switch (code) {
    case KEY_LEFTCTRL:
      held->ctrl[0] = down;
      return console_key_nothing;
    case KEY_RIGHTCTRL:
      held->ctrl[1] = down;
      return console_key_nothing;
    case KEY_LEFTALT:
      held->alt[0] = down;
      return console_key_nothing;
    case KEY_RIGHTALT:
      held->alt[1] = down;
      return console_key_nothing;
  }
  // Modifiers are handled above because they need releases too; from here only the first press
  // counts, not repeats.
  if (value != 1)
    return console_key_nothing;
  if (code == KEY_ESC)
    return console_key_escape;
  int number = function_key_number(code);
  bool ctrl = held->ctrl[0] || held->ctrl[1], alt = held->alt[0] || held->alt[1];
  if (number == 0 || !ctrl || !alt)
    return console_key_nothing;
  *vt = number;
  return console_key_switch;
}

// An event device opened: kept in k when it is a keyboard, else closed.
static void keep_if_keyboard(console_keyboards* k, int fd) {
  // Rounded up to whole longs: with 64-bit longs, 767 / 64 + 1 = 12.
  unsigned long key_bits[KEY_MAX / (8 * sizeof(unsigned long)) + 1] = {};
  if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof key_bits), key_bits) >= 0 &&
      console_is_keyboard(key_bits, sizeof key_bits / sizeof key_bits[0]))
    k->fds[k->count++] = fd;
  else
    close(fd);
}

// Adds to k->count, so the caller must have set it; the loop's limit keeps fds within bounds.
std::string console_open_keyboards(console_keyboards* k) {
  DIR* dir = opendir("/dev/input");
  struct dirent* entry;
  std::string refused;
  bool any_device = false;
  while (dir && k->count < console_max_keyboards && (entry = readdir(dir))) {
    if (strncmp(entry->d_name, "event", 5) != 0)
      continue;
    any_device = true;
    char path[300];
    snprintf(path, sizeof path, "/dev/input/%s", entry->d_name);
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      keep_if_keyboard(k, fd);
    } else {
      int err = errno;
      if (refused.empty() && device_refused(err))
        refused = device_refusal(path, err);
    }
  }
  if (dir)
    closedir(dir);
  // One keyboard is enough: refusals of other devices are then dropped.
  if (k->count > 0)
    return "";
  if (!refused.empty())
    return refused;
  return any_device ? "none of /dev/input's event devices is a keyboard"
                    : "/dev/input has no event device";
}

bool console_read_keyboards(console_keyboards* k, bool away, int* vt) {
  bool escape = false;
  for (int i = 0; i < k->count; i++) {
    struct input_event events[64];
    ssize_t n;
    while ((n = read(k->fds[i], events, sizeof events)) > 0) {
      for (size_t e = 0; e < (size_t)n / sizeof events[0]; e++) {
        if (events[e].type != EV_KEY)
          continue;
        // Decoded into a local, so a switch typed while away leaves *vt untouched.
        int asked = 0;
        console_key_meaning meaning =
            console_key_event(&k->held, events[e].code, events[e].value, &asked);
        if (away)
          continue;
        if (meaning == console_key_escape)
          escape = true;
        else if (meaning == console_key_switch)
          *vt = asked;
      }
    }
  }
  return escape;
}

void console_close_keyboards(console_keyboards* k) {
  for (int i = 0; i < k->count; i++)
    close(k->fds[i]);
  // A second close, or a later read, then finds no descriptors to use.
  k->count = 0;
}
