// The song's instruments. Each call renders one hit or one note into the
// mixer through the given send, starting at frame `at`; lengths are in
// frames. Noise-based sounds take a seed so every hit is a little different
// yet the same on every build.
#ifndef SONGGEN_INSTRUMENTS_H
#define SONGGEN_INSTRUMENTS_H

#include <stdint.h>

#include "synth.h"

// Drums.
void voice_kick(mixer* m, const mix_send* s, int64_t at, float gain, double decay);
void voice_snare(mixer* m, const mix_send* s, int64_t at, float gain, uint32_t seed);
void voice_clap(mixer* m, const mix_send* s, int64_t at, float gain, uint32_t seed);
void voice_hat(mixer* m, const mix_send* s, int64_t at, float gain, bool open, uint32_t seed);
void voice_crash(mixer* m, const mix_send* s, int64_t at, float gain, uint32_t seed);
void voice_tom(mixer* m, const mix_send* s, int64_t at, float gain, double hz, float pan);

// Tonal voices. `note` is a MIDI note number.
void voice_bass(mixer* m, const mix_send* s, int64_t at, int64_t length, int note, float gain,
                float brightness);
// One pad note: three detuned saws, the outer two spread left and right.
// swirl (0..1) sweeps the filter and the pan in circles.
void voice_pad(mixer* m, const mix_send* s, int64_t at, int64_t length, int note, float gain,
               double cutoff_hz, float swirl);
// A plucked note that is damped when the next one comes, as a monophonic
// arpeggiator plays; the echo and the reverb carry its tail.
void voice_pluck(mixer* m, const mix_send* s, int64_t at, int64_t length, int note, float gain,
                 double cutoff_hz, float pan);
void voice_lead(mixer* m, const mix_send* s, int64_t at, int64_t length, int note, float gain,
                float pan);
void voice_bell(mixer* m, const mix_send* s, int64_t at, int64_t length, int note, float gain);

// Effects: a noise sweep rising into a downbeat, and soft wind.
void voice_riser(mixer* m, const mix_send* s, int64_t at, int64_t length, float gain,
                 uint32_t seed);
void voice_wind(mixer* m, const mix_send* s, int64_t at, int64_t length, float gain,
                uint32_t seed);

#endif
