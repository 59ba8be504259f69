// Pictures and sound as the virtual machine test compares them: screen
// dumps against rendered frames, the sound card's recording against the
// decoded song.
#ifndef VM_MEDIA_H
#define VM_MEDIA_H

#include <stdint.h>

#include <string>
#include <vector>

struct rgb_image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top row first
};

bool read_ppm(const std::string& path, rgb_image* image);
bool read_png_rgb(const std::string& path, rgb_image* image);
// Mean absolute difference per channel (0 to 255); -1 when the sizes differ.
double mean_difference(const rgb_image& a, const rgb_image& b);

struct pcm_sound {
  int rate = 0, channels = 0;
  std::vector<int16_t> samples;  // interleaved
};

// A WAV file's format; with samples, its 16-bit PCM data as well.
bool read_wav(const std::string& path, pcm_sound* sound, bool samples);

// The shift d for which a[n] best matches b[n - d], by cross-correlation.
long best_lag(const std::vector<float>& a, const std::vector<float>& b);

// Pearson correlation of a[n] and b[n - lag] over count samples from n = from.
double correlation_at(const std::vector<float>& a, const std::vector<float>& b, long lag,
                      long from, long count);

// Left and right averaged, as floats.
std::vector<float> mono(const pcm_sound& s, size_t first_frame, size_t frames);

#endif
