// A simulated Linux framebuffer (/dev/fb0 and the like) for the framebuffer sink's tests: it
// answers both screen-information requests from a scripted screen (resolution, bits per
// pixel, colour bit fields, line length with any padding, memory length) and maps its memory
// from a memfd, which the test reads back through pixels().
#pragma once

#include <linux/fb.h>

#include <cstdint>
#include <mutex>

#include "tests/support/pmf_devsim.h"

namespace pmf::test {

class SimFramebuffer : public devsim::Device {
 public:
  struct Screen {
    std::uint32_t xres = 1024, yres = 768;
    std::uint32_t bits_per_pixel = 16;
    fb_bitfield red = {11, 5, 0}, green = {5, 6, 0}, blue = {0, 5, 0}, transp = {0, 0, 0};
    std::uint32_t line_length = 0;  // 0: xres x bytes per pixel
    std::uint32_t smem_len = 0;     // 0: line_length x yres
  };

  explicit SimFramebuffer(const Screen &screen);
  ~SimFramebuffer() override;

  // The screen's memory as the device holds it (smem_len bytes), filled with 0xee at start.
  const std::uint8_t *pixels() const { return pixels_; }
  std::uint32_t line_length() const { return fix_.line_length; }
  std::uint32_t smem_len() const { return fix_.smem_len; }

  mode_t mode() const override { return S_IFCHR | 0660; }
  int ioctl(int fd, unsigned long request, void *arg) override;
  int mmap(int fd, std::size_t length, int prot, off_t offset, void **address) override;
  void munmap(void *address, std::size_t length) override;

 private:
  fb_fix_screeninfo fix_{};
  fb_var_screeninfo var_{};
  int memfd_ = -1;
  std::uint8_t *pixels_ = nullptr;  // the test's own mapping of the memfd
};

}  // namespace pmf::test
