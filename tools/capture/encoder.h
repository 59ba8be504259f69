// The video: ffmpeg run as a child that takes the raw frames on its
// standard input and the soundtrack, decoded by our own decoder, from a
// temporary file, and writes H.264 with AAC.
#ifndef CAPTURE_ENCODER_H
#define CAPTURE_ENCODER_H

#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include <string>

#include "options.h"

struct video_encoder {
  FILE* frames;  // ffmpeg's standard input: RGBA rows, bottom row first
  pid_t pid;
  int log;       // ffmpeg's messages for a recording, or -1: they go to stderr
};

// Writes the song as raw PCM, as long as this many frames at this rate,
// into a new temporary file under $TMPDIR (or /tmp) and sets path to it;
// when that fails, removes the file, says why in error and returns false.
bool write_soundtrack(uint64_t frames, int fps, std::string* path, std::string* error);

// Starts ffmpeg on the video named in the options, with the soundtrack
// from the file at audio_path.
video_encoder start_encoder(const capture_options& opt, const std::string& audio_path);

// Closes ffmpeg's input and waits for it; returns its exit status.
int finish_encoder(video_encoder* encoder);

// The last line ffmpeg wrote in a recording's log: why it failed.
std::string encoder_last_words(const video_encoder& encoder);

void close_encoder_log(video_encoder* encoder);

#endif
