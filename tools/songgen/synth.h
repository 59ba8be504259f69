// Building blocks of the song's small subtractive synthesiser: noise,
// band-limited oscillators, a state-variable filter, envelopes, and the
// mixer with its two effects (a ping-pong echo and a plate-like reverb).
// Everything is rendered offline into whole-song buffers, so there is no
// real-time constraint and no shared state beyond what is passed in.
#ifndef SONGGEN_SYNTH_H
#define SONGGEN_SYNTH_H

#include <stdint.h>
#include <vector>

const int synth_rate = 44100;

// Our own exp, sine, tangent and tanh: short polynomial versions that are
// fast and give the same bits on every machine (the C library picks
// different code for different processors).
double synth_exp(double x);
double synth_sin(double x);
double synth_cos(double x);
double synth_tan(double x);
double synth_tanh(double x);
double synth_pow2(double x);

// Deterministic white noise: the same seed gives the same hiss on every
// build and every machine.
struct noise_source {
  uint32_t state;
};
void noise_seed(noise_source* n, uint32_t seed);
float noise_next(noise_source* n);  // uniform in [-1, 1)

// Phase-accumulating oscillators; the saw and pulse are band-limited with
// polyBLEP steps so high notes do not alias.
struct oscillator {
  double phase;  // 0..1
};
float osc_sine(oscillator* o, double hz);
float osc_saw(oscillator* o, double hz);
float osc_pulse(oscillator* o, double hz, double width);

// Zero-delay-feedback state-variable filter; one instance per voice and
// channel. resonance is 0 (none) .. 0.95 (ringing).
struct svf {
  double ic1, ic2;
  double cutoff, g;  // the last cutoff and its coefficient, recomputed on change
};
struct svf_out {
  float low, band, high;
};
svf_out svf_run(svf* f, float in, double cutoff_hz, double resonance);

// Envelopes, as functions of the time t in seconds since the note started.
// Linear attack, then exponential decay with time constant `decay`.
float env_hit(double t, double attack, double decay);
// Attack, decay to sustain, hold while the note is down, release after
// `length` seconds.
float env_adsr(double t, double length, double attack, double decay, double sustain,
               double release);

double midi_hz(double note);

struct stereo_bus {
  std::vector<float> left, right;
};

// Every voice writes into the mixer: a dry bus and two effect sends. The
// duck curve is 1 at each kick and falls back to 0, so tonal parts can make
// room for the kick (side-chain pumping).
struct mixer {
  stereo_bus dry, reverb, echo;
  std::vector<float> duck;
  int64_t frames;
};
struct mix_send {
  float dry, reverb, echo;  // levels
  float duck_depth;         // 0: not ducked, 1: silent at each kick
};
void mixer_init(mixer* m, int64_t frames);
void mixer_add(mixer* m, const mix_send* send, int64_t frame, float left, float right);
// Equal-power pan: -1 left .. 1 right.
void pan_gains(float pan, float* left, float* right);

// Adds the echo bus through a ping-pong delay and the reverb bus through a
// Freeverb-style network into the dry bus.
void mixer_apply_effects(mixer* m, int echo_frames, float echo_feedback, float reverb_room,
                         float reverb_damp);

#endif
