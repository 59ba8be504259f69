#include "fuzz_input.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static int input_fd = -1;
static char input_path[64];

const char* fuzz_input_as_file(const uint8_t* data, size_t size) {
  if (input_fd < 0) {
    input_fd = memfd_create("fuzz-input", 0);
    if (input_fd < 0) {
      perror("memfd_create");
      abort();
    }
    snprintf(input_path, sizeof input_path, "/proc/self/fd/%d", input_fd);
  }
  // A short write would fuzz a different file than the one reported.
  if (ftruncate(input_fd, 0) != 0 || pwrite(input_fd, data, size, 0) != (ssize_t)size) {
    perror("fuzz input file");
    abort();
  }
  return input_path;
}
