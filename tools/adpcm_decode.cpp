// Decodes a whole MS-ADPCM song through the demo's own decoder into raw
// interleaved signed 16-bit little-endian stereo PCM, for comparing the
// decoder with other decoders.
//
//   adpcm-decode IN.wav OUT.raw
#include <stdio.h>

#include "adpcm.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s IN.wav OUT.raw\n", argv[0]);
    return 2;
  }
  FILE* out = fopen(argv[2], "wb");
  if (!out) {
    perror(argv[2]);
    return 1;
  }
  adpcm_load_file(argv[1]);
  adpcm_play(0, 0);

  enum { FRAMES_PER_PIECE = 4096 };
  static char piece[FRAMES_PER_PIECE * 4];
  long frames = 0;
  for (;;) {
    int got = adpcm_fill_counted(piece, FRAMES_PER_PIECE);
    if (fwrite(piece, 4, (size_t)got, out) != (size_t)got) {
      perror(argv[2]);
      return 1;
    }
    frames += got;
    if (got < FRAMES_PER_PIECE)
      break;
  }
  if (fclose(out) != 0) {
    perror(argv[2]);
    return 1;
  }
  fprintf(stderr, "%ld frames\n", frames);
  return 0;
}
