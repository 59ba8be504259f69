// The audio renderer component. Every call from the client takes the
// component's lock, changes its records and wakes its thread; the thread
// alone plays queued buffers into the sound device, hands emptied buffers
// back (EmptyBufferDone) and reports command completions (EventHandler),
// always with the lock released, so a client may call in again from those
// callbacks.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "IL/OMX_Broadcom.h"
#include "audio_render.h"
#include "audio_sink.h"
#include "monotonic_clock.h"
#include "rtkit.h"

enum {
  render_port = 100,
  render_rt_priority = 10  // SCHED_FIFO, below the usual sound servers' own
};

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
  render_notice notice;       // its hand-back
};

struct audio_render_info {
  OMX_COMPONENTTYPE handle;
  OMX_CALLBACKTYPE callbacks;
  OMX_PTR app_data;
  char device[64];    // ALSA device of the "local" destination
  char capture[256];  // file the null sink appends to, or empty
  bool capture_gaps;  // the capture keeps the sink's time

  pthread_mutex_t lock;  // guards everything below
  pthread_cond_t wake;
  pthread_t thread;
  bool quit;

  OMX_STATETYPE state;
  OMX_STATETYPE target;  // a transition waiting for buffers, else == state
  bool enable_pending;
  bool disable_pending;
  OMX_PARAM_PORTDEFINITIONTYPE port;
  OMX_AUDIO_PARAM_PCMMODETYPE pcm;
  char destination[16];

  render_buffer* buffers;  // every buffer given, newest first
  uint32_t buffer_count;
  render_buffer* queue_head;  // play queue, oldest first
  render_buffer* queue_tail;
  uint32_t queued_frames;  // frames in the queue not yet written to the sink
  uint32_t head_done;      // bytes of the queue's head already written
  render_notice* outbox_head;
  render_notice* outbox_tail;

  audio_sink* sink;  // opened, written and closed by the thread only
  char sink_destination[16];
  bool start_pending;      // Executing completes once the device is open
  audio_sink_delay delay;  // the sink's last reading
  bool stream_running;     // sound has flowed since the last run-out
  AUDIO_RENDER_STATS_T stats;
};

// All renderers of the process, for the inspection calls.
struct audio_render_registry {
  pthread_mutex_t lock;
  uint32_t count;
  AUDIO_RENDER_STATS_T retired;
};

static audio_render_registry audio_render_registry_0 = {PTHREAD_MUTEX_INITIALIZER, 0, {}};

static audio_render_info* render_of(OMX_HANDLETYPE handle) {
  return (audio_render_info*)((OMX_COMPONENTTYPE*)handle)->pComponentPrivate;
}

static uint32_t render_frame_bytes(const audio_render_info* r) {
  return r->pcm.nChannels * r->pcm.nBitPerSample / 8;
}

template <typename T>
static bool record_is_valid(const T* record) {
  return record && record->nSize == sizeof(T) &&
         record->nVersion.s.nVersionMajor == OMX_VERSION_MAJOR;
}

// ---- Notices, queued under the lock and delivered by the thread.

static void render_post(audio_render_info* r, render_notice* n) {
  n->next = nullptr;
  if (r->outbox_tail)
    r->outbox_tail->next = n;
  else
    r->outbox_head = n;
  r->outbox_tail = n;
  pthread_cond_signal(&r->wake);
}

static void render_post_event(audio_render_info* r, OMX_EVENTTYPE event, OMX_U32 data1,
                              OMX_U32 data2) {
  render_notice* n = (render_notice*)calloc(1, sizeof(render_notice));
  if (!n)
    return;
  n->event = event;
  n->data1 = data1;
  n->data2 = data2;
  render_post(r, n);
}

static void render_post_error(audio_render_info* r, OMX_ERRORTYPE error) {
  render_post_event(r, OMX_EventError, (OMX_U32)error, 0);
}

static void render_hand_back(audio_render_info* r, render_buffer* b) {
  b->queued = false;
  b->notice.buffer = b;
  render_post(r, &b->notice);
}

// Hands every queued buffer back unplayed.
static void render_flush(audio_render_info* r) {
  render_buffer* b = r->queue_head;
  r->queue_head = r->queue_tail = nullptr;
  while (b) {
    render_buffer* next = b->queue_next;
    render_hand_back(r, b);
    b = next;
  }
  r->queued_frames = 0;
  r->head_done = 0;
}

// ---- Commands and their completion.

// Completes what waits for the port's buffers to be given or freed.
static void render_check_pending(audio_render_info* r) {
  bool populated = r->buffer_count == r->port.nBufferCountActual;
  bool unpopulated = r->buffer_count == 0;
  r->port.bPopulated = (r->port.bEnabled && populated) ? OMX_TRUE : OMX_FALSE;
  if (r->enable_pending && (r->state == OMX_StateLoaded || populated)) {
    r->enable_pending = false;
    render_post_event(r, OMX_EventCmdComplete, OMX_CommandPortEnable, render_port);
  }
  if (r->disable_pending && unpopulated) {
    r->disable_pending = false;
    render_post_event(r, OMX_EventCmdComplete, OMX_CommandPortDisable, render_port);
  }
  bool port_ready = r->port.bEnabled ? populated : unpopulated;
  if ((r->target == OMX_StateIdle && r->state == OMX_StateLoaded && port_ready) ||
      (r->target == OMX_StateLoaded && r->state == OMX_StateIdle && unpopulated)) {
    r->state = r->target;
    render_post_event(r, OMX_EventCmdComplete, OMX_CommandStateSet, r->state);
  }
}

static void render_complete_start(audio_render_info* r) {
  if (!r->start_pending)
    return;
  r->start_pending = false;
  render_post_event(r, OMX_EventCmdComplete, OMX_CommandStateSet, OMX_StateExecuting);
}

static void render_set_state(audio_render_info* r, OMX_STATETYPE want) {
  if (r->target != r->state) {
    render_post_error(r, OMX_ErrorIncorrectStateOperation);
    return;
  }
  if (want == r->state) {
    render_post_error(r, OMX_ErrorSameState);
    return;
  }
  OMX_STATETYPE from = r->state;
  if (from == OMX_StateLoaded && want == OMX_StateIdle) {
    r->target = OMX_StateIdle;  // once the enabled port has its buffers
  } else if (from == OMX_StateIdle && want == OMX_StateLoaded) {
    render_flush(r);
    r->target = OMX_StateLoaded;  // once every buffer is freed
  } else if (from == OMX_StateIdle && want == OMX_StateExecuting) {
    // Completed by the thread once the device is open: a client that
    // waits for Executing then starts its clock with a device that takes
    // sound at once, not one still connecting to its server.
    r->state = r->target = OMX_StateExecuting;
    r->start_pending = true;
  } else if (from == OMX_StateExecuting && want == OMX_StateIdle) {
    render_complete_start(r);
    // Stopping drops what is queued and what the device holds.
    render_flush(r);
    r->stream_running = false;
    r->state = r->target = OMX_StateIdle;
    render_post_event(r, OMX_EventCmdComplete, OMX_CommandStateSet, want);
  } else {
    render_post_error(r, OMX_ErrorIncorrectStateTransition);
  }
}

static void render_enable_port(audio_render_info* r) {
  if (r->port.bEnabled) {
    render_post_event(r, OMX_EventCmdComplete, OMX_CommandPortEnable, render_port);
    return;
  }
  r->port.bEnabled = OMX_TRUE;
  r->enable_pending = true;  // once the buffers are given (not in Loaded)
}

static void render_disable_port(audio_render_info* r) {
  if (!r->port.bEnabled && !r->disable_pending) {
    render_post_event(r, OMX_EventCmdComplete, OMX_CommandPortDisable, render_port);
    return;
  }
  render_flush(r);
  r->port.bEnabled = OMX_FALSE;
  r->enable_pending = false;
  r->disable_pending = true;  // once every buffer is freed
}

static OMX_ERRORTYPE render_send_command(OMX_HANDLETYPE handle, OMX_COMMANDTYPE cmd,
                                         OMX_U32 param, OMX_PTR) {
  audio_render_info* r = render_of(handle);
  bool port_command = cmd == OMX_CommandPortEnable || cmd == OMX_CommandPortDisable ||
                      cmd == OMX_CommandFlush;
  if (port_command && param != render_port && param != OMX_ALL)
    return OMX_ErrorBadPortIndex;
  if (cmd == OMX_CommandStateSet && param != OMX_StateLoaded && param != OMX_StateIdle &&
      param != OMX_StateExecuting)
    return OMX_ErrorBadParameter;
  if (cmd != OMX_CommandStateSet && !port_command)
    return OMX_ErrorBadParameter;

  pthread_mutex_lock(&r->lock);
  if (cmd == OMX_CommandStateSet) {
    render_set_state(r, (OMX_STATETYPE)param);
  } else if (cmd == OMX_CommandPortEnable) {
    render_enable_port(r);
  } else if (cmd == OMX_CommandPortDisable) {
    render_disable_port(r);
  } else {
    render_flush(r);
    render_post_event(r, OMX_EventCmdComplete, OMX_CommandFlush, render_port);
  }
  render_check_pending(r);
  pthread_cond_signal(&r->wake);
  pthread_mutex_unlock(&r->lock);
  return OMX_ErrorNone;
}

// ---- Parameters and configurations.

static bool pcm_format_is_supported(const OMX_AUDIO_PARAM_PCMMODETYPE* p) {
  return p->nChannels >= 1 && p->nChannels <= 8 &&
         (p->nBitPerSample == 16 || p->nBitPerSample == 32) && p->nSamplingRate >= 8000 &&
         p->nSamplingRate <= 192000 && p->eNumData == OMX_NumericalDataSigned &&
         p->eEndian == OMX_EndianLittle && p->bInterleaved == OMX_TRUE &&
         p->ePCMMode == OMX_AUDIO_PCMModeLinear;
}

// Frames the renderer holds and has not played: its queue, and what the
// sound device holds while it executes.
static uint32_t render_latency(const audio_render_info* r) {
  uint32_t held = r->queued_frames;
  if (r->state == OMX_StateExecuting && r->sink)
    held += audio_sink_delay_at(&r->delay, audio_sink_now_us(), r->pcm.nSamplingRate,
                                r->sink->period_frames);
  return held;
}

static OMX_ERRORTYPE render_get_parameter(OMX_HANDLETYPE handle, OMX_INDEXTYPE index,
                                          OMX_PTR param) {
  audio_render_info* r = render_of(handle);
  OMX_ERRORTYPE error = OMX_ErrorNone;
  pthread_mutex_lock(&r->lock);
  if (index == OMX_IndexParamPortDefinition) {
    OMX_PARAM_PORTDEFINITIONTYPE* def = (OMX_PARAM_PORTDEFINITIONTYPE*)param;
    if (!record_is_valid(def))
      error = OMX_ErrorBadParameter;
    else if (def->nPortIndex != render_port)
      error = OMX_ErrorBadPortIndex;
    else
      *def = r->port;
  } else if (index == OMX_IndexParamAudioPcm) {
    OMX_AUDIO_PARAM_PCMMODETYPE* pcm = (OMX_AUDIO_PARAM_PCMMODETYPE*)param;
    if (!record_is_valid(pcm))
      error = OMX_ErrorBadParameter;
    else if (pcm->nPortIndex != render_port)
      error = OMX_ErrorBadPortIndex;
    else
      *pcm = r->pcm;
  } else if (index == OMX_IndexParamAudioInit) {
    OMX_PORT_PARAM_TYPE* ports = (OMX_PORT_PARAM_TYPE*)param;
    if (!record_is_valid(ports)) {
      error = OMX_ErrorBadParameter;
    } else {
      ports->nPorts = 1;
      ports->nStartPortNumber = render_port;
    }
  } else {
    error = OMX_ErrorUnsupportedIndex;
  }
  pthread_mutex_unlock(&r->lock);
  return error;
}

static OMX_ERRORTYPE render_set_port_definition(audio_render_info* r,
                                                const OMX_PARAM_PORTDEFINITIONTYPE* def) {
  if (!record_is_valid(def))
    return OMX_ErrorBadParameter;
  if (def->nPortIndex != render_port)
    return OMX_ErrorBadPortIndex;
  if (r->port.bEnabled && r->state != OMX_StateLoaded)
    return OMX_ErrorIncorrectStateOperation;
  if (def->nBufferCountActual < r->port.nBufferCountMin || def->nBufferSize == 0)
    return OMX_ErrorBadParameter;
  // Only the buffer count and size are the client's to choose.
  r->port.nBufferCountActual = def->nBufferCountActual;
  r->port.nBufferSize = def->nBufferSize;
  return OMX_ErrorNone;
}

static OMX_ERRORTYPE render_set_pcm(audio_render_info* r,
                                    const OMX_AUDIO_PARAM_PCMMODETYPE* pcm) {
  if (!record_is_valid(pcm))
    return OMX_ErrorBadParameter;
  if (pcm->nPortIndex != render_port)
    return OMX_ErrorBadPortIndex;
  if (r->port.bEnabled && r->state != OMX_StateLoaded)
    return OMX_ErrorIncorrectStateOperation;
  if (!pcm_format_is_supported(pcm))
    return OMX_ErrorBadParameter;
  r->pcm = *pcm;
  return OMX_ErrorNone;
}

static OMX_ERRORTYPE render_set_parameter(OMX_HANDLETYPE handle, OMX_INDEXTYPE index,
                                          OMX_PTR param) {
  audio_render_info* r = render_of(handle);
  OMX_ERRORTYPE error;
  pthread_mutex_lock(&r->lock);
  if (index == OMX_IndexParamPortDefinition)
    error = render_set_port_definition(r, (const OMX_PARAM_PORTDEFINITIONTYPE*)param);
  else if (index == OMX_IndexParamAudioPcm)
    error = render_set_pcm(r, (const OMX_AUDIO_PARAM_PCMMODETYPE*)param);
  else
    error = OMX_ErrorUnsupportedIndex;
  pthread_mutex_unlock(&r->lock);
  return error;
}

static OMX_ERRORTYPE render_get_config(OMX_HANDLETYPE handle, OMX_INDEXTYPE index,
                                       OMX_PTR config) {
  audio_render_info* r = render_of(handle);
  OMX_ERRORTYPE error = OMX_ErrorNone;
  pthread_mutex_lock(&r->lock);
  if (index == OMX_IndexConfigAudioRenderingLatency) {
    OMX_PARAM_U32TYPE* latency = (OMX_PARAM_U32TYPE*)config;
    if (!record_is_valid(latency))
      error = OMX_ErrorBadParameter;
    else if (latency->nPortIndex != render_port)
      error = OMX_ErrorBadPortIndex;
    else
      latency->nU32 = render_latency(r);
    if (error == OMX_ErrorNone && latency->nU32 > r->stats.max_latency)
      r->stats.max_latency = latency->nU32;
  } else if (index == OMX_IndexConfigBrcmAudioDestination) {
    OMX_CONFIG_BRCMAUDIODESTINATIONTYPE* dest = (OMX_CONFIG_BRCMAUDIODESTINATIONTYPE*)config;
    if (!record_is_valid(dest))
      error = OMX_ErrorBadParameter;
    else
      memcpy(dest->sName, r->destination, sizeof(dest->sName));
  } else {
    error = OMX_ErrorUnsupportedIndex;
  }
  pthread_mutex_unlock(&r->lock);
  return error;
}

static OMX_ERRORTYPE render_set_config(OMX_HANDLETYPE handle, OMX_INDEXTYPE index,
                                       OMX_PTR config) {
  audio_render_info* r = render_of(handle);
  if (index != OMX_IndexConfigBrcmAudioDestination)
    return OMX_ErrorUnsupportedIndex;
  const OMX_CONFIG_BRCMAUDIODESTINATIONTYPE* dest =
      (const OMX_CONFIG_BRCMAUDIODESTINATIONTYPE*)config;
  if (!record_is_valid(dest) || !memchr(dest->sName, 0, sizeof(dest->sName)))
    return OMX_ErrorBadParameter;
  pthread_mutex_lock(&r->lock);
  memcpy(r->destination, dest->sName, sizeof(r->destination));
  pthread_cond_signal(&r->wake);  // the thread changes device
  pthread_mutex_unlock(&r->lock);
  return OMX_ErrorNone;
}

static OMX_ERRORTYPE render_get_state(OMX_HANDLETYPE handle, OMX_STATETYPE* state) {
  audio_render_info* r = render_of(handle);
  pthread_mutex_lock(&r->lock);
  *state = r->state;
  pthread_mutex_unlock(&r->lock);
  return OMX_ErrorNone;
}

// ---- Buffers.

static render_buffer* render_buffer_of(audio_render_info* r, OMX_BUFFERHEADERTYPE* header) {
  if (!header)
    return nullptr;
  render_buffer* b = (render_buffer*)header->pPlatformPrivate;
  return (b && b->owner == r && &b->header == header) ? b : nullptr;
}

static bool render_takes_buffers(const audio_render_info* r) {
  return r->enable_pending || (r->port.bEnabled && r->state == OMX_StateLoaded &&
                               r->target == OMX_StateIdle);
}

static OMX_ERRORTYPE render_use_buffer(OMX_HANDLETYPE handle, OMX_BUFFERHEADERTYPE** out,
                                       OMX_U32 port, OMX_PTR app_private, OMX_U32 size,
                                       OMX_U8* data) {
  audio_render_info* r = render_of(handle);
  if (port != render_port)
    return OMX_ErrorBadPortIndex;
  if (!out || !data)
    return OMX_ErrorBadParameter;
  OMX_ERRORTYPE error = OMX_ErrorNone;
  pthread_mutex_lock(&r->lock);
  render_buffer* b = nullptr;
  if (!render_takes_buffers(r) || r->buffer_count >= r->port.nBufferCountActual)
    error = OMX_ErrorIncorrectStateOperation;
  else if (size < r->port.nBufferSize)
    error = OMX_ErrorBadParameter;
  else if (!(b = (render_buffer*)calloc(1, sizeof(render_buffer))))
    error = OMX_ErrorInsufficientResources;
  if (b) {
    b->owner = r;
    b->header.nSize = sizeof(OMX_BUFFERHEADERTYPE);
    b->header.nVersion = r->port.nVersion;
    b->header.pBuffer = data;
    b->header.nAllocLen = size;
    b->header.pAppPrivate = app_private;
    b->header.pPlatformPrivate = b;
    b->header.nInputPortIndex = render_port;
    b->next = r->buffers;
    if (r->buffers)
      r->buffers->prev = b;
    r->buffers = b;
    r->buffer_count++;
    render_check_pending(r);
    *out = &b->header;
  }
  pthread_mutex_unlock(&r->lock);
  return error;
}

static OMX_ERRORTYPE render_free_buffer(OMX_HANDLETYPE handle, OMX_U32 port,
                                        OMX_BUFFERHEADERTYPE* header) {
  audio_render_info* r = render_of(handle);
  if (port != render_port)
    return OMX_ErrorBadPortIndex;
  OMX_ERRORTYPE error = OMX_ErrorNone;
  pthread_mutex_lock(&r->lock);
  render_buffer* b = render_buffer_of(r, header);
  if (!b) {
    error = OMX_ErrorBadParameter;
  } else if (b->queued) {
    error = OMX_ErrorIncorrectStateOperation;
  } else {
    if (b->prev)
      b->prev->next = b->next;
    else
      r->buffers = b->next;
    if (b->next)
      b->next->prev = b->prev;
    r->buffer_count--;
    b->owner = nullptr;
    free(b);
    render_check_pending(r);
  }
  pthread_mutex_unlock(&r->lock);
  return error;
}

static OMX_ERRORTYPE render_empty_this_buffer(OMX_HANDLETYPE handle,
                                              OMX_BUFFERHEADERTYPE* header) {
  audio_render_info* r = render_of(handle);
  OMX_ERRORTYPE error = OMX_ErrorNone;
  pthread_mutex_lock(&r->lock);
  render_buffer* b = render_buffer_of(r, header);
  bool playable_state = (r->state == OMX_StateIdle || r->state == OMX_StateExecuting) &&
                        r->target == r->state;
  if (!playable_state || !r->port.bEnabled) {
    error = OMX_ErrorIncorrectStateOperation;
  } else if (!b || b->queued || header->nOffset > header->nAllocLen ||
             header->nFilledLen > header->nAllocLen - header->nOffset ||
             header->nFilledLen % render_frame_bytes(r) != 0) {
    error = OMX_ErrorBadParameter;
  } else {
    uint32_t waiting = render_latency(r);
    if (waiting > r->stats.max_waiting_at_queue)
      r->stats.max_waiting_at_queue = waiting;
    r->stats.buffers_queued++;
    b->queued = true;
    b->queue_next = nullptr;
    if (r->queue_tail)
      r->queue_tail->queue_next = b;
    else
      r->queue_head = b;
    r->queue_tail = b;
    r->queued_frames += header->nFilledLen / render_frame_bytes(r);
    pthread_cond_signal(&r->wake);
  }
  pthread_mutex_unlock(&r->lock);
  return error;
}

// ---- The component's thread. Called with the lock held; every function
// that talks to the device releases it meanwhile.

static void render_use_sink(audio_render_info* r, audio_sink* sink) {
  r->sink = sink;
  memset(&r->delay, 0, sizeof(r->delay));
  r->stream_running = false;
  r->stats.sink = sink ? sink->kind : AUDIO_SINK_NONE;
}

static void render_open_sink(audio_render_info* r) {
  char destination[16];
  memcpy(destination, r->destination, sizeof(destination));
  audio_sink_format format = {r->pcm.nSamplingRate, r->pcm.nChannels, r->pcm.nBitPerSample};
  pthread_mutex_unlock(&r->lock);

  const char* device = destination;
  if (!strcmp(destination, "local") || !strcmp(destination, "hdmi"))
    device = r->device;
  audio_sink* sink = nullptr;
  if (strcmp(device, "null") != 0) {
    char why[128];
    sink = audio_sink_open_alsa(device, &format, why, sizeof(why));
    if (!sink)
      fprintf(stderr, "audio_render: no sound device \"%s\" (%s), playing into the null sink\n",
              device, why);
  }
  if (!sink)
    sink = audio_sink_open_null(&format, r->capture, r->capture_gaps);
  if (sink->ops->start)
    sink->ops->start(sink);

  pthread_mutex_lock(&r->lock);
  render_use_sink(r, sink);
  memcpy(r->sink_destination, destination, sizeof(r->sink_destination));
}

static void render_close_sink(audio_render_info* r) {
  audio_sink* sink = r->sink;
  render_use_sink(r, nullptr);
  r->stats.sink = sink->kind;
  pthread_mutex_unlock(&r->lock);
  sink->ops->close(sink);
  pthread_mutex_lock(&r->lock);
}

// A device that failed is replaced by the null sink for the same
// destination, so the sound keeps its pace. The failed one is closed only
// once r->sink no longer points at it: the latency query reads r->sink.
static void render_replace_failed_sink(audio_render_info* r, audio_sink* failed) {
  audio_sink_format format = {r->pcm.nSamplingRate, r->pcm.nChannels, r->pcm.nBitPerSample};
  pthread_mutex_unlock(&r->lock);
  fprintf(stderr, "audio_render: the sound device failed, playing into the null sink\n");
  audio_sink* sink = audio_sink_open_null(&format, r->capture, r->capture_gaps);
  pthread_mutex_lock(&r->lock);
  render_use_sink(r, sink);
  pthread_mutex_unlock(&r->lock);
  failed->ops->close(failed);
  pthread_mutex_lock(&r->lock);
}

// Writes the next piece of the queue's head to the device, or hands the
// head back once it is all written.
static void render_play_piece(audio_render_info* r) {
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
    return;
  }
  audio_sink* sink = r->sink;
  uint32_t frames = left < sink->period_frames ? left : sink->period_frames;
  const uint8_t* data = b->header.pBuffer + b->header.nOffset + r->head_done;
  pthread_mutex_unlock(&r->lock);

  // The buffer cannot be handed back meanwhile: only this thread does that.
  bool ran_dry = false;
  uint64_t write_us = audio_sink_now_us();
  int result = sink->ops->write(sink, data, frames, &ran_dry);
  audio_sink_delay reading;
  sink->ops->delay(sink, &reading);

  pthread_mutex_lock(&r->lock);
  if (result < 0) {
    render_replace_failed_sink(r, sink);
    return;
  }
  if (r->stats.first_write_us == 0)
    r->stats.first_write_us = write_us;
  r->stats.frames_played += frames;
  if (b->queued && r->queue_head == b) {
    r->head_done += frames * frame_bytes;
    r->queued_frames -= frames;
  }
  if (r->state != OMX_StateExecuting)
    return;  // stopped meanwhile: the device is about to be closed
  if (ran_dry && r->stream_running)
    r->stats.underruns++;
  r->stream_running = true;
  r->delay = reading;
  r->stats.device_delay = reading.frames;
}

// With nothing queued, follows the device until it has played out what it
// holds: running out while executing is an under-run. A device that must
// not run dry is given silence when it is about to, and that is the
// under-run instead.
static void render_watch_device(audio_render_info* r) {
  audio_sink* sink = r->sink;
  bool keep_playing = sink->ops->fill != nullptr;
  pthread_mutex_unlock(&r->lock);
  int result = keep_playing ? sink->ops->fill(sink) : 0;
  bool filled = result > 0;
  audio_sink_delay reading;
  sink->ops->delay(sink, &reading);
  pthread_mutex_lock(&r->lock);
  if (result < 0 && r->sink == sink) {
    render_replace_failed_sink(r, sink);
    return;
  }
  if (r->sink != sink || r->state != OMX_StateExecuting)
    return;
  r->delay = reading;
  r->stats.device_delay = reading.frames;
  bool ran_out = filled || (!keep_playing && (!reading.running || reading.frames == 0));
  if (ran_out && r->stream_running && !r->queue_head) {
    r->stats.underruns++;
    r->stream_running = false;
  }
  if (r->queue_head || (ran_out && !keep_playing))
    return;
  uint64_t wait_us = (uint64_t)sink->period_frames * 1000000u / sink->rate / 2;
  struct timespec until = monotonic_timespec(monotonic_ns() + wait_us * 1000u);
  pthread_cond_timedwait(&r->wake, &r->lock, &until);
}

static void render_deliver(audio_render_info* r, render_notice* n) {
  if (n->buffer) {
    r->callbacks.EmptyBufferDone(&r->handle, r->app_data, &n->buffer->header);
  } else {
    r->callbacks.EventHandler(&r->handle, r->app_data, n->event, n->data1, n->data2, nullptr);
    free(n);
  }
}

// Real-time scheduling for the thread that feeds the device, as sound
// servers give their own, so that a busy machine does not make it late:
// granted to root and where RLIMIT_RTPRIO allows it, or else by rtkit on a
// desktop. Said once a process when it cannot be had.
static void render_raise_priority(void) {
  static pthread_once_t told = PTHREAD_ONCE_INIT;
  struct sched_param param = {};
  param.sched_priority = render_rt_priority;
  struct rlimit limit;
  if (geteuid() != 0 && getrlimit(RLIMIT_RTPRIO, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < (rlim_t)param.sched_priority)
    param.sched_priority = (int)limit.rlim_cur;
  int err = param.sched_priority > 0
                ? pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param)
                : EPERM;
  if (err != 0 && rtkit_make_realtime(gettid(), render_rt_priority) > 0)
    err = 0;
  if (err != 0)
    pthread_once(&told, [] {
      fprintf(stderr,
              "audio_render: no real-time priority for the sound thread (RLIMIT_RTPRIO or "
              "rtkit); a busy machine may interrupt the sound\n");
    });
}

static void* render_thread(void* arg) {
  audio_render_info* r = (audio_render_info*)arg;
  render_raise_priority();
  pthread_mutex_lock(&r->lock);
  while (!r->quit) {
    bool executing = r->state == OMX_StateExecuting;
    if (r->outbox_head) {
      render_notice* n = r->outbox_head;
      r->outbox_head = n->next;
      if (!r->outbox_head)
        r->outbox_tail = nullptr;
      pthread_mutex_unlock(&r->lock);
      render_deliver(r, n);
      pthread_mutex_lock(&r->lock);
    } else if (r->sink && (!executing || strcmp(r->sink_destination, r->destination) != 0)) {
      render_close_sink(r);
    } else if (executing && !r->sink) {
      render_open_sink(r);
      render_complete_start(r);
    } else if (r->start_pending) {
      // Executing again before the device of the last run was closed:
      // that device serves.
      render_complete_start(r);
    } else if (executing && r->queue_head) {
      render_play_piece(r);
    } else if (executing && (r->stream_running || r->sink->ops->fill)) {
      render_watch_device(r);
    } else {
      pthread_cond_wait(&r->wake, &r->lock);
    }
  }
  if (r->sink)
    render_close_sink(r);
  pthread_mutex_unlock(&r->lock);
  return nullptr;
}

// ---- Creation and destruction.

static void render_retire_stats(const AUDIO_RENDER_STATS_T* s) {
  audio_render_registry* reg = &audio_render_registry_0;
  pthread_mutex_lock(&reg->lock);
  AUDIO_RENDER_STATS_T* t = &reg->retired;
  t->buffers_queued += s->buffers_queued;
  t->buffers_emptied += s->buffers_emptied;
  t->frames_played += s->frames_played;
  if (s->max_waiting_at_queue > t->max_waiting_at_queue)
    t->max_waiting_at_queue = s->max_waiting_at_queue;
  if (s->max_latency > t->max_latency)
    t->max_latency = s->max_latency;
  if (t->first_write_us == 0)
    t->first_write_us = s->first_write_us;
  t->underruns += s->underruns;
  t->device_delay = 0;
  t->sink = s->sink;
  reg->count--;
  pthread_mutex_unlock(&reg->lock);
}

static OMX_ERRORTYPE render_deinit(OMX_HANDLETYPE handle) {
  audio_render_info* r = render_of(handle);
  pthread_mutex_lock(&r->lock);
  r->quit = true;
  pthread_cond_signal(&r->wake);
  pthread_mutex_unlock(&r->lock);
  pthread_join(r->thread, nullptr);

  // Nothing is delivered once the handle is being freed: what is left is
  // dropped with the buffers' records.
  for (render_notice* n = r->outbox_head; n;) {
    render_notice* next = n->next;
    if (!n->buffer)
      free(n);
    n = next;
  }
  for (render_buffer* b = r->buffers; b;) {
    render_buffer* next = b->next;
    free(b);
    b = next;
  }
  render_retire_stats(&r->stats);
  pthread_cond_destroy(&r->wake);
  pthread_mutex_destroy(&r->lock);
  free(r);
  return OMX_ErrorNone;
}

static void render_copy_env(char* out, size_t size, const char* name, const char* fallback) {
  const char* value = getenv(name);
  snprintf(out, size, "%s", value && value[0] ? value : fallback);
}

static void render_set_defaults(audio_render_info* r) {
  OMX_VERSIONTYPE version;
  version.s.nVersionMajor = OMX_VERSION_MAJOR;
  version.s.nVersionMinor = OMX_VERSION_MINOR;
  version.s.nRevision = OMX_VERSION_REVISION;
  version.s.nStep = OMX_VERSION_STEP;

  r->state = r->target = OMX_StateLoaded;
  OMX_PARAM_PORTDEFINITIONTYPE* port = &r->port;
  port->nSize = sizeof(*port);
  port->nVersion = version;
  port->nPortIndex = render_port;
  port->eDir = OMX_DirInput;
  port->nBufferCountActual = 1;
  port->nBufferCountMin = 1;
  port->nBufferSize = 4096;
  port->bEnabled = OMX_TRUE;
  port->eDomain = OMX_PortDomainAudio;
  port->format.eEncoding = OMX_AUDIO_CodingPCM;
  port->nBufferAlignment = 16;

  OMX_AUDIO_PARAM_PCMMODETYPE* pcm = &r->pcm;
  pcm->nSize = sizeof(*pcm);
  pcm->nVersion = version;
  pcm->nPortIndex = render_port;
  pcm->nChannels = 2;
  pcm->eNumData = OMX_NumericalDataSigned;
  pcm->eEndian = OMX_EndianLittle;
  pcm->bInterleaved = OMX_TRUE;
  pcm->nBitPerSample = 16;
  pcm->nSamplingRate = 44100;
  pcm->ePCMMode = OMX_AUDIO_PCMModeLinear;
  pcm->eChannelMapping[0] = OMX_AUDIO_ChannelLF;
  pcm->eChannelMapping[1] = OMX_AUDIO_ChannelRF;

  snprintf(r->destination, sizeof(r->destination), "local");
}

OMX_ERRORTYPE audio_render_create(OMX_HANDLETYPE* handle, OMX_PTR app_data,
                                  const OMX_CALLBACKTYPE* callbacks) {
  audio_render_info* r = (audio_render_info*)calloc(1, sizeof(audio_render_info));
  if (!r)
    return OMX_ErrorInsufficientResources;
  r->callbacks = *callbacks;
  r->app_data = app_data;
  render_copy_env(r->device, sizeof(r->device), "VC_AUDIO_DEVICE", "default");
  render_copy_env(r->capture, sizeof(r->capture), "VC_AUDIO_CAPTURE", "");
  const char* gaps = getenv("VC_AUDIO_CAPTURE_GAPS");
  r->capture_gaps = gaps && !strcmp(gaps, "1");
  render_set_defaults(r);

  OMX_COMPONENTTYPE* h = &r->handle;
  h->nSize = sizeof(*h);
  h->nVersion = r->port.nVersion;
  h->pComponentPrivate = r;
  h->pApplicationPrivate = app_data;
  h->SendCommand = render_send_command;
  h->GetParameter = render_get_parameter;
  h->SetParameter = render_set_parameter;
  h->GetConfig = render_get_config;
  h->SetConfig = render_set_config;
  h->GetState = render_get_state;
  h->UseBuffer = render_use_buffer;
  h->FreeBuffer = render_free_buffer;
  h->EmptyThisBuffer = render_empty_this_buffer;
  h->ComponentDeInit = render_deinit;

  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&r->wake, &attr);
  pthread_condattr_destroy(&attr);
  pthread_mutex_init(&r->lock, nullptr);
  if (pthread_create(&r->thread, nullptr, render_thread, r) != 0) {
    pthread_cond_destroy(&r->wake);
    pthread_mutex_destroy(&r->lock);
    free(r);
    return OMX_ErrorInsufficientResources;
  }

  audio_render_registry* reg = &audio_render_registry_0;
  pthread_mutex_lock(&reg->lock);
  reg->count++;
  pthread_mutex_unlock(&reg->lock);
  *handle = h;
  return OMX_ErrorNone;
}

// ---- Inspection.

uint32_t audio_render_underruns(OMX_HANDLETYPE component) {
  AUDIO_RENDER_STATS_T stats;
  audio_render_get_stats(component, &stats);
  return stats.underruns;
}

void audio_render_get_stats(OMX_HANDLETYPE component, AUDIO_RENDER_STATS_T* stats) {
  audio_render_info* r = render_of(component);
  pthread_mutex_lock(&r->lock);
  *stats = r->stats;
  pthread_mutex_unlock(&r->lock);
}

uint32_t audio_render_count(void) {
  audio_render_registry* reg = &audio_render_registry_0;
  pthread_mutex_lock(&reg->lock);
  uint32_t count = reg->count;
  pthread_mutex_unlock(&reg->lock);
  return count;
}

void audio_render_get_retired_stats(AUDIO_RENDER_STATS_T* stats) {
  audio_render_registry* reg = &audio_render_registry_0;
  pthread_mutex_lock(&reg->lock);
  *stats = reg->retired;
  pthread_mutex_unlock(&reg->lock);
}

void audio_render_reset_retired_stats(void) {
  audio_render_registry* reg = &audio_render_registry_0;
  pthread_mutex_lock(&reg->lock);
  memset(&reg->retired, 0, sizeof(reg->retired));
  pthread_mutex_unlock(&reg->lock);
}
