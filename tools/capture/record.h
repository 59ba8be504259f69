// A recording: capture --record FILE, which `chompy --record` runs. It is
// chompy's: its messages start with "chompy:" and each takes one line, its
// size has a player's limits, and ffmpeg writes the video under a
// temporary name beside FILE, renamed to FILE only once ffmpeg finished it
// with status 0, so that a failed or stopped run leaves FILE as it was and
// nothing that looks whole. This file owns the mode and all of that.
#ifndef CAPTURE_RECORD_H
#define CAPTURE_RECORD_H

#include <stdint.h>

#include <string>

#include "encoder.h"
#include "options.h"

// Looks for --record among the arguments, before any is parsed: the
// others' limits and messages depend on it.
void record_mode_from(int argc, char** argv);

// True when this run is a recording.
bool recording();

// What the program's messages start with: "chompy" for a recording, else
// "capture".
const char* program_name();

// The sizes a recording takes: H.264 in 4:2:0 wants even sides, and
// 3840x2160 is the largest a player is likely to take.
bool record_size_fits(uint32_t width, uint32_t height);
extern const char record_size_rule[];  // the same, said to the user

// Ctrl-C, SIGTERM and SIGHUP only note the signal, so that the run stops
// after its frame and cleans up; what loading the song and the photograph
// prints on stdout is not for the user. False when stdout cannot be
// turned away.
bool record_start();

// The stop signal caught, or 0.
int stop_signal();

// ffmpeg is there, FILE is no folder and its folder takes a new file:
// makes the temporary video beside it (opt->video), removed at exit unless
// the recording is finished. False, with why, when one fails.
bool record_check_output(capture_options* opt, std::string* why);

// The last demo time to record: last_ms, or less for the tests'
// CHOMPY_RECORD_END_MS.
uint64_t record_last_ms(uint64_t last_ms);

// The end of a recording: the video takes FILE's name only when every frame
// went to ffmpeg (failed is false), no signal stopped the run and ffmpeg
// finished it with status 0. end_progress(written) finishes the progress
// line first; then one line says what came of it. Returns the exit status:
// 0, 1, or 128 plus the signal.
int record_finish(video_encoder* encoder, bool failed, const capture_options& opt, uint64_t frames,
                  void (*end_progress)(void* user, bool written), void* user);

#endif
