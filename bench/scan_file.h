// Reading one figure out of a text file: /proc's status and load files,
// callgrind's output.
#ifndef SCAN_FILE_H
#define SCAN_FILE_H

#include <stdio.h>

#include <string>

// The number that format (one %lf conversion) reads from the first line it
// matches, or 0 when no line does.
inline double scan_file(const std::string& path, const char* format) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f)
    return 0;
  char line[512];
  double value = 0;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, format, &value) == 1)
      break;
  fclose(f);
  return value;
}

inline double load_average(void) {
  return scan_file("/proc/loadavg", "%lf");
}

#endif
