// "Chompy" - the demo's song. A minor, 171 beats a minute, four beats to
// the bar, one bar = 1403.5 ms. The form follows the picture bar for bar:
//
//   bars  0-6   intro   sunset photograph: pads, soft bells, wind
//   bars  7-14  build   table and glass turn: arpeggio opens, hats, bass,
//                       kick pulse, snare roll and a riser into bar 15
//   bars 15-23  groove  the jaws drop in and chomp once a bar: two-step
//                       beat with a heavy kick on every bar's one, the lead
//   bars 24-29  peak    teeth flash on every beat: kick on every beat,
//                       rolling bass; bar 27 (teeth knocked loose) crashes
//                       after a tom fill
//   bar  30     turn    the teeth start to swirl: only the kick pulse stays
//   bars 31-34  break   teeth swirl: no drums, swirling pad, bells, a roll
//   bars 35-39  return  teeth go home: the beat and the lead come back
//   bars 40-42  outro   greetings: last phrase, final chord on bar 42's one,
//                       faded out by 62 s
#include "arrangement.h"

#include <math.h>

#include "instruments.h"
#include "synth.h"

// ---------------------------------------------------------------- time grid

int64_t song_step_frame(int64_t step) {
  // round(step * 44100 * 60 / (171 * 4)) in exact integer arithmetic.
  const int64_t numerator = (int64_t)synth_rate * 60;
  const int64_t denominator = (int64_t)song_beats_per_minute * 4;
  return (2 * step * numerator + denominator) / (2 * denominator);
}

int64_t song_frame_at(int bar, int step) { return song_step_frame((int64_t)bar * 16 + step); }

static int64_t steps_to_frames(int bar, int step, int length) {
  return song_frame_at(bar, step + length) - song_frame_at(bar, step);
}

// ---------------------------------------------------------------- harmony

// i - VI - III - VII in A minor, with the major V (E) as a turnaround.
enum chord_name { Am, F, C, G, E };

struct chord {
  int root;        // bass note, MIDI
  int voicing[3];  // pad voicing around middle C, moving by small steps
};

static const chord chords[] = {
    {33, {57, 60, 64}},  // Am: A C E
    {29, {57, 60, 65}},  // F:  A C F
    {36, {55, 60, 64}},  // C:  G C E
    {31, {55, 59, 62}},  // G:  G B D
    {28, {56, 59, 64}},  // E:  G# B E
};

// clang-format off
static const chord_name chord_of_bar[song_bars] = {
    Am, Am, F, F, C, C, G,           // intro, two bars a chord
    Am, F, C, G, Am, F, C, G,        // build
    Am, F, C, G, Am, F, C, G, E,     // groove, ending on the dominant
    Am, F, C, G, Am, F, G,           // peak and turn
    Am, F, C, E,                     // break
    Am, F, C, G, Am,                 // return
    F, G, Am,                        // outro: VI - VII - i
};
// clang-format on

// ---------------------------------------------------------------- form

enum part { INTRO, BUILD, GROOVE, PEAK, TURN, BREAK, RETURN, OUTRO };

static part part_of_bar(int bar) {
  if (bar < 7) return INTRO;
  if (bar < 15) return BUILD;
  if (bar < 24) return GROOVE;
  if (bar < 30) return PEAK;
  if (bar < 31) return TURN;
  if (bar < 35) return BREAK;
  if (bar < 40) return RETURN;
  return OUTRO;
}

static const int final_bar = 42;

// ---------------------------------------------------------------- mix

// Send levels per instrument: dry, reverb, echo, ducking under the kick.
static const mix_send kick_send = {1.0f, 0.02f, 0.0f, 0.0f};
static const mix_send snare_send = {0.8f, 0.25f, 0.0f, 0.0f};
static const mix_send hat_send = {0.5f, 0.08f, 0.0f, 0.0f};
static const mix_send cymbal_send = {0.45f, 0.2f, 0.0f, 0.0f};
static const mix_send bass_send = {0.75f, 0.0f, 0.0f, 0.85f};
static const mix_send pad_send = {0.5f, 0.5f, 0.0f, 0.6f};
static const mix_send arp_send = {0.5f, 0.2f, 0.35f, 0.5f};
static const mix_send lead_send = {0.7f, 0.25f, 0.22f, 0.15f};
static const mix_send bell_send = {0.35f, 0.6f, 0.3f, 0.0f};
static const mix_send fx_send = {0.6f, 0.3f, 0.0f, 0.0f};

// ---------------------------------------------------------------- drums

// One bar of a drum line in sixteenths: X accent, x hit, g ghost note,
// o open hat, . rest. In a roll the snare swells through the bar.
struct drum_bar {
  const char* kick;
  const char* snare;
  const char* hats;
  bool roll;
};

// clang-format off
static const drum_bar groove_drums = {
    "X.........x.....",
    "....x..g....x..g",
    "x.xgx.x.x.xgx.o.", false};
static const drum_bar peak_drums = {
    "X...x...x...x...",
    "....x.......x...",
    "xgogxgogxgogxgog", false};
static const drum_bar turn_drums = {
    "X...x...x...x...",
    "................",
    "x.o.x.o.x.o.x.o.", false};
static const drum_bar build_hats = {
    "................",
    "................",
    "x.x.x.x.x.x.x.x.", false};
static const drum_bar build_pulse = {
    "X.......x.......",
    "................",
    "xgxgxgxgxgxgxgxg", false};
static const drum_bar build_roll = {
    "X...x...x...x...",
    "x...x...x...x...",
    "xgxgxgxgxgxgxgxg", true};
// The roll doubles up and then stops one sixteenth short of the downbeat.
static const drum_bar build_last = {
    "X...x...........",
    "x.x.x.x.xxxxxxx.",
    "x.x.x.x.........", true};
static const drum_bar break_roll = {
    "................",
    "x.x.x.x.xxxxxxx.",
    "................", true};
static const drum_bar outro_drums = {
    "X.......x.......",
    "....x.......x...",
    "x.x.x.x.x.x.x.x.", false};
static const drum_bar no_drums = {"................", "................",
                                  "................", false};
// clang-format on

static float hit_level(char c) {
  if (c == 'X') return 1.0f;
  if (c == 'x' || c == 'o') return 0.8f;
  if (c == 'g') return 0.35f;
  return 0.0f;
}

static const drum_bar* drums_of_bar(int bar) {
  switch (part_of_bar(bar)) {
    case INTRO: return &no_drums;
    case BUILD:
      if (bar < 9) return &no_drums;
      if (bar < 11) return &build_hats;
      if (bar < 13) return &build_pulse;
      return bar < 14 ? &build_roll : &build_last;
    case GROOVE: return &groove_drums;
    case PEAK: return &peak_drums;
    case TURN: return &turn_drums;
    case BREAK: return bar == 34 ? &break_roll : &no_drums;
    case RETURN: return &groove_drums;
    case OUTRO: return bar < 41 ? &groove_drums : &outro_drums;
  }
  return &no_drums;
}

static void play_drum_bar(mixer* m, int bar, const drum_bar* d, float level) {
  for (int step = 0; step < 16; ++step) {
    int64_t at = song_frame_at(bar, step);
    uint32_t seed = (uint32_t)at;
    float kick = hit_level(d->kick[step]);
    // Accented kicks ring a little longer.
    double decay = kick > 0.9f ? 0.22 : 0.16;
    if (kick > 0.0f) voice_kick(m, &kick_send, at, level * 0.95f * kick, decay);
    float snare = hit_level(d->snare[step]);
    if (d->roll) snare *= 0.35f + 0.65f * (float)step / 15.0f;
    if (snare > 0.0f) {
      voice_snare(m, &snare_send, at, level * 0.55f * snare, seed);
      if (part_of_bar(bar) == PEAK && snare > 0.5f)
        voice_clap(m, &snare_send, at, level * 0.4f, seed + 1u);
    }
    char hat = d->hats[step];
    float hat_level = hit_level(hat);
    if (part_of_bar(bar) == BUILD) hat_level *= 0.5f + 0.5f * (float)(bar - 9) / 5.0f;
    if (hat_level > 0.0f) voice_hat(m, &hat_send, at, level * 0.3f * hat_level, hat == 'o', seed + 2u);
  }
}

static void play_crash(mixer* m, int bar, float gain) {
  voice_crash(m, &cymbal_send, song_frame_at(bar, 0), gain, 1000u + (uint32_t)bar);
}

// Fills on the last beat of a bar: a snare and three toms falling in
// pitch, or a run of snares getting louder.
static void play_tom_fill(mixer* m, int bar) {
  voice_snare(m, &snare_send, song_frame_at(bar, 12), 0.5f, 77u);
  voice_tom(m, &snare_send, song_frame_at(bar, 13), 0.8f, 196.0, 0.4f);
  voice_tom(m, &snare_send, song_frame_at(bar, 14), 0.85f, 147.0, 0.0f);
  voice_tom(m, &snare_send, song_frame_at(bar, 15), 0.9f, 110.0, -0.4f);
}

static void play_snare_fill(mixer* m, int bar) {
  for (int step = 12; step < 16; ++step)
    voice_snare(m, &snare_send, song_frame_at(bar, step), 0.3f + 0.08f * (step - 12), 500u + step);
}

static void arrange_drums(mixer* m) {
  for (int bar = 0; bar < final_bar; ++bar) {
    float level = 0.92f;
    if (part_of_bar(bar) == PEAK) level = 1.0f;
    if (part_of_bar(bar) == BUILD) level = 0.75f;  // held back so the drop hits harder
    play_drum_bar(m, bar, drums_of_bar(bar), level);
  }
  play_snare_fill(m, 23);  // into the peak
  play_tom_fill(m, 26);    // into bar 27, where the teeth are knocked loose:
  // there kick, snare, clap and the loudest crash hit together.
  voice_snare(m, &snare_send, song_frame_at(27, 0), 0.6f, 2701u);
  voice_clap(m, &snare_send, song_frame_at(27, 0), 0.45f, 2702u);
  static const int crash_bars[] = {15, 19, 24, 27, 28, 35, 39};
  for (int bar : crash_bars) play_crash(m, bar, bar == 27 ? 0.75f : 0.5f);
  // The final hit.
  voice_kick(m, &kick_send, song_frame_at(final_bar, 0), 1.0f, 0.5);
  play_crash(m, final_bar, 0.6f);
}

// ---------------------------------------------------------------- bass

struct bass_note {
  int step, length, interval;  // interval in semitones above the root
};

// Syncopated groove line: root, octave pops and a fifth leading on.
// clang-format off
static const bass_note groove_bass[] = {{0, 3, 0},  {3, 3, 0},   {6, 2, 12}, {8, 2, 0},
                                        {10, 3, 0}, {13, 1, 12}, {14, 2, 7}, {-1, 0, 0}};
// Rolling eighths between root and octave under the four-to-the-floor kick.
static const bass_note peak_bass[] = {{0, 2, 0},  {2, 2, 12},  {4, 2, 0},  {6, 2, 12},
                                      {8, 2, 0},  {10, 2, 12}, {12, 2, 0}, {14, 2, 12},
                                      {-1, 0, 0}};
static const bass_note held_bass[] = {{0, 16, 0}, {-1, 0, 0}};
// clang-format on

static const bass_note* bass_of_bar(int bar, float* brightness) {
  *brightness = 1.0f;
  switch (part_of_bar(bar)) {
    case BUILD:
      if (bar < 11) return nullptr;
      *brightness = 0.2f + 0.15f * (bar - 11);
      return held_bass;
    case GROOVE: return groove_bass;
    case PEAK: *brightness = 1.2f; return peak_bass;
    case RETURN: return groove_bass;
    case OUTRO: return bar == final_bar ? held_bass : groove_bass;
    default: return nullptr;
  }
}

static void arrange_bass(mixer* m) {
  for (int bar = 0; bar <= final_bar; ++bar) {
    float brightness;
    const bass_note* line = bass_of_bar(bar, &brightness);
    if (!line) continue;
    int root = chords[chord_of_bar[bar]].root;
    for (const bass_note* n = line; n->step >= 0; ++n) {
      int64_t length = steps_to_frames(bar, n->step, n->length) * 85 / 100;
      voice_bass(m, &bass_send, song_frame_at(bar, n->step), length, root + n->interval, 0.6f,
                 brightness);
    }
  }
}

// ---------------------------------------------------------------- pads

static void arrange_pads(mixer* m) {
  int bar = 0;
  while (bar <= final_bar) {
    // Repeated chords (the intro's two-bar chords) are held as one.
    int bars = 1;
    while (bar + bars < final_bar && chord_of_bar[bar + bars] == chord_of_bar[bar] &&
           part_of_bar(bar + bars) == part_of_bar(bar))
      ++bars;
    part p = part_of_bar(bar);
    float gain = 0.24f;
    double cutoff = 1800.0;
    float swirl = 0.0f;
    if (p == INTRO) {
      gain = 0.3f;
      cutoff = 900.0 + 100.0 * bar;
    } else if (p == BUILD) {
      cutoff = 1200.0 + 250.0 * (bar - 7);
    } else if (p == GROOVE || p == PEAK || p == RETURN) {
      gain = 0.17f;
      cutoff = 2200.0;
    } else if (p == TURN || p == BREAK) {
      gain = 0.3f;
      cutoff = 1500.0;
      swirl = 1.0f;
    }
    int64_t at = song_frame_at(bar, 0);
    int64_t length = song_frame_at(bar + bars, 0) - at;
    if (bar == final_bar) length = steps_to_frames(bar, 0, 12);
    const chord& ch = chords[chord_of_bar[bar]];
    for (int v = 0; v < 3; ++v) voice_pad(m, &pad_send, at, length, ch.voicing[v], gain, cutoff, swirl);
    // Quiet parts get the root underneath as well.
    if (p == INTRO || p == BREAK || p == TURN)
      voice_pad(m, &pad_send, at, length, ch.root + 12, gain * 0.8f, cutoff * 0.6, swirl);
    bar += bars;
  }
}

// ---------------------------------------------------------------- arpeggio

static void arrange_arpeggio(mixer* m) {
  static const int pattern[8] = {0, 1, 2, 3, 1, 2, 3, 2};
  for (int bar = 7; bar < final_bar; ++bar) {
    part p = part_of_bar(bar);
    double cutoff = 2600.0;
    float gain = 0.3f;
    if (p == BUILD) {
      // The filter opens over the eight bars of the build.
      double progress = (bar - 7) / 8.0;
      cutoff = 400.0 * synth_pow2(3.6 * progress);  // 400 Hz up to 3.5 kHz
      gain = 0.45f;
    } else if (p == TURN || p == BREAK) {
      cutoff = 1700.0;
      gain = 0.35f;
    } else if (p == PEAK) {
      gain = 0.25f;
    }
    const chord& ch = chords[chord_of_bar[bar]];
    int notes[4] = {ch.voicing[0] + 12, ch.voicing[1] + 12, ch.voicing[2] + 12, ch.voicing[0] + 24};
    for (int step = 0; step < 16; ++step) {
      double ramp = p == BUILD ? (step / 16.0) * (cutoff * 0.3) : 0.0;
      float pan = (step % 2 == 0) ? -0.35f : 0.35f;
      float accent = (step % 4 == 0) ? 1.0f : 0.75f;
      voice_pluck(m, &arp_send, song_frame_at(bar, step), steps_to_frames(bar, step, 1),
                  notes[pattern[step % 8]], gain * accent, cutoff + ramp, pan);
    }
  }
}

// ---------------------------------------------------------------- melody

struct note {
  int step, length, pitch;  // sixteenths within the bar, MIDI pitch
};
static const note end_of_bar = {-1, 0, 0};

// The motif: three notes in a 3-3-2 rhythm over each chord, stated (A)
// and answered higher (B).
static const note a1[] = {{0, 6, 76}, {6, 6, 81}, {12, 4, 79}, end_of_bar};               // E A G
static const note a2[] = {{0, 6, 81}, {6, 6, 77}, {12, 2, 76}, {14, 2, 77}, end_of_bar};  // A F E F
static const note a3[] = {{0, 6, 79}, {6, 6, 76}, {12, 4, 72}, end_of_bar};               // G E C
static const note a4[] = {{0, 6, 74}, {6, 6, 71}, {12, 4, 74}, end_of_bar};               // D B D
static const note b1[] = {{0, 6, 76}, {6, 6, 81}, {12, 4, 83}, end_of_bar};               // E A B
static const note b2[] = {{0, 6, 84}, {6, 6, 81}, {12, 4, 77}, end_of_bar};               // C A F
static const note b3[] = {{0, 6, 79}, {6, 4, 76}, {10, 2, 79}, {12, 4, 84}, end_of_bar};  // G E G C
static const note b4[] = {{0, 12, 83}, {12, 2, 81}, {14, 2, 83}, end_of_bar};             // B . A B
// Up the E7 chord and back, into the peak.
static const note e_run[] = {{0, 2, 76},  {2, 2, 80},  {4, 2, 83},  {6, 2, 86}, {8, 2, 88},
                             {10, 2, 86}, {12, 2, 83}, {14, 2, 80}, end_of_bar};
static const note g_rise[] = {{0, 6, 79}, {6, 6, 83}, {12, 4, 86}, end_of_bar};  // G B D
static const note last_a[] = {{0, 12, 81}, end_of_bar};                           // home

static const note* lead_of_bar(int bar) {
  static const note* const groove[9] = {a1, a2, a3, a4, b1, b2, b3, b4, e_run};
  static const note* const peak[7] = {a1, a2, a3, a4, b1, b2, b4};
  static const note* const back[8] = {a1, a2, a3, a4, b1, b2, g_rise, last_a};
  if (bar >= 15 && bar < 24) return groove[bar - 15];
  if (bar >= 24 && bar < 31) return peak[bar - 24];
  if (bar >= 35 && bar <= final_bar) return back[bar - 35];
  return nullptr;
}

static void arrange_lead(mixer* m) {
  for (int bar = 15; bar <= final_bar; ++bar) {
    const note* line = lead_of_bar(bar);
    if (!line) continue;
    for (const note* n = line; n->step >= 0; ++n) {
      int64_t at = song_frame_at(bar, n->step);
      int64_t length = steps_to_frames(bar, n->step, n->length) * 9 / 10;
      voice_lead(m, &lead_send, at, length, n->pitch, 0.6f, 0.0f);
      // In the peak an octave below doubles the line.
      if (part_of_bar(bar) == PEAK) voice_lead(m, &lead_send, at, length, n->pitch - 12, 0.3f, 0.0f);
    }
  }
}

// Bells state the motif before the beat starts: at half speed over the
// intro's two-bar chords, and at speed through the break.
static void play_bells(mixer* m, int bar, const note* line, int stretch, float gain) {
  for (const note* n = line; n->step >= 0; ++n) {
    int step = n->step * stretch;
    int64_t at = song_frame_at(bar, step);
    voice_bell(m, &bell_send, at, steps_to_frames(bar, step, n->length * stretch), n->pitch, gain);
  }
}

static void arrange_bells(mixer* m) {
  play_bells(m, 0, a1, 2, 0.3f);
  play_bells(m, 2, a2, 2, 0.3f);
  play_bells(m, 4, a3, 2, 0.3f);
  play_bells(m, 6, a4, 1, 0.3f);
  play_bells(m, 31, a1, 1, 0.3f);
  play_bells(m, 32, a2, 1, 0.3f);
  play_bells(m, 33, a3, 1, 0.3f);
  play_bells(m, 34, a4, 1, 0.3f);
}

// ---------------------------------------------------------------- effects

static void arrange_effects(mixer* m) {
  voice_wind(m, &fx_send, 0, song_frame_at(9, 0), 1.0f, 31u);
  // Risers end exactly on the downbeats they lead into.
  voice_riser(m, &fx_send, song_frame_at(11, 0), song_frame_at(15, 0) - song_frame_at(11, 0), 0.8f, 11u);
  voice_riser(m, &fx_send, song_frame_at(23, 0), song_frame_at(24, 0) - song_frame_at(23, 0), 0.6f, 23u);
  voice_riser(m, &fx_send, song_frame_at(33, 0), song_frame_at(35, 0) - song_frame_at(33, 0), 0.7f, 33u);
}

// ---------------------------------------------------------------- master

// The song fades out between 60 and 62 s, where the demo ends.
static float master_fade(int64_t frame) {
  const double fade_start = 60.0 * synth_rate, fade_end = 62.0 * synth_rate;
  if (frame < fade_start) return 1.0f;
  if (frame >= fade_end) return 0.0f;
  double x = (fade_end - frame) / (fade_end - fade_start);
  return (float)(x * x);
}

void song_render(std::vector<int16_t>* pcm, int64_t frames) {
  mixer m;
  mixer_init(&m, frames);
  arrange_drums(&m);  // first: the kicks write the duck curve
  arrange_bass(&m);
  arrange_pads(&m);
  arrange_arpeggio(&m);
  arrange_lead(&m);
  arrange_bells(&m);
  arrange_effects(&m);
  // Echo on the dotted eighth (three sixteenths), a large soft room.
  int echo = (int)(song_step_frame(3) - song_step_frame(0));
  mixer_apply_effects(&m, echo, 0.4f, 0.86f, 0.35f);

  // A 10 Hz high-pass takes out the little DC that decaying kicks leave.
  const double dc_pole = 1.0 - 2.0 * 3.14159265358979 * 10.0 / synth_rate;
  double last_in[2] = {0.0, 0.0}, last_out[2] = {0.0, 0.0};
  float peak = 0.0f;
  for (int64_t i = 0; i < frames; ++i) {
    float* sample[2] = {&m.dry.left[i], &m.dry.right[i]};
    for (int c = 0; c < 2; ++c) {
      double in = *sample[c];
      last_out[c] = in - last_in[c] + dc_pole * last_out[c];
      last_in[c] = in;
      *sample[c] = (float)last_out[c] * master_fade(i);
    }
    peak = fmaxf(peak, fmaxf(fabsf(m.dry.left[i]), fabsf(m.dry.right[i])));
  }
  // Normalise to 1.5 dB below full scale: loud, with room for the ADPCM
  // coder's error so the decoded song never reaches the rails.
  const float target = 0.84f * 32767.0f;
  float scale = peak > 0.0f ? target / peak : 0.0f;
  pcm->assign((size_t)frames * 2, 0);
  for (int64_t i = 0; i < frames; ++i) {
    (*pcm)[(size_t)i * 2] = (int16_t)lrintf(m.dry.left[i] * scale);
    (*pcm)[(size_t)i * 2 + 1] = (int16_t)lrintf(m.dry.right[i] * scale);
  }
}
