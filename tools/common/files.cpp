/*
 * Reading gathers a stream's bytes in pieces until fread returns nothing, and the vector reader is
 * a copy of the string reader's result. Both writers hand over to one routine. Files are opened in
 * binary mode, so line endings pass unchanged.
 */
#include "files.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

std::vector<uint8_t> read_file(const std::string& path) {
  std::string text = read_text_file(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::string read_text_file(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f)
    return std::string();
  std::string bytes = read_rest(f);
  fclose(f);
  return bytes;
}

std::string read_rest(FILE* f) {
  std::string bytes;
  char piece[65536];
  size_t got;
  while ((got = fread(piece, 1, sizeof piece, f)) > 0)
    bytes.append(piece, got);
  return bytes;
}

static bool write_bytes(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "%s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  bool written = size == 0 || fwrite(data, 1, size, f) == size;
  // fclose flushes stdio's buffer, so a full disk may show only here. It stands first in the test
  // so that the file is closed after a short write too.
  if (fclose(f) != 0 || !written) {
    fprintf(stderr, "%s: cannot write the whole file\n", path.c_str());
    remove(path.c_str());
    return false;
  }
  return true;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  return write_bytes(path, bytes.data(), bytes.size());
}

bool write_file(const std::string& path, const std::string& bytes) {
  return write_bytes(path, bytes.data(), bytes.size());
}
