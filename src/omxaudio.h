// The song player: sets up the audio output, loads the song, and plays it
// on a thread of its own paced by the renderer's latency.
#ifndef OMXAUDIO_H
#define OMXAUDIO_H

#include <stdint.h>

void omxaudio_init(void);
void omxaudio_deinit(void);
int omxaudio_load(const char* filename);
void omxaudio_play(uint32_t skip_to_millis);

#endif
