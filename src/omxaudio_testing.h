// The song player's entry points for tests and measuring tools, not part
// of its interface: a shorter song, and the audio output itself.
#ifndef OMXAUDIO_TESTING_H
#define OMXAUDIO_TESTING_H

#include <stdint.h>

#include "audioplay.h"

// How many buffers the player thread queues before it deletes the output;
// call before omxaudio_play. The demo plays song_buffers_to_play.
void omxaudio_set_buffers_to_play(uint32_t count);

// The audio output that omxaudio_load made.
AUDIOPLAY_STATE_T* omxaudio_output(void);

#endif
