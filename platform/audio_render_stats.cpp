// The figures of every audio renderer in the process, for the inspection
// calls: how many exist, and the sums of those already freed, which a
// test or tool reads after its player is gone.
#include <pthread.h>
#include <string.h>

#include "audio_render_private.h"

struct render_registry {
  pthread_mutex_t lock;
  uint32_t count;  // renderers that exist now
  AUDIO_RENDER_STATS_T retired;
};

static render_registry registry = {PTHREAD_MUTEX_INITIALIZER, 0, {}};

static void add_retired(AUDIO_RENDER_STATS_T* total, const AUDIO_RENDER_STATS_T* s) {
  total->buffers_queued += s->buffers_queued;
  total->buffers_emptied += s->buffers_emptied;
  total->frames_played += s->frames_played;
  if (s->max_waiting_at_queue > total->max_waiting_at_queue)
    total->max_waiting_at_queue = s->max_waiting_at_queue;
  if (s->max_latency > total->max_latency)
    total->max_latency = s->max_latency;
  if (total->first_write_us == 0)
    total->first_write_us = s->first_write_us;
  if (s->device_start_us > total->device_start_us) {  // the slowest start
    total->device_start_us = s->device_start_us;
    total->device_idle_us = s->device_idle_us;
    total->start_pieces = s->start_pieces;
  }
  total->underruns += s->underruns;
  total->device_delay = 0;  // no device holds anything for a freed renderer
  total->sink = s->sink;
}

void audio_render_stats_enlist(void) {
  pthread_mutex_lock(&registry.lock);
  registry.count++;
  pthread_mutex_unlock(&registry.lock);
}

void audio_render_stats_retire(const AUDIO_RENDER_STATS_T* stats) {
  pthread_mutex_lock(&registry.lock);
  add_retired(&registry.retired, stats);
  registry.count--;
  pthread_mutex_unlock(&registry.lock);
}

uint32_t audio_render_count(void) {
  pthread_mutex_lock(&registry.lock);
  uint32_t count = registry.count;
  pthread_mutex_unlock(&registry.lock);
  return count;
}

void audio_render_get_retired_stats(AUDIO_RENDER_STATS_T* stats) {
  pthread_mutex_lock(&registry.lock);
  *stats = registry.retired;
  pthread_mutex_unlock(&registry.lock);
}

void audio_render_reset_retired_stats(void) {
  pthread_mutex_lock(&registry.lock);
  memset(&registry.retired, 0, sizeof(registry.retired));
  pthread_mutex_unlock(&registry.lock);
}
