// Folders of a test's (or benchmark's) own for the files it writes,
// removed with everything in them when they go.
#ifndef SCRATCH_H
#define SCRATCH_H

#include <string>

struct scratch_folder {
  std::string path;

  // A new folder /tmp/PREFIX.XXXXXX.
  explicit scratch_folder(const std::string& prefix);
  ~scratch_folder();
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;

  std::string file(const std::string& name) const { return path + "/" + name; }
};

// A file in this process's scratch folder, made on first use and removed
// when the process ends.
std::string scratch(const std::string& name);

#endif
