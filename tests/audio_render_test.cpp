// The stand-in renderer itself: the pace at which the null sink takes
// what is queued, the under-runs it counts when the queue runs dry, and its
// state changes driven straight through OMX.
#include <string.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "clock.h"
#include "null_sink_output.h"
#include "wait.h"

namespace {

class NullSinkRender : public NullSinkOutput {};

TEST_F(NullSinkRender, PlaysAtRealTimePace) {
  const uint32_t frames_each = 4410;  // 100 ms
  create(44100, 2, 16, 4, frames_each * 4);
  uint64_t start = now_us();
  for (int i = 0; i < 4; i++) {
    uint8_t* buffer = audioplay_get_buffer(st);
    ASSERT_NE(buffer, nullptr);
    memset(buffer, i, frames_each * 4);
    ASSERT_EQ(audioplay_play_buffer(st, buffer, frames_each * 4), 0);
  }
  // With nothing more queued the figure only falls, down to nothing.
  uint32_t last = audioplay_get_latency(st);
  EXPECT_LE(last, 4 * frames_each);
  int back = 0;
  while (back < 4 || last > 0) {
    uint32_t latency = audioplay_get_latency(st);
    ASSERT_LE(latency, last);
    last = latency;
    back += audioplay_get_buffer(st) != nullptr;
    ASSERT_LT(now_us() - start, 10000000u);
    usleep(500);
  }
  // A buffer comes back once written into the device, which holds 20 ms.
  double seconds = (double)(now_us() - start) / 1e6;
  EXPECT_GE(seconds, (4.0 * frames_each - 882) / 44100);
  AUDIO_RENDER_STATS_T stats = stats_of(st);
  EXPECT_EQ(stats.frames_played, 4u * frames_each);
  EXPECT_EQ(stats.sink, AUDIO_SINK_NULL);
}

TEST_F(NullSinkRender, RunningOutWhilePlayingCountsAnUnderrun) {
  create(44100, 2, 16, 2, 4096);
  usleep(30000);
  EXPECT_EQ(audio_render_underruns(render_of(st)), 0u);  // nothing played yet

  for (uint32_t expected = 1; expected <= 2; expected++) {
    uint8_t* buffer = audioplay_get_buffer(st);
    ASSERT_NE(buffer, nullptr);
    memset(buffer, 0, 4096);
    ASSERT_EQ(audioplay_play_buffer(st, buffer, 4096), 0);
    EXPECT_TRUE(eventually([&] { return audio_render_underruns(render_of(st)) == expected; }));
    usleep(30000);  // staying dry is one under-run, not many
    EXPECT_EQ(audio_render_underruns(render_of(st)), expected);
  }
}

// The renderer driven straight through OMX, its events gathered as they
// come on the renderer's thread. on_idle, when set, runs in the callback
// of Idle's completion: before the thread goes on to close its device.
class RenderEvents {
 public:
  RenderEvents() {
    OMX_Init();
    OMX_CALLBACKTYPE callbacks = {on_event, nullptr, nullptr};
    ok_ = OMX_GetHandle(&handle_, (OMX_STRING) "OMX.broadcom.audio_render", this, &callbacks) ==
          OMX_ErrorNone;
  }
  ~RenderEvents() {
    if (ok_)
      OMX_FreeHandle(handle_);
    OMX_Deinit();
  }
  bool ok() const { return ok_; }
  OMX_HANDLETYPE handle() const { return handle_; }
  std::function<void()> on_idle;

  // Sends the command and waits up to 3 s for its completion.
  bool command(OMX_COMMANDTYPE cmd, OMX_U32 param) {
    forget();
    return OMX_SendCommand(handle_, cmd, param, nullptr) == OMX_ErrorNone && completed(cmd, param);
  }
  void forget() {
    std::lock_guard<std::mutex> hold(lock_);
    done_.clear();
  }
  bool completed(OMX_COMMANDTYPE cmd, OMX_U32 param) {
    return eventually([&] {
      std::lock_guard<std::mutex> hold(lock_);
      return done_.count({cmd, param}) > 0;
    }, 3);
  }

 private:
  static OMX_ERRORTYPE on_event(OMX_HANDLETYPE, OMX_PTR app, OMX_EVENTTYPE event, OMX_U32 data1,
                                OMX_U32 data2, OMX_PTR) {
    RenderEvents* self = (RenderEvents*)app;
    if (event != OMX_EventCmdComplete)
      return OMX_ErrorNone;
    {
      std::lock_guard<std::mutex> hold(self->lock_);
      self->done_.insert({(OMX_COMMANDTYPE)data1, data2});
    }
    if (data1 == OMX_CommandStateSet && data2 == OMX_StateIdle && self->on_idle)
      self->on_idle();
    return OMX_ErrorNone;
  }
  OMX_HANDLETYPE handle_ = nullptr;
  bool ok_ = false;
  std::mutex lock_;
  std::set<std::pair<OMX_COMMANDTYPE, OMX_U32>> done_;
};

// Executing again straight after Idle, before the renderer's thread has
// closed the device it had: the start must still complete (the kit waits
// for it, and gives up after ten seconds).
TEST(AudioRender, ExecutingAgainBeforeTheOldDeviceIsClosedCompletes) {
  setenv("VC_AUDIO_DEVICE", "null", 1);
  RenderEvents render;
  ASSERT_TRUE(render.ok());
  // A disabled port needs no buffers for Idle.
  ASSERT_TRUE(render.command(OMX_CommandPortDisable, 100));
  ASSERT_TRUE(render.command(OMX_CommandStateSet, OMX_StateIdle));
  ASSERT_TRUE(render.command(OMX_CommandStateSet, OMX_StateExecuting));
  render.on_idle = [&] {
    OMX_SendCommand(render.handle(), OMX_CommandStateSet, OMX_StateExecuting, nullptr);
  };
  render.forget();
  OMX_SendCommand(render.handle(), OMX_CommandStateSet, OMX_StateIdle, nullptr);
  EXPECT_TRUE(render.completed(OMX_CommandStateSet, OMX_StateExecuting));
  render.on_idle = nullptr;
  ASSERT_TRUE(render.command(OMX_CommandStateSet, OMX_StateIdle));
}

}  // namespace
