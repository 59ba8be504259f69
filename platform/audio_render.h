// The audio renderer of the stand-in IL core, "OMX.broadcom.audio_render":
// one PCM input port (100) whose buffers are played in the order queued,
// through ALSA when a device opens and otherwise through a null sink that
// takes the sound at real-time pace.
//
// Destinations: "local" (and "hdmi") is the machine's own output, the ALSA
// device named by VC_AUDIO_DEVICE in the environment ("default" when
// unset, "null" for the null sink); "null" is the null sink; any other name
// is taken as the name of an ALSA device. A device that does not open is
// replaced by the null sink, with a line on stderr. VC_AUDIO_CAPTURE names
// a file that the null sink appends every frame it plays to;
// VC_AUDIO_CAPTURE_GAPS=1 puts the times it ran dry into that file as
// silence. All are read when the component is created.
#ifndef AUDIO_RENDER_H
#define AUDIO_RENDER_H

#include <stdint.h>

#include "IL/OMX_Core.h"
#include "audio_sink.h"

typedef struct {
  uint32_t buffers_queued;        // taken by EmptyThisBuffer
  uint32_t buffers_emptied;       // played to their end and handed back
  uint64_t frames_played;         // handed to the sound device
  uint32_t max_waiting_at_queue;  // most frames held when a buffer was queued
  uint32_t underruns;             // times the sound ran out while playing
  uint32_t device_delay;          // frames the device held at its last reading
  int32_t sink;                   // AUDIO_SINK_... (audio_sink.h), the one open now or last
  uint32_t max_latency;           // most frames the latency query reported
  uint64_t first_write_us;        // when sound first went to the device (monotonic), or 0
  // The device's start: opening it and getting it to play at its pace
  // (what a client waiting for Executing waits for), the part of that in
  // which it took nothing, and the small pieces of silence written then.
  uint64_t device_start_us;
  uint64_t device_idle_us;
  uint32_t start_pieces;
} AUDIO_RENDER_STATS_T;

// Creates the component for the IL core's OMX_GetHandle.
OMX_ERRORTYPE audio_render_create(OMX_HANDLETYPE* handle, OMX_PTR app_data,
                                  const OMX_CALLBACKTYPE* callbacks);

// Times the renderer ran out of sound while executing with nothing queued:
// the sound device played everything it had before more came.
uint32_t audio_render_underruns(OMX_HANDLETYPE component);
void audio_render_get_stats(OMX_HANDLETYPE component, AUDIO_RENDER_STATS_T* stats);

// Renderers that exist now.
uint32_t audio_render_count(void);

// The figures of every renderer freed since the last reset: sums, the
// largest of max_waiting_at_queue and max_latency, and the first
// first_write_us.
void audio_render_get_retired_stats(AUDIO_RENDER_STATS_T* stats);
void audio_render_reset_retired_stats(void);

#endif
