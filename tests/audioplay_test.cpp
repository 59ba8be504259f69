// The audio output over the stand-in renderer, played into the null sink:
// argument limits, the buffer pool, queueing, the latency figure and the
// destination. The renderer's own pace and states are audio_render_test's.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "clock.h"
#include "il_record.h"
#include "null_sink_output.h"
#include "wait.h"

namespace {

// OMX_GetParameter reads nPortIndex to choose the port, so it is set before the call. A failed
// call is only recorded by EXPECT_EQ, and the caller still gets the record as it then stands.
OMX_PARAM_PORTDEFINITIONTYPE port_definition(AUDIOPLAY_STATE_T* st) {
  OMX_PARAM_PORTDEFINITIONTYPE def;
  il_record_init(&def);
  def.nPortIndex = 100;
  EXPECT_EQ(OMX_GetParameter(render_of(st), OMX_IndexParamPortDefinition, &def), OMX_ErrorNone);
  return def;
}

// sName is a fixed 16-byte field, so the length is bounded by strnlen: a name that filled it
// without a terminator would not be read past its end.
std::string destination_of(AUDIOPLAY_STATE_T* st) {
  OMX_CONFIG_BRCMAUDIODESTINATIONTYPE dest;
  il_record_init(&dest);
  EXPECT_EQ(OMX_GetConfig(render_of(st), OMX_IndexConfigBrcmAudioDestination, &dest),
            OMX_ErrorNone);
  return std::string((const char*)dest.sName, strnlen((const char*)dest.sName, 16));
}

// The renderer keeps what is queued while Idle, so nothing comes back.
void hold_queue(AUDIOPLAY_STATE_T* st) {
  // A failed ASSERT returns from this helper only; the test that called it carries on.
  ASSERT_EQ(ilclient_change_component_state(st->audio_render, OMX_StateIdle), 0);
}

// Counterpart of hold_queue: back in Executing, the renderer plays what was queued and its buffers
// can be had again.
void release_queue(AUDIOPLAY_STATE_T* st) {
  ASSERT_EQ(ilclient_change_component_state(st->audio_render, OMX_StateExecuting), 0);
}

// Walks the list of buffers the caller holds, linked through pAppPrivate. Only the exact start of
// an area matches, so a pointer into the middle of one counts as not held.
bool is_held(AUDIOPLAY_STATE_T* st, uint8_t* buffer) {
  for (OMX_BUFFERHEADERTYPE* h = st->user_buffer_list; h;
       h = (OMX_BUFFERHEADERTYPE*)h->pAppPrivate) {
    if (h->pBuffer == buffer)
      return true;
  }
  return false;
}

class AudioplayTest : public NullSinkOutput {};

// Most rows sit on either side of a limit: 8000 and 96000 Hz pass, 7999 and 96001 do not. A buffer
// must hold at least one frame: 8 channels of 32 bits make 32 bytes, so 32 passes and 31 fails.
// The last size would wrap when rounded up to a multiple of 16: 0xFFFFFFF1 + 15 is 0 in 32 bits.
TEST_F(AudioplayTest, CreationAcceptsOnlyTheSupportedFormats) {
  struct {
    uint32_t rate, channels, bits, count, size;
    bool accepted;
  } cases[] = {
      {8000, 2, 16, 2, 4096, true},        {96000, 2, 16, 2, 4096, true},
      {7999, 2, 16, 2, 4096, false},       {96001, 2, 16, 2, 4096, false},
      {44100, 1, 16, 2, 4096, true},       {44100, 4, 32, 2, 4096, true},
      {44100, 8, 16, 2, 4096, true},       {44100, 3, 16, 2, 4096, false},
      {44100, 0, 16, 2, 4096, false},      {44100, 16, 16, 2, 4096, false},
      {44100, 2, 24, 2, 4096, false},      {44100, 2, 8, 2, 4096, false},
      {44100, 2, 16, 0, 4096, false},      {44100, 2, 16, 1, 4, true},
      {44100, 2, 16, 1, 3, false},         {44100, 8, 32, 1, 32, true},
      {44100, 8, 32, 1, 31, false},        {44100, 2, 16, 1, 0xFFFFFFF1u, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels, "
                                    << c.bits << " bits, " << c.count << " x " << c.size);
    AUDIOPLAY_STATE_T* made = (AUDIOPLAY_STATE_T*)&cases;  // must be overwritten
    int32_t result = audioplay_create(&made, c.rate, c.channels, c.bits, c.count, c.size);
    if (c.accepted) {
      ASSERT_EQ(result, 0);
      ASSERT_NE(made, nullptr);
      // Despite its name, this field covers one sample of every channel: 8 channels of 32 bits
      // give 32.
      EXPECT_EQ(made->bytes_per_sample, c.channels * c.bits / 8);
      EXPECT_EQ(made->num_buffers, c.count);
      EXPECT_EQ(audioplay_get_latency(made), 0u);
      EXPECT_EQ(audioplay_delete(made), 0);
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(made, nullptr);
    }
    // Holds after a refusal as well as after a delete, so a creation that fails part-way must not
    // leave a renderer behind.
    EXPECT_EQ(audio_render_count(), 0u);
  }
}

// Sizes go up to the next multiple of 16: 4001 becomes 4016 and 4 becomes 16, while 4096 stays.
// Both the port definition and each buffer header must show the rounded size.
TEST_F(AudioplayTest, PoolHoldsTheBuffersAtTheRoundedSize) {
  struct {
    uint32_t size, rounded;
  } cases[] = {{4096, 4096}, {4001, 4016}, {4, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    create(44100, 2, 16, 3, c.size);
    OMX_PARAM_PORTDEFINITIONTYPE def = port_definition(st);
    EXPECT_EQ(def.nBufferSize, c.rounded);
    EXPECT_EQ(def.nBufferCountActual, 3u);

    std::set<uint8_t*> seen;
    for (int i = 0; i < 3; i++) {
      uint8_t* buffer = audioplay_get_buffer(st);
      ASSERT_NE(buffer, nullptr);
      ASSERT_EQ(st->user_buffer_list->pBuffer, buffer);  // newest first
      EXPECT_EQ(st->user_buffer_list->nAllocLen, c.rounded);
      memset(buffer, 0x55, c.rounded);  // the whole area is ours to fill
      seen.insert(buffer);
    }
    // A set drops duplicates, so three entries prove that no area was handed out twice. With all
    // three held, the next request gives null.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(audioplay_get_buffer(st), nullptr);
    EXPECT_EQ(audioplay_delete(st), 0);  // frees the buffers still held
    // The state is freed by now; clearing st keeps the fixture from being left with a dangling
    // pointer.
    st = nullptr;
  }
}

TEST_F(AudioplayTest, PcmFormatCarriesTheChannelMapping) {
  const OMX_AUDIO_CHANNELTYPE LF = OMX_AUDIO_ChannelLF, RF = OMX_AUDIO_ChannelRF,
                              CF = OMX_AUDIO_ChannelCF, LR = OMX_AUDIO_ChannelLR,
                              RR = OMX_AUDIO_ChannelRR, LS = OMX_AUDIO_ChannelLS,
                              RS = OMX_AUDIO_ChannelRS, LFE = OMX_AUDIO_ChannelLFE;
  struct {
    uint32_t channels;
    std::vector<OMX_AUDIO_CHANNELTYPE> mapping;
  } cases[] = {
      {1, {CF}}, {2, {LF, RF}}, {4, {LF, RF, LR, RR}}, {8, {LF, RF, CF, LFE, LR, RR, LS, RS}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    create(48000, c.channels, 32, 2, 1024);
    OMX_AUDIO_PARAM_PCMMODETYPE pcm;
    il_record_init(&pcm);
    pcm.nPortIndex = 100;
    ASSERT_EQ(OMX_GetParameter(render_of(st), OMX_IndexParamAudioPcm, &pcm), OMX_ErrorNone);
    EXPECT_EQ(pcm.nChannels, c.channels);
    EXPECT_EQ(pcm.nBitPerSample, 32u);
    EXPECT_EQ(pcm.nSamplingRate, 48000u);
    EXPECT_EQ(pcm.eNumData, OMX_NumericalDataSigned);
    EXPECT_EQ(pcm.eEndian, OMX_EndianLittle);
    EXPECT_EQ(pcm.bInterleaved, OMX_TRUE);
    EXPECT_EQ(pcm.ePCMMode, OMX_AUDIO_PCMModeLinear);
    // Runs over the whole array and not just the channels in use: entries past the last channel
    // must read ChannelNone.
    for (uint32_t i = 0; i < OMX_AUDIO_MAXCHANNELS; i++)
      EXPECT_EQ(pcm.eChannelMapping[i], i < c.mapping.size() ? c.mapping[i] : OMX_AUDIO_ChannelNone)
          << "entry " << i;
    EXPECT_EQ(audioplay_delete(st), 0);
    st = nullptr;
  }
}

// A frame is 4 bytes here, and each refusal breaks one rule alone: 4094 bytes fit the area but are
// 1023.5 frames, 4020 are 1005 whole frames but exceed 4016, and the last two have a good length
// at a wrong address.
TEST_F(AudioplayTest, QueueingRefusesWhatIsNotAHeldBufferOfWholeFrames) {
  create(44100, 2, 16, 2, 4001);  // areas of 4016 bytes
  hold_queue(st);
  uint8_t* buffer = audioplay_get_buffer(st);
  ASSERT_NE(buffer, nullptr);
  uint8_t elsewhere[16] = {};

  EXPECT_EQ(audioplay_play_buffer(st, buffer, 4094), -1);  // half a frame over
  EXPECT_EQ(audioplay_play_buffer(st, buffer, 4020), -1);  // longer than the area
  EXPECT_EQ(audioplay_play_buffer(st, buffer + 4, 4), -1);
  EXPECT_EQ(audioplay_play_buffer(st, elsewhere, 4), -1);
  // A refusal must leave the buffer with the caller and add nothing to the latency, so the same
  // buffer can still be queued properly below.
  EXPECT_TRUE(is_held(st, buffer));
  EXPECT_EQ(audioplay_get_latency(st), 0u);

  EXPECT_EQ(audioplay_play_buffer(st, buffer, 4016), 0);
  EXPECT_FALSE(is_held(st, buffer));
  // 4016 / 4 = 1004 frames. The figure is exact because the renderer is Idle and plays none of it
  // meanwhile.
  EXPECT_EQ(audioplay_get_latency(st), 1004u);
  EXPECT_EQ(audioplay_play_buffer(st, buffer, 4016), -1);  // already queued

  uint8_t* empty = audioplay_get_buffer(st);
  ASSERT_NE(empty, nullptr);
  // A length of zero is valid: the buffer leaves the held list like any other but adds no frames.
  EXPECT_EQ(audioplay_play_buffer(st, empty, 0), 0);
  EXPECT_EQ(audioplay_get_latency(st), 1004u);
  EXPECT_EQ(audioplay_get_buffer(st), nullptr);  // all in the renderer: no wait
  EXPECT_EQ(st->user_buffer_list, nullptr);

  // Playing hands both back, the empty one too.
  release_queue(st);
  // Adds up over the polls, since the two buffers may come back at different times; each success
  // takes one out of the pool for good.
  int back = 0;
  EXPECT_TRUE(eventually([&] { return (back += audioplay_get_buffer(st) != nullptr) == 2; }));
  EXPECT_TRUE(eventually([&] { return audioplay_get_latency(st) == 0; }));
  EXPECT_EQ(stats_of(st).buffers_emptied, 2u);
}

// 4080 bytes would be whole frames at 4 bytes each, so its refusal shows that the real frame size
// is used. 4064 / 32 = 127.
TEST_F(AudioplayTest, LatencyIsInFramesOfTheFormat) {
  create(48000, 8, 32, 2, 4096);  // 32 bytes a frame
  hold_queue(st);
  uint8_t* buffer = audioplay_get_buffer(st);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(audioplay_play_buffer(st, buffer, 4080), -1);  // 127.5 frames
  EXPECT_EQ(audioplay_play_buffer(st, buffer, 4064), 0);
  EXPECT_EQ(audioplay_get_latency(st), 127u);
}

// Fifteen characters and a terminator fill the 16-byte name field. Refused names, too long or
// null, must leave the earlier one in place.
TEST_F(AudioplayTest, DestinationNamesUpToFifteenCharacters) {
  create(44100, 2, 16, 2, 4096);
  EXPECT_EQ(destination_of(st), "local");
  EXPECT_EQ(audioplay_set_dest(st, "local"), 0);
  EXPECT_EQ(audioplay_set_dest(st, "no_such_device1"), 0);  // 15
  EXPECT_EQ(destination_of(st), "no_such_device1");
  EXPECT_EQ(audioplay_set_dest(st, "no_such_device12"), -1);  // 16
  EXPECT_EQ(audioplay_set_dest(st, nullptr), -1);
  EXPECT_EQ(destination_of(st), "no_such_device1");

  // A device that does not open still plays, into the null sink.
  uint8_t* buffer = audioplay_get_buffer(st);
  ASSERT_NE(buffer, nullptr);
  memset(buffer, 0, 4096);
  EXPECT_EQ(audioplay_play_buffer(st, buffer, 4096), 0);
  // The sink is checked only after a buffer has been emptied, when the renderer must have settled
  // on an output.
  EXPECT_TRUE(eventually([&] { return stats_of(st).buffers_emptied == 1; }));
  EXPECT_EQ(stats_of(st).sink, AUDIO_SINK_NULL);
}

// Five buffers of 16 MiB ask for 80 MiB. The size is already a multiple of 16 and the format is a
// valid one, so it is the amount of memory that is refused.
TEST_F(AudioplayTest, PoolBeyondTheKitsMemoryIsRefusedAndUndone) {
  AUDIOPLAY_STATE_T* made = nullptr;
  EXPECT_EQ(audioplay_create(&made, 44100, 2, 16, 5, 16u << 20), -1);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(audio_render_count(), 0u);
  create(44100, 2, 16, 10, 4096);  // the IL core is usable again
}

// Unlike the tests that hold the queue, this one leaves the renderer Executing, so the delete can
// arrive while it is playing: each 4096-byte buffer lasts about 23 ms.
TEST_F(AudioplayTest, DeleteFreesBuffersWhereverTheyAre) {
  create(44100, 2, 16, 4, 4096);
  uint8_t* held = audioplay_get_buffer(st);
  ASSERT_NE(held, nullptr);
  for (int i = 0; i < 2; i++) {
    uint8_t* buffer = audioplay_get_buffer(st);
    ASSERT_NE(buffer, nullptr);
    memset(buffer, 0, 4096);
    ASSERT_EQ(audioplay_play_buffer(st, buffer, 4096), 0);
  }
  // One held, two in the renderer, one free.
  EXPECT_EQ(audioplay_delete(st), 0);
  st = nullptr;
}

}  // namespace
