// The clock that both sinks and the renderer count played frames by.
#include "audio_sink.h"

#include "monotonic_clock.h"

uint64_t audio_sink_now_us(void) { return monotonic_us(); }

uint64_t audio_sink_frames_between(uint64_t from_us, uint64_t to_us, uint32_t rate) {
  if (to_us <= from_us)
    return 0;
  return (to_us - from_us) * rate / 1000000u;
}

uint32_t audio_sink_delay_at(const audio_sink_delay* reading, uint64_t now_us, uint32_t rate,
                             uint32_t max_fall) {
  if (!reading->running)
    return reading->frames;
  // Counting from the device's own epoch keeps the figure exact for a
  // device that plays by the clock: no rounding makes it rise.
  uint64_t fall = audio_sink_frames_between(reading->epoch_us, now_us, rate) -
                  audio_sink_frames_between(reading->epoch_us, reading->at_us, rate);
  if (!reading->exact && fall > max_fall)
    fall = max_fall;
  return fall >= reading->frames ? 0 : reading->frames - (uint32_t)fall;
}
