// The simulated Linux framebuffer.
#include "tests/support/pmf_fb_sim.h"

#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pmf::test {

SimFramebuffer::SimFramebuffer(const Screen &screen) {
  var_.xres = var_.xres_virtual = screen.xres;
  var_.yres = var_.yres_virtual = screen.yres;
  var_.bits_per_pixel = screen.bits_per_pixel;
  var_.red = screen.red;
  var_.green = screen.green;
  var_.blue = screen.blue;
  var_.transp = screen.transp;
  std::strncpy(fix_.id, "pmf simfb", sizeof(fix_.id) - 1);
  fix_.type = FB_TYPE_PACKED_PIXELS;
  fix_.visual = FB_VISUAL_TRUECOLOR;
  fix_.line_length =
      screen.line_length ? screen.line_length : screen.xres * ((screen.bits_per_pixel + 7) / 8);
  fix_.smem_len = screen.smem_len ? screen.smem_len : fix_.line_length * screen.yres;
  memfd_ = memfd_create("pmf-simfb", MFD_CLOEXEC);
  if (memfd_ >= 0 && ftruncate(memfd_, off_t(fix_.smem_len)) == 0) {
    void *p = ::mmap(nullptr, fix_.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, memfd_, 0);
    if (p != MAP_FAILED) {
      pixels_ = static_cast<std::uint8_t *>(p);
      std::memset(pixels_, 0xee, fix_.smem_len);
    }
  }
}

SimFramebuffer::~SimFramebuffer() {
  if (pixels_)
    ::munmap(pixels_, fix_.smem_len);
  if (memfd_ >= 0)
    ::close(memfd_);
}

int SimFramebuffer::ioctl(int, unsigned long request, void *arg) {
  switch (request) {
    case FBIOGET_FSCREENINFO:
      std::memcpy(arg, &fix_, sizeof(fix_));
      return 0;
    case FBIOGET_VSCREENINFO:
      std::memcpy(arg, &var_, sizeof(var_));
      return 0;
    default:
      return -ENOTTY;
  }
}

int SimFramebuffer::mmap(int, std::size_t length, int prot, off_t offset, void **address) {
  if (memfd_ < 0 || offset != 0 || length > fix_.smem_len)
    return -EINVAL;
  void *p = ::mmap(nullptr, length, prot, MAP_SHARED, memfd_, 0);
  if (p == MAP_FAILED)
    return -errno;
  *address = p;
  return 0;
}

void SimFramebuffer::munmap(void *address, std::size_t length) {
  ::munmap(address, length);
}

}  // namespace pmf::test
