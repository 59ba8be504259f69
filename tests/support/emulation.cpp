/*
 * Chooses, from the compiled-in emulator path and the environment, whether a target program is
 * started directly or with the emulator placed in front of its command line.
 */
#include "emulation.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#ifndef DEMO_EMULATOR
#define DEMO_EMULATOR ""
#endif

bool under_emulation(void) {
  const char* flag = getenv("DEMO_UNDER_EMULATION");
  return DEMO_EMULATOR[0] && flag && strcmp(flag, "1") == 0;
}

std::string target_program_command(const std::string& path) {
  std::string command = "'" + path + "'";
  if (under_emulation())
    command = "'" DEMO_EMULATOR "' " + command;
  return command;
}

int exec_target_program(const char* path, char* const argv[]) {
  if (!under_emulation())
    return execv(path, argv);
  // qemu-arm -0 NAME PROGRAM ARGS...: the program sees NAME as argv[0].
  std::vector<char*> args = {(char*)DEMO_EMULATOR, (char*)"-0", argv[0], (char*)path};
  // Starts at 1 because argv[0] has already gone in after -0; the closing null pointer is what
  // execv() stops at.
  for (int i = 1; argv[i]; i++)
    args.push_back(argv[i]);
  args.push_back(nullptr);
  return execv(DEMO_EMULATOR, args.data());
}

const char* gl_death_test_style(void) { return under_emulation() ? "fast" : "threadsafe"; }
