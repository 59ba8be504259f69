// Pictures as the tests of whole runs read them: screenshots and screen
// dumps of the demo, and the frames the capture tool renders to compare
// them with.
#ifndef PICTURES_H
#define PICTURES_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

struct rgb_image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top row first
};

bool read_ppm(const std::string& path, rgb_image* image);
bool read_png_rgb(const std::string& path, rgb_image* image);
// Mean absolute difference per channel (0 to 255); -1 when the sizes differ.
double mean_difference(const rgb_image& a, const rgb_image& b);

// The picture made factor times smaller in each direction, each pixel the
// mean of the factor x factor it stands for (a screenshot of a larger
// screen, to compare with frames rendered at a smaller size).
rgb_image shrunk(const rgb_image& image, int factor);

// Frames of the demo at the given times (ms) and size, by time, rendered
// by the capture tool into dir; empty when it fails.
std::map<int, rgb_image> rendered_frames(const std::string& dir, int width, int height,
                                         const std::vector<int>& times);

struct frame_match {
  int time = -1;
  double difference = 1e9;
};

// Where the sundown ends and chompy begins, in ms.
const int chompy_from_ms = 11000;

// The times of the frames a whole run's screenshots are compared with: the
// sundown every half second, chompy every second and a half up to
// chompy_until_ms.
std::vector<int> reference_frame_times(int chompy_until_ms);

// The closest of the frames from..to (ms).
frame_match best_match(const rgb_image& shot, const std::map<int, rgb_image>& frames, int from,
                       int to);

// The share of the picture in the pink of the gums.
double gum_share(const rgb_image& shot);

#endif
