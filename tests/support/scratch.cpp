/*
 * Makes uniquely named folders under /tmp and deletes them in the destructor; scratch() shares one
 * of them, a function-local static destroyed at normal exit.
 */
#include "scratch.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <vector>

scratch_folder::scratch_folder(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + ".XXXXXX";
  // mkdtemp() replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    fprintf(stderr, "cannot make a folder %s: %s\n", pattern.c_str(), strerror(errno));
    abort();
  }
  path = name.data();
}

scratch_folder::~scratch_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string scratch(const std::string& name) {
  static scratch_folder folder(program_invocation_short_name);
  return folder.file(name);
}
