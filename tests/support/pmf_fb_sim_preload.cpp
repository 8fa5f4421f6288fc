// libpmffbsim.so: a simulated framebuffer, and an input event device beside it, for programs
// that are not tests (DirectFB programs on its fbdev system), loaded with LD_PRELOAD and set up
// by the environment:
//
//   PMF_FBSIM_MEMORY   file that holds the framebuffer's memory (required), made when the
//                      program first opens the device; beside it,
//                      "<file>.mode" has one line "xres yres xres_virtual yres_virtual xoffset
//                      yoffset bits_per_pixel line_length", rewritten whenever the program
//                      changes the mode or pans, so that a test finds the page shown
//   PMF_FBSIM_DEVICE   path of the framebuffer (default /dev/fb0)
//   PMF_FBSIM_SCREEN   "WIDTHxHEIGHT" (default 640x480), 32 bits a pixel (x8r8g8b8), with
//                      memory for PMF_FBSIM_PAGES screens (default 2)
//   PMF_FBSIM_EVENTS   feed file of the input device: struct input_event records appended to it
//                      reach the program as the device's events (optional: no device without)
//   PMF_FBSIM_EVENT_DEVICE  path of the input device (default /dev/input/event0); a keyboard
//                      with the keys below 0x100 and a mouse's buttons and relative axes
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "tests/support/pmf_evdev_sim.h"
#include "tests/support/pmf_fb_sim.h"

namespace {

using pmf::test::SimEventDevice;
using pmf::test::SimFramebuffer;

// The framebuffer, telling the test through the mode file which page it shows.
class ReportingFramebuffer : public SimFramebuffer {
 public:
  ReportingFramebuffer(const Screen &screen, std::string mode_file)
      : SimFramebuffer(screen), mode_file_(std::move(mode_file)) {
    write_mode(var(), line_length());
  }

 protected:
  void changed(const fb_var_screeninfo &var, const fb_fix_screeninfo &fix) override {
    write_mode(var, fix.line_length);
  }

 private:
  void write_mode(const fb_var_screeninfo &var, std::uint32_t line_length) {
    const std::string temporary = mode_file_ + ".new";
    FILE *file = std::fopen(temporary.c_str(), "w");
    if (!file)
      return;
    std::fprintf(file, "%u %u %u %u %u %u %u %u\n", var.xres, var.yres, var.xres_virtual,
                 var.yres_virtual, var.xoffset, var.yoffset, var.bits_per_pixel, line_length);
    std::fclose(file);
    std::rename(temporary.c_str(), mode_file_.c_str());
  }

  const std::string mode_file_;
};

// The framebuffer made at its first open, so that a process that never opens it (the program
// that starts the one under test, a registry scanner it starts) leaves the memory file alone.
class FirstOpenFramebuffer : public pmf::test::devsim::Device {
 public:
  FirstOpenFramebuffer(SimFramebuffer::Screen screen, std::string mode_file)
      : screen_(std::move(screen)), mode_file_(std::move(mode_file)) {}

  mode_t mode() const override { return S_IFCHR | 0660; }
  int open(int fd, int flags) override { return made()->open(fd, flags); }
  void close(int fd) override { made()->close(fd); }
  int ioctl(int fd, unsigned long request, void *arg) override {
    return made()->ioctl(fd, request, arg);
  }
  int mmap(int fd, std::size_t length, int prot, off_t offset, void **address) override {
    return made()->mmap(fd, length, prot, offset, address);
  }
  void munmap(void *address, std::size_t length) override { made()->munmap(address, length); }

 private:
  ReportingFramebuffer *made() {
    std::call_once(once_, [this] {
      framebuffer_ = std::make_unique<ReportingFramebuffer>(screen_, mode_file_);
    });
    return framebuffer_.get();
  }

  const SimFramebuffer::Screen screen_;
  const std::string mode_file_;
  std::once_flag once_;
  std::unique_ptr<ReportingFramebuffer> framebuffer_;
};

struct Simulated {
  std::unique_ptr<pmf::test::devsim::Attachment> framebuffer, events;
};

// The devices live as long as the process: their paths must answer until its very end.
Simulated *simulated = nullptr;

std::string env_or(const char *name, const char *fallback) {
  const gchar *value = g_getenv(name);
  return value && *value ? value : fallback;
}

__attribute__((constructor)) void attach_simulated_devices() {
  const std::string memory = env_or("PMF_FBSIM_MEMORY", "");
  if (memory.empty())
    return;
  SimFramebuffer::Screen screen;
  unsigned width = 640, height = 480;
  const std::string size = env_or("PMF_FBSIM_SCREEN", "640x480");
  if (std::sscanf(size.c_str(), "%ux%u", &width, &height) != 2 || !width || !height) {
    std::fprintf(stderr, "pmffbsim: PMF_FBSIM_SCREEN=%s is no WIDTHxHEIGHT\n", size.c_str());
    return;
  }
  const auto pages =
      unsigned(std::max(1L, std::strtol(env_or("PMF_FBSIM_PAGES", "2").c_str(), nullptr, 10)));
  screen.xres = width;
  screen.yres = height;
  screen.bits_per_pixel = 32;
  screen.red = {16, 8, 0};
  screen.green = {8, 8, 0};
  screen.blue = {0, 8, 0};
  screen.transp = {0, 0, 0};
  screen.smem_len = width * 4 * height * pages;
  screen.memory_file = memory;
  simulated = new Simulated;
  simulated->framebuffer = std::make_unique<pmf::test::devsim::Attachment>(
      env_or("PMF_FBSIM_DEVICE", "/dev/fb0"),
      std::make_shared<FirstOpenFramebuffer>(screen, memory + ".mode"));
  const std::string feed = env_or("PMF_FBSIM_EVENTS", "");
  if (!feed.empty()) {
    SimEventDevice::Setup setup;
    for (std::uint16_t key = KEY_ESC; key < BTN_MISC; ++key)
      setup.keys.push_back(key);
    for (std::uint16_t button = BTN_LEFT; button <= BTN_TASK; ++button)
      setup.keys.push_back(button);
    setup.relative_axes = true;
    setup.feed_file = feed;
    simulated->events = std::make_unique<pmf::test::devsim::Attachment>(
        env_or("PMF_FBSIM_EVENT_DEVICE", "/dev/input/event0"),
        std::make_shared<SimEventDevice>(setup));
  }
}

}  // namespace
