// The PNG loader: decoding small images that the tests write with libpng,
// refusing what it cannot load without touching the caller's values or
// leaking the file, and uploading pixel blocks into textures that read back
// unskewed and upright.
#include <dirent.h>
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "files.h"
#include "gl_context.h"
#include "png_write.h"
#include "readpng.h"

namespace {

std::string fixture_path(const std::string& name) {
  mkdir("readpng_fixtures", 0755);
  return "readpng_fixtures/" + name;
}

// Writes rows (row_bytes apart, top row first) as a PNG. Samples of 16-bit
// images are given big-endian, as PNG stores them. Palette images get a
// 16-entry grey ramp. Returns false if libpng refused.
bool write_png(const char* path, int width, int height, int colour_type, int bit_depth,
               const uint8_t* rows, size_t row_bytes) {
  png_color grey_ramp[16];
  for (int i = 0; i < 16; i++)
    grey_ramp[i].red = grey_ramp[i].green = grey_ramp[i].blue = (png_byte)(i * 17);
  png_picture picture(width, height, rows, colour_type, bit_depth);
  picture.row_bytes = row_bytes;
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    picture.palette = grey_ramp;
    picture.palette_size = 16;
  }
  return png_write_file(path, picture);
}

// Distinct 8-bit samples for every pixel and channel.
std::vector<uint8_t> sample_pattern(int width, int height, int channels) {
  std::vector<uint8_t> samples((size_t)width * height * channels);
  for (size_t i = 0; i < samples.size(); i++)
    samples[i] = (uint8_t)(7 + i * 11);
  return samples;
}

// Writes an image of the given kind whose 8-bit samples are `samples`; for
// 16-bit images each sample becomes its high byte, over a low byte of 0xA5.
std::string write_image(const std::string& name, int width, int height, int colour_type,
                        int bit_depth, const std::vector<uint8_t>& samples) {
  std::string path = fixture_path(name);
  std::vector<uint8_t> rows;
  if (bit_depth == 16) {
    for (uint8_t s : samples) {
      rows.push_back(s);
      rows.push_back(0xA5);
    }
  } else {
    rows = samples;
  }
  size_t row_bytes = rows.size() / height;
  EXPECT_TRUE(write_png(path.c_str(), width, height, colour_type, bit_depth, rows.data(),
                        row_bytes))
      << path;
  return path;
}

int open_descriptor_count(void) {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir)
    return -1;
  while (readdir(dir))
    count++;
  closedir(dir);
  return count;
}

// What a call to readpng_image left behind, with the caller's values
// preset to sentinels so that untouched ones show.
struct load_result {
  char* pixels;
  int width = -11;
  int height = -12;
  int alpha = -13;
  std::string err;
};

load_result load(const std::string& path) {
  load_result r;
  ::testing::internal::CaptureStderr();
  r.pixels = readpng_image(path.c_str(), &r.width, &r.height, &r.alpha);
  r.err = ::testing::internal::GetCapturedStderr();
  return r;
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ReadpngImage, DecodesRgbAndRgbaIntoTopFirstPackedRows) {
  struct decode_case {
    const char* name;
    int colour_type;
    int bit_depth;
    int expected_alpha;
  };
  const decode_case cases[] = {
      {"rgb8.png", PNG_COLOR_TYPE_RGB, 8, 0},
      {"rgba8.png", PNG_COLOR_TYPE_RGB_ALPHA, 8, 1},
      // 16-bit samples come back as their high bytes.
      {"rgb16.png", PNG_COLOR_TYPE_RGB, 16, 0},
      {"rgba16.png", PNG_COLOR_TYPE_RGB_ALPHA, 16, 1},
  };
  for (const decode_case& c : cases) {
    SCOPED_TRACE(c.name);
    int channels = png_channels(c.colour_type);
    std::vector<uint8_t> samples = sample_pattern(3, 2, channels);
    std::string path = write_image(c.name, 3, 2, c.colour_type, c.bit_depth, samples);
    int fds = open_descriptor_count();

    load_result r = load(path);
    ASSERT_NE(r.pixels, nullptr) << r.err;
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.alpha, c.expected_alpha);
    EXPECT_EQ(r.err, "Reading image: 3x2x" + std::to_string(c.bit_depth) + "\n");
    // 18 bytes for RGB, 24 for RGBA; the first row of the file first.
    ASSERT_EQ(samples.size(), (size_t)(3 * 2 * (3 + c.expected_alpha)));
    EXPECT_EQ(std::vector<uint8_t>(r.pixels, r.pixels + samples.size()), samples);
    EXPECT_EQ(open_descriptor_count(), fds) << "file left open";
    free(r.pixels);
  }
}

// The asset tool packs its pictures with chosen filters and zlib levels;
// each packing must change the file and still load as the same pixels.
TEST(ReadpngImage, EveryPackingOfTheImageDataLoadsTheSamePixels) {
  struct packing_case {
    const char* name;
    int filters;
    int level;
  };
  const packing_case cases[] = {
      {"packed-default.png", 0, -1},
      {"packed-sub-9.png", PNG_FILTER_SUB, 9},
      {"packed-none-1.png", PNG_FILTER_NONE, 1},
      {"packed-paeth-0.png", PNG_FILTER_PAETH, 0},
  };
  const int width = 40, height = 30;
  std::vector<uint8_t> samples = sample_pattern(width, height, 4);
  std::vector<std::vector<uint8_t>> files;
  for (const packing_case& c : cases) {
    SCOPED_TRACE(c.name);
    png_picture picture(width, height, samples.data(), PNG_COLOR_TYPE_RGB_ALPHA);
    picture.filters = c.filters;
    picture.compression_level = c.level;
    std::string path = fixture_path(c.name);
    ASSERT_TRUE(png_write_file(path.c_str(), picture));
    std::vector<uint8_t> file = read_file(path);
    ASSERT_FALSE(file.empty());
    for (const std::vector<uint8_t>& other : files)
      EXPECT_NE(file, other) << "the packing was not applied";
    files.push_back(file);

    load_result r = load(path);
    ASSERT_NE(r.pixels, nullptr) << r.err;
    EXPECT_EQ(std::vector<uint8_t>(r.pixels, r.pixels + samples.size()), samples);
    free(r.pixels);
  }
}

TEST(ReadpngImage, AcceptsNullWidthAndHeight) {
  std::vector<uint8_t> samples = sample_pattern(3, 2, 4);
  std::string path = write_image("null_size.png", 3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, samples);
  int alpha = -1;
  ::testing::internal::CaptureStderr();
  char* pixels = readpng_image(path.c_str(), NULL, NULL, &alpha);
  ::testing::internal::GetCapturedStderr();
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(alpha, 1);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + samples.size()), samples);
  free(pixels);
}

TEST(ReadpngImage, FilesThatAreNoPngLeaveEverythingUntouched) {
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  std::string missing = fixture_path("missing.png");
  remove(missing.c_str());
  std::string text = fixture_path("notes.txt");
  ASSERT_TRUE(write_file(text, "These are not the pixels you are looking for.\n"));
  std::string short_file = fixture_path("short.png");
  ASSERT_TRUE(write_file(short_file, signature.substr(0, 5)));
  std::string empty = fixture_path("empty.png");
  ASSERT_TRUE(write_file(empty, ""));

  struct not_png_case {
    std::string path;
    std::string message;
  };
  const not_png_case cases[] = {
      {missing, "Can't load file " + missing + "\n"},
      {text, "File " + text + " doesn't look like a PNG\n"},
      {short_file, "File " + short_file + " doesn't look like a PNG\n"},
      {empty, "File " + empty + " doesn't look like a PNG\n"},
  };
  for (const not_png_case& c : cases) {
    SCOPED_TRACE(c.path);
    int fds = open_descriptor_count();
    load_result r = load(c.path);
    EXPECT_EQ(r.pixels, nullptr);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.width, -11);
    EXPECT_EQ(r.height, -12);
    EXPECT_EQ(r.alpha, -13);
    EXPECT_EQ(open_descriptor_count(), fds) << "file left open";
  }
}

TEST(ReadpngImage, DamagedDataIsReportedAfterLibpngAndFreed) {
  // Noise does not compress, so half the file ends inside the image data
  // with the signature and header chunk intact.
  std::vector<uint8_t> noise(32 * 32 * 3);
  uint32_t seed = 12345;
  for (uint8_t& b : noise) {
    seed = seed * 1103515245u + 12345u;
    b = (uint8_t)(seed >> 24);
  }
  std::string whole = write_image("whole.png", 32, 32, PNG_COLOR_TYPE_RGB, 8, noise);
  std::string bytes = read_text_file(whole);
  ASSERT_GT(bytes.size(), 2000u);
  std::string truncated = fixture_path("truncated.png");
  ASSERT_TRUE(write_file(truncated, bytes.substr(0, bytes.size() / 2)));

  // A flipped bit in the header chunk fails its CRC before any row is read.
  std::string corrupt = fixture_path("corrupt_header.png");
  std::string damaged = bytes;
  damaged[8 + 8 + 2] ^= 0x40;  // inside IHDR's width field
  ASSERT_TRUE(write_file(corrupt, damaged));

  int fds = open_descriptor_count();
  load_result r = load(truncated);
  EXPECT_EQ(r.pixels, nullptr);
  EXPECT_NE(r.err.find("Reading image: 32x32x8\n"), std::string::npos) << r.err;
  EXPECT_TRUE(ends_with(r.err, "\nProblem loading PNG " + truncated + "\n")) << r.err;
  EXPECT_EQ(r.alpha, 0) << "the alpha flag is stored once the colour type is known";
  EXPECT_EQ(r.width, -11);
  EXPECT_EQ(r.height, -12);
  EXPECT_EQ(open_descriptor_count(), fds) << "file left open";

  r = load(corrupt);
  EXPECT_EQ(r.pixels, nullptr);
  EXPECT_EQ(r.err.find("Reading image"), std::string::npos) << r.err;
  EXPECT_TRUE(ends_with(r.err, "\nProblem loading PNG " + corrupt + "\n")) << r.err;
  EXPECT_EQ(r.alpha, -13);
  EXPECT_EQ(r.width, -11);
  EXPECT_EQ(r.height, -12);
  EXPECT_EQ(open_descriptor_count(), fds) << "file left open";
}

TEST(ReadpngImage, RefusesColourTypesOtherThanRgbAndRgba) {
  struct refused_case {
    const char* name;
    int colour_type;
    int bit_depth;
    const char* kind;
  };
  const refused_case cases[] = {
      {"grey.png", PNG_COLOR_TYPE_GRAY, 8, "greyscale"},
      {"grey16.png", PNG_COLOR_TYPE_GRAY, 16, "greyscale"},
      {"grey_alpha.png", PNG_COLOR_TYPE_GRAY_ALPHA, 8, "greyscale with alpha"},
      {"palette.png", PNG_COLOR_TYPE_PALETTE, 8, "palette"},
      {"palette4.png", PNG_COLOR_TYPE_PALETTE, 4, "palette"},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Palette indices 0..15, packed two to a byte at 4 bits.
    std::vector<uint8_t> samples = sample_pattern(4, 2, png_channels(c.colour_type));
    for (uint8_t& s : samples)
      s = c.colour_type == PNG_COLOR_TYPE_PALETTE ? (uint8_t)(s & 0x0f) : s;
    if (c.bit_depth == 4)
      samples = {0x01, 0x23, 0x45, 0x67};
    std::string path = write_image(c.name, 4, 2, c.colour_type, c.bit_depth, samples);

    int fds = open_descriptor_count();
    load_result r = load(path);
    EXPECT_EQ(r.pixels, nullptr);
    std::string reading = "Reading image: 4x2x" + std::to_string(c.bit_depth) + "\n";
    ASSERT_EQ(r.err.compare(0, reading.size(), reading), 0) << r.err;
    std::string refusal = r.err.substr(reading.size());
    EXPECT_EQ(refusal, "Can't load PNG " + path + ": " + c.kind +
                           " images are not supported, only RGB and RGBA\n");
    EXPECT_EQ(r.width, -11);
    EXPECT_EQ(r.height, -12);
    EXPECT_EQ(r.alpha, -13);
    EXPECT_EQ(open_descriptor_count(), fds) << "file left open";
  }
}

// Reads a texture back through a framebuffer: row 0 is the first row of
// the uploaded data.
std::vector<uint8_t> read_texture(GLuint texture, int width, int height) {
  GLuint framebuffer;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
  std::vector<uint8_t> rgba((size_t)width * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  return rgba;
}

TEST(ReadpngBindgl2d, UploadsOddWidthRgbWithoutSkewTopRowFirst) {
  make_test_gl_context();
  // 5 RGB pixels make 15-byte rows: with the default unpack alignment of 4
  // the GL would step 16 bytes from row to row.
  std::vector<uint8_t> samples = sample_pattern(5, 3, 3);
  std::string path = write_image("odd_width.png", 5, 3, PNG_COLOR_TYPE_RGB, 8, samples);
  load_result r = load(path);
  ASSERT_NE(r.pixels, nullptr) << r.err;
  ASSERT_EQ(r.alpha, 0);

  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  GLuint texture = readpng_bindgl2d(r.pixels, r.width, r.height, r.alpha);
  free(r.pixels);
  EXPECT_NE(texture, 0u);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  GLint bound = 0, alignment = 0, min_filter = 0, mag_filter = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
  EXPECT_EQ((GLuint)bound, texture);
  EXPECT_EQ(alignment, 1) << "the unpack alignment stays 1 for later uploads";
  EXPECT_EQ(min_filter, GL_LINEAR);
  EXPECT_EQ(mag_filter, GL_LINEAR);

  std::vector<uint8_t> rgba = read_texture(texture, 5, 3);
  for (int i = 0; i < 5 * 3; i++) {
    SCOPED_TRACE("pixel " + std::to_string(i));
    EXPECT_EQ(rgba[i * 4 + 0], samples[i * 3 + 0]);
    EXPECT_EQ(rgba[i * 4 + 1], samples[i * 3 + 1]);
    EXPECT_EQ(rgba[i * 4 + 2], samples[i * 3 + 2]);
    EXPECT_EQ(rgba[i * 4 + 3], 255) << "an RGB texture is opaque";
  }
}

TEST(ReadpngBindgl2d, UploadsRgbaWithItsAlpha) {
  make_test_gl_context();
  std::vector<uint8_t> samples = sample_pattern(3, 2, 4);
  GLuint texture = readpng_bindgl2d((const char*)samples.data(), 3, 2, 1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(read_texture(texture, 3, 2), samples);

  GLuint second = readpng_bindgl2d((const char*)samples.data(), 3, 2, 1);
  EXPECT_NE(second, texture) << "every upload makes a new texture";
}

}  // namespace
