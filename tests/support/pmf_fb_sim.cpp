// The simulated Linux framebuffer.
#include "tests/support/pmf_fb_sim.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pmf::test {

SimFramebuffer::SimFramebuffer(const Screen &screen) {
  // The virtual size starts equal to the visible one, so there is no room to pan until put_var()
  // has enlarged it.
  var_.xres = var_.xres_virtual = screen.xres;
  var_.yres = var_.yres_virtual = screen.yres;
  var_.bits_per_pixel = screen.bits_per_pixel;
  var_.red = screen.red;
  var_.green = screen.green;
  var_.blue = screen.blue;
  var_.transp = screen.transp;
  var_.activate = FB_ACTIVATE_NOW;
  var_.height = var_.width = ~0u;  // size in millimetres unknown
  // One byte less than the field is copied; fix_ starts zeroed, so the name stays terminated.
  std::strncpy(fix_.id, "pmf simfb", sizeof(fix_.id) - 1);
  fix_.type = FB_TYPE_PACKED_PIXELS;
  fix_.visual = FB_VISUAL_TRUECOLOR;
  fix_.ypanstep = 1;
  // An even ramp from 8 to 16 bits: 0x80 becomes 0x8080 and 255 becomes 0xffff. The transparency
  // table stays zero.
  for (unsigned i = 0; i < 256; ++i)
    cmap_[0][i] = cmap_[1][i] = cmap_[2][i] = std::uint16_t(i * 0x101);
  // Bits are rounded up to whole bytes, so 15 bits a pixel take 2 bytes. The default screen has
  // lines of 1024 x 2 = 2048 bytes, and 2048 x 768 = 1572864 bytes of memory. The line length must
  // be settled first, because the memory length may derive from it.
  fix_.line_length =
      screen.line_length ? screen.line_length : screen.xres * ((screen.bits_per_pixel + 7) / 8);
  fix_.smem_len = screen.smem_len ? screen.smem_len : fix_.line_length * screen.yres;
  memfd_ = screen.memory_file.empty()
               ? memfd_create("pmf-simfb", MFD_CLOEXEC)
               : ::open(screen.memory_file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // If the memory can't be made, sized or mapped, the constructor still finishes and pixels_ stays
  // null, so pixels() then returns null.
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

std::uint32_t SimFramebuffer::line_length() const {
  std::lock_guard guard(lock_);
  return fix_.line_length;
}

fb_var_screeninfo SimFramebuffer::var() const {
  std::lock_guard guard(lock_);
  return var_;
}

// A new mode as a panel of one resolution and depth takes it: the visible size, depth and
// colour layout stay, the virtual size may grow as far as the memory holds it (a smaller
// request is rounded up to the visible size), and the offsets must keep the screen inside it.
// The request is answered with the mode as set (or as it would be, for FB_ACTIVATE_TEST).
int SimFramebuffer::put_var(fb_var_screeninfo *wanted) {
  // Copies are taken under the lock and handed to changed() after it is released. The mutex isn't
  // recursive, so an override calling var() or line_length() would otherwise deadlock.
  fb_var_screeninfo var;
  fb_fix_screeninfo fix;
  {
    std::lock_guard guard(lock_);
    // A zero in one of these fields means no wish, and the present value is kept.
    if ((wanted->xres && wanted->xres != var_.xres) ||
        (wanted->yres && wanted->yres != var_.yres) ||
        (wanted->bits_per_pixel && wanted->bits_per_pixel != var_.bits_per_pixel))
      return -EINVAL;
    var = var_;
    var.xres_virtual = std::max(wanted->xres_virtual, var_.xres);
    var.yres_virtual = std::max(wanted->yres_virtual, var_.yres);
    var.xoffset = wanted->xoffset;
    var.yoffset = wanted->yoffset;
    // The line length follows the new virtual width. At 640x480 with 32 bits and memory for two
    // screens (2457600 bytes), a virtual height of 960 needs 2560 x 960 bytes and just fits; 961
    // is refused.
    const std::uint32_t line_length = var.xres_virtual * ((var.bits_per_pixel + 7) / 8);
    // The product is formed in 64 bits, since in 32 it could wrap round to a small number and
    // pass.
    if (std::uint64_t(line_length) * var.yres_virtual > fix_.smem_len ||
        var.xoffset + var.xres > var.xres_virtual || var.yoffset + var.yres > var.yres_virtual)
      return -EINVAL;
    var.activate = wanted->activate;
    *wanted = var;
    if ((wanted->activate & FB_ACTIVATE_MASK) == FB_ACTIVATE_TEST)
      return 0;
    // Mode and line length change under one lock, so a reader of either never sees a half-made
    // change.
    var_ = var;
    fix_.line_length = line_length;
    fix = fix_;
  }
  changed(var, fix);
  return 0;
}

int SimFramebuffer::pan(const fb_var_screeninfo &wanted) {
  fb_var_screeninfo var;
  fb_fix_screeninfo fix;
  {
    std::lock_guard guard(lock_);
    // Only the offsets of the request are used. The limits come from the mode in force: with 480
    // visible lines of 960, yoffset may go up to 480.
    if (wanted.xoffset + var_.xres > var_.xres_virtual ||
        wanted.yoffset + var_.yres > var_.yres_virtual)
      return -EINVAL;
    var_.xoffset = wanted.xoffset;
    var_.yoffset = wanted.yoffset;
    var = var_;
    fix = fix_;
  }
  changed(var, fix);
  return 0;
}

// Reads or writes entries of the colour map; transparency only where the caller gives it.
int SimFramebuffer::colormap(fb_cmap *cmap, bool put) {
  // The start is checked first, so that 256 - start can't wrap below zero. From entry 240, 16
  // entries are accepted and 17 refused.
  if (cmap->start >= 256 || cmap->len > 256 - cmap->start || !cmap->red || !cmap->green ||
      !cmap->blue)
    return -EINVAL;
  std::uint16_t *tables[4] = {cmap->red, cmap->green, cmap->blue, cmap->transp};
  std::lock_guard guard(lock_);
  for (unsigned t = 0; t < 4; ++t) {
    if (!tables[t])
      continue;
    std::uint16_t *mine = cmap_[t] + cmap->start;
    if (put)
      std::copy(tables[t], tables[t] + cmap->len, mine);
    else
      std::copy(mine, mine + cmap->len, tables[t]);
  }
  return 0;
}

int SimFramebuffer::ioctl(int, unsigned long request, void *arg) {
  switch (request) {
    case FBIOGET_FSCREENINFO: {
      std::lock_guard guard(lock_);
      std::memcpy(arg, &fix_, sizeof(fix_));
      return 0;
    }
    case FBIOGET_VSCREENINFO: {
      std::lock_guard guard(lock_);
      std::memcpy(arg, &var_, sizeof(var_));
      return 0;
    }
    // put_var() and pan() take the lock themselves, so it must not be held here.
    case FBIOPUT_VSCREENINFO:
      return put_var(static_cast<fb_var_screeninfo *>(arg));
    case FBIOPAN_DISPLAY:
      return pan(*static_cast<const fb_var_screeninfo *>(arg));
    case FBIOGETCMAP:
      return colormap(static_cast<fb_cmap *>(arg), false);
    case FBIOPUTCMAP:
      return colormap(static_cast<fb_cmap *>(arg), true);
    case FBIO_WAITFORVSYNC:
      // There is no refresh to wait for, so the call returns at once.
      return 0;
    default:
      return -ENOTTY;
  }
}

int SimFramebuffer::mmap(int, std::size_t length, int prot, off_t offset, void **address) {
  // Only the pixel memory can be mapped, from its start; a shorter length than the whole is
  // accepted.
  if (memfd_ < 0 || offset != 0 || length > fix_.smem_len)
    return -EINVAL;
  // The mapping is shared with the one behind pixels(), so what the program draws shows up there
  // without copying.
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
