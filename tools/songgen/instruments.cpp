#include "instruments.h"

#include <math.h>

static const double pi = 3.14159265358979323846;

static int64_t seconds_to_frames(double s) { return (int64_t)(s * synth_rate); }

// The kick also writes the duck curve that the tonal parts follow.
static void mark_duck(mixer* m, int64_t at) {
  int64_t length = seconds_to_frames(0.5);
  for (int64_t i = 0; i < length; ++i) {
    int64_t f = at + i;
    if (f < 0 || f >= m->frames) continue;
    double t = (double)i / synth_rate;
    float d = (float)(fmin(t / 0.004, 1.0) * synth_exp(-t / 0.11));
    if (d > m->duck[(size_t)f]) m->duck[(size_t)f] = d;
  }
}

// Sine kick: the pitch falls from about 170 Hz to 48 Hz within a few tens of
// milliseconds, which is what makes the thump; a little saturation adds bite.
void voice_kick(mixer* m, const mix_send* s, int64_t at, float gain, double decay) {
  oscillator body = {0.0};
  int64_t length = seconds_to_frames(decay * 5.0);
  for (int64_t i = 0; i < length; ++i) {
    double t = (double)i / synth_rate;
    double hz = 48.0 + 120.0 * synth_exp(-t / 0.028);
    float v = osc_sine(&body, hz) * env_hit(t, 0.0008, decay);
    v = (float)(synth_tanh(1.8 * v) / synth_tanh(1.8));
    mixer_add(m, s, at + i, gain * v, gain * v);
  }
  mark_duck(m, at);
}

// Snare: a short pitched body for weight and band-passed noise for the rattle.
void voice_snare(mixer* m, const mix_send* s, int64_t at, float gain, uint32_t seed) {
  oscillator body = {0.0};
  noise_source n;
  noise_seed(&n, seed);
  svf tone = {};
  int64_t length = seconds_to_frames(0.5);
  for (int64_t i = 0; i < length; ++i) {
    double t = (double)i / synth_rate;
    float b = osc_sine(&body, 180.0 + 70.0 * synth_exp(-t / 0.012)) * env_hit(t, 0.0005, 0.05);
    svf_out f = svf_run(&tone, noise_next(&n), 2600.0, 0.15);
    float rattle = (f.band + 0.6f * f.high) * env_hit(t, 0.0008, 0.11);
    float v = gain * (0.55f * b + 0.75f * rattle);
    mixer_add(m, s, at + i, v, v);
  }
}

// Clap: three quick bursts of band-passed noise and a short tail, like
// several hands landing a few milliseconds apart.
void voice_clap(mixer* m, const mix_send* s, int64_t at, float gain, uint32_t seed) {
  noise_source n;
  noise_seed(&n, seed);
  svf tone = {};
  int64_t length = seconds_to_frames(0.4);
  for (int64_t i = 0; i < length; ++i) {
    double t = (double)i / synth_rate;
    float e = 0.0f;
    for (int burst = 0; burst < 3; ++burst) e += env_hit(t - 0.009 * burst, 0.0005, 0.004);
    e += 0.8f * env_hit(t - 0.027, 0.001, 0.09);
    svf_out f = svf_run(&tone, noise_next(&n), 1300.0, 0.35);
    float v = gain * e * f.band * 1.6f;
    mixer_add(m, s, at + i, v, v);
  }
}

// The classic six square-wave cluster behind hats and cymbals: inharmonic
// partials that high-pass filtering turns into a metallic shimmer.
static float metal_cluster(oscillator osc[6]) {
  static const double partials[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
  float sum = 0.0f;
  // Plain squares: their aliasing is lost in the noise of a cymbal.
  for (int k = 0; k < 6; ++k) {
    sum += osc[k].phase < 0.5 ? 1.0f : -1.0f;
    osc[k].phase += partials[k] * 1.9 / synth_rate;
    if (osc[k].phase >= 1.0) osc[k].phase -= 1.0;
  }
  return sum / 6.0f;
}

void voice_hat(mixer* m, const mix_send* s, int64_t at, float gain, bool open, uint32_t seed) {
  oscillator osc[6] = {{0.0}, {0.13}, {0.27}, {0.41}, {0.58}, {0.77}};
  noise_source n;
  noise_seed(&n, seed);
  svf hp = {}, lp = {};
  double decay = open ? 0.2 : 0.028;
  int64_t length = seconds_to_frames(decay * 5.5);
  float pl, pr;
  pan_gains(0.3f, &pl, &pr);
  for (int64_t i = 0; i < length; ++i) {
    double t = (double)i / synth_rate;
    float raw = 0.5f * metal_cluster(osc) + 0.6f * noise_next(&n);
    float bright = svf_run(&hp, raw, 7500.0, 0.1).high;
    float v = gain * svf_run(&lp, bright, 13000.0, 0.0).low * env_hit(t, 0.0005, decay);
    mixer_add(m, s, at + i, pl * v, pr * v);
  }
}

void voice_crash(mixer* m, const mix_send* s, int64_t at, float gain, uint32_t seed) {
  oscillator osc[6] = {{0.0}, {0.21}, {0.35}, {0.49}, {0.62}, {0.88}};
  noise_source nl, nr;
  noise_seed(&nl, seed);
  noise_seed(&nr, seed + 7919u);
  svf hpl = {}, hpr = {};
  int64_t length = seconds_to_frames(4.0);
  for (int64_t i = 0; i < length; ++i) {
    double t = (double)i / synth_rate;
    float metal = 0.35f * metal_cluster(osc);
    float e = gain * env_hit(t, 0.0015, 0.9);
    float l = svf_run(&hpl, metal + noise_next(&nl), 4200.0, 0.05).high * e;
    float r = svf_run(&hpr, metal + noise_next(&nr), 4200.0, 0.05).high * e;
    mixer_add(m, s, at + i, l, r);
  }
}

void voice_tom(mixer* m, const mix_send* s, int64_t at, float gain, double hz, float pan) {
  oscillator body = {0.0};
  int64_t length = seconds_to_frames(0.9);
  float pl, pr;
  pan_gains(pan, &pl, &pr);
  for (int64_t i = 0; i < length; ++i) {
    double t = (double)i / synth_rate;
    float v = gain * osc_sine(&body, hz * (1.0 + 0.6 * synth_exp(-t / 0.035))) * env_hit(t, 0.001, 0.16);
    mixer_add(m, s, at + i, pl * v, pr * v);
  }
}

// Bass: a saw for the growl over a sine for the weight, through a low-pass
// whose envelope gives each note a "pluck"; brightness opens it further.
void voice_bass(mixer* m, const mix_send* s, int64_t at, int64_t length, int note, float gain,
                float brightness) {
  oscillator saw = {0.0}, sub = {0.25};
  svf lp = {};
  double hz = midi_hz(note);
  double len_s = (double)length / synth_rate;
  int64_t total = length + seconds_to_frames(0.12);
  for (int64_t i = 0; i < total; ++i) {
    double t = (double)i / synth_rate;
    double cutoff = hz * 2.0 + brightness * (250.0 + 1900.0 * synth_exp(-t / 0.1));
    float raw = 0.6f * osc_saw(&saw, hz) + 0.7f * osc_sine(&sub, hz);
    float v = svf_run(&lp, raw, cutoff, 0.3).low;
    v = (float)synth_tanh(1.4 * v) * env_adsr(t, len_s, 0.003, 0.18, 0.75, 0.02);
    mixer_add(m, s, at + i, gain * v, gain * v);
  }
}

void voice_pad(mixer* m, const mix_send* s, int64_t at, int64_t length, int note, float gain,
               double cutoff_hz, float swirl) {
  // Start phases differ per note so chords never begin with aligned edges.
  double p = fmod(note * 0.137, 1.0);
  oscillator mid = {p}, left = {fmod(p + 0.33, 1.0)}, right = {fmod(p + 0.66, 1.0)};
  svf lpl = {}, lpr = {};
  double hz = midi_hz(note);
  double detune = synth_pow2(9.0 / 1200.0);  // 9 cents
  double len_s = (double)length / synth_rate;
  int64_t total = length + seconds_to_frames(2.2);
  double cutoff = cutoff_hz;
  float pan_l = 1.0f, pan_r = 1.0f, e = 0.0f;
  for (int64_t i = 0; i < total; ++i) {
    // Everything about a pad moves slowly: the envelope, filter and pan are
    // worked out once every 32 samples (0.7 ms).
    if (i % 32 == 0) {
      double t = (double)i / synth_rate;
      e = gain * env_adsr(t, len_s, 0.35, 1.2, 0.8, 0.45);
      if (swirl > 0.0f) {
        // The swirl follows the song clock, not the note, so consecutive
        // chords keep turning in the same circle.
        double circle = 2.0 * pi * 0.57 * (double)(at + i) / synth_rate;
        cutoff = cutoff_hz * (1.0 + 0.8 * swirl * synth_sin(circle));
        pan_l = (float)(1.0 + 0.6 * swirl * synth_cos(circle));
        pan_r = 2.0f - pan_l;
      }
    }
    float c = osc_saw(&mid, hz);
    float l = svf_run(&lpl, 0.6f * c + osc_saw(&left, hz / detune), cutoff, 0.15).low;
    float r = svf_run(&lpr, 0.6f * c + osc_saw(&right, hz * detune), cutoff, 0.15).low;
    mixer_add(m, s, at + i, e * l * pan_l, e * r * pan_r);
  }
}

void voice_pluck(mixer* m, const mix_send* s, int64_t at, int64_t length, int note, float gain,
                 double cutoff_hz, float pan) {
  oscillator pulse = {0.0}, saw = {0.5};
  svf lp = {};
  double hz = midi_hz(note);
  double len_s = (double)length / synth_rate;
  int64_t total = length + seconds_to_frames(0.03);
  float pl, pr;
  pan_gains(pan, &pl, &pr);
  for (int64_t i = 0; i < total; ++i) {
    double t = (double)i / synth_rate;
    float raw = 0.6f * osc_pulse(&pulse, hz, 0.3) + 0.4f * osc_saw(&saw, hz * 1.003);
    double cutoff = 200.0 + cutoff_hz * synth_exp(-t / 0.07);
    float e = env_hit(t, 0.002, 0.16);
    if (t > len_s) e *= (float)synth_exp(-(t - len_s) / 0.006);
    float v = gain * svf_run(&lp, raw, cutoff, 0.35).low * e;
    mixer_add(m, s, at + i, pl * v, pr * v);
  }
}

// Lead: two detuned saws (one a little left, one a little right) over a
// square an octave down; vibrato creeps in on held notes.
void voice_lead(mixer* m, const mix_send* s, int64_t at, int64_t length, int note, float gain,
                float pan) {
  oscillator a = {0.0}, b = {0.37}, low = {0.0};
  svf lpl = {}, lpr = {};
  double len_s = (double)length / synth_rate;
  int64_t total = length + seconds_to_frames(0.5);
  float pl, pr;
  pan_gains(pan, &pl, &pr);
  for (int64_t i = 0; i < total; ++i) {
    double t = (double)i / synth_rate;
    double depth = 0.18 * fmin(fmax((t - 0.18) / 0.35, 0.0), 1.0);
    double pitch = note + depth * synth_sin(2.0 * pi * 5.6 * t);
    double hz = midi_hz(pitch);
    float sub = 0.35f * osc_pulse(&low, hz * 0.5, 0.5);
    float va = osc_saw(&a, hz * 1.004) + sub;
    float vb = osc_saw(&b, hz / 1.004) + sub;
    double cutoff = 1500.0 + 3800.0 * synth_exp(-t / 0.16);
    float e = gain * env_adsr(t, len_s, 0.006, 0.3, 0.7, 0.08);
    float l = svf_run(&lpl, va, cutoff, 0.25).low * e;
    float r = svf_run(&lpr, vb, cutoff, 0.25).low * e;
    mixer_add(m, s, at + i, pl * (0.8f * l + 0.2f * r), pr * (0.2f * l + 0.8f * r));
  }
}

// Bell: two-operator FM with an inharmonic ratio; the modulation index dies
// away faster than the tone, so the strike is bright and the ring is pure.
void voice_bell(mixer* m, const mix_send* s, int64_t at, int64_t length, int note, float gain) {
  oscillator carrier = {0.0}, modulator = {0.0}, octave = {0.0};
  double hz = midi_hz(note);
  double len_s = (double)length / synth_rate;
  int64_t total = length + seconds_to_frames(2.0);
  for (int64_t i = 0; i < total; ++i) {
    double t = (double)i / synth_rate;
    double index = 1.8 * synth_exp(-t / 0.35);
    double mod = index * osc_sine(&modulator, hz * 3.5);
    double v = synth_sin(2.0 * pi * carrier.phase + mod);
    carrier.phase += hz / synth_rate;
    if (carrier.phase >= 1.0) carrier.phase -= 1.0;
    v += 0.25 * osc_sine(&octave, hz * 2.0) * synth_exp(-t / 0.5);
    float e = gain * env_hit(t, 0.003, 1.4);
    if (t > len_s) e *= (float)synth_exp(-(t - len_s) / 0.6);
    mixer_add(m, s, at + i, (float)(e * v), (float)(e * v));
  }
}

void voice_riser(mixer* m, const mix_send* s, int64_t at, int64_t length, float gain,
                 uint32_t seed) {
  noise_source nl, nr;
  noise_seed(&nl, seed);
  noise_seed(&nr, seed + 104729u);
  svf bl = {}, br = {};
  for (int64_t i = 0; i < length; ++i) {
    double x = (double)i / length;  // 0..1 across the rise
    double cutoff = 350.0 * synth_pow2(4.68 * x);  // 350 Hz up to 9 kHz
    float e = (float)(gain * x * x);
    int64_t left_to_go = length - i;
    if (left_to_go < 220) e *= (float)left_to_go / 220.0f;
    float l = svf_run(&bl, noise_next(&nl), cutoff, 0.55).band * e;
    float r = svf_run(&br, noise_next(&nr), cutoff, 0.55).band * e;
    mixer_add(m, s, at + i, l, r);
  }
}

void voice_wind(mixer* m, const mix_send* s, int64_t at, int64_t length, float gain,
                uint32_t seed) {
  noise_source nl, nr;
  noise_seed(&nl, seed);
  noise_seed(&nr, seed + 15485863u);
  svf lpl = {}, lpr = {};
  double len_s = (double)length / synth_rate;
  for (int64_t i = 0; i < length; ++i) {
    double t = (double)i / synth_rate;
    double gust = 0.5 + 0.5 * synth_sin(2.0 * pi * t / 6.5);
    double cutoff = 350.0 + 500.0 * gust;
    double fade = fmin(fmin(t / 3.0, (len_s - t) / 3.0), 1.0);
    float e = (float)(gain * fade * (0.5 + 0.5 * gust));
    float l = svf_run(&lpl, noise_next(&nl), cutoff, 0.3).low * e;
    float r = svf_run(&lpr, noise_next(&nr), cutoff * 1.1, 0.3).low * e;
    mixer_add(m, s, at + i, l, r);
  }
}
