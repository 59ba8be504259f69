// The console's keys, which need no screen: Escape in what a terminal
// sends, which event devices are keyboards, what a key event means and
// what the keyboards' events ask for, and a terminal's mode taken for the
// keys and given back.
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <pty.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "console_keys.h"

TEST(ConsoleKeys, EscapeAloneIsAKeyAndArrowSequencesAreNot) {
  struct {
    const char* bytes;
    bool escape;
  } cases[] = {
      {"\x1b", true},
      {"ab\x1b", true},
      {"\x1b"
       "x",
       true},
      {"\x1b[A", false},
      {"\x1bOP", false},
      {"q\n", false},
      {"\x1b[A\x1b", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(console_holds_escape(c.bytes, strlen(c.bytes)), c.escape) << c.bytes + 1;
}

// An event device is read for keys when it has an Escape key: a keyboard,
// not a mouse or a power button.
TEST(ConsoleKeys, KeyboardIsAnEventDeviceWithAnEscapeKey) {
  const size_t per_long = 8 * sizeof(unsigned long);
  const size_t longs = KEY_MAX / per_long + 1;
  auto bits_of = [&](std::vector<int> keys) {
    std::vector<unsigned long> bits(longs);
    for (int key : keys)
      bits[(size_t)key / per_long] |= 1ul << ((size_t)key % per_long);
    return bits;
  };
  struct {
    const char* what;
    std::vector<int> keys;
    size_t count;  // longs the device filled
    bool keyboard;
  } cases[] = {
      {"keyboard", {KEY_ESC, KEY_A, KEY_LEFTCTRL, KEY_F1}, longs, true},
      {"Escape alone (a remote)", {KEY_ESC}, longs, true},
      {"mouse", {BTN_LEFT, BTN_RIGHT}, longs, false},
      {"power button", {KEY_POWER}, longs, false},
      {"no keys", {}, longs, false},
      {"bits cut short before Escape's", {KEY_ESC}, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(console_is_keyboard(bits_of(c.keys).data(), c.count), c.keyboard) << c.what;
}

// Key events in order, with what each means: Escape on its press, a VT
// switch on F1..F12 pressed while a Ctrl and an Alt are held (either
// side), nothing for the rest.
TEST(ConsoleKeys, KeyEventsMeanEscapeOrASwitchWithCtrlAndAltHeld) {
  struct step {
    uint16_t code;
    int32_t value;  // 1 pressed, 0 released, 2 repeated
    console_key_meaning meaning;
    int vt;  // for a switch
  };
  struct {
    const char* what;
    std::vector<step> steps;
  } cases[] = {
      {"Escape pressed, repeated, released",
       {{KEY_ESC, 1, console_key_escape, 0},
        {KEY_ESC, 2, console_key_nothing, 0},
        {KEY_ESC, 0, console_key_nothing, 0}}},
      {"Ctrl+Alt+F2, then F12 and F11 with the right-hand keys",
       {{KEY_LEFTCTRL, 1, console_key_nothing, 0},
        {KEY_LEFTALT, 1, console_key_nothing, 0},
        {KEY_F2, 1, console_key_switch, 2},
        {KEY_F2, 0, console_key_nothing, 0},
        {KEY_LEFTCTRL, 0, console_key_nothing, 0},
        {KEY_LEFTALT, 0, console_key_nothing, 0},
        {KEY_RIGHTALT, 1, console_key_nothing, 0},
        {KEY_RIGHTCTRL, 1, console_key_nothing, 0},
        {KEY_F12, 1, console_key_switch, 12},
        {KEY_F11, 1, console_key_switch, 11},
        {KEY_F10, 1, console_key_switch, 10},
        {KEY_F1, 1, console_key_switch, 1}}},
      {"F keys without both modifiers, or held down",
       {{KEY_F1, 1, console_key_nothing, 0},
        {KEY_LEFTCTRL, 1, console_key_nothing, 0},
        {KEY_F3, 1, console_key_nothing, 0},
        {KEY_LEFTALT, 1, console_key_nothing, 0},
        {KEY_F3, 2, console_key_nothing, 0},
        {KEY_LEFTCTRL, 0, console_key_nothing, 0},
        {KEY_F4, 1, console_key_nothing, 0}}},
      {"one Ctrl let go while the other is held",
       {{KEY_LEFTCTRL, 1, console_key_nothing, 0},
        {KEY_RIGHTCTRL, 1, console_key_nothing, 0},
        {KEY_LEFTALT, 1, console_key_nothing, 0},
        {KEY_LEFTCTRL, 0, console_key_nothing, 0},
        {KEY_F5, 1, console_key_switch, 5},
        {KEY_RIGHTCTRL, 0, console_key_nothing, 0},
        {KEY_F5, 1, console_key_nothing, 0}}},
      {"keys between F10 and F11 are no F keys",
       {{KEY_LEFTCTRL, 1, console_key_nothing, 0},
        {KEY_LEFTALT, 1, console_key_nothing, 0},
        {KEY_NUMLOCK, 1, console_key_nothing, 0},
        {KEY_KP7, 1, console_key_nothing, 0},
        {KEY_102ND, 1, console_key_nothing, 0}}},
  };
  for (const auto& c : cases) {
    console_modifiers held = {};
    for (size_t i = 0; i < c.steps.size(); i++) {
      const step& s = c.steps[i];
      int vt = 0;
      EXPECT_EQ(console_key_event(&held, s.code, s.value, &vt), s.meaning)
          << c.what << ", event " << i;
      if (s.meaning == console_key_switch) {
        EXPECT_EQ(vt, s.vt) << c.what << ", event " << i;
      }
    }
  }
}

// A terminal taken for its keys reads without waiting and gets its mode
// back; what is not a terminal is not taken.
TEST(ConsoleKeys, TerminalIsTakenForItsKeysAndGivenBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << strerror(errno);
  struct termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  console_terminal t;
  ASSERT_TRUE(console_take_terminal(slave, &t));
  EXPECT_EQ(t.fd, slave);
  EXPECT_FALSE(console_terminal_escape(&t)) << "nothing typed yet, and no wait for it";
  ASSERT_EQ(write(master, "\x1b", 1), 1);
  usleep(20000);
  EXPECT_TRUE(console_terminal_escape(&t));
  EXPECT_FALSE(console_terminal_escape(&t)) << "an Escape is read once";
  console_give_terminal_back(&t);
  struct termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  close(master);
  close(slave);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(console_take_terminal(fds[0], &t));
  EXPECT_EQ(t.fd, -1);
  EXPECT_FALSE(console_terminal_escape(&t));
  close(fds[0]);
  close(fds[1]);
}

namespace {
void send_key(int fd, uint16_t code, int32_t value) {
  struct input_event e = {};
  e.type = EV_KEY;
  e.code = code;
  e.value = value;
  ASSERT_EQ(write(fd, &e, sizeof e), (ssize_t)sizeof e);
}
}  // namespace

// The keyboards' events, here through a pipe: Escape, the VT a Ctrl+Alt+Fn
// asks for, and nothing while another VT has the screen but the modifiers.
TEST(ConsoleKeys, KeyboardsSayEscapeAndTheVtAskedForButNotWhileAway) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  console_keyboards k = {};
  k.fds[0] = fds[0];
  k.count = 1;
  int vt = 0;
  EXPECT_FALSE(console_read_keyboards(&k, false, &vt));
  send_key(fds[1], KEY_ESC, 1);
  EXPECT_TRUE(console_read_keyboards(&k, false, &vt));
  EXPECT_EQ(vt, 0);

  send_key(fds[1], KEY_LEFTCTRL, 1);
  send_key(fds[1], KEY_LEFTALT, 1);
  send_key(fds[1], KEY_ESC, 1);
  send_key(fds[1], KEY_F3, 1);
  EXPECT_FALSE(console_read_keyboards(&k, true, &vt)) << "another VT's Escape";
  EXPECT_EQ(vt, 0) << "another VT's switch";
  send_key(fds[1], KEY_F2, 1);
  EXPECT_FALSE(console_read_keyboards(&k, false, &vt));
  EXPECT_EQ(vt, 2) << "Ctrl and Alt were held over the time away";
  console_close_keyboards(&k);
  EXPECT_EQ(k.count, 0);
  close(fds[1]);
}
