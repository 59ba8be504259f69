// Finds the song in a recording of what a sound device played, and says
// where it was heard: the first sound, and the drift of later pieces
// against it.
//
//   sound-locate [--every S] [--at S] [--timing FILE --start-us T] SONG RECORDING.wav
//
// SONG is the demo's MS-ADPCM song (decoded by the demo's own decoder) or
// any 16-bit PCM WAV; RECORDING is a 16-bit PCM WAV at any rate (the song
// is resampled to it), or a headerless .raw file of 44.1 kHz 16-bit stereo
// (what the null sink captures, VC_AUDIO_CAPTURE). A piece of the song is
// located every S seconds (--every, default 5); the drift is reported at
// --at seconds into the song (default 40, or the last piece found before).
//
// Without a timing file, times are the recording's own: seconds from its
// first frame. With --timing, the file's lines "FRAME MONOTONIC_US" say
// when a frame of the recording was heard (CLOCK_MONOTONIC, microseconds;
// a straight line is fitted through them; a third field, what the sink
// held in microseconds, leaves out lines above 100 ms), and --start-us
// names the moment the song should have begun: offsets are then against
// it. The last line sums it up for scripts:
//   result first_s=… drift_ms=… missed_s=… start_ms=… drift_clock_ms=… worst_ms=… sink_ppm=… pieces=N
// missed_s is how much of the song's start came before the recording's
// first frame (0 when the recording holds all of it).
// (start_ms, drift_clock_ms, worst_ms and sink_ppm only with --timing and
// --start-us). sink_ppm is the sink's own clock against CLOCK_MONOTONIC,
// from the fitted line: how many parts per million more frames it played
// than a second of the clock holds (negative: it fell behind).
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adpcm.h"
#include "locate.h"

namespace {

uint32_t le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

bool read_file(const char* path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path, "rb");
  if (!f)
    return false;
  uint8_t chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), f)) > 0)
    out->insert(out->end(), chunk, chunk + got);
  fclose(f);
  return true;
}

// A WAV file as mono samples. MS-ADPCM goes through the demo's decoder.
// A data chunk whose size was never filled in (a recorder stopped hard)
// runs to the end of the file.
bool read_wav(const char* path, std::vector<float>* mono, uint32_t* rate, std::string* why) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, &bytes)) {
    *why = "cannot read it";
    return false;
  }
  size_t name_length = strlen(path);
  if (name_length > 4 && !strcmp(path + name_length - 4, ".raw")) {
    // The null sink's capture: 44.1 kHz 16-bit stereo with no header.
    *rate = 44100;
    mono->resize(bytes.size() / 4);
    for (size_t i = 0; i < mono->size(); i++)
      (*mono)[i] = ((float)(int16_t)le16(&bytes[4 * i]) + (float)(int16_t)le16(&bytes[4 * i + 2])) /
                   65536.0f;
    return true;
  }
  if (bytes.size() < 12 || memcmp(&bytes[0], "RIFF", 4) || memcmp(&bytes[8], "WAVE", 4)) {
    *why = "not a WAV file";
    return false;
  }
  uint16_t format = 0, channels = 0, bits = 0;
  size_t data = 0, data_size = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size = le32(&bytes[at + 4]);
    if (!memcmp(&bytes[at], "fmt ", 4) && at + 24 <= bytes.size()) {
      format = le16(&bytes[at + 8]);
      channels = le16(&bytes[at + 10]);
      *rate = le32(&bytes[at + 12]);
      bits = le16(&bytes[at + 22]);
    } else if (!memcmp(&bytes[at], "data", 4)) {
      data = at + 8;
      data_size = std::min((size_t)size, bytes.size() - data);
      if (size == 0 || size == 0xFFFFFFFFu)
        data_size = bytes.size() - data;
      break;
    }
    at += 8 + size + (size & 1);
  }
  if (!data || !channels || !*rate) {
    *why = "no format or no data";
    return false;
  }
  if (format == 2) {  // MS-ADPCM: the demo's song
    if (channels != 2) {
      *why = "MS-ADPCM other than stereo";
      return false;
    }
    adpcm_load_file(path);
    adpcm_play(0, 0);
    std::vector<int16_t> piece(2 * 4096);
    for (;;) {
      int got = adpcm_fill_counted((char*)piece.data(), 4096);
      for (int i = 0; i < got; i++)
        mono->push_back(((float)piece[2 * i] + (float)piece[2 * i + 1]) / 65536.0f);
      if (got < 4096)
        break;
    }
    return true;
  }
  if ((format != 1 && format != 0xFFFE) || bits != 16) {
    *why = "neither 16-bit PCM nor MS-ADPCM";
    return false;
  }
  size_t frames = data_size / (2u * channels);
  mono->resize(frames);
  for (size_t i = 0; i < frames; i++) {
    float sum = 0;
    for (uint16_t c = 0; c < channels; c++)
      sum += (float)(int16_t)le16(&bytes[data + 2 * (i * channels + c)]);
    (*mono)[i] = sum / (32768.0f * channels);
  }
  return true;
}

std::vector<float> resample(const std::vector<float>& x, double from, double to) {
  std::vector<float> out((size_t)((double)x.size() * to / from));
  for (size_t i = 0; i < out.size(); i++) {
    double t = (double)i * from / to;
    size_t k = (size_t)t;
    double f = t - (double)k;
    float next = k + 1 < x.size() ? x[k + 1] : x[k];
    out[i] = (float)((1 - f) * x[k] + f * next);
  }
  return out;
}

// A timing line's optional third field is what the sink held then: while
// a sink holds a long stretch rendered ahead, the server's figures jump
// about, so such lines are left out.
const double max_held_us = 100000;

bool read_timing(const char* path, double rate, clock_line* line) {
  FILE* f = fopen(path, "r");
  if (!f)
    return false;
  std::vector<double> frames, us;
  char text[256];
  double x, y, held_us;
  while (fgets(text, sizeof(text), f)) {
    int fields = sscanf(text, "%lf %lf %lf", &x, &y, &held_us);
    if (fields < 2 || (fields == 3 && held_us > max_held_us))
      continue;
    frames.push_back(x);
    us.push_back(y);
  }
  fclose(f);
  if (frames.empty())
    return false;
  *line = fit_clock_line(frames, us, rate);
  return true;
}

int usage(const char* program) {
  fprintf(stderr,
          "usage: %s [--every S] [--at S] [--timing FILE --start-us T] SONG RECORDING.wav\n",
          program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double every = 5, drift_at = 40, start_us = -1;
  const char* timing = nullptr;
  std::vector<const char*> files;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--every") && i + 1 < argc)
      every = atof(argv[++i]);
    else if (!strcmp(argv[i], "--at") && i + 1 < argc)
      drift_at = atof(argv[++i]);
    else if (!strcmp(argv[i], "--timing") && i + 1 < argc)
      timing = argv[++i];
    else if (!strcmp(argv[i], "--start-us") && i + 1 < argc)
      start_us = atof(argv[++i]);
    else if (argv[i][0] == '-')
      return usage(argv[0]);
    else
      files.push_back(argv[i]);
  }
  if (files.size() != 2 || every <= 0)
    return usage(argv[0]);

  std::vector<float> song, recording;
  uint32_t song_rate = 0, rate = 0;
  std::string why;
  if (!read_wav(files[0], &song, &song_rate, &why) ||
      !read_wav(files[1], &recording, &rate, &why)) {
    fprintf(stderr, "sound-locate: %s: %s\n", song_rate ? files[1] : files[0], why.c_str());
    return 1;
  }
  if (song_rate != rate)
    song = resample(song, song_rate, rate);
  clock_line line = {0, 1e6 / rate};
  bool on_clock = timing && start_us >= 0;
  if (timing && !read_timing(timing, rate, &line)) {
    fprintf(stderr, "sound-locate: %s: no timing lines\n", timing);
    return 1;
  }
  printf("song: %.2f s; recording: %.2f s at %u Hz\n", (double)song.size() / rate,
         (double)recording.size() / rate, rate);

  std::vector<sound_probe> found = locate_song(song, recording, rate, every, 1.0, 3.0);
  if (found.empty()) {
    printf("the song is not in the recording\nresult pieces=0\n");
    return 1;
  }
  // Offsets: where each piece was heard against where the first piece
  // puts it, in the recording's frames (drift) and, on the clock, against
  // start_us (offset).
  const sound_probe& first = found[0];
  double first_s = first.heard_s - first.song_s;
  double drift_ms = 0, drift_clock_ms = 0, worst_ms = 0, start_ms = 0;
  printf("%9s %12s %7s %10s%s\n", "song s", "heard s", "score", "drift ms",
         on_clock ? "  offset ms" : "");
  for (const sound_probe& p : found) {
    double drift = (p.heard_s - p.song_s - first_s) * 1000;
    double heard_us = line.at0_us + line.us_per_frame * p.heard_s * rate;
    double offset = (heard_us - start_us) / 1000 - p.song_s * 1000;
    if (&p == &found[0])
      start_ms = offset;
    if (p.song_s <= drift_at + 0.5 * every) {
      drift_ms = drift;
      drift_clock_ms = offset - start_ms;
    }
    if (fabs(offset) > fabs(worst_ms))
      worst_ms = offset;
    printf("%9.3f %12.5f %7.3f %+10.2f", p.song_s, p.heard_s, p.score, drift);
    if (on_clock)
      printf("  %+9.2f", offset);
    printf("\n");
  }
  double missed_s = song_start_missed_s(found);
  if (missed_s > 0)
    printf("the recording began %.3f s into the song: its start was not recorded\n", missed_s);
  printf("result first_s=%.5f drift_ms=%.2f missed_s=%.5f", first_s, drift_ms, missed_s);
  if (on_clock)
    printf(" start_ms=%.2f drift_clock_ms=%.2f worst_ms=%.2f sink_ppm=%.0f", start_ms,
           drift_clock_ms, worst_ms, clock_line_ppm(line, rate));
  printf(" pieces=%zu\n", found.size());
  return 0;
}
