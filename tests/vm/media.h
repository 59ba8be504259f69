// Sound as the virtual machine test reads it: the WAV that the sound card
// wrote. (Its pictures: pictures.h.)
#ifndef VM_MEDIA_H
#define VM_MEDIA_H

#include <stdint.h>

#include <string>
#include <vector>

#include "pictures.h"

struct pcm_sound {
  int rate = 0, channels = 0;
  std::vector<int16_t> samples;  // interleaved
};

// A WAV file's format; with samples, its 16-bit PCM data as well.
bool read_wav(const std::string& path, pcm_sound* sound, bool samples);

// Left and right averaged, as floats.
std::vector<float> mono(const pcm_sound& s, size_t first_frame, size_t frames);

// The root mean square of the samples: a sound's loudness.
double rms(const std::vector<float>& v);

#endif
