#include "media.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <iterator>

#include "readpng.h"

bool read_ppm(const std::string& path, rgb_image* image) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f)
    return false;
  int maxval = 0;
  bool ok = fscanf(f, "P6 %d %d %d", &image->width, &image->height, &maxval) == 3 &&
            maxval == 255 && fgetc(f) != EOF;
  if (ok) {
    image->rgb.resize((size_t)image->width * image->height * 3);
    ok = fread(image->rgb.data(), 1, image->rgb.size(), f) == image->rgb.size();
  }
  fclose(f);
  return ok;
}

bool read_png_rgb(const std::string& path, rgb_image* image) {
  int alpha = 0;
  char* pixels = readpng_image(path.c_str(), &image->width, &image->height, &alpha);
  if (!pixels)
    return false;
  size_t count = (size_t)image->width * image->height;
  int step = alpha ? 4 : 3;
  image->rgb.resize(count * 3);
  for (size_t i = 0; i < count; i++)
    memcpy(&image->rgb[i * 3], pixels + i * step, 3);
  free(pixels);
  return true;
}

double mean_difference(const rgb_image& a, const rgb_image& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.empty())
    return -1;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); i++)
    sum += std::abs((int)a.rgb[i] - (int)b.rgb[i]);
  return sum / (double)a.rgb.size();
}

static uint32_t le32(const std::string& s, size_t at) {
  const unsigned char* p = (const unsigned char*)s.data() + at;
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
  if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0)
    return false;
  int bits = 0;
  for (size_t at = 12; at + 8 <= file.size();) {
    std::string id = file.substr(at, 4);
    uint32_t size = le32(file, at + 4);
    if (id == "fmt " && at + 24 <= file.size()) {
      sound->channels = le16(file, at + 10);
      sound->rate = (int)le32(file, at + 12);
      bits = le16(file, at + 22);
    } else if (id == "data") {
      if (samples && bits == 16) {
        size_t count = (file.size() - at - 8) / 2;
        sound->samples.resize(count);
        memcpy(sound->samples.data(), file.data() + at + 8, count * 2);
      }
      return sound->rate > 0 && (!samples || bits == 16);
    }
    at += 8 + (uint64_t)size + (size & 1);
  }
  return false;
}

static void fft(std::vector<std::complex<double>>& a, bool inverse) {
  size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; i++) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1)
      j ^= bit;
    j ^= bit;
    if (i < j)
      std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    double angle = 2 * M_PI / (double)len * (inverse ? 1 : -1);
    std::complex<double> step(cos(angle), sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; k++, w *= step) {
        std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

long best_lag(const std::vector<float>& a, const std::vector<float>& b) {
  size_t n = 1;
  while (n < a.size() + b.size())
    n <<= 1;
  std::vector<std::complex<double>> fa(n), fb(n);
  std::copy(a.begin(), a.end(), fa.begin());
  std::copy(b.begin(), b.end(), fb.begin());
  fft(fa, false);
  fft(fb, false);
  for (size_t i = 0; i < n; i++)
    fa[i] *= std::conj(fb[i]);
  fft(fa, true);
  // fa[d] (d taken modulo n) is the sum of a[m] b[m - d].
  size_t best = 0;
  for (size_t i = 1; i < n; i++)
    if (fa[i].real() > fa[best].real())
      best = i;
  return best < n / 2 ? (long)best : (long)best - (long)n;
}

double correlation_at(const std::vector<float>& a, const std::vector<float>& b, long lag,
                      long from, long count) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  long used = 0;
  for (long n = from; n < from + count; n++) {
    long m = n - lag;
    if (n < 0 || m < 0 || n >= (long)a.size() || m >= (long)b.size())
      continue;
    double x = a[(size_t)n], y = b[(size_t)m];
    sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
    used++;
  }
  if (used < 2)
    return 0;
  double cov = sab - sa * sb / used, va = saa - sa * sa / used, vb = sbb - sb * sb / used;
  return va > 0 && vb > 0 ? cov / sqrt(va * vb) : 0;
}

std::vector<float> mono(const pcm_sound& s, size_t first_frame, size_t frames) {
  std::vector<float> out;
  size_t total = s.samples.size() / (size_t)s.channels;
  for (size_t f = first_frame; f < total && f < first_frame + frames; f++) {
    float sum = 0;
    for (int c = 0; c < s.channels; c++)
      sum += s.samples[f * (size_t)s.channels + (size_t)c];
    out.push_back(sum / (float)s.channels);
  }
  return out;
}
