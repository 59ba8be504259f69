// Fuzzes the song decoder as the demo drives it: the input is a whole song
// file, loaded, its header walked from 0 ms, then decoded in the player's
// 1024-frame pieces until the song gives no more. A second pass starts at a
// time taken from the input's last byte, to reach the skip arithmetic.
//
// The decoder keeps one song in module-level state; loading each input
// replaces it, so no input sees what an earlier one left.
#include <stddef.h>
#include <stdint.h>

#include "adpcm.h"
#include "fuzz_input.h"
#include "song_format.h"

enum { FRAMES_PER_PIECE = song_frames_per_buffer };

static void play_whole_song(const char* path, uint32_t skip_to_millis) {
  static char piece[FRAMES_PER_PIECE * song_frame_bytes];
  adpcm_load_file(path);
  adpcm_play(0, skip_to_millis);
  while (adpcm_fill_counted(piece, FRAMES_PER_PIECE) == FRAMES_PER_PIECE) {
  }
  // Past the end every piece is silence, as the player keeps asking.
  adpcm_fill(piece, FRAMES_PER_PIECE);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzz_input_as_file(data, size);
  play_whole_song(path, 0);
  if (size > 0 && data[size - 1] != 0)
    play_whole_song(path, 10u * data[size - 1]);
  return 0;
}
