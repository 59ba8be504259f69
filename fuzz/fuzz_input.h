// The file readers take a path, so each fuzz input is handed to them as a
// file: an anonymous in-memory file, rewritten for every input and opened
// through its /proc/self/fd path. Nothing touches the disk.
#ifndef FUZZ_INPUT_H
#define FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>

// Makes the in-memory file hold exactly the given bytes and returns a path
// that opens it. The path stays the same for the life of the process.
const char* fuzz_input_as_file(const uint8_t* data, size_t size);

#endif
