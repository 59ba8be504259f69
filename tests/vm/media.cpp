/*
 * Reads a WAV file into interleaved samples and reduces them to one channel and a loudness for
 * comparing recordings.
 */
#include "media.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <fstream>
#include <iterator>


static uint32_t le32(const std::string& s, size_t at) {
  const unsigned char* p = (const unsigned char*)s.data() + at;
  // The bytes are unsigned so that none is sign-extended; 44 AC 00 00 in hex gives 44100.
  return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint16_t le16(const std::string& s, size_t at) {
  const unsigned char* p = (const unsigned char*)s.data() + at;
  return (uint16_t)(p[0] | p[1] << 8);
}

// The data chunk runs to the end of the file: a recorder still writing, or
// one that never went back to fill in the sizes, leaves them wrong.
bool read_wav(const std::string& path, pcm_sound* sound, bool samples) {
  std::ifstream in(path, std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as empty and fails here.
  if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0)
    return false;
  int bits = 0;
  for (size_t at = 12; at + 8 <= file.size();) {
    std::string id = file.substr(at, 4);
    uint32_t size = le32(file, at + 4);
    // The format's fields lie 2, 4 and 14 bytes into the chunk's body, after its 8-byte header.
    if (id == "fmt " && at + 24 <= file.size()) {
      sound->channels = le16(file, at + 10);
      sound->rate = (int)le32(file, at + 12);
      bits = le16(file, at + 22);
    } else if (id == "data") {
      if (samples && bits == 16) {
        // With the chunk at 36 in a file of 144 bytes this is 50 samples; an odd last byte is
        // dropped.
        size_t count = (file.size() - at - 8) / 2;
        sound->samples.resize(count);
        memcpy(sound->samples.data(), file.data() + at + 8, count * 2);
      }
      return sound->rate > 0 && (!samples || bits == 16);
    }
    // Chunks are padded to an even length: a size of 5 advances by 14.
    at += 8 + (uint64_t)size + (size & 1);
  }
  return false;
}

std::vector<float> mono(const pcm_sound& s, size_t first_frame, size_t frames) {
  std::vector<float> out;
  // The channel count must not be zero. Frames past the end are left out, so the result may be
  // shorter than asked.
  size_t total = s.samples.size() / (size_t)s.channels;
  for (size_t f = first_frame; f < total && f < first_frame + frames; f++) {
    float sum = 0;
    for (int c = 0; c < s.channels; c++)
      sum += s.samples[f * (size_t)s.channels + (size_t)c];
    out.push_back(sum / (float)s.channels);
  }
  return out;
}

double rms(const std::vector<float>& v) {
  double sum = 0;
  for (float x : v)
    sum += (double)x * x;
  return v.empty() ? 0 : sqrt(sum / (double)v.size());
}
