// An audio output made for a test, playing into the null sink, and what a
// test reads of its renderer.
#ifndef NULL_SINK_OUTPUT_H
#define NULL_SINK_OUTPUT_H

#include <stdlib.h>

#include <gtest/gtest.h>

#include "audio_render.h"
#include "audioplay.h"

inline OMX_HANDLETYPE render_of(AUDIOPLAY_STATE_T* st) {
  return ilclient_get_handle(st->audio_render);
}

inline AUDIO_RENDER_STATS_T stats_of(AUDIOPLAY_STATE_T* st) {
  AUDIO_RENDER_STATS_T stats;
  audio_render_get_stats(render_of(st), &stats);
  return stats;
}

// create() makes the output; it is deleted after the test, which must
// leave no renderer behind.
class NullSinkOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VC_AUDIO_DEVICE", "null", 1);
    unsetenv("VC_AUDIO_CAPTURE");
  }
  void TearDown() override {
    if (st) {
      EXPECT_EQ(audioplay_delete(st), 0);
    }
    EXPECT_EQ(audio_render_count(), 0u);
  }
  void create(uint32_t rate, uint32_t channels, uint32_t bits, uint32_t count, uint32_t size) {
    ASSERT_EQ(audioplay_create(&st, rate, channels, bits, count, size), 0);
    ASSERT_NE(st, nullptr);
  }
  AUDIOPLAY_STATE_T* st = nullptr;
};

#endif
