// The frame loop: one clock reading per frame, the musical clock, retiring
// and activating timeline entries, the prepare and display passes, swap.
#include <math.h>
#include <time.h>

#include <GLES2/gl2.h>

#include "timing.h"

uint64_t start_time;
display_info disp;

enum { max_active_effects = 20 };

struct frame_loop_info {
  do_thing_at* active_effects[max_active_effects];
  unsigned num_active_effects;
  unsigned next_effect;
  sync_info sync;
  bool quit;
};

static frame_loop_info frame_loop_0;

// Milliseconds from the monotonic clock. A Pi without a real-time clock
// sets its wall time from the network after boot, so the wall clock may
// step during a run; the demo clock must not follow it.
uint64_t gettime(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000 + (uint64_t)now.tv_nsec / 1000000;
}

// A ratio above 1.6 counts as widescreen. The quotient is formed in single
// precision and compared in double, which puts 16:10 displays on the wide
// side (1.6f is a little above 1.6).
int32_t widescreen_borders(int32_t width, int32_t height) {
  float ratio = (float)width / (float)height;
  return (double)ratio > 1.6 ? 1 : 0;
}

uint32_t diff_msec(uint64_t starttime, uint64_t nowtime) {
  return (uint32_t)(nowtime - starttime);
}

void musical_clock(uint32_t current_time, sync_info* sync) {
  float t = (float)current_time;
  float bars = (float)((double)t / 1000.0 * 2.85 * 0.25);
  sync->bar = (int32_t)bars;
  sync->bar_pos = bars - floorf(bars);
}

static void retire_finished(frame_loop_info* fl, uint32_t current_time) {
  for (unsigned i = 0; i < fl->num_active_effects; i++) {
    do_thing_at* entry = fl->active_effects[i];
    if (entry->end_time > (uint64_t)current_time)
      continue;
    if (entry->methods->uninit_effect)
      entry->methods->uninit_effect(entry->params, &disp);
    if (entry->finalize && entry->methods->finalize)
      entry->methods->finalize(entry->params);
    fl->active_effects[i] = nullptr;
  }
}

static void compact_active(frame_loop_info* fl) {
  unsigned kept = 0;
  for (unsigned i = 0; i < fl->num_active_effects; i++)
    if (fl->active_effects[i])
      fl->active_effects[kept++] = fl->active_effects[i];
  fl->num_active_effects = kept;
}

static void activate_due(frame_loop_info* fl, do_thing_at* seq, unsigned count,
                         uint32_t current_time) {
  while (fl->next_effect < count && seq[fl->next_effect].start_time <= current_time) {
    do_thing_at* entry = &seq[fl->next_effect];
    if ((uint64_t)current_time < entry->end_time) {
      fl->active_effects[fl->num_active_effects] = entry;
      if (entry->methods->init_effect)
        entry->methods->init_effect(entry->params, &disp);
      fl->num_active_effects++;
    } else if (entry->finalize && entry->methods->finalize) {
      entry->methods->finalize(entry->params);
    }
    fl->next_effect++;
  }
}

static void clear_to_black(void) {
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

static uint32_t entry_offset(const do_thing_at* entry, uint32_t current_time) {
  return current_time - (uint32_t)entry->start_time;
}

static void draw_active(frame_loop_info* fl, uint32_t current_time) {
  for (unsigned i = 0; i < fl->num_active_effects; i++) {
    do_thing_at* entry = fl->active_effects[i];
    if (!entry->methods->prepare_frame)
      continue;
    fl->sync.time_offset = entry_offset(entry, current_time);
    entry->methods->prepare_frame(&fl->sync, entry->params, entry->iparam);
  }
  clear_to_black();
  for (unsigned i = 0; i < fl->num_active_effects; i++) {
    do_thing_at* entry = fl->active_effects[i];
    if (!entry->methods->display_effect)
      continue;
    fl->sync.time_offset = entry_offset(entry, current_time);
    entry->methods->display_effect(&fl->sync, entry->params, entry->iparam, &disp);
  }
}

unsigned run_frame_loop(do_thing_at* seq, unsigned count, const frame_hooks* hooks) {
  frame_loop_info* fl = &frame_loop_0;
  *fl = frame_loop_info();
  unsigned frames = 0;

  for (;;) {
    uint32_t current_time = diff_msec(start_time, hooks->now(hooks->user));
    musical_clock(current_time, &fl->sync);

    retire_finished(fl, current_time);
    compact_active(fl);
    activate_due(fl, seq, count, current_time);
    fl->quit = fl->num_active_effects == 0 && fl->next_effect == count;

    if (fl->num_active_effects == 0)
      clear_to_black();
    else
      draw_active(fl, current_time);

    frames++;
    bool viewer_stays = hooks->present(hooks->user);
    if (fl->quit || !viewer_stays)
      return frames;
  }
}
