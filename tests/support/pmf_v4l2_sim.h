// A simulated Video4Linux2 device (capture or radio) for the video4linux2 elements' tests, on
// the shared interposition layer (pmf_devsim.h): a character device answering the published
// V4L2 requests (capabilities, inputs, standards, controls, tuners and frequencies, formats,
// frame sizes and intervals, the format, memory-mapped streaming and read()), with poll
// readiness and mmap of its buffers. What it answers is scripted per test; requests can be
// made to fail with an errno, once or always; what the elements wrote is recorded.
//
// Frames: the script's frames (for instance the bytes of a raw clip, one frame each) come out
// in order and repeated, one per frame period from the start of streaming (or of reading).
//
// Threads: any thread may call the device; one lock guards its state, and a blocking dequeue
// or read waits without it.
#pragma once

#include <glib.h>
#include <linux/videodev2.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/pmf_devsim.h"
#include "tests/support/pmf_oss_sim.h"

namespace pmf::test {

class SimV4l2Device : public devsim::Device {
 public:
  struct Input {
    std::string name;
    std::uint32_t type = V4L2_INPUT_TYPE_CAMERA;
    std::uint32_t audioset = 0;
    std::uint32_t tuner = 0;
  };
  struct Standard {
    v4l2_std_id id;
    std::string name;
    std::uint32_t period_num, period_den;  // seconds per frame
  };
  struct Control {
    std::uint32_t id;
    std::string name;
    std::uint32_t type = V4L2_CTRL_TYPE_INTEGER;
    std::int32_t minimum = 0, maximum = 255, step = 1, default_value = 0;
    std::uint32_t flags = 0;
  };
  struct Tuner {
    std::string name;
    std::uint32_t type = V4L2_TUNER_ANALOG_TV;
    std::uint32_t capability = 0;
    std::uint32_t rangelow = 0, rangehigh = 0xffffffff;
    std::int32_t signal = 0;
  };
  // Frame intervals of a size (seconds per frame): discrete ones, or a stepwise or continuous
  // range (step unused for continuous). |type| 0 gives the intervals of |discrete|; an unknown
  // type is reported as it is.
  struct Intervals {
    std::uint32_t type = V4L2_FRMIVAL_TYPE_DISCRETE;
    std::vector<v4l2_fract> discrete;
    v4l2_fract min{}, max{}, step{};
  };
  struct Size {
    std::uint32_t width, height;
    Intervals intervals;
  };
  // A pixel format: discrete sizes, a stepwise or continuous range, or none enumerable
  // (|sizes_type| 0: ENUM_FRAMESIZES fails with EINVAL; sizes then go from |min| to |max|).
  struct Format {
    std::uint32_t fourcc;
    std::string description;
    bool emulated = false;
    std::uint32_t sizes_type = V4L2_FRMSIZE_TYPE_DISCRETE;
    std::vector<Size> sizes;
    v4l2_frmsize_stepwise range{};  // stepwise, continuous and not enumerable
    Intervals range_intervals;      // of every size of a range
  };
  struct Setup {
    // Where the device is attached (dup opens it there again).
    std::string path = "/dev/video0";
    bool radio = false;
    std::string card = "Simulated camera";
    std::string driver = "pmfv4l2sim";
    std::uint32_t capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_READWRITE;
    unsigned minor = 0;
    std::vector<Input> inputs;
    std::vector<Standard> standards;
    v4l2_std_id current_standard = 0;
    std::vector<Control> controls;
    std::vector<Tuner> tuners;
    std::vector<Format> formats;
    // The frames, in order; for MJPG each one image.
    std::vector<std::vector<std::uint8_t>> frames;
    // Between frames; zero: the first format's first rate (30/1 without one); a frame period
    // of a day or more: no frame ever comes.
    std::chrono::nanoseconds frame_period{0};
    // Fields of the frames, in turn (empty: progressive).
    std::vector<std::uint32_t> fields;
    // Buffers the driver grants at most (0: none at all).
    std::uint32_t max_buffers = 32;
    // Interlaced formats only: a progressive request gets interlaced.
    bool interlaced_only = false;
  };

  // Requests that are not V4L2 requests: fail() with them fails opens and reads.
  static constexpr unsigned long kOpen = 0, kRead = 1;

  explicit SimV4l2Device(Setup setup);
  ~SimV4l2Device() override;

  // A setup from group |group| of a key file: "kind" (capture or radio), "card",
  // "formats" (entries "FOURCC WxH@N/D[,N/D...]", a size and its frame rates each, separated
  // by ";"), "frames" (a file of frames of the first entry's format and size back to back;
  // concatenated JPEG images for MJPG), and optionally "minor", "capabilities", "inputs"
  // (names separated by ";"), "controls" (entries "ID NAME MIN MAX DEFAULT" separated by
  // ";"), "buffers" (granted at most) and "emulated" (fourccs separated by ";"). False with
  // |error| set when the group is not valid.
  static bool setup_from_key_file(GKeyFile *file, const char *group, Setup *setup,
                                  std::string *error);

  // The setups the tests build on: a camera with YUYV and MJPG at a few sizes, no tuner; a
  // radio with one tuner from 87.5 to 108 MHz.
  static Setup camera();
  static Setup radio();

  void fail(unsigned long request, int error, bool once);

  // What the elements did.
  std::int32_t control(std::uint32_t id) const;
  std::vector<std::pair<std::uint32_t, std::int32_t>> control_writes() const;
  // The controls as they stood when each frame was taken (dequeued or read), in order.
  std::vector<std::map<std::uint32_t, std::int32_t>> frame_controls() const;
  std::uint32_t frequency(std::uint32_t tuner) const;  // in device units
  std::vector<std::uint32_t> frequency_writes() const;
  v4l2_std_id standard() const;
  int input() const;
  v4l2_pix_format format() const;
  unsigned requests(unsigned long request) const;
  bool streaming() const;
  std::size_t mapped_buffers() const;
  void set_frequency(std::uint32_t tuner, std::uint32_t units);
  void set_control(std::uint32_t id, std::int32_t value);

  mode_t mode() const override { return S_IFCHR | 0660; }
  dev_t rdev() const override;
  int open(int fd, int flags) override;
  void close(int fd) override;
  int ioctl(int fd, unsigned long request, void *arg) override;
  ssize_t read(int fd, void *buffer, std::size_t count) override;
  short poll(int fd, short events) override;
  int mmap(int fd, std::size_t length, int prot, off_t offset, void **address) override;
  void munmap(void *address, std::size_t length) override;

 private:
  using Clock = std::chrono::steady_clock;
  struct Buffer {
    std::unique_ptr<std::uint8_t[]> memory;
    std::uint32_t length = 0;
    bool queued = false;
    int mappings = 0;
  };

  int ioctl_locked(unsigned long request, void *arg, int flags, std::unique_lock<std::mutex> &lock);
  const Format *find_format_locked(std::uint32_t fourcc) const;
  void fit_locked(v4l2_pix_format *pix) const;
  std::uint32_t frame_size_locked() const;
  // The frame due next, once its time has come.
  bool frame_due_locked(Clock::time_point now) const;
  Clock::time_point next_frame_time_locked() const;
  std::chrono::nanoseconds period_locked() const;
  int dequeue_locked(v4l2_buffer *vb, bool blocking, std::unique_lock<std::mutex> &lock);
  void stop_streaming_locked();

  Setup setup_;
  mutable std::mutex lock_;  // guards everything below
  std::condition_variable changed_;
  SimRequestFailures failures_;
  std::map<int, int> fd_flags_;
  std::map<std::uint32_t, std::int32_t> controls_;
  std::vector<std::pair<std::uint32_t, std::int32_t>> control_writes_;
  std::vector<std::map<std::uint32_t, std::int32_t>> frame_controls_;
  std::map<std::uint32_t, std::uint32_t> frequencies_;
  std::vector<std::uint32_t> frequency_writes_;
  int input_ = 0;
  v4l2_pix_format format_{};
  std::vector<Buffer> buffers_;
  std::deque<std::uint32_t> queue_;                       // indices queued, in order
  std::vector<std::unique_ptr<std::uint8_t[]>> retired_;  // memory of earlier requests
  bool streaming_ = false;
  bool reading_ = false;
  Clock::time_point start_{};
  std::uint64_t frames_out_ = 0;  // frames delivered since streaming or reading started
  std::map<unsigned long, unsigned> requests_;
};

}  // namespace pmf::test
