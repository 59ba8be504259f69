// The cross build's tests run under a user-mode emulator (qemu-arm); CTest
// tells them so with DEMO_UNDER_EMULATION=1, and the build compiles in the
// emulator's path. There the kernel cannot start one of our target
// programs by itself (no binfmt handler), so tests that run our
// executables go through these helpers; elsewhere they change nothing.
#ifndef EMULATION_H
#define EMULATION_H

#include <string>

// True when this test runs under the emulator.
bool under_emulation(void);

// Shell words that start our program at path: the quoted path, behind the
// quoted emulator when under emulation.
std::string target_program_command(const std::string& path);

// execv() for our program at path, through the emulator when under
// emulation (argv[0] is kept). Returns only on failure, as execv does.
int exec_target_program(const char* path, char* const argv[]);

// The death-test style for tests whose process must not fork while it may
// hold a GL context: "threadsafe" re-executes the test program, which only
// the kernel can do; under emulation "fast" forks instead, which is safe
// there because CTest runs each test in a process of its own.
const char* gl_death_test_style(void);

#endif
