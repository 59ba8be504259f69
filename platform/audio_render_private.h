// The audio renderer's record, shared by its two halves: the IL calls
// (audio_render.cpp), which the client makes on its own threads, and the
// component's thread that feeds the sound device (audio_render_feed.cpp).
// What is set when the component is created is read without the lock;
// everything from the lock on is read and written with it held, but for
// the one field that the thread alone writes and also reads unlocked
// (stats.first_write_us).
#ifndef AUDIO_RENDER_PRIVATE_H
#define AUDIO_RENDER_PRIVATE_H

#include <pthread.h>
#include <stdint.h>

#include <string>

#include "IL/OMX_Broadcom.h"
#include "audio_render.h"
#include "audio_sink.h"

enum { render_port = 100 };

struct audio_render_info;
struct render_buffer;

// Something for the component's thread to hand to the client: an emptied
// buffer, or an event.
struct render_notice {
  render_notice* next;
  render_buffer* buffer;  // null for an event
  OMX_EVENTTYPE event;
  OMX_U32 data1;
  OMX_U32 data2;
};

// The component's record of a buffer given to it with UseBuffer.
struct render_buffer {
  OMX_BUFFERHEADERTYPE header;
  audio_render_info* owner;
  bool queued;                // in the play queue (not yet handed back)
  render_buffer* queue_next;  // in the play queue
  render_buffer* prev;        // among all the port's buffers
  render_buffer* next;
  render_notice notice;  // its hand-back
};

struct audio_render_info {
  // Set when the component is created and never changed: read without
  // the lock.
  OMX_COMPONENTTYPE handle;
  OMX_CALLBACKTYPE callbacks;
  OMX_PTR app_data;
  char device[64];    // ALSA device of the "local" destination
  char capture[256];  // file the null sink appends to, or empty
  bool capture_gaps;  // the capture keeps the sink's time
  pthread_t thread;

  pthread_mutex_t lock;  // guards everything below
  pthread_cond_t wake;   // the thread's: something changed for it
  bool quit;

  // The client's, changed by its calls.
  OMX_STATETYPE state;
  OMX_STATETYPE target;  // a transition waiting for buffers, else == state
  bool enable_pending;
  bool disable_pending;
  OMX_PARAM_PORTDEFINITIONTYPE port;
  OMX_AUDIO_PARAM_PCMMODETYPE pcm;
  char destination[16];
  render_buffer* buffers;  // every buffer given, newest first
  uint32_t buffer_count;

  // Handed between the two: the play queue, which the calls append to and
  // flush and the thread plays from its head; the notices for the client,
  // which both post and the thread delivers; a start the thread completes.
  render_buffer* queue_head;  // oldest first
  render_buffer* queue_tail;
  uint32_t queued_frames;      // frames in the queue not yet written to the sink
  uint32_t head_done;          // bytes of the queue's head already written
  render_notice* outbox_head;  // oldest first
  render_notice* outbox_tail;
  bool start_pending;  // Executing completes once the device is open

  // The thread's: only it opens, closes and changes the device. The calls
  // read them, with the lock, for the latency; a stop also ends the stream.
  audio_sink* sink;
  audio_sink* failed_sink;  // replaced, and closed by the thread's next turn
  char sink_destination[16];
  audio_sink_delay delay;  // the sink's last reading
  bool stream_running;     // sound has flowed since the last run-out

  // The calls count what they take, the thread what it plays; the thread
  // alone writes first_write_us, and reads it without the lock.
  AUDIO_RENDER_STATS_T stats;
};

static inline uint32_t render_frame_bytes(const audio_render_info* r) {
  return r->pcm.nChannels * r->pcm.nBitPerSample / 8;
}

// audio_render.cpp, with the lock held: hands a buffer back to the client
// through the thread, and completes a pending change to Executing.
void render_hand_back(audio_render_info* r, render_buffer* b);
void render_complete_start(audio_render_info* r);

// audio_render_feed.cpp: the component's thread, started with the record.
void* render_feed_thread(void* record);

// The line (without its newline) that says the device did not open, for
// ALSA's reason why; refusal, when not empty, says which sound card file
// this user may not open (audio_sound_card_refusal).
std::string render_no_device_line(const char* device, const char* why,
                                  const std::string& refusal);

// audio_render_stats.cpp: the process-wide figures. A renderer enlists
// when it is created and retires with its figures when it is freed.
void audio_render_stats_enlist(void);
void audio_render_stats_retire(const AUDIO_RENDER_STATS_T* stats);

#endif
