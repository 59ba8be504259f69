// The audio renderer's thread: it alone opens, writes, replaces and closes
// the sound device, plays the queued buffers into it, and hands the client
// its emptied buffers and events, so that a client may call in again from
// those callbacks.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "audio_render_private.h"
#include "monotonic_clock.h"
#include "realtime.h"

// SCHED_FIFO, below the usual sound servers' own.
enum { feed_rt_priority = 10 };

enum feed_job {
  feed_stop,     // quitting, with no device left to close
  feed_wait,     // nothing to do until the thread is woken
  feed_done,     // done while deciding: nothing to do unlocked
  feed_deliver,  // hand a notice to the client
  feed_close,    // close a device
  feed_open,     // open the device of the destination
  feed_write,    // write the next piece of the queue's head
  feed_watch     // follow the device while nothing is queued
};

// One turn of the loop: what was decided under the lock and what the
// device I/O found, for the commit.
struct feed_step {
  feed_job job;
  render_notice* notice;     // deliver
  audio_sink* sink;          // close, write, watch; open: the one opened
  audio_sink_format format;  // open, and a replacement for a failed device
  char destination[16];      // open
  render_buffer* buffer;     // write: the queue's head
  const uint8_t* data;       // write: where its next piece starts
  uint32_t frames;           // write: that piece
  uint32_t bytes;

  bool failed;               // write, watch: the device failed
  audio_sink* replacement;   // the null sink opened in its place
  bool ran_dry;              // write: the device had played out everything
  bool filled;               // watch: the device was given silence
  uint64_t write_us;         // write: when it began
  audio_sink_delay reading;  // write, watch: the device's after the I/O
  uint64_t pause_us;         // watch: how long to wait before the next look
  uint64_t open_us;          // open: how long opening and starting the device took
};

static audio_sink_format feed_format(const audio_render_info* r) {
  return {r->pcm.nSamplingRate, r->pcm.nChannels, r->pcm.nBitPerSample};
}

// ---- Deciding, with the lock held.

static void feed_use_sink(audio_render_info* r, audio_sink* sink) {
  r->sink = sink;
  memset(&r->delay, 0, sizeof(r->delay));
  r->stream_running = false;
  r->stats.sink = sink ? sink->kind : AUDIO_SINK_NONE;
}

static void feed_take_sink_to_close(audio_render_info* r, feed_step* step) {
  step->job = feed_close;
  step->sink = r->sink;
  feed_use_sink(r, nullptr);
  r->stats.sink = step->sink->kind;  // the figures name the last device
}

static void feed_take_notice(audio_render_info* r, feed_step* step) {
  step->job = feed_deliver;
  step->notice = r->outbox_head;
  r->outbox_head = step->notice->next;
  if (!r->outbox_head)
    r->outbox_tail = nullptr;
}

// The next piece of the queue's head, or the head handed back once it is
// all written.
static void feed_take_piece(audio_render_info* r, feed_step* step) {
  render_buffer* b = r->queue_head;
  uint32_t frame_bytes = render_frame_bytes(r);
  uint32_t left = (b->header.nFilledLen - r->head_done) / frame_bytes;
  if (left == 0) {
    r->queue_head = b->queue_next;
    if (!r->queue_head)
      r->queue_tail = nullptr;
    r->head_done = 0;
    b->header.nFilledLen = 0;
    r->stats.buffers_emptied++;
    render_hand_back(r, b);
    step->job = feed_done;
    return;
  }
  // The buffer stays the client's to free only once handed back, which
  // only this thread does: its data stays there while it is written.
  step->job = feed_write;
  step->sink = r->sink;
  step->format = feed_format(r);
  step->buffer = b;
  step->frames = left < r->sink->period_frames ? left : r->sink->period_frames;
  step->bytes = step->frames * frame_bytes;
  step->data = b->header.pBuffer + b->header.nOffset + r->head_done;
}

static feed_step feed_decide(audio_render_info* r) {
  feed_step step = {};
  bool executing = r->state == OMX_StateExecuting;
  if (r->failed_sink) {
    step.job = feed_close;
    step.sink = r->failed_sink;
    r->failed_sink = nullptr;
  } else if (r->quit) {
    // What is left in the outbox is dropped with the handle.
    if (r->sink)
      feed_take_sink_to_close(r, &step);
    else
      step.job = feed_stop;
  } else if (r->outbox_head) {
    feed_take_notice(r, &step);
  } else if (r->sink && (!executing || strcmp(r->sink_destination, r->destination) != 0)) {
    feed_take_sink_to_close(r, &step);
  } else if (executing && !r->sink) {
    step.job = feed_open;
    step.format = feed_format(r);
    memcpy(step.destination, r->destination, sizeof(step.destination));
  } else if (r->start_pending) {
    // Executing again before the device of the last run was closed: that
    // device serves.
    render_complete_start(r);
    step.job = feed_done;
  } else if (executing && r->queue_head) {
    feed_take_piece(r, &step);
  } else if (executing && (r->stream_running || r->sink->ops->fill)) {
    step.job = feed_watch;
    step.sink = r->sink;
    step.format = feed_format(r);
  } else {
    step.job = feed_wait;
  }
  return step;
}

// ---- Device I/O and callbacks, with the lock released.

std::string render_no_device_line(const char* device, const char* why,
                                  const std::string& refusal) {
  return std::string("audio_render: no sound device \"") + device + "\" (" + why +
         "), playing into the null sink" + (refusal.empty() ? "" : ": ") + refusal;
}

static audio_sink* feed_open_sink(const audio_render_info* r, const char* destination,
                                  const audio_sink_format* format) {
  const char* device = destination;
  if (!strcmp(destination, "local") || !strcmp(destination, "hdmi"))
    device = r->device;
  audio_sink* sink = nullptr;
  if (strcmp(device, "null") != 0) {
    char why[128];
    sink = audio_sink_open_alsa(device, format, why, sizeof(why));
    if (!sink)
      fprintf(stderr, "%s\n",
              render_no_device_line(device, why, audio_sound_card_refusal("/dev/snd")).c_str());
  } else {
    fprintf(stderr, "audio_render: sound device \"null\": the null sink, as asked\n");
  }
  if (!sink)
    sink = audio_sink_open_null(format, r->capture, r->capture_gaps);
  if (sink->ops->start)
    sink->ops->start(sink);
  // Once it plays: a viewer who hears nothing learns where the sound goes.
  if (sink->kind == AUDIO_SINK_ALSA)
    fprintf(stderr, "audio_render: sound device \"%s\": %s\n", device, sink->what);
  return sink;
}

// A device that failed is replaced by the null sink for the same
// destination, so the sound keeps its pace. first_write_us is only ever
// written by this thread, so it is read here without the lock.
static void feed_open_replacement(const audio_render_info* r, feed_step* step) {
  uint64_t stalled_us = step->sink->stalled_since_us, song_us = r->stats.first_write_us;
  if (stalled_us)
    fprintf(stderr,
            "audio_render: the sound device stopped taking sound %.1f s into the song; the run "
            "goes on without sound\n",
            stalled_us > song_us && song_us ? (double)(stalled_us - song_us) / 1e6 : 0.0);
  else
    fprintf(stderr, "audio_render: the sound device failed, playing into the null sink\n");
  step->failed = true;
  step->replacement = audio_sink_open_null(&step->format, r->capture, r->capture_gaps);
}

static void feed_write_piece(const audio_render_info* r, feed_step* step) {
  audio_sink* sink = step->sink;
  step->write_us = audio_sink_now_us();
  if (sink->ops->write(sink, step->data, step->frames, &step->ran_dry) < 0) {
    feed_open_replacement(r, step);
    return;
  }
  sink->ops->delay(sink, &step->reading);
}

// A device that must not run dry is given silence when it is about to.
static void feed_watch_device(const audio_render_info* r, feed_step* step) {
  audio_sink* sink = step->sink;
  int result = sink->ops->fill ? sink->ops->fill(sink) : 0;
  if (result < 0) {
    feed_open_replacement(r, step);
    return;
  }
  step->filled = result > 0;
  sink->ops->delay(sink, &step->reading);
}

static void feed_deliver_notice(audio_render_info* r, render_notice* n) {
  if (n->buffer) {
    r->callbacks.EmptyBufferDone(&r->handle, r->app_data, &n->buffer->header);
  } else {
    r->callbacks.EventHandler(&r->handle, r->app_data, n->event, n->data1, n->data2, nullptr);
    free(n);
  }
}

static void* feed_close_stalled(void* sink) {
  ((audio_sink*)sink)->ops->close((audio_sink*)sink);
  return nullptr;
}

// Closing a stalled device waits for it to move again, maybe for ever (a
// frozen sound server): a thread of its own does that, and the process may
// end before it is done.
static void feed_close_sink(audio_sink* sink) {
  pthread_t thread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (!sink->stalled_since_us || pthread_create(&thread, &attr, feed_close_stalled, sink) != 0)
    sink->ops->close(sink);
  pthread_attr_destroy(&attr);
}

static void feed_perform(audio_render_info* r, feed_step* step) {
  switch (step->job) {
    case feed_deliver:
      feed_deliver_notice(r, step->notice);
      break;
    case feed_close:
      feed_close_sink(step->sink);
      break;
    case feed_open: {
      uint64_t began = audio_sink_now_us();
      step->sink = feed_open_sink(r, step->destination, &step->format);
      step->open_us = audio_sink_now_us() - began;
      break;
    }
    case feed_write:
      feed_write_piece(r, step);
      break;
    case feed_watch:
      feed_watch_device(r, step);
      break;
    default:
      break;
  }
}

// ---- Committing what the I/O found, with the lock held again.

// The failed device is closed by the next turn, once r->sink no longer
// points at it: the latency query reads r->sink.
static void feed_commit_replacement(audio_render_info* r, const feed_step* step) {
  r->failed_sink = r->sink;
  feed_use_sink(r, step->replacement);
}

static void feed_commit_reading(audio_render_info* r, const feed_step* step) {
  r->delay = step->reading;
  r->stats.device_delay = step->reading.frames;
}

static void feed_commit_write(audio_render_info* r, const feed_step* step) {
  if (r->stats.first_write_us == 0)
    r->stats.first_write_us = step->write_us;
  r->stats.frames_played += step->frames;
  // Unless the queue was flushed meanwhile.
  render_buffer* b = step->buffer;
  if (b->queued && r->queue_head == b) {
    r->head_done += step->bytes;
    r->queued_frames -= step->frames;
  }
  if (r->state != OMX_StateExecuting)
    return;  // stopped meanwhile: the device is about to be closed
  if (step->ran_dry && r->stream_running)
    r->stats.underruns++;
  r->stream_running = true;
  feed_commit_reading(r, step);
}

// With nothing queued, the device is followed until it has played out
// what it holds: running out while executing is an under-run. For a device
// that must not run dry, the silence it was given is the under-run.
static void feed_commit_watch(audio_render_info* r, feed_step* step) {
  if (r->state != OMX_StateExecuting)
    return;
  feed_commit_reading(r, step);
  bool keep_playing = step->sink->ops->fill != nullptr;
  const audio_sink_delay* reading = &step->reading;
  bool ran_out = step->filled || (!keep_playing && (!reading->running || reading->frames == 0));
  if (ran_out && r->stream_running && !r->queue_head) {
    r->stats.underruns++;
    r->stream_running = false;
  }
  if (r->queue_head || (ran_out && !keep_playing))
    return;
  step->pause_us = (uint64_t)step->sink->period_frames * 1000000u / step->sink->rate / 2;
}

static void feed_commit(audio_render_info* r, feed_step* step) {
  if (step->failed) {
    feed_commit_replacement(r, step);
  } else if (step->job == feed_open) {
    feed_use_sink(r, step->sink);
    memcpy(r->sink_destination, step->destination, sizeof(r->sink_destination));
    r->stats.device_start_us = step->open_us;
    r->stats.device_idle_us = step->sink->started.idle_us;
    r->stats.start_pieces = step->sink->started.pieces;
    render_complete_start(r);
  } else if (step->job == feed_write) {
    feed_commit_write(r, step);
  } else if (step->job == feed_watch) {
    feed_commit_watch(r, step);
  }
}

// Real-time scheduling, so that a busy machine does not make the sound
// late. Said once a process when it cannot be had.
static void feed_raise_priority(void) {
  static pthread_once_t told = PTHREAD_ONCE_INIT;
  if (!realtime_raise_this_thread(feed_rt_priority))
    pthread_once(&told, [] {
      fprintf(stderr,
              "audio_render: no real-time priority for the sound thread (RLIMIT_RTPRIO or "
              "rtkit); a busy machine may interrupt the sound\n");
    });
}

// The locking plan: each turn decides what to do with the lock held and
// takes into a feed_step all that its work needs; does the device I/O or
// the client's callback with the lock released; then takes the lock again
// to commit what it found. Only this thread changes r->sink, so the device
// a step took is still the current one at the commit; the client's calls
// may have stopped the component or flushed the queue meanwhile, which the
// commits check. Waiting for work is done with the lock held, as the
// condition variable requires.
void* render_feed_thread(void* record) {
  audio_render_info* r = (audio_render_info*)record;
  feed_raise_priority();
  pthread_mutex_lock(&r->lock);
  for (;;) {
    feed_step step = feed_decide(r);
    if (step.job == feed_stop)
      break;
    if (step.job == feed_wait) {
      pthread_cond_wait(&r->wake, &r->lock);
      continue;
    }
    if (step.job == feed_done)
      continue;
    pthread_mutex_unlock(&r->lock);
    feed_perform(r, &step);
    pthread_mutex_lock(&r->lock);
    feed_commit(r, &step);
    if (step.pause_us) {
      struct timespec until = monotonic_timespec(monotonic_ns() + step.pause_us * 1000u);
      pthread_cond_timedwait(&r->wake, &r->lock, &until);
    }
  }
  pthread_mutex_unlock(&r->lock);
  return nullptr;
}
