// Records what a PulseAudio (or pipewire-pulse) server plays, from the
// monitor of its default sink, into a 16-bit stereo WAV at 44.1 kHz, and
// notes when each recorded frame was heard.
//
//   sound-record [--source NAME] [--fragment-ms N] OUT.wav TIMING
//
// It asks the server for no particular latency (no buffer attributes), as
// an ordinary recorder does: a recorder that asks for a short one makes the
// sink run in short blocks, which hides how the sink behaves otherwise.
// It starts recording only when the sink holds little it rendered ahead
// (an idle PulseAudio null sink renders 2 s at a time): a monitor begins at
// what the sink rendered last, and when a new stream makes the sink take
// back more than that, the sound the sink plays in its place never reaches
// the recording. It gives up waiting after 5 s, and says on stderr when its
// first frame was heard.
// --fragment-ms asks for the sound in pieces of that length instead.
// Four times a second it writes a line "FRAME MONOTONIC_US HELD_US" to
// TIMING: the recorded frame heard at that moment of CLOCK_MONOTONIC, from
// the server's timing (the monitor's position less what the sink still
// holds), and what the sink held.
// It records until SIGINT or SIGTERM, then completes the WAV header.
// PULSE_SERVER chooses the server as for any client.
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include <pulse/pulseaudio.h>

#include "monotonic_clock.h"

namespace {

const uint32_t rate = 44100, channels = 2;

volatile sig_atomic_t stop_requested = 0;

void on_signal(int) { stop_requested = 1; }

struct recorder {
  FILE* wav;
  FILE* timing;
  uint64_t frames;
  bool failed;
  uint64_t connected_us;  // when the record stream was asked for
  bool told_first;        // the first frame's time was said
};

// What the monitored sink holds rendered ahead, as the server last said.
struct sink_look {
  bool asked, answered;
  uint64_t held_us, at_us;
};

// The sink may hold this much ahead when the recording starts: a new
// stream can always make it take that back.
const uint64_t ready_held_us = 30000;
// Asks again this long before the sink's stretch has played out.
const uint64_t look_margin_us = 20000;
const uint64_t give_up_us = 5000000;

void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  sink_look* look = (sink_look*)userdata;
  if (eol > 0)
    return;
  look->held_us = info ? info->latency : 0;  // no such sink: nothing to wait for
  look->at_us = monotonic_us();
  look->answered = true;
}

void on_source_info(pa_context* context, const pa_source_info* info, int eol, void* userdata) {
  sink_look* look = (sink_look*)userdata;
  if (eol > 0)
    return;
  if (info && info->monitor_of_sink != PA_INVALID_INDEX) {
    pa_operation* o =
        pa_context_get_sink_info_by_index(context, info->monitor_of_sink, on_sink_info, look);
    if (o) {
      pa_operation_unref(o);
      return;
    }
  }
  on_sink_info(context, nullptr, 0, look);  // not a monitor: starts now
}

void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++)
    p[i] = (uint8_t)(v >> (8 * i));
}

void write_wav_header(FILE* f, uint64_t frames) {
  uint32_t data_bytes = (uint32_t)(frames * channels * 2);
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                   16,  0,   0,   0,   1, 0, 0, 0, 0,   0,   0,   0,   0,   0,   0,   0,
                   0,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
  put_le32(h + 4, 36 + data_bytes);
  h[22] = (uint8_t)channels;
  put_le32(h + 24, rate);
  put_le32(h + 28, rate * channels * 2);
  h[32] = (uint8_t)(channels * 2);
  put_le32(h + 40, data_bytes);
  fseek(f, 0, SEEK_SET);
  fwrite(h, 1, sizeof(h), f);
}

void on_read(pa_stream* s, size_t, void* userdata) {
  recorder* r = (recorder*)userdata;
  const void* data;
  size_t bytes;
  while (pa_stream_readable_size(s) > 0) {
    if (pa_stream_peek(s, &data, &bytes) < 0) {
      r->failed = true;
      return;
    }
    if (bytes == 0)
      break;
    size_t frames = bytes / (channels * 2);
    if (data) {
      fwrite(data, channels * 2, frames, r->wav);
    } else {  // a hole: silence
      static const uint8_t zero[4096] = {};
      for (size_t left = bytes; left > 0;) {
        size_t n = left < sizeof(zero) ? left : sizeof(zero);
        fwrite(zero, 1, n, r->wav);
        left -= n;
      }
    }
    r->frames += frames;
    pa_stream_drop(s);
  }
}

// The frame heard at the moment of the server's timing reply: what the
// server had recorded (write index) less what the sink still held to play
// (the monitor's own latency is the sink's).
void on_timing(pa_stream* s, int success, void* userdata) {
  recorder* r = (recorder*)userdata;
  const pa_timing_info* t = success ? pa_stream_get_timing_info(s) : nullptr;
  if (!t || t->write_index_corrupt)
    return;
  struct timeval wall;
  gettimeofday(&wall, nullptr);
  double age_us = (double)pa_timeval_diff(&wall, &t->timestamp);
  double at_us = (double)monotonic_us() - age_us;
  double held_us = (double)t->sink_usec;
  double heard = (double)t->write_index / (channels * 2) - held_us * rate / 1e6;
  fprintf(r->timing, "%.1f %.0f %llu\n", heard, at_us, (unsigned long long)t->sink_usec);
  fflush(r->timing);  // its first line tells a waiting script the recording has begun
  if (!r->told_first) {
    r->told_first = true;
    fprintf(stderr, "sound-record: its first frame was heard %.1f ms after it connected\n",
            (at_us - heard * 1e6 / rate - (double)r->connected_us) / 1000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* source = "@DEFAULT_MONITOR@";
  uint32_t fragment_ms = 0;
  int first = 1;
  for (; argc - first > 2; first += 2) {
    if (!strcmp(argv[first], "--source"))
      source = argv[first + 1];
    else if (!strcmp(argv[first], "--fragment-ms"))
      fragment_ms = (uint32_t)atoi(argv[first + 1]);
    else
      break;
  }
  if (argc - first != 2) {
    fprintf(stderr, "usage: %s [--source NAME] [--fragment-ms N] OUT.wav TIMING\n", argv[0]);
    return 2;
  }
  recorder r = {fopen(argv[first], "wb"), fopen(argv[first + 1], "w"), 0, false, 0, false};
  if (!r.wav || !r.timing) {
    fprintf(stderr, "sound-record: cannot write %s or %s\n", argv[first], argv[first + 1]);
    return 1;
  }
  write_wav_header(r.wav, 0);
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);

  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "sound-record");
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    fprintf(stderr, "sound-record: no server: %s\n", pa_strerror(pa_context_errno(context)));
    return 1;
  }
  pa_stream* stream = nullptr;
  uint64_t next_timing = 0, next_look = 0, first_look = 0;
  sink_look look = {false, false, 0, 0};
  while (!stop_requested && !r.failed) {
    if (pa_mainloop_iterate(loop, 0, nullptr) < 0)
      break;
    pa_context_state_t state = pa_context_get_state(context);
    if (!PA_CONTEXT_IS_GOOD(state)) {
      fprintf(stderr, "sound-record: the server went away\n");
      break;
    }
    if (state == PA_CONTEXT_READY && !stream && !look.asked && monotonic_us() >= next_look) {
      look.asked = true;
      look.answered = false;
      if (!first_look)
        first_look = monotonic_us();
      pa_operation* o = pa_context_get_source_info_by_name(context, source, on_source_info, &look);
      if (o)
        pa_operation_unref(o);
      else
        on_sink_info(context, nullptr, 0, &look);
    }
    bool waited_long = first_look && monotonic_us() - first_look > give_up_us;
    if (look.answered && look.held_us > ready_held_us && !waited_long && !stream) {
      look.asked = look.answered = false;
      next_look = look.at_us + look.held_us - look_margin_us;
    }
    if (state == PA_CONTEXT_READY && !stream && look.answered) {
      if (look.held_us > ready_held_us)
        fprintf(stderr, "sound-record: the sink still holds %.0f ms ahead after %.0f s; "
                "recording all the same\n", look.held_us / 1000.0, give_up_us / 1e6);
      r.connected_us = monotonic_us();
      pa_sample_spec format = {PA_SAMPLE_S16LE, rate, (uint8_t)channels};
      stream = pa_stream_new(context, "sound-record", &format, nullptr);
      pa_stream_set_read_callback(stream, on_read, &r);
      pa_buffer_attr attr = {(uint32_t)-1, (uint32_t)-1, (uint32_t)-1, (uint32_t)-1,
                             fragment_ms * rate / 1000 * channels * 2};
      if (pa_stream_connect_record(stream, source, fragment_ms ? &attr : nullptr,
                                   (pa_stream_flags_t)(PA_STREAM_INTERPOLATE_TIMING |
                                                       PA_STREAM_AUTO_TIMING_UPDATE)) < 0) {
        fprintf(stderr, "sound-record: cannot record %s: %s\n", source,
                pa_strerror(pa_context_errno(context)));
        return 1;
      }
    }
    if (stream && pa_stream_get_state(stream) == PA_STREAM_READY &&
        monotonic_us() >= next_timing) {
      next_timing = monotonic_us() + 250000;
      pa_operation* o = pa_stream_update_timing_info(stream, on_timing, &r);
      if (o)
        pa_operation_unref(o);
    }
    if (stream && pa_stream_get_state(stream) == PA_STREAM_FAILED) {
      fprintf(stderr, "sound-record: the recording failed: %s\n",
              pa_strerror(pa_context_errno(context)));
      break;
    }
    // Polls every millisecond, so that the timing is asked for on time.
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
  write_wav_header(r.wav, r.frames);
  fclose(r.wav);
  fclose(r.timing);
  if (stream)
    pa_stream_disconnect(stream);
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
  fprintf(stderr, "sound-record: %.2f s recorded\n", (double)r.frames / rate);
  return 0;
}
