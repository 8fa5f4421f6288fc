// A simulated Linux framebuffer (/dev/fb0 and the like) for the framebuffer sink's tests and
// for DirectFB's fbdev system: it answers both screen-information requests from a scripted
// screen (resolution, bits per pixel, colour bit fields, line length with any padding, memory
// length), keeps a colour map, takes a new virtual size and panning within its memory as a
// fixed-mode panel does, and maps its memory from a memfd (or a file that a test reads once the
// program is gone), which the test reads back through pixels().
#pragma once

#include <linux/fb.h>

#include <cstdint>
#include <mutex>
#include <string>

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
    std::string memory_file;        // empty: the memory is a memfd
  };

  explicit SimFramebuffer(const Screen &screen);
  ~SimFramebuffer() override;

  // The screen's memory as the device holds it (smem_len bytes), filled with 0xee at start.
  const std::uint8_t *pixels() const { return pixels_; }
  std::uint32_t line_length() const;
  std::uint32_t smem_len() const { return fix_.smem_len; }
  // The variable screen information as the program last set it (virtual size, offsets).
  fb_var_screeninfo var() const;

  mode_t mode() const override { return S_IFCHR | 0660; }
  int ioctl(int fd, unsigned long request, void *arg) override;
  int mmap(int fd, std::size_t length, int prot, off_t offset, void **address) override;
  void munmap(void *address, std::size_t length) override;

 protected:
  // Called after the program changed the virtual size or panned, with no lock held.
  virtual void changed(const fb_var_screeninfo & /*var*/, const fb_fix_screeninfo & /*fix*/) {}

 private:
  int put_var(fb_var_screeninfo *wanted);
  int pan(const fb_var_screeninfo &wanted);
  int colormap(fb_cmap *cmap, bool put);

  mutable std::mutex lock_;  // guards fix_.line_length and var_ after construction
  fb_fix_screeninfo fix_{};
  fb_var_screeninfo var_{};
  // The colour map (gamma ramp of a true-colour screen): red, green, blue, transparency.
  std::uint16_t cmap_[4][256] = {};
  int memfd_ = -1;
  std::uint8_t *pixels_ = nullptr;  // the test's own mapping of the memory
};

}  // namespace pmf::test
