// The console's VT, which needs no screen: Escape read through it from a
// terminal, the terminal's mode taken and given back, the console put back
// when a signal ends the process, and what a user who may not take the VT
// is told. The keys themselves are console_keys_test's.
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "console_vt.h"
#include "leave_signals.h"
#include "refused_user.h"
#include "signal_handlers.h"

namespace {
void no_screen_call(void*) {}
const console_screen no_screen = {nullptr, no_screen_call, no_screen_call, no_screen_call};
}  // namespace

TEST(ConsoleVt, TerminalTakesKeysWithoutEchoAndGetsItsModeBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << strerror(errno);
  struct termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);

  console_vt_start(slave, &no_screen);
  struct termios during;
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));
  EXPECT_TRUE(during.c_lflag & ISIG) << "Ctrl-C must still interrupt";
  EXPECT_FALSE(console_vt_escape_pressed()) << "nothing typed yet, and no wait for it";
  ASSERT_EQ(write(master, "x\x1b[B", 4), 4);
  usleep(20000);
  EXPECT_FALSE(console_vt_escape_pressed());
  ASSERT_EQ(write(master, "\x1b", 1), 1);
  usleep(20000);
  EXPECT_TRUE(console_vt_escape_pressed());
  console_vt_stop();

  struct termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
  close(master);
  close(slave);
}

TEST(ConsoleVt, CrashHandlersComeBackAtTheStop) {
  std::map<int, void (*)(int)> had = handlers_of(caught_signals);
  console_vt_start(-1, &no_screen);
  EXPECT_NE(handlers_of({SIGSEGV})[SIGSEGV], had[SIGSEGV]);
  console_vt_stop();
  EXPECT_EQ(handlers_of(caught_signals), had);
}

namespace {

// A terminal taken over in a child process that a signal ends, with the
// screen's restore saying so on stderr: after it, the terminal must have
// its mode back.
class ConsoleEndedBySignal : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0) << strerror(errno);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  static void ignore(void*) {}
  static void say_screen_back(void*) {
    static const char line[] = "screen back\n";
    ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
    (void)ignored;
  }
  // In the child: the console taken, then the signal.
  void take_console_and(int sig, bool running) {
    const console_screen screen = {nullptr, ignore, ignore, say_screen_back};
    leave_signals_start();
    console_vt_start(slave_, &screen);
    if (running) {
      leave_signals_running();
      console_vt_running();
    }
    if (sig == SIGABRT)
      abort();
    kill(getpid(), sig);
    sleep(5);
    exit(3);  // the signal did not end the process
  }
  void expect_terminal_back(int sig) {
    struct termios after;
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag) << strsignal(sig);
  }
  int master_ = -1, slave_ = -1;
  struct termios before_;
};

}  // namespace

TEST_F(ConsoleEndedBySignal, FatalSignalPutsTheConsoleBackThenEndsTheProcessAsItWould) {
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT}) {
    EXPECT_EXIT(take_console_and(sig, true), testing::KilledBySignal(sig), "^screen back\n")
        << strsignal(sig);
    expect_terminal_back(sig);
  }
}

TEST_F(ConsoleEndedBySignal, LeaveSignalBeforeTheFirstFrameEndsTheProcessAtOnceWithStatusZero) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    EXPECT_EXIT(take_console_and(sig, false), testing::ExitedWithCode(0), "^screen back\n")
        << strsignal(sig);
    expect_terminal_back(sig);
  }
}

// A VT that cannot be taken (a user over ssh): the line names it and says
// only the ways that end the run early here, the keyboard's Escape when a
// keyboard opened, else why none did, the terminal's when one is taken.
TEST(ConsoleVt, VtNotTakenSaysWhatEndsTheRunEarly) {
  const char* vt = "/dev/tty0: Permission denied";
  const char* no_keyboard =
      "/dev/input/event0: Permission denied: pi is not in the input group (sudo usermod -aG input "
      "pi, then log in again)";
  const struct {
    int keyboards;
    bool terminal;
    const char* said;
  } cases[] = {
      {1, true,
       "Cannot take the console's VT (/dev/tty0: Permission denied): Escape on the keyboard, "
       "Escape on this terminal or a signal ends the run early"},
      {2, false,
       "Cannot take the console's VT (/dev/tty0: Permission denied): Escape on the keyboard or a "
       "signal ends the run early"},
      {0, true,
       "Cannot take the console's VT (/dev/tty0: Permission denied), and no keyboard device "
       "opens: /dev/input/event0: Permission denied: pi is not in the input group (sudo usermod "
       "-aG input pi, then log in again); only Escape on this terminal or a signal ends the run "
       "early"},
      {0, false,
       "Cannot take the console's VT (/dev/tty0: Permission denied), and no keyboard device "
       "opens: /dev/input/event0: Permission denied: pi is not in the input group (sudo usermod "
       "-aG input pi, then log in again); only a signal ends the run early"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(console_vt_refused_line(vt, c.keyboards, no_keyboard, c.terminal), c.said)
        << c.keyboards << " keyboards, " << (c.terminal ? "a terminal" : "no terminal");
}

// A user who may not open /dev/tty0, with standard input a terminal or
// not: one line says so, with what ends the run early here, and Escape on
// the terminal still does. Run as a refused user, so that a test run as
// root never takes the machine's VT.
TEST(ConsoleVt, UserWhoMayNotTakeTheVtIsToldWhatEndsTheRun) {
  refused_user user;
  std::string why;
  if (!user.find(&why))
    GTEST_SKIP() << why;
  for (bool terminal : {true, false}) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << strerror(errno);
    std::string said = user.run([&] {
      int tty0 = open("/dev/tty0", O_RDWR | O_NOCTTY);
      if (tty0 >= 0) {
        close(tty0);
        return std::string("(/dev/tty0 opens)");
      }
      std::string expected_start = std::string("Cannot take the console's VT (/dev/tty0: ") +
                                   strerror(errno) + ")";
      int fd = terminal ? slave : -1;
      testing::internal::CaptureStderr();
      console_vt_start(fd, &no_screen);
      console_vt_use_screen_vt(fd);
      std::string line = testing::internal::GetCapturedStderr();
      bool escape = false;
      if (terminal && write(master, "\x1b", 1) == 1) {
        usleep(20000);
        escape = console_vt_escape_pressed();
      }
      console_vt_stop();
      return std::string(line.rfind(expected_start, 0) == 0 ? "" : "(another VT) ") +
             (escape ? "(escape) " : "") + line;
    });
    close(master);
    close(slave);
    if (said == "(/dev/tty0 opens)")
      GTEST_SKIP() << "the refused user may open /dev/tty0";
    std::string ways = terminal ? "Escape on this terminal or a signal" : "a signal";
    EXPECT_EQ(said.rfind(std::string(terminal ? "(escape) " : "") + "Cannot take the console's VT (",
                         0),
              0u)
        << said;
    // Where a keyboard opens for this user, the keyboard ends the run too.
    bool keyboard = said.find(": Escape on the keyboard") != std::string::npos;
    std::string end = keyboard ? ways + " ends the run early\n"
                               : "; only " + ways + " ends the run early\n";
    ASSERT_GE(said.size(), end.size()) << said;
    EXPECT_EQ(said.substr(said.size() - end.size()), end) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    EXPECT_TRUE(keyboard || said.find(", and no keyboard device opens: ") != std::string::npos)
        << said;
  }
}
