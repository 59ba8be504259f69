// song-snr: how close a decoded song is to the PCM it was encoded from.
//
//   song-snr REF.raw DECODED.raw
//
// Both files are raw s16le stereo. Prints the signal-to-noise ratio in dB
// over the reference's length (both channels together) and the largest
// sample error.
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

static bool read_raw(const char* path, std::vector<int16_t>* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(f);
  out->resize(bytes.size() / 2);
  for (size_t i = 0; i < out->size(); ++i) (*out)[i] = (int16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return true;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: song-snr REF.raw DECODED.raw\n");
    return 2;
  }
  std::vector<int16_t> ref, decoded;
  if (!read_raw(argv[1], &ref) || !read_raw(argv[2], &decoded)) {
    fprintf(stderr, "song-snr: cannot read input\n");
    return 1;
  }
  if (decoded.size() < ref.size()) {
    fprintf(stderr, "song-snr: decoded song is shorter than the reference\n");
    return 1;
  }
  double signal = 0.0, noise = 0.0;
  int worst = 0;
  for (size_t i = 0; i < ref.size(); ++i) {
    double e = (double)ref[i] - decoded[i];
    signal += (double)ref[i] * ref[i];
    noise += e * e;
    if (fabs(e) > worst) worst = (int)fabs(e);
  }
  printf("%.2f dB  (max error %d)\n", 10.0 * log10(signal / (noise > 0.0 ? noise : 1e-9)), worst);
  return 0;
}
