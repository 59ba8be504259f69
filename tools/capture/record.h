// What a recording (capture --record, run by `chompy --record`) adds to a
// video: ffmpeg writes it under a temporary name beside FILE, and only a
// video that ffmpeg finished with status 0 is renamed to FILE, so that a
// failed or stopped run leaves FILE as it was and nothing that looks whole.
#ifndef CAPTURE_RECORD_H
#define CAPTURE_RECORD_H

#include <string>

// Makes a new, empty file in FILE's folder, hidden and named after FILE,
// ending in FILE's extension (.mp4 when it has none) for ffmpeg to choose
// the format by; sets temporary to its path, or says why in error. The
// file is removed at exit unless committed.
bool make_record_temporary(const std::string& file, std::string* temporary, std::string* error);

// Flushes the finished video to disk and renames it to FILE; says why in
// error when it cannot.
bool commit_record(const std::string& temporary, const std::string& file, std::string* error);

// Ctrl-C, SIGTERM and SIGHUP only note the signal, so that the run stops
// after its frame and cleans up.
void catch_stop_signals();

// The stop signal caught, or 0.
int stop_signal();

#endif
