/*
 * Reads pictures into top-row-first RGB bytes and measures how far apart two of them are, so that
 * a screenshot can be matched to a rendered frame. rendered_frames() runs the capture tool and
 * loads its PNGs by time; best_match() then scores a shot against them with mean_difference().
 * Sizes must be equal for that, so a larger shot goes through shrunk() first.
 */
#include "pictures.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>

#include "readpng.h"

bool read_ppm(const std::string& path, rgb_image* image) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f)
    return false;
  int maxval = 0;
  // The fgetc() takes the single whitespace byte after maxval; whitespace in the format would also
  // swallow first pixels whose bytes look like blanks.
  bool ok = fscanf(f, "P6 %d %d %d", &image->width, &image->height, &maxval) == 3 &&
            maxval == 255 && fgetc(f) != EOF;
  if (ok) {
    image->rgb.resize((size_t)image->width * image->height * 3);
    ok = fread(image->rgb.data(), 1, image->rgb.size(), f) == image->rgb.size();
  }
  fclose(f);
  return ok;
}

bool read_png_rgb(const std::string& path, rgb_image* image) {
  int alpha = 0;
  char* pixels = readpng_image(path.c_str(), &image->width, &image->height, &alpha);
  if (!pixels)
    return false;
  size_t count = (size_t)image->width * image->height;
  // With alpha the source has 4 bytes a pixel; copying 3 of each drops the alpha unblended.
  int step = alpha ? 4 : 3;
  image->rgb.resize(count * 3);
  for (size_t i = 0; i < count; i++)
    memcpy(&image->rgb[i * 3], pixels + i * step, 3);
  free(pixels);
  return true;
}

double mean_difference(const rgb_image& a, const rgb_image& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.empty())
    return -1;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); i++)
    sum += std::abs((int)a.rgb[i] - (int)b.rgb[i]);
  return sum / (double)a.rgb.size();
}

rgb_image shrunk(const rgb_image& image, int factor) {
  rgb_image small;
  // Division rounds down, so leftover columns and rows are cut off: 101 wide by 2 gives 50.
  small.width = image.width / factor;
  small.height = image.height / factor;
  small.rgb.resize((size_t)small.width * small.height * 3);
  for (int y = 0; y < small.height; y++)
    for (int x = 0; x < small.width; x++)
      for (int c = 0; c < 3; c++) {
        int sum = 0;
        for (int dy = 0; dy < factor; dy++)
          for (int dx = 0; dx < factor; dx++)
            sum += image.rgb[(((size_t)(y * factor + dy) * image.width) + x * factor + dx) * 3 + c];
        small.rgb[((size_t)y * small.width + x) * 3 + c] = (uint8_t)(sum / (factor * factor));
      }
  return small;
}

std::map<int, rgb_image> rendered_frames(const std::string& dir, int width, int height,
                                         const std::vector<int>& times) {
  std::string list;
  for (int t : times)
    list += (list.empty() ? "" : ",") + std::to_string(t);
  std::string command = "rm -rf " + dir + " && " DEMO_BINARY_DIR "/capture --size " +
                        std::to_string(width) + "x" + std::to_string(height) +
                        " --fps 20 --assets " DEMO_ASSETS_DIR " --at " + list + " --out " + dir +
                        " >/dev/null 2>&1";
  std::map<int, rgb_image> frames;
  if (system(command.c_str()) != 0)
    return frames;
  // A PNG that cannot be read still leaves an empty image under its time, which mean_difference()
  // answers with -1 and best_match() passes over.
  for (int t : times)
    read_png_rgb(dir + "/frame-" + std::to_string(t) + ".png", &frames[t]);
  return frames;
}

std::vector<int> reference_frame_times(int chompy_until_ms) {
  std::vector<int> times;
  for (int t = 0; t < chompy_from_ms; t += 500)
    times.push_back(t);
  // Starts half a second in, so 11000 itself is left out: up to 15000 this adds 11500, 13000 and
  // 14500.
  for (int t = chompy_from_ms + 500; t <= chompy_until_ms; t += 1500)
    times.push_back(t);
  return times;
}

frame_match best_match(const rgb_image& shot, const std::map<int, rgb_image>& frames, int from,
                       int to) {
  frame_match best;
  for (const auto& [t, frame] : frames) {
    double d = t >= from && t <= to ? mean_difference(shot, frame) : -1;
    // On a tie the earlier frame stays, as the map runs in time order; with no usable frame the
    // time stays -1.
    if (d >= 0 && d < best.difference)
      best = {t, d};
  }
  return best;
}

double gum_share(const rgb_image& shot) {
  size_t pink = 0, count = shot.rgb.size() / 3;
  for (size_t i = 0; i < count; i++) {
    int r = shot.rgb[i * 3], g = shot.rgb[i * 3 + 1], b = shot.rgb[i * 3 + 2];
    // Blue above green keeps out plain reds: (200, 100, 150) counts, (200, 50, 40) does not.
    if (r > 150 && r - g > 50 && b > g && b > 80)
      pink++;
  }
  return count ? (double)pink / (double)count : 0;
}
