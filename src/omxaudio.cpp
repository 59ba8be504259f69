// Placeholder song player that plays nothing, until the audio path exists.
#include "omxaudio.h"

void omxaudio_init(void) {}
void omxaudio_deinit(void) {}
int omxaudio_load(const char*) { return 0; }
void omxaudio_play(uint32_t) {}
