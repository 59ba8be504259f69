// The audio renderer's IL calls: its state machine, its one port and the
// buffers given to it. Every call takes the component's lock, changes its
// record and wakes its thread (audio_render_feed.cpp); the thread alone
// plays the queued buffers and delivers what is posted here for the client
// (emptied buffers, events), with the lock released, so a client may call
// in again from those callbacks.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "audio_render_private.h"
#include "il_record.h"

// The handle a client holds is the component record embedded in audio_render_info, and
// audio_render_create stored the way back in pComponentPrivate. Nothing is checked here, so the
// handle must be one that audio_render_create gave out and render_deinit has not yet freed.
static audio_render_info* render_of(OMX_HANDLETYPE handle) {
  return (audio_render_info*)((OMX_COMPONENTTYPE*)handle)->pComponentPrivate;
}

// The client must set nSize and nVersion before a call. The exact size match lets the callers read
// or write a whole T through the client's pointer. Null fails, and of the version only the major
// number counts.
template <typename T>
static bool record_is_valid(const T* record) {
  return record && record->nSize == sizeof(T) &&
         record->nVersion.s.nVersionMajor == OMX_VERSION_MAJOR;
}

// ---- Notices, queued under the lock and delivered by the thread.

static void render_post(audio_render_info* r, render_notice* n) {
  // Called with the lock held. A buffer's notice is used again on every trip, so its old link has
  // to be cleared before it becomes the tail.
  n->next = nullptr;
  if (r->outbox_tail)
    r->outbox_tail->next = n;
  else
    r->outbox_head = n;
  r->outbox_tail = n;
  pthread_cond_signal(&r->wake);
}

// An event's notice comes from the heap, and calloc leaves its buffer field null, which is how
// render_deinit tells it from a notice that lies inside a buffer's record. With no memory left the
// event is dropped.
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

// The notice is part of the buffer's record, so returning a buffer needs no allocation and cannot
// fail. The caller holds the lock and takes the buffer off the play queue first.
void render_hand_back(audio_render_info* r, render_buffer* b) {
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
  // render_latency counts queued_frames, so a value left over from the emptied queue would report
  // sound that will not be played.
  r->queued_frames = 0;
  r->head_done = 0;
}

// ---- Commands and their completion.

// Completes what waits for the port's buffers to be given or freed.
static void render_check_pending(audio_render_info* r) {
  // Runs under the lock after every command and every change in the number of buffers, because any
  // of them can be the last thing a pending command waits for. The two flags cannot both be true,
  // since render_set_port_definition refuses a count below the minimum of 1.
  bool populated = r->buffer_count == r->port.nBufferCountActual;
  bool unpopulated = r->buffer_count == 0;
  r->port.bPopulated = (r->port.bEnabled && populated) ? OMX_TRUE : OMX_FALSE;
  // In Loaded the port gets its buffers later, on the way to Idle, so enabling completes at once.
  // In the other states it waits for the full count: with nBufferCountActual 3, the third
  // render_use_buffer completes it.
  if (r->enable_pending && (r->state == OMX_StateLoaded || populated)) {
    r->enable_pending = false;
    render_post_event(r, OMX_EventCmdComplete, OMX_CommandPortEnable, render_port);
  }
  if (r->disable_pending && unpopulated) {
    r->disable_pending = false;
    render_post_event(r, OMX_EventCmdComplete, OMX_CommandPortDisable, render_port);
  }
  // A disabled port must hold no buffers, so a component whose port is disabled goes from Loaded
  // to Idle without being given any.
  bool port_ready = r->port.bEnabled ? populated : unpopulated;
  if ((r->target == OMX_StateIdle && r->state == OMX_StateLoaded && port_ready) ||
      (r->target == OMX_StateLoaded && r->state == OMX_StateIdle && unpopulated)) {
    // The only place where a move between Loaded and Idle takes effect. State and target are equal
    // again afterwards, which lets render_set_state accept the next command.
    r->state = r->target;
    render_post_event(r, OMX_EventCmdComplete, OMX_CommandStateSet, r->state);
  }
}

// Posts the completion of the move to Executing once at most, as start_pending is cleared first.
// The lock must be held.
void render_complete_start(audio_render_info* r) {
  if (!r->start_pending)
    return;
  r->start_pending = false;
  render_post_event(r, OMX_EventCmdComplete, OMX_CommandStateSet, OMX_StateExecuting);
}

// Moves between Loaded and Idle only set the target here and are finished by render_check_pending;
// moves between Idle and Executing change state and target together. Refusals reach the client as
// error events, not as a return value.
static void render_set_state(audio_render_info* r, OMX_STATETYPE want) {
  // A target that differs from the state means an earlier move still waits for buffers, and a
  // second one is refused until it ends.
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
    // Buffers may be queued in Idle already, and render_free_buffer refuses a queued one, so
    // without the flush the client could not free them all and the move would not end.
    render_flush(r);
    r->target = OMX_StateLoaded;  // once every buffer is freed
  } else if (from == OMX_StateIdle && want == OMX_StateExecuting) {
    // Completed by the thread once the device is open: a client that
    // waits for Executing then starts its clock with a device that takes
    // sound at once, not one still connecting to its server.
    r->state = r->target = OMX_StateExecuting;
    r->start_pending = true;
  } else if (from == OMX_StateExecuting && want == OMX_StateIdle) {
    // If the device has not opened yet, the client is still owed its Executing completion. Posting
    // it here keeps it ahead of the completion for Idle.
    render_complete_start(r);
    // Stopping drops what is queued and what the device holds.
    render_flush(r);
    r->stream_running = false;
    r->state = r->target = OMX_StateIdle;
    render_post_event(r, OMX_EventCmdComplete, OMX_CommandStateSet, want);
  } else {
    // Reached, for example, by a request to go from Loaded straight to Executing, which has to
    // pass through Idle.
    render_post_error(r, OMX_ErrorIncorrectStateTransition);
  }
}

static void render_enable_port(audio_render_info* r) {
  if (r->port.bEnabled) {
    render_post_event(r, OMX_EventCmdComplete, OMX_CommandPortEnable, render_port);
    return;
  }
  // The port counts as enabled at once, while enable_pending makes render_takes_buffers accept
  // buffers outside the move from Loaded to Idle.
  r->port.bEnabled = OMX_TRUE;
  r->enable_pending = true;  // once the buffers are given (not in Loaded)
}

static void render_disable_port(audio_render_info* r) {
  if (!r->port.bEnabled && !r->disable_pending) {
    render_post_event(r, OMX_EventCmdComplete, OMX_CommandPortDisable, render_port);
    return;
  }
  // Queued buffers cannot be freed, so they go back to the client first; clearing bEnabled then
  // keeps render_empty_this_buffer from queueing more.
  render_flush(r);
  r->port.bEnabled = OMX_FALSE;
  r->enable_pending = false;
  r->disable_pending = true;  // once every buffer is freed
}

// Bad arguments are refused by the return value, before the lock is taken. OMX_ErrorNone means
// only that the command was accepted: its completion, or a state error, arrives later as an event.
static OMX_ERRORTYPE render_send_command(OMX_HANDLETYPE handle, OMX_COMMANDTYPE cmd,
                                         OMX_U32 param, OMX_PTR) {
  audio_render_info* r = render_of(handle);
  bool port_command = cmd == OMX_CommandPortEnable || cmd == OMX_CommandPortDisable ||
                      cmd == OMX_CommandFlush;
  // With a single port, OMX_ALL means the same as naming it.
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
    // Posted after the flushed buffers, so in the outbox the completion stands behind every buffer
    // it covers.
    render_post_event(r, OMX_EventCmdComplete, OMX_CommandFlush, render_port);
  }
  // Some commands have nothing to wait for, such as disabling a port without buffers, and they
  // complete within this same call.
  render_check_pending(r);
  pthread_cond_signal(&r->wake);
  pthread_mutex_unlock(&r->lock);
  return OMX_ErrorNone;
}

// ---- Parameters and configurations.

static bool pcm_format_is_supported(const OMX_AUDIO_PARAM_PCMMODETYPE* p) {
  // These bounds keep a frame between 2 bytes (mono, 16 bits) and 32 bytes (eight channels, 32
  // bits), and the sampling rate away from zero.
  return p->nChannels >= 1 && p->nChannels <= 8 &&
         (p->nBitPerSample == 16 || p->nBitPerSample == 32) && p->nSamplingRate >= 8000 &&
         p->nSamplingRate <= 192000 && p->eNumData == OMX_NumericalDataSigned &&
         p->eEndian == OMX_EndianLittle && p->bInterleaved == OMX_TRUE &&
         p->ePCMMode == OMX_AUDIO_PCMModeLinear;
}

// Frames the renderer holds and has not played: its queue, and what the
// sound device holds while it executes.
static uint32_t render_latency(const audio_render_info* r) {
  // Called with the lock held. With 2048 frames queued and 441 in the device the answer is 2489 in
  // Executing; in Idle, or without a sink, it is 2048.
  uint32_t held = r->queued_frames;
  if (r->state == OMX_StateExecuting && r->sink)
    held += audio_sink_delay_at(&r->delay, audio_sink_now_us(), r->pcm.nSamplingRate,
                                r->sink->period_frames);
  return held;
}

// Every record that names a port passes these first: its size and
// version, then the port.
template <typename T>
static OMX_ERRORTYPE render_check_port_record(const T* record) {
  // The order matters: nPortIndex may be read only once the size shows that the record really is a
  // T.
  if (!record_is_valid(record))
    return OMX_ErrorBadParameter;
  if (record->nPortIndex != render_port)
    return OMX_ErrorBadPortIndex;
  return OMX_ErrorNone;
}

// The client's record carries size, version and port in, and is then overwritten whole by the
// component's copy. On an error it is left untouched.
template <typename T>
static OMX_ERRORTYPE render_read_port_record(OMX_PTR param, const T& value) {
  T* record = (T*)param;
  OMX_ERRORTYPE error = render_check_port_record(record);
  if (error == OMX_ErrorNone)
    *record = value;
  return error;
}

// A record that changes the port, which may change only while the port is
// not in use: disabled, or in Loaded.
template <typename T>
static OMX_ERRORTYPE render_check_port_change(const audio_render_info* r, const T* record) {
  OMX_ERRORTYPE error = render_check_port_record(record);
  // The setters write nothing until this check has passed, so a refused change leaves the port as
  // it was.
  if (error == OMX_ErrorNone && r->port.bEnabled && r->state != OMX_StateLoaded)
    error = OMX_ErrorIncorrectStateOperation;
  return error;
}

static OMX_ERRORTYPE render_get_parameter(OMX_HANDLETYPE handle, OMX_INDEXTYPE index,
                                          OMX_PTR param) {
  audio_render_info* r = render_of(handle);
  OMX_ERRORTYPE error = OMX_ErrorNone;
  pthread_mutex_lock(&r->lock);
  if (index == OMX_IndexParamPortDefinition) {
    error = render_read_port_record(param, r->port);
  } else if (index == OMX_IndexParamAudioPcm) {
    error = render_read_port_record(param, r->pcm);
  } else if (index == OMX_IndexParamAudioInit) {
    OMX_PORT_PARAM_TYPE* ports = (OMX_PORT_PARAM_TYPE*)param;
    // This record names no port, so only its size and version are checked.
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
  OMX_ERRORTYPE error = render_check_port_change(r, def);
  if (error != OMX_ErrorNone)
    return error;
  if (def->nBufferCountActual < r->port.nBufferCountMin || def->nBufferSize == 0)
    return OMX_ErrorBadParameter;
  // Only the buffer count and size are the client's to choose.
  r->port.nBufferCountActual = def->nBufferCountActual;
  // This is the least size that render_use_buffer will accept for a buffer given afterwards.
  r->port.nBufferSize = def->nBufferSize;
  return OMX_ErrorNone;
}

static OMX_ERRORTYPE render_set_pcm(audio_render_info* r,
                                    const OMX_AUDIO_PARAM_PCMMODETYPE* pcm) {
  OMX_ERRORTYPE error = render_check_port_change(r, pcm);
  if (error != OMX_ErrorNone)
    return error;
  if (!pcm_format_is_supported(pcm))
    return OMX_ErrorBadParameter;
  // The whole record is taken over, channel mapping included, so a client should start from the
  // one that render_get_parameter returns.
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
    error = render_check_port_record(latency);
    if (error == OMX_ErrorNone) {
      // Asking for the latency also records it: max_latency is the highest value any client query
      // has seen, not a peak measured continuously.
      latency->nU32 = render_latency(r);
      if (latency->nU32 > r->stats.max_latency)
        r->stats.max_latency = latency->nU32;
    }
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
  // The name must end inside its array, so that whoever reads the stored copy as a C string stops
  // within it.
  if (!record_is_valid(dest) || !memchr(dest->sName, 0, sizeof(dest->sName)))
    return OMX_ErrorBadParameter;
  pthread_mutex_lock(&r->lock);
  // The length here is that of r->destination, while render_get_config copies by the size of
  // sName, so the two arrays must stay the same size.
  memcpy(r->destination, dest->sName, sizeof(r->destination));
  pthread_cond_signal(&r->wake);  // the thread changes device
  pthread_mutex_unlock(&r->lock);
  return OMX_ErrorNone;
}

// Gives the state reached, not the target: Loaded until the last buffer for Idle is in, but
// Executing as soon as it is commanded, which can be before its completion event.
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
  // render_use_buffer left the record's address in pPlatformPrivate. The owner test turns away a
  // header of another component, and the address test a copy of a header.
  render_buffer* b = (render_buffer*)header->pPlatformPrivate;
  return (b && b->owner == r && &b->header == header) ? b : nullptr;
}

// Buffers are welcome on two occasions only: while an enable waits for them, and on the way from
// Loaded to Idle with the port enabled.
static bool render_takes_buffers(const audio_render_info* r) {
  return r->enable_pending || (r->port.bEnabled && r->state == OMX_StateLoaded &&
                               r->target == OMX_StateIdle);
}

// The sample memory stays the client's: only the record around it is allocated here, and neither
// render_free_buffer nor render_deinit frees the data.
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
  // Any failed test above leaves b null, so a record exists exactly when there was no error.
  if (b) {
    b->owner = r;
    il_record_init(&b->header);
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
    // The buffer that brings the count to nBufferCountActual completes the pending enable or the
    // move to Idle.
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
    // A queued record is still linked into the play queue, and freeing it would leave the queue
    // pointing at freed memory.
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
    // Freeing the last buffer may complete a pending disable or the move from Idle to Loaded.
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
  // Idle counts too, so a client can queue sound before it starts playback. During a move between
  // states nothing is accepted.
  bool playable_state = (r->state == OMX_StateIdle || r->state == OMX_StateExecuting) &&
                        r->target == r->state;
  if (!playable_state || !r->port.bEnabled) {
    error = OMX_ErrorIncorrectStateOperation;
  } else if (!b || b->queued || header->nOffset > header->nAllocLen ||
             header->nFilledLen > header->nAllocLen - header->nOffset ||
             header->nFilledLen % render_frame_bytes(r) != 0) {
    // The filled length is compared with the room after the offset, not added to it, as a 32-bit
    // sum could wrap: nAllocLen 4096 and nOffset 4000 leave 96, so 100 is refused. The data must
    // also be whole frames; an empty buffer passes and adds none.
    error = OMX_ErrorBadParameter;
  } else {
    // Measured before this buffer is added, so the figure is what stands ahead of it.
    uint32_t waiting = render_latency(r);
    if (waiting > r->stats.max_waiting_at_queue)
      r->stats.max_waiting_at_queue = waiting;
    r->stats.buffers_queued++;
    b->queued = true;
    // The record may still hold the link from its last time in the queue.
    b->queue_next = nullptr;
    if (r->queue_tail)
      r->queue_tail->queue_next = b;
    else
      r->queue_head = b;
    r->queue_tail = b;
    // With 16-bit stereo, 4096 filled bytes add 1024 frames.
    r->queued_frames += header->nFilledLen / render_frame_bytes(r);
    pthread_cond_signal(&r->wake);
  }
  pthread_mutex_unlock(&r->lock);
  return error;
}

// ---- Creation and destruction.

static OMX_ERRORTYPE render_deinit(OMX_HANDLETYPE handle) {
  // The thread must have ended before anything it uses is destroyed, hence the join ahead of all
  // the freeing. For the same reason this cannot be called from a client callback, which runs on
  // that very thread and would wait for itself.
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
    // Only event notices were allocated by themselves; a buffer's notice goes with its record in
    // the next loop.
    if (!n->buffer)
      free(n);
    n = next;
  }
  for (render_buffer* b = r->buffers; b;) {
    render_buffer* next = b->next;
    free(b);
    b = next;
  }
  // Must come before free, since the figures live inside the record.
  audio_render_stats_retire(&r->stats);
  pthread_cond_destroy(&r->wake);
  pthread_mutex_destroy(&r->lock);
  // The client's handle is part of this record and ends with it.
  free(r);
  return OMX_ErrorNone;
}

// A variable set to the empty string counts as unset and yields the fallback. A value longer than
// the field is cut to fit, always with its terminator.
static void render_copy_env(char* out, size_t size, const char* name, const char* fallback) {
  const char* value = getenv(name);
  snprintf(out, size, "%s", value && value[0] ? value : fallback);
}

// Relies on the record being zeroed by calloc and sets only what differs from zero.
static void render_set_defaults(audio_render_info* r) {
  r->state = r->target = OMX_StateLoaded;
  OMX_PARAM_PORTDEFINITIONTYPE* port = &r->port;
  il_record_init(port);
  port->nPortIndex = render_port;
  port->eDir = OMX_DirInput;
  port->nBufferCountActual = 1;
  port->nBufferCountMin = 1;
  // At the default format of 4 bytes a frame this is 1024 frames, about 23 ms at 44100 Hz.
  port->nBufferSize = 4096;
  // Since the port starts enabled, a client has to give it buffers, or disable it, before Idle can
  // be reached.
  port->bEnabled = OMX_TRUE;
  port->eDomain = OMX_PortDomainAudio;
  port->format.eEncoding = OMX_AUDIO_CodingPCM;
  port->nBufferAlignment = 16;

  OMX_AUDIO_PARAM_PCMMODETYPE* pcm = &r->pcm;
  il_record_init(pcm);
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
  // The zeroed memory is what makes the buffer list, the play queue and the outbox start empty and
  // every pending flag false.
  audio_render_info* r = (audio_render_info*)calloc(1, sizeof(audio_render_info));
  if (!r)
    return OMX_ErrorInsufficientResources;
  r->callbacks = *callbacks;
  r->app_data = app_data;
  render_copy_env(r->device, sizeof(r->device), "VC_AUDIO_DEVICE", "default");
  render_copy_env(r->capture, sizeof(r->capture), "VC_AUDIO_CAPTURE", "");
  const char* gaps = getenv("VC_AUDIO_CAPTURE_GAPS");
  // Only the exact value 1 turns this on.
  r->capture_gaps = gaps && !strcmp(gaps, "1");
  render_set_defaults(r);

  OMX_COMPONENTTYPE* h = &r->handle;
  il_record_init(h);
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
  // Timed waits on wake are measured by the monotonic clock, so setting the system's time neither
  // stretches nor cuts them. Deadlines must be taken from the same clock.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&r->wake, &attr);
  pthread_condattr_destroy(&attr);
  pthread_mutex_init(&r->lock, nullptr);
  // The thread may run at once, so the record, the lock and the condition have to be complete
  // before this line. If it cannot start, everything made so far is undone and the client's handle
  // is not written.
  if (pthread_create(&r->thread, nullptr, render_feed_thread, r) != 0) {
    pthread_cond_destroy(&r->wake);
    pthread_mutex_destroy(&r->lock);
    free(r);
    return OMX_ErrorInsufficientResources;
  }

  // Reached only on success, so each enlisting is matched by the retiring in render_deinit.
  audio_render_stats_enlist();
  *handle = h;
  return OMX_ErrorNone;
}

// ---- Inspection.

uint32_t audio_render_underruns(OMX_HANDLETYPE component) {
  AUDIO_RENDER_STATS_T stats;
  audio_render_get_stats(component, &stats);
  return stats.underruns;
}

// Copies all the figures under the lock, so they belong to one moment; the copy does not change
// afterwards.
void audio_render_get_stats(OMX_HANDLETYPE component, AUDIO_RENDER_STATS_T* stats) {
  audio_render_info* r = render_of(component);
  pthread_mutex_lock(&r->lock);
  *stats = r->stats;
  pthread_mutex_unlock(&r->lock);
}
