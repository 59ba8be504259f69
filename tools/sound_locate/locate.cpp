// Cross-correlation through a plain radix-2 FFT, normalised by the
// recording's energy under the piece so that loud passages do not win.
#include "locate.h"

#include <math.h>

#include <algorithm>
#include <complex>

namespace {

typedef std::complex<double> cplx;

void fft(std::vector<cplx>& a, bool inverse) {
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
    cplx step(cos(angle), sin(angle));
    for (size_t i = 0; i < n; i += len) {
      cplx w(1);
      for (size_t k = 0; k < len / 2; k++) {
        cplx u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

struct match {
  size_t at;  // index into the searched samples
  double score;
};

// Where tmpl best matches in hay[from, to + tmpl.size()): the start index.
// Of the matches within 0.001 of the best (the same sound, repeated), the earliest when expected < 0,
// else the one nearest expected.
bool best_match(const std::vector<float>& hay, size_t from, size_t to,
                const std::vector<float>& tmpl, double expected, match* out) {
  size_t length = tmpl.size();
  to = std::min(to, hay.size() >= length ? hay.size() - length : 0);
  if (from > to || hay.size() < length)
    return false;
  size_t span = to - from + length;
  size_t n = 1;
  while (n < span + length)
    n <<= 1;
  std::vector<cplx> a(n), b(n);
  for (size_t i = 0; i < span; i++)
    a[i] = hay[from + i];
  double tmpl_energy = 0;
  for (size_t i = 0; i < length; i++) {
    b[i] = tmpl[i];
    tmpl_energy += (double)tmpl[i] * tmpl[i];
  }
  if (tmpl_energy <= 0)
    return false;
  fft(a, false);
  fft(b, false);
  for (size_t i = 0; i < n; i++)
    a[i] *= std::conj(b[i]);
  fft(a, true);

  std::vector<double> energy(span + 1, 0.0);  // prefix sums of squares
  for (size_t i = 0; i < span; i++)
    energy[i + 1] = energy[i] + (double)hay[from + i] * hay[from + i];
  std::vector<double> score(to - from + 1);
  double best = -1;
  for (size_t lag = 0; lag < score.size(); lag++) {
    double e = energy[lag + length] - energy[lag];
    score[lag] = e > 0 ? a[lag].real() / (double)n / sqrt(e * tmpl_energy) : 0;
    best = std::max(best, score[lag]);
  }
  size_t pick = score.size();
  for (size_t lag = 0; lag < score.size(); lag++) {
    if (score[lag] < best - 0.001)
      continue;
    if (pick == score.size() ||
        (expected >= 0 && fabs((double)(from + lag) - expected) <
                              fabs((double)(from + pick) - expected)))
      pick = lag;
    if (expected < 0)
      break;
  }
  out->at = from + pick;
  out->score = score[pick];
  return true;
}

// Averages of every `factor` samples, for a coarse first search.
std::vector<float> shrink(const std::vector<float>& x, size_t factor) {
  std::vector<float> out(x.size() / factor);
  for (size_t i = 0; i < out.size(); i++) {
    float sum = 0;
    for (size_t k = 0; k < factor; k++)
      sum += x[i * factor + k];
    out[i] = sum / (float)factor;
  }
  return out;
}

// Where tmpl lies in recording[from, to + tmpl.size()): searched at an
// eighth of the rate first, then exactly near the best place found.
const size_t shrink_factor = 8;

// A piece matches at least this well where it was heard whole; one with a
// gap or a stall inside it matches worse and is left out.
const double min_score = 0.8;

bool find_piece(const std::vector<float>& recording, const std::vector<float>& small_recording,
                const std::vector<float>& tmpl, size_t from, size_t to, double expected,
                match* out) {
  const size_t f = shrink_factor;
  match coarse;
  if (!best_match(small_recording, from / f, to / f, shrink(tmpl, f),
                  expected < 0 ? -1 : expected / f, &coarse))
    return false;
  size_t guess = coarse.at * f, margin = 4 * f;
  return best_match(recording, guess > margin ? guess - margin : 0, guess + margin, tmpl,
                    (double)guess, out);
}

}  // namespace

size_t first_sound(const std::vector<float>& samples) {
  float loudest = 0;
  for (float s : samples)
    loudest = std::max(loudest, fabsf(s));
  for (size_t i = 0; i < samples.size(); i++)
    if (fabsf(samples[i]) > loudest / 100)
      return i;
  return 0;
}

std::vector<sound_probe> locate_song(const std::vector<float>& song,
                                     const std::vector<float>& recording, double rate,
                                     double every_s, double probe_s, double max_step_s) {
  std::vector<sound_probe> found;
  size_t length = (size_t)(probe_s * rate);
  size_t start = first_sound(song);
  if (length == 0 || start + length > song.size())
    return found;
  std::vector<float> small_recording = shrink(recording, shrink_factor);

  // The first piece anywhere in the recording, the earliest of equals. A
  // gap inside it spoils the match: then the next piece is tried, through
  // the song's first ten seconds.
  size_t step = (size_t)(every_s * rate), window = (size_t)(max_step_s * rate);
  size_t last_try = start + (size_t)(10 * rate);
  std::vector<float> tmpl;
  match m;
  for (; start <= last_try && start + length <= song.size(); start += length / 2) {
    tmpl.assign(song.begin() + start, song.begin() + start + length);
    if (find_piece(recording, small_recording, tmpl, 0, recording.size(), -1, &m) &&
        m.score >= min_score)
      break;
  }
  if (start > last_try || start + length > song.size())
    return found;
  found.push_back({(double)start / rate, (double)m.at / rate, m.score});

  for (size_t at = start + step; step > 0 && at + length <= song.size(); at += step) {
    const sound_probe& last = found.back();
    double expected = (last.heard_s - last.song_s) * rate + (double)at;
    if (expected < 0 || expected + (double)length > (double)recording.size())
      break;
    size_t centre = (size_t)expected;
    tmpl.assign(song.begin() + at, song.begin() + at + length);
    if (find_piece(recording, small_recording, tmpl, centre > window ? centre - window : 0,
                   centre + window, expected, &m) &&
        m.score >= min_score)
      found.push_back({(double)at / rate, (double)m.at / rate, m.score});
  }
  return found;
}

double song_start_missed_s(const std::vector<sound_probe>& found) {
  if (found.empty())
    return 0;
  return std::max(0.0, found[0].song_s - found[0].heard_s);
}

clock_line fit_clock_line(const std::vector<double>& frames, const std::vector<double>& us,
                          double rate) {
  double n = (double)frames.size(), mx = 0, my = 0;
  for (size_t i = 0; i < frames.size(); i++) {
    mx += frames[i] / n;
    my += us[i] / n;
  }
  double sxx = 0, sxy = 0;
  for (size_t i = 0; i < frames.size(); i++) {
    sxx += (frames[i] - mx) * (frames[i] - mx);
    sxy += (frames[i] - mx) * (us[i] - my);
  }
  clock_line line;
  line.us_per_frame = sxx > 1e6 ? sxy / sxx : 1e6 / rate;
  line.at0_us = my - line.us_per_frame * mx;
  return line;
}

double clock_line_ppm(const clock_line& line, double rate) {
  return (1e6 / rate / line.us_per_frame - 1) * 1e6;
}
