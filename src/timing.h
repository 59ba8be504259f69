// The effect interface and the timeline: the records that pass between the
// runtime and the scenes, the callback table, and the frame loop's entry.
#ifndef TIMING_H
#define TIMING_H

#include <stdint.h>

enum display_target { MAIN_BUFFER = 0 };

struct sync_info {
  uint32_t time_offset;  // ms since the start of the entry being called
  float param1;
  float param2;
  float param3;
  float bar_pos;         // position inside the current bar, [0, 1)
  int32_t bar;           // whole bars since the demo clock started
};

struct display_info {
  int32_t width;
  int32_t height;
  int32_t borders;       // 1 on widescreen displays: images keep 4:3
};

struct effect_methods {
  void (*preinit_assets)(void);
  void (*init_effect)(void* params, display_info* disp);
  display_target (*prepare_frame)(sync_info* sync, void* params, int iparam);
  void (*display_effect)(sync_info* sync, void* params, int iparam, display_info* disp);
  void (*composite_effect)(sync_info* sync, void* params, int iparam, display_info* disp);
  void (*uninit_effect)(void* params, display_info* disp);
  void (*finalize)(void* params);
};

struct do_thing_at {
  uint64_t start_time;
  uint64_t end_time;
  effect_methods* methods;
  void* params;
  int32_t iparam;
  int32_t finalize;
};

// The compiled-in timeline.
extern effect_methods null_effect;
extern do_thing_at sequence[];
extern const unsigned num_effects;

// The demo clock.
extern uint64_t start_time;
extern display_info disp;

uint64_t gettime(void);
uint32_t diff_msec(uint64_t starttime, uint64_t nowtime);

// 1 when a display of this size is widescreen (ratio above 1.6), else 0.
int32_t widescreen_borders(int32_t width, int32_t height);

// Bar count and position in the bar for a demo time (2.85 beats a second,
// four beats to the bar).
void musical_clock(uint32_t current_time, sync_info* sync);

// What the frame loop needs from its surroundings: the clock it reads once
// per frame (gettime in the demo, a stepped clock in tests and captures)
// and the buffer swap, each called with user. present returns false when
// the viewer has asked to leave (a window closed), which ends the run as a
// finished timeline does.
struct frame_hooks {
  uint64_t (*now)(void* user);
  bool (*present)(void* user);
  void* user;
};

// Runs the timeline seq[0..count) from an empty active list until it is
// used up. Returns the number of frames drawn.
unsigned run_frame_loop(do_thing_at* seq, unsigned count, const frame_hooks* hooks);

#endif
