// Whole files in and out, for tools, tests and benchmarks.
#ifndef FILES_H
#define FILES_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

// The file's bytes; empty when it cannot be read.
std::vector<uint8_t> read_file(const std::string& path);
std::string read_text_file(const std::string& path);
// What is left in an open file, read to its end.
std::string read_rest(FILE* f);

// Writes bytes as the whole file. On failure says why on stderr and
// leaves no file behind, so that a build never takes half a file as done.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
bool write_file(const std::string& path, const std::string& bytes);

#endif
