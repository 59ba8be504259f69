// The null sink: a device that plays nothing, at exactly its sample rate.
// It holds at most 20 ms of sound; a write waits for room as a sound card's
// would, and what it holds falls by the clock.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "audio_sink.h"

enum { null_sink_capacity_ms = 20, null_sink_period_ms = 5 };

struct null_sink {
  audio_sink base;
  uint32_t capacity;  // frames
  uint64_t epoch_us;  // when the current run of sound began
  uint64_t written;   // frames written since epoch_us
  FILE* capture;
  bool capture_gaps;
};

static uint64_t null_sink_held(const null_sink* s, uint64_t now_us) {
  uint64_t played = audio_sink_frames_between(s->epoch_us, now_us, s->base.rate);
  return s->written > played ? s->written - played : 0;
}

static void sleep_us(uint64_t us) {
  struct timespec t = {(time_t)(us / 1000000u), (long)(us % 1000000u) * 1000};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// A gap written as silence.
static void null_sink_capture_gap(null_sink* s, uint64_t now_us) {
  static const uint8_t zero[4096] = {};
  uint64_t played = audio_sink_frames_between(s->epoch_us, now_us, s->base.rate);
  uint64_t bytes = (played - s->written) * s->base.frame_bytes;
  for (uint64_t n; bytes > 0; bytes -= n) {
    n = bytes < sizeof(zero) ? bytes : sizeof(zero);
    fwrite(zero, 1, n, s->capture);
  }
}

static int null_sink_write(audio_sink* sink, const uint8_t* data, uint32_t frames,
                           bool* ran_dry) {
  null_sink* s = (null_sink*)sink;
  uint64_t now = audio_sink_now_us();
  if (null_sink_held(s, now) == 0) {
    if (s->written > 0)
      *ran_dry = true;
    if (s->written > 0 && s->capture && s->capture_gaps)
      null_sink_capture_gap(s, now);
    s->epoch_us = now;
    s->written = 0;
  }
  // Wait until enough has been played to make room for these frames.
  while (null_sink_held(s, now) + frames > s->capacity) {
    uint64_t must_play = s->written + frames - s->capacity;
    uint64_t due = s->epoch_us + (must_play * 1000000u + s->base.rate - 1) / s->base.rate;
    sleep_us(due > now ? due - now : 1);
    now = audio_sink_now_us();
  }
  s->written += frames;
  if (s->capture)
    fwrite(data, s->base.frame_bytes, frames, s->capture);
  return 0;
}

static void null_sink_delay(audio_sink* sink, audio_sink_delay* out) {
  null_sink* s = (null_sink*)sink;
  out->at_us = audio_sink_now_us();
  out->epoch_us = s->epoch_us;
  out->frames = (uint32_t)null_sink_held(s, out->at_us);
  out->running = out->frames > 0;
  out->exact = true;
}

static void null_sink_close(audio_sink* sink) {
  null_sink* s = (null_sink*)sink;
  if (s->capture)
    fclose(s->capture);
  free(s);
}

static const audio_sink_ops null_sink_ops = {null_sink_write, null_sink_delay, nullptr,
                                             nullptr, null_sink_close};

audio_sink* audio_sink_open_null(const audio_sink_format* format, const char* capture_path,
                                 bool capture_gaps) {
  null_sink* s = (null_sink*)calloc(1, sizeof(null_sink));
  if (!s)
    return nullptr;
  s->base.ops = &null_sink_ops;
  s->base.kind = AUDIO_SINK_NULL;
  s->base.rate = format->rate;
  s->base.frame_bytes = format->channels * format->bits / 8;
  s->base.period_frames = format->rate * null_sink_period_ms / 1000;
  s->capacity = format->rate * null_sink_capacity_ms / 1000;
  s->epoch_us = audio_sink_now_us();
  snprintf(s->base.what, sizeof(s->base.what), "the null sink");
  s->capture_gaps = capture_gaps;
  if (capture_path && capture_path[0]) {
    s->capture = fopen(capture_path, "ab");
    if (!s->capture)
      fprintf(stderr, "audio_render: cannot write the capture file %s\n", capture_path);
  }
  return &s->base;
}
