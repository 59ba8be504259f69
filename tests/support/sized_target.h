// An offscreen framebuffer of any size for the GL tests, bound while it
// lives: RGBA8 colour and 16-bit depth, read back top row first.
#ifndef SIZED_TARGET_H
#define SIZED_TARGET_H

#include <stdint.h>

#include <vector>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

struct rgb {
  uint8_t r, g, b;
};

// A framebuffer of the given size: RGBA8 colour, 16-bit depth.
class sized_target {
 public:
  sized_target(int width, int height) : width_(width), height_(height) {
    glGenFramebuffers(1, &fbo_);
    glGenRenderbuffers(2, buffers_);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers_[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers_[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers_[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers_[1]);
    complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glViewport(0, 0, width, height);
  }
  ~sized_target() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo_);
    glDeleteRenderbuffers(2, buffers_);
  }
  bool complete() const { return complete_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Top row first.
  std::vector<rgb> pixels() const {
    std::vector<uint8_t> raw((size_t)width_ * height_ * 4);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    std::vector<rgb> out((size_t)width_ * height_);
    for (int y = 0; y < height_; y++)
      for (int x = 0; x < width_; x++) {
        const uint8_t* p = &raw[((size_t)(height_ - 1 - y) * width_ + x) * 4];
        out[(size_t)y * width_ + x] = rgb{p[0], p[1], p[2]};
      }
    return out;
  }

 private:
  int width_, height_;
  GLuint fbo_ = 0, buffers_[2] = {0, 0};
  bool complete_ = false;
};

#endif
