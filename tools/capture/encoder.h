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
};

// Writes the song as raw PCM, as long as this many frames at this rate,
// into a temporary file, and returns its path; exits 1 when it cannot.
std::string write_soundtrack(uint64_t frames, int fps);

// Starts ffmpeg on the video named in the options, with the soundtrack
// from the file at audio_path.
video_encoder start_encoder(const capture_options& opt, const std::string& audio_path);

// Closes ffmpeg's input and waits for it; returns its exit status.
int finish_encoder(video_encoder* encoder);

#endif
