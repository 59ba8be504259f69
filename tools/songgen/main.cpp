// songgen: synthesises the demo's song and writes it as a stereo MS-ADPCM
// WAV file.
//
//   songgen OUT.wav [--pcm OUT.raw] [--beam N]
//
// --pcm also writes the synthesised PCM (raw s16le stereo) that was
// encoded, for measuring the coder; --beam sets the coder's beam width (1 is
// a plain greedy coder).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "arrangement.h"
#include "clock.h"
#include "files.h"
#include "song_format.h"
#include "wav_write.h"

static int usage(void) {
  fprintf(stderr, "usage: songgen OUT.wav [--pcm OUT.raw] [--beam N]\n");
  return 2;
}

int main(int argc, char** argv) {
  const char* wav_path = nullptr;
  const char* pcm_path = nullptr;
  msadpcm_search search = msadpcm_default_search;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--pcm") == 0 && i + 1 < argc) {
      pcm_path = argv[++i];
    } else if (strcmp(argv[i], "--beam") == 0 && i + 1 < argc) {
      search.beam_width = atoi(argv[++i]);
    } else if (argv[i][0] != '-' && !wav_path) {
      wav_path = argv[i];
    } else {
      return usage();
    }
  }
  if (!wav_path) return usage();

  // Processor time, so a busy machine does not inflate the figures.
  double start = cpu_seconds_now();
  const int64_t block_frames = msadpcm_frames_per_block(song_block_align);
  // Every frame the player pulls, rounded up to whole blocks.
  const int64_t frames = (song_player_frames + block_frames - 1) / block_frames * block_frames;
  std::vector<int16_t> pcm;
  song_render(&pcm, frames);
  double synth_seconds = cpu_seconds_now() - start;

  wav_encoding song;
  wav_encode_msadpcm(pcm.data(), frames, song_block_align, song_sample_rate, &search, &song);
  double total_seconds = cpu_seconds_now() - start;

  if (!write_file(wav_path, song.file)) return 1;
  if (pcm_path) {
    std::vector<uint8_t> raw(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
      raw[i * 2] = (uint8_t)(pcm[i] & 0xff);
      raw[i * 2 + 1] = (uint8_t)((pcm[i] >> 8) & 0xff);
    }
    if (!write_file(pcm_path, raw)) return 1;
  }
  printf("songgen: %s: %lld frames (%.2f s) in %d blocks; predictors", wav_path,
         (long long)frames, (double)frames / song_sample_rate, song.blocks);
  for (int p = 0; p < msadpcm_num_coeffs; ++p) printf(" %d:%d", p, song.predictor_use[p]);
  printf("; synthesis %.2f s, encoding %.2f s\n", synth_seconds, total_seconds - synth_seconds);
  return 0;
}
