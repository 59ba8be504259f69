// The song player, played into the null sink with a capture of what it
// took: the decoded song in order, paced by the renderer's latency.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm.h"
#include "audio_render.h"
#include "audioplay.h"
#include "clock.h"
#include "files.h"
#include "omxaudio.h"
#include "omxaudio_testing.h"
#include "song_format.h"
#include "wait.h"
#include "wav_write.h"

// The player thread is never joined or detached: the demo's end cuts it
// off. ThreadSanitizer would report each finished one as a leak.
extern "C" const char* __tsan_default_options() { return "report_thread_leaks=0"; }

namespace {

const uint32_t frames_per_buffer = song_frames_per_buffer;
const uint32_t latency_ceiling = song_latency_ceiling;
const uint32_t null_sink_capacity = 882;  // 20 ms at 44.1 kHz

// A stereo MS-ADPCM file of 2048-byte blocks with random preambles and
// codes: every block decodes to something different.
void write_song(const std::string& path, int blocks) {
  std::vector<uint8_t> data;
  std::mt19937 random(1234);
  for (int b = 0; b < blocks; b++) {
    data.push_back((uint8_t)(random() % 7));
    data.push_back((uint8_t)(random() % 7));
    for (int i = 0; i < 2; i++)
      put_le16(&data, 16 + random() % 2000);  // idelta
    for (int i = 0; i < 4; i++)
      put_le16(&data, random() & 0xFFFF);  // sample1, sample2
    for (uint32_t i = 14; i < song_block_align; i++)
      data.push_back((uint8_t)random());
  }
  ASSERT_TRUE(write_file(path, wav_msadpcm_file(data, song_block_align, song_sample_rate)));
}

class OmxaudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testing::TempDir() + "omxaudio_test_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    song = dir + "/song.wav";
    capture = dir + "/capture.raw";
    remove(capture.c_str());
    setenv("VC_AUDIO_DEVICE", "null", 1);
    setenv("VC_AUDIO_CAPTURE", capture.c_str(), 1);
    audio_render_reset_retired_stats();
  }
  void TearDown() override {
    EXPECT_TRUE(eventually([] { return audio_render_count() == 0; }, 30)) << "player still running";
    unsetenv("VC_AUDIO_CAPTURE");
    remove(capture.c_str());
    remove(song.c_str());
    rmdir(dir.c_str());
  }
  // Starts the player for a number of buffers and waits until it has
  // queued them all and deleted its output.
  AUDIO_RENDER_STATS_T play_through(const std::string& path, uint32_t buffers) {
    omxaudio_set_buffers_to_play(buffers);
    omxaudio_init();
    EXPECT_EQ(omxaudio_load(path.c_str()), 0);
    omxaudio_play(0);
    EXPECT_TRUE(eventually([] { return audio_render_count() == 0; }, 30));
    AUDIO_RENDER_STATS_T stats;
    audio_render_get_retired_stats(&stats);
    return stats;
  }
  // Leaves `frames` waiting in the renderer, held there in Idle.
  void prefill_held(AUDIOPLAY_STATE_T* out, uint32_t frames) {
    ASSERT_EQ(ilclient_change_component_state(out->audio_render, OMX_StateIdle), 0);
    uint32_t left = frames;
    while (left > 0) {
      uint32_t now = left < frames_per_buffer ? left : frames_per_buffer;
      uint8_t* buffer = audioplay_get_buffer(out);
      ASSERT_NE(buffer, nullptr);
      memset(buffer, 0, now * 4);
      ASSERT_EQ(audioplay_play_buffer(out, buffer, now * 4), 0);
      left -= now;
    }
    ASSERT_EQ(audioplay_get_latency(out), frames);
  }
  std::string dir, song, capture;
};

// First, while the decoder holds no song yet.
TEST_F(OmxaudioTest, MissingSongPlaysSilence) {
  AUDIO_RENDER_STATS_T stats = play_through(dir + "/no_such_song.wav", 8);
  EXPECT_EQ(stats.buffers_queued, 8u);
  std::vector<uint8_t> played = read_file(capture);
  EXPECT_EQ(played.size(), stats.frames_played * 4);
  EXPECT_GE(stats.frames_played, 8 * frames_per_buffer - latency_ceiling - frames_per_buffer);
  EXPECT_EQ(std::count(played.begin(), played.end(), 0), (long)played.size());
}

TEST_F(OmxaudioTest, PlaysTheDecodedSongInOrderAtItsPace) {
  const uint32_t buffers = 50;  // longer than the song's 20 blocks
  write_song(song, 20);
  uint64_t start = now_us();
  AUDIO_RENDER_STATS_T stats = play_through(song, buffers);
  double seconds = (double)(now_us() - start) / 1e6;

  EXPECT_EQ(stats.buffers_queued, buffers);
  EXPECT_EQ(stats.sink, AUDIO_SINK_NULL);
  // Never more than the ceiling waiting when a buffer goes; and the queue
  // is kept fed rather than left to run dry each time.
  EXPECT_LE(stats.max_waiting_at_queue, latency_ceiling);
  EXPECT_GT(stats.max_waiting_at_queue, 0u);
  // The output is deleted right after the last buffer: at most what waited
  // then (the ceiling and one buffer) is not played.
  EXPECT_GE(stats.frames_played, buffers * frames_per_buffer - latency_ceiling - frames_per_buffer);
  EXPECT_GE(seconds, (double)(stats.frames_played - null_sink_capacity) / song_sample_rate);

  std::vector<uint8_t> played = read_file(capture);
  ASSERT_EQ(played.size(), stats.frames_played * 4);
  std::vector<uint8_t> decoded(buffers * frames_per_buffer * 4);
  adpcm_load_file(song.c_str());
  adpcm_play(0, 0);
  adpcm_fill((char*)decoded.data(), (int)(buffers * frames_per_buffer));
  ASSERT_LE(played.size(), decoded.size());
  EXPECT_TRUE(std::equal(played.begin(), played.end(), decoded.begin()))
      << "the renderer did not get the decoded song in order";
}

TEST_F(OmxaudioTest, BufferGoesWhenExactlyTheCeilingWaits) {
  write_song(song, 2);
  omxaudio_set_buffers_to_play(1);
  ASSERT_EQ(omxaudio_load(song.c_str()), 0);
  prefill_held(omxaudio_output(), latency_ceiling);
  omxaudio_play(0);
  ASSERT_TRUE(eventually([] { return audio_render_count() == 0; }, 30));
  AUDIO_RENDER_STATS_T stats;
  audio_render_get_retired_stats(&stats);
  EXPECT_EQ(stats.buffers_queued, 3u);
  EXPECT_EQ(stats.frames_played, 0u);  // held in Idle throughout
}

TEST_F(OmxaudioTest, BufferWaitsWhileMoreThanTheCeilingWaits) {
  write_song(song, 2);
  omxaudio_set_buffers_to_play(1);
  ASSERT_EQ(omxaudio_load(song.c_str()), 0);
  AUDIOPLAY_STATE_T* out = omxaudio_output();
  OMX_HANDLETYPE render = ilclient_get_handle(out->audio_render);
  prefill_held(out, latency_ceiling + 1);
  omxaudio_play(0);
  usleep(200000);  // twenty polls
  AUDIO_RENDER_STATS_T stats;
  audio_render_get_stats(render, &stats);
  EXPECT_EQ(stats.buffers_queued, 2u);

  // Once playing drains the queue the buffer goes. The command is sent
  // without waiting: the player may delete the output as soon as it runs.
  ASSERT_EQ(OMX_SendCommand(render, OMX_CommandStateSet, OMX_StateExecuting, nullptr),
            OMX_ErrorNone);
  ASSERT_TRUE(eventually([] { return audio_render_count() == 0; }, 30));
  audio_render_get_retired_stats(&stats);
  EXPECT_EQ(stats.buffers_queued, 3u);
  EXPECT_LE(stats.max_waiting_at_queue, latency_ceiling);
}

}  // namespace
