// The song decoder: a stereo Microsoft ADPCM WAV file held whole in memory,
// turned on request into interleaved signed 16-bit stereo PCM.
#ifndef ADPCM_H
#define ADPCM_H

#include <stdint.h>

// Reads the whole file into memory and resets the position. The module
// holds one song; the handle is always 0.
uint32_t adpcm_load_file(const char* filename);

// Reports the header and moves to the block that holds skip_to_millis.
uint32_t adpcm_play(uint32_t handle, uint32_t skip_to_millis);

// Writes exactly nsamps stereo frames (4 bytes each) into buf; silence past
// the end of the song.
void adpcm_fill(char* buf, int nsamps);

#endif
