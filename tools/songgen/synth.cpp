#include "synth.h"

#include <math.h>
#include <string.h>

static const double pi = 3.14159265358979323846;

static const double ln2 = 0.69314718055994530942;

// The nearest whole number, for |v| < 2^62; cheaper than floor(), which is
// a library call on a baseline x86-64.
static double nearest_whole(double v) { return (double)(int64_t)(v >= 0.0 ? v + 0.5 : v - 0.5); }

double synth_exp(double x) {
  if (x < -700.0) return 0.0;
  if (x > 700.0) x = 700.0;
  // e^x = 2^k * e^r with |r| <= ln2 / 2; a Taylor series to r^7 is good to
  // about 1e-8, far better than 16 bits.
  double k = nearest_whole(x / ln2);
  double r = x - k * ln2;
// clang-format off
  double p = 1.0 + r * (1.0 + r * (1.0 / 2 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120 +
             r * (1.0 / 720 + r * (1.0 / 5040)))))));
// clang-format on
  // 2^k built directly from its exponent bits.
  uint64_t bits = (uint64_t)((int64_t)k + 1023) << 52;
  double scale;
  memcpy(&scale, &bits, sizeof scale);
  return p * scale;
}

double synth_sin(double x) {
  // Into [-pi, pi], then folded into [-pi/2, pi/2] where a series to x^15
  // is exact to about 1e-10.
  x -= 2.0 * pi * nearest_whole(x * (0.5 / pi));
  if (x > pi / 2.0) x = pi - x;
  if (x < -pi / 2.0) x = -pi - x;
  double x2 = x * x;
// clang-format off
  return x * (1.0 - x2 * (1.0 / 6 - x2 * (1.0 / 120 - x2 * (1.0 / 5040 - x2 * (1.0 / 362880 -
         x2 * (1.0 / 39916800 - x2 * (1.0 / 6227020800.0 - x2 * (1.0 / 1307674368000.0))))))));
// clang-format on
}

double synth_cos(double x) { return synth_sin(x + pi / 2.0); }

// Only needed for filter cutoffs, 0 <= x < pi/2, where both series apply
// without any folding.
double synth_tan(double x) {
  double x2 = x * x;
// clang-format off
  double sine = x * (1.0 - x2 * (1.0 / 6 - x2 * (1.0 / 120 - x2 * (1.0 / 5040 - x2 * (1.0 / 362880 -
                x2 * (1.0 / 39916800 - x2 * (1.0 / 6227020800.0)))))));
  double cosine = 1.0 - x2 * (1.0 / 2 - x2 * (1.0 / 24 - x2 * (1.0 / 720 - x2 * (1.0 / 40320 -
                  x2 * (1.0 / 3628800 - x2 * (1.0 / 479001600.0 - x2 * (1.0 / 87178291200.0)))))));
// clang-format on
  return sine / cosine;
}

double synth_tanh(double x) {
  if (x > 20.0) return 1.0;
  if (x < -20.0) return -1.0;
  double e = synth_exp(2.0 * x);
  return (e - 1.0) / (e + 1.0);
}

double synth_pow2(double x) { return synth_exp(x * ln2); }

void noise_seed(noise_source* n, uint32_t seed) {
  // xorshift must never hold 0.
  n->state = seed * 2654435761u + 0x9e3779b9u;
  if (n->state == 0) n->state = 1;
}

float noise_next(noise_source* n) {
  uint32_t x = n->state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  n->state = x;
  return (float)((double)x / 2147483648.0 - 1.0);
}

static void osc_advance(oscillator* o, double dt) {
  o->phase += dt;
  while (o->phase >= 1.0) o->phase -= 1.0;
}

// The polyBLEP residual smooths the step of a saw or pulse over one sample
// on each side of the discontinuity.
static double polyblep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

float osc_sine(oscillator* o, double hz) {
  double v = synth_sin(2.0 * pi * o->phase);
  osc_advance(o, hz / synth_rate);
  return (float)v;
}

float osc_saw(oscillator* o, double hz) {
  double dt = hz / synth_rate;
  double v = 2.0 * o->phase - 1.0 - polyblep(o->phase, dt);
  osc_advance(o, dt);
  return (float)v;
}

float osc_pulse(oscillator* o, double hz, double width) {
  double dt = hz / synth_rate;
  double t = o->phase;
  double v = t < width ? 1.0 : -1.0;
  v += polyblep(t, dt);
  double t2 = t - width;
  if (t2 < 0.0) t2 += 1.0;
  v -= polyblep(t2, dt);
  osc_advance(o, dt);
  return (float)(v - (2.0 * width - 1.0));  // remove the DC of a narrow pulse
}

svf_out svf_run(svf* f, float in, double cutoff_hz, double resonance) {
  if (cutoff_hz < 20.0) cutoff_hz = 20.0;
  if (cutoff_hz > 0.45 * synth_rate) cutoff_hz = 0.45 * synth_rate;
  if (cutoff_hz != f->cutoff) {
    f->cutoff = cutoff_hz;
    f->g = synth_tan(pi * cutoff_hz / synth_rate);
  }
  double g = f->g;
  double k = 2.0 - 2.0 * resonance;
  double a1 = 1.0 / (1.0 + g * (g + k));
  double a2 = g * a1;
  double a3 = g * a2;
  double v3 = in - f->ic2;
  double v1 = a1 * f->ic1 + a2 * v3;
  double v2 = f->ic2 + a2 * f->ic1 + a3 * v3;
  f->ic1 = 2.0 * v1 - f->ic1;
  f->ic2 = 2.0 * v2 - f->ic2;
  svf_out out;
  out.low = (float)v2;
  out.band = (float)v1;
  out.high = (float)(in - k * v1 - v2);
  return out;
}

// Past 30 time constants an exponential is below 1e-13: not worth computing.
static double decayed(double elapsed, double decay) {
  return elapsed > 30.0 * decay ? 0.0 : synth_exp(-elapsed / decay);
}

float env_hit(double t, double attack, double decay) {
  if (t < 0.0) return 0.0f;
  if (t < attack) return (float)(t / attack);
  return (float)decayed(t - attack, decay);
}

float env_adsr(double t, double length, double attack, double decay, double sustain,
               double release) {
  if (t < 0.0) return 0.0f;
  double held = t < length ? t : length;
  double level;
  if (held < attack)
    level = held / attack;
  else
    level = sustain + (1.0 - sustain) * decayed(held - attack, decay);
  if (t > length) level *= decayed(t - length, release);
  return (float)level;
}

double midi_hz(double note) { return 440.0 * synth_pow2((note - 69.0) / 12.0); }

static void bus_init(stereo_bus* b, int64_t frames) {
  b->left.assign((size_t)frames, 0.0f);
  b->right.assign((size_t)frames, 0.0f);
}

void mixer_init(mixer* m, int64_t frames) {
  m->frames = frames;
  bus_init(&m->dry, frames);
  bus_init(&m->reverb, frames);
  bus_init(&m->echo, frames);
  m->duck.assign((size_t)frames, 0.0f);
}

void mixer_add(mixer* m, const mix_send* send, int64_t frame, float left, float right) {
  if (frame < 0 || frame >= m->frames) return;
  size_t i = (size_t)frame;
  float gain = 1.0f - send->duck_depth * m->duck[i];
  left *= gain;
  right *= gain;
  m->dry.left[i] += send->dry * left;
  m->dry.right[i] += send->dry * right;
  m->reverb.left[i] += send->reverb * left;
  m->reverb.right[i] += send->reverb * right;
  m->echo.left[i] += send->echo * left;
  m->echo.right[i] += send->echo * right;
}

void pan_gains(float pan, float* left, float* right) {
  double angle = (pan + 1.0) * pi / 4.0;
  *left = (float)synth_cos(angle);
  *right = (float)synth_sin(angle);
}

// Ping-pong echo: the mono input enters the left line, each line feeds the
// other, and a one-pole low-pass in the loop makes every repeat darker.
static void apply_echo(mixer* m, int delay_frames, float feedback) {
  std::vector<float> line_l((size_t)delay_frames, 0.0f), line_r((size_t)delay_frames, 0.0f);
  float tone_l = 0.0f, tone_r = 0.0f;
  size_t pos = 0;
  for (int64_t i = 0; i < m->frames; ++i) {
    float in = 0.5f * (m->echo.left[i] + m->echo.right[i]);
    float out_l = line_l[pos];
    float out_r = line_r[pos];
    tone_l += 0.45f * (out_l - tone_l);
    tone_r += 0.45f * (out_r - tone_r);
    line_l[pos] = in + feedback * tone_r;
    line_r[pos] = feedback * tone_l;
    pos = (pos + 1) % (size_t)delay_frames;
    m->dry.left[i] += out_l;
    m->dry.right[i] += out_r;
    // A little of the echo goes on into the reverb so repeats sit in the room.
    m->reverb.left[i] += 0.3f * out_l;
    m->reverb.right[i] += 0.3f * out_r;
  }
}

struct comb_filter {
  std::vector<float> buffer;
  size_t pos;
  float store;
};

struct allpass_filter {
  std::vector<float> buffer;
  size_t pos;
};

static float comb_run(comb_filter* c, float in, float feedback, float damp) {
  float out = c->buffer[c->pos];
  c->store = out * (1.0f - damp) + c->store * damp;
  c->buffer[c->pos] = in + c->store * feedback;
  c->pos = (c->pos + 1) % c->buffer.size();
  return out;
}

static float allpass_run(allpass_filter* a, float in) {
  float delayed = a->buffer[a->pos];
  a->buffer[a->pos] = in + delayed * 0.5f;
  a->pos = (a->pos + 1) % a->buffer.size();
  return delayed - in;
}

// Freeverb's tunings: eight parallel combs and four allpasses per side, the
// right side slightly longer so the two decorrelate into a wide room.
static void apply_reverb(mixer* m, float room, float damp) {
  static const int comb_lengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
  static const int allpass_lengths[4] = {556, 441, 341, 225};
  static const int stereo_spread = 23;
  comb_filter combs[2][8];
  allpass_filter allpasses[2][4];
  for (int side = 0; side < 2; ++side) {
    for (int c = 0; c < 8; ++c) {
      combs[side][c].buffer.assign((size_t)(comb_lengths[c] + side * stereo_spread), 0.0f);
      combs[side][c].pos = 0;
      combs[side][c].store = 0.0f;
    }
    for (int a = 0; a < 4; ++a) {
      allpasses[side][a].buffer.assign((size_t)(allpass_lengths[a] + side * stereo_spread), 0.0f);
      allpasses[side][a].pos = 0;
    }
  }
  const float input_gain = 0.015f;
  for (int64_t i = 0; i < m->frames; ++i) {
    float in = input_gain * (m->reverb.left[i] + m->reverb.right[i]);
    float out[2];
    for (int side = 0; side < 2; ++side) {
      float sum = 0.0f;
      for (int c = 0; c < 8; ++c) sum += comb_run(&combs[side][c], in, room, damp);
      for (int a = 0; a < 4; ++a) sum = allpass_run(&allpasses[side][a], sum);
      out[side] = sum;
    }
    m->dry.left[i] += out[0];
    m->dry.right[i] += out[1];
  }
}

void mixer_apply_effects(mixer* m, int echo_frames, float echo_feedback, float reverb_room,
                         float reverb_damp) {
  apply_echo(m, echo_frames, echo_feedback);
  apply_reverb(m, reverb_room, reverb_damp);
}
