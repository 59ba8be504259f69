// The search of PATH for a program.
#include "program_path.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>

// Tries the entries of PATH from left to right with access() and stops at the first hit; nothing
// is run.
bool have_program(const char* name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The <= lets a trailing colon yield a last, empty entry: "/bin:" ends with start 5, its size.
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string full = (dir.empty() ? "." : dir) + "/" + name;
    if (access(full.c_str(), X_OK) == 0)
      return true;
    if (colon == std::string::npos)
      break;
    start = colon + 1;
  }
  return false;
}
