// The sound devices behind the stand-in audio renderer: an ALSA device, or
// a null sink that plays nothing but takes sound at real-time pace, so that
// pacing and latency behave as on a machine with a sound card.
#ifndef AUDIO_SINK_H
#define AUDIO_SINK_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// What a sink plays into, as the renderer's figures name it.
enum { AUDIO_SINK_NONE = 0, AUDIO_SINK_NULL, AUDIO_SINK_ALSA };

struct audio_sink_format {
  uint32_t rate;      // Hz
  uint32_t channels;  // interleaved
  uint32_t bits;      // 16 or 32, signed little-endian
};

// A reading of the sound a device holds.
struct audio_sink_delay {
  uint32_t frames;    // written and not yet played, at at_us
  uint64_t at_us;     // when it was read (monotonic clock)
  uint64_t epoch_us;  // origin of the device's playing clock
  bool running;       // the device is playing, so the figure falls with time
  bool exact;         // it plays exactly by the clock from epoch_us
};

// How a start went, for the renderer's figures.
struct audio_sink_start {
  uint64_t idle_us;    // from the first silence written to the device's first take
  uint64_t total_us;   // from the first silence to a steady pace
  uint32_t pieces;     // small pieces of silence written while it took nothing
};

struct audio_sink;

struct audio_sink_ops {
  // Writes all frames, waiting for room as a device does. Sets *ran_dry
  // when the device had played out everything before these came. Returns
  // 0, or -1 when the device has failed.
  int (*write)(audio_sink* sink, const uint8_t* data, uint32_t frames, bool* ran_dry);
  void (*delay)(audio_sink* sink, audio_sink_delay* out);
  // For a device that must not run dry, null for others. start gets it
  // playing before the first sound comes, so that it plays that sound at
  // once; fill, called while there is no sound to give it, plays a period
  // of silence when it is about to run dry (1 when it did, 0 when it was
  // not needed, -1 when the device has failed).
  void (*start)(audio_sink* sink);
  int (*fill)(audio_sink* sink);
  // Drops whatever has not been played and frees the sink. For a stalled
  // device it may wait as long as the device stays stalled.
  void (*close)(audio_sink* sink);
};

struct audio_sink {
  const audio_sink_ops* ops;
  int kind;  // AUDIO_SINK_NULL or AUDIO_SINK_ALSA
  uint32_t rate;
  uint32_t frame_bytes;
  uint32_t period_frames;  // the most that is written at once
  char what[192];          // what it plays into, for the viewer
  // Set with a failure when the device stopped taking sound: when it last
  // took some (monotonic clock).
  uint64_t stalled_since_us;
  audio_sink_start started;  // set by start
};

// Null when the device does not open with this format; why then says why.
audio_sink* audio_sink_open_alsa(const char* device, const audio_sink_format* format,
                                 char* why, size_t why_size);

// Why this user may not open the sound cards' device files in folder
// (/dev/snd): the first of its controlC* and pcmC* files, in name order,
// that refuses them, with the file's group (device_refusal); empty when
// none does: ALSA's own reason does not say that the user was refused.
std::string audio_sound_card_refusal(const char* folder);

// capture_path, when not null or empty, names a file that the sink appends
// every frame it takes to; with capture_gaps, a time it ran dry goes in as
// silence, so that the file keeps the sink's time.
audio_sink* audio_sink_open_null(const audio_sink_format* format, const char* capture_path,
                                 bool capture_gaps);

uint64_t audio_sink_now_us(void);

// Whole frames played between two moments of a device's clock.
uint64_t audio_sink_frames_between(uint64_t from_us, uint64_t to_us, uint32_t rate);

// Frames still held at now_us, counted down from a reading. A device that
// is not exact is trusted to fall by at most max_fall frames before it is
// read again, so a stalled device is not taken for an empty one.
uint32_t audio_sink_delay_at(const audio_sink_delay* reading, uint64_t now_us, uint32_t rate,
                             uint32_t max_fall);

#endif
