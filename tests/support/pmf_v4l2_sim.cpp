// The simulated Video4Linux2 device.
#include "tests/support/pmf_v4l2_sim.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pmf::test {

namespace {

// Zeroes the whole field first, then copies at most size - 1 bytes, so the result is
// zero-terminated even when cut: a 20-character name in a 16-byte field keeps its first 15.
void copy_name(std::uint8_t *to, std::size_t size, const std::string &name) {
  std::memset(to, 0, size);
  std::memcpy(to, name.data(), std::min(size - 1, name.size()));
}

// The caller's untyped ioctl argument seen as the structure its request code implies. Nothing
// checks the match, so T must be the type that belongs to the request.
template <typename T>
T &as(void *arg) {
  return *static_cast<T *>(arg);
}

// Reads exactly four characters and needs no terminator, so a shorter string must be kept out by
// the caller. The first character lands in the lowest byte: "YUYV" gives 0x56595559.
std::uint32_t fourcc_of(const char *f) {
  return v4l2_fourcc(f[0], f[1], f[2], f[3]);
}

}  // namespace

// Every control starts at its default, and the current format is the first one listed at its first
// size, or at the smallest size of its range. The order of setup_.formats therefore decides what a
// client finds before its first VIDIOC_S_FMT.
SimV4l2Device::SimV4l2Device(Setup setup) : setup_(std::move(setup)) {
  for (const Control &c : setup_.controls)
    controls_[c.id] = c.default_value;
  if (!setup_.formats.empty()) {
    const Format &f = setup_.formats.front();
    format_.pixelformat = f.fourcc;
    if (!f.sizes.empty()) {
      format_.width = f.sizes.front().width;
      format_.height = f.sizes.front().height;
    } else {
      format_.width = std::max(f.range.min_width, 1u);
      format_.height = std::max(f.range.min_height, 1u);
    }
    format_.field = V4L2_FIELD_NONE;
    // Needs no lock here, as no other thread can know the object before its constructor ends.
    fit_locked(&format_);
  }
}

SimV4l2Device::~SimV4l2Device() = default;

// A preset that tests adjust before they build a device from it. It puts no frames in the setup,
// and without frames none ever falls due.
SimV4l2Device::Setup SimV4l2Device::camera() {
  Setup setup;
  setup.inputs = {{"Camera 1"}};
  // The numbers are minimum, maximum, step and default.
  setup.controls = {{V4L2_CID_BRIGHTNESS, "Brightness", V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 128},
                    {V4L2_CID_CONTRAST, "Contrast", V4L2_CTRL_TYPE_INTEGER, 0, 127, 1, 64},
                    {V4L2_CID_HFLIP, "Horizontal Flip", V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 0}};
  Format yuyv{fourcc_of("YUYV"), "YUYV 4:2:2"};
  // Intervals are seconds per frame, numerator first: {1, 30} is 30 frames a second. The first
  // interval of the first size also sets the pace of delivery (see period_locked).
  yuyv.sizes = {{320, 240, {V4L2_FRMIVAL_TYPE_DISCRETE, {{1, 30}, {1, 15}}}},
                {640, 480, {V4L2_FRMIVAL_TYPE_DISCRETE, {{1, 30}}}}};
  Format mjpg{fourcc_of("MJPG"), "Motion-JPEG"};
  mjpg.sizes = {{640, 480, {V4L2_FRMIVAL_TYPE_DISCRETE, {{1, 30}}}}};
  setup.formats = {yuyv, mjpg};
  return setup;
}

// A preset with a tuner and no picture formats, so the capture format requests answer -EINVAL. The
// mute control defaults to 1: the radio starts muted.
SimV4l2Device::Setup SimV4l2Device::radio() {
  Setup setup;
  setup.radio = true;
  setup.card = "Simulated radio";
  setup.capabilities = V4L2_CAP_TUNER | V4L2_CAP_RADIO | V4L2_CAP_AUDIO;
  setup.controls = {{V4L2_CID_AUDIO_MUTE, "Mute", V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1}};
  // 87.5 to 108 MHz in units of 62.5 Hz.
  setup.tuners = {{"FM", V4L2_TUNER_RADIO, V4L2_TUNER_CAP_LOW, 1400000, 1728000, 0xffff}};
  return setup;
}

namespace {

// The bytes of one frame of |fourcc| at |width|x|height|, or 0 when frames have no fixed size.
std::size_t raw_frame_size(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height) {
  // Rows are counted without the padding that frame_size_locked adds. At 320x240 YUYV takes 153600
  // bytes and YUV420 115200. Widening to size_t first keeps the product from wrapping in 32 bits.
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_YVYU:
    case V4L2_PIX_FMT_RGB565:
      return std::size_t(width) * height * 2;
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21:
      return std::size_t(width) * height * 3 / 2;
    case V4L2_PIX_FMT_GREY:
      return std::size_t(width) * height;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
      return std::size_t(width) * height * 3;
    default:
      return 0;
  }
}

// Trims spaces around each item and drops items that are then empty, so "a; b;;" gives "a" and
// "b", and an empty text gives nothing. With a space as separator, runs of spaces count as one.
std::vector<std::string> split(const std::string &text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos)
      end = text.size();
    std::string item = text.substr(start, end - start);
    const auto first = item.find_first_not_of(' ');
    const auto last = item.find_last_not_of(' ');
    if (first != std::string::npos)
      out.push_back(item.substr(first, last - first + 1));
    start = end + 1;
  }
  return out;
}

}  // namespace

// Starts from the preset that "kind" names and lets the group's other keys replace parts of it. On
// false, |error| says why and |setup| may already be partly changed.
bool SimV4l2Device::setup_from_key_file(GKeyFile *file, const char *group, Setup *setup,
                                        std::string *error) {
  auto text = [&](const char *key) -> std::string {
    // The returned string is ours to free. A missing key gives null, which becomes "", so for most
    // keys below missing and empty both mean "keep the preset".
    gchar *value = g_key_file_get_string(file, group, key, nullptr);
    std::string out = value ? value : "";
    g_free(value);
    return out;
  };
  const std::string kind = text("kind");
  if (kind == "radio")
    *setup = radio();
  else if (kind == "capture")
    *setup = camera();
  else {
    *error = std::string(group) + ": kind is neither capture nor radio";
    return false;
  }
  // The group's name doubles as the path of the device.
  setup->path = group;
  if (!text("card").empty())
    setup->card = text("card");
  if (!text("minor").empty())
    setup->minor = unsigned(std::stoul(text("minor")));
  // Base 0 lets the file write the flags in hexadecimal with a 0x prefix as well as in decimal.
  if (!text("capabilities").empty())
    setup->capabilities = std::uint32_t(std::stoul(text("capabilities"), nullptr, 0));
  if (!text("buffers").empty())
    setup->max_buffers = std::uint32_t(std::stoul(text("buffers")));
  // Tests for the key itself, not for text in it: an empty "inputs" gives a device without inputs,
  // while a missing one keeps the preset's. "controls" works the same way.
  if (g_key_file_has_key(file, group, "inputs", nullptr)) {
    setup->inputs.clear();
    for (const std::string &name : split(text("inputs"), ';'))
      setup->inputs.push_back({name});
  }
  if (g_key_file_has_key(file, group, "controls", nullptr)) {
    setup->controls.clear();
    for (const std::string &entry : split(text("controls"), ';')) {
      // Fields are parted by spaces, so a control's name cannot hold one. "0x980900 Brightness 0
      // 255 128" makes an integer control with range 0 to 255, step 1 and default 128.
      const auto fields = split(entry, ' ');
      if (fields.size() != 5) {
        *error = std::string(group) + ": control \"" + entry + "\" is not ID NAME MIN MAX DEFAULT";
        return false;
      }
      setup->controls.push_back({std::uint32_t(std::stoul(fields[0], nullptr, 0)), fields[1],
                                 V4L2_CTRL_TYPE_INTEGER, std::stoi(fields[2]), std::stoi(fields[3]),
                                 1, std::stoi(fields[4])});
    }
  }
  // The preset's formats are always dropped for a capture device: without a "formats" key it
  // offers none.
  if (kind == "capture") {
    setup->formats.clear();
    for (const std::string &entry : split(text("formats"), ';')) {
      unsigned w = 0, h = 0;
      char f[5] = {};
      // %n stores how many characters were read but does not count in sscanf's result. It stays 0
      // when the "@" is missing, which the result of 3 alone would not show. "YUYV
      // 640x480@30/1,15/1" gives 13, the place where the rates begin.
      int used = 0;
      if (entry.size() < 6 || std::sscanf(entry.c_str(), "%4c %ux%u@%n", f, &w, &h, &used) < 3 ||
          used == 0) {
        *error = std::string(group) + ": format \"" + entry + "\" is not FOURCC WxH@N/D";
        return false;
      }
      Size size{w, h, {V4L2_FRMIVAL_TYPE_DISCRETE, {}}};
      for (const std::string &rate : split(entry.substr(std::size_t(used)), ',')) {
        unsigned n = 0, d = 0;
        // Zeros are refused because the interval made from the rate is later divided by, and a
        // zero interval would give no pace.
        if (std::sscanf(rate.c_str(), "%u/%u", &n, &d) != 2 || n == 0 || d == 0) {
          *error = std::string(group) + ": rate \"" + rate + "\" is not N/D";
          return false;
        }
        // The interval is the reciprocal of the rate.
        size.intervals.discrete.push_back({d, n});
      }
      // Entries with the same code become further sizes of one format, in the order of their first
      // appearance. The pointer is looked up anew for each entry, since push_back may move the
      // formats.
      const std::uint32_t code = fourcc_of(f);
      Format *format = nullptr;
      for (Format &known : setup->formats)
        if (known.fourcc == code)
          format = &known;
      if (!format) {
        setup->formats.push_back({code, f});
        format = &setup->formats.back();
      }
      format->sizes.push_back(size);
    }
    // The length test must come first, because fourcc_of reads four characters.
    for (const std::string &f : split(text("emulated"), ';'))
      for (Format &format : setup->formats)
        if (f.size() == 4 && format.fourcc == fourcc_of(f.c_str()))
          format.emulated = true;
    // The frames come from one file that holds them end to end, cut up below by the first format
    // at its first size.
    const std::string frames = text("frames");
    if (!frames.empty() && !setup->formats.empty()) {
      gchar *contents = nullptr;
      gsize length = 0;
      if (!g_file_get_contents(frames.c_str(), &contents, &length, nullptr)) {
        *error = std::string(group) + ": cannot read " + frames;
        return false;
      }
      const std::string data(contents, length);
      g_free(contents);
      // Each format made above got a size at once, so front() has one to return.
      const Format &first = setup->formats.front();
      const std::size_t size =
          raw_frame_size(first.fourcc, first.sizes.front().width, first.sizes.front().height);
      std::size_t start = 0;
      // Raw frames are cut at a fixed size, and the last may be short: 400000 bytes at 153600 a
      // frame give 153600, 153600 and 92800. Other data is cut where the next JPEG start marker
      // begins; the search starts three bytes on to pass the current frame's own marker.
      while (start < data.size()) {
        std::size_t next;
        if (size)
          next = std::min(data.size(), start + size);
        else if ((next = data.find("\xff\xd8\xff", start + 3)) == std::string::npos)
          next = data.size();
        setup->frames.emplace_back(data.begin() + start, data.begin() + next);
        start = next;
      }
    }
  }
  return true;
}

// Arranges for a call to fail with |error|. ioctl looks failures up by request code, open and read
// under kOpen and kRead, and each returns the negated error before it does any work.
void SimV4l2Device::fail(unsigned long request, int error, bool once) {
  std::lock_guard guard(lock_);
  failures_.set(request, error, once);
}

// An unknown id reads as 0, the same as a control that is set to 0.
std::int32_t SimV4l2Device::control(std::uint32_t id) const {
  std::lock_guard guard(lock_);
  auto it = controls_.find(id);
  return it == controls_.end() ? 0 : it->second;
}

// Holds what clients wrote with VIDIOC_S_CTRL, in order and with repeats; set_control leaves no
// entry. The copy is made under the lock, so a test may look while another thread uses the device.
std::vector<std::pair<std::uint32_t, std::int32_t>> SimV4l2Device::control_writes() const {
  std::lock_guard guard(lock_);
  return control_writes_;
}

// One snapshot of all controls for each frame handed out by VIDIOC_DQBUF or read, which shows the
// values in force at that frame.
std::vector<std::map<std::uint32_t, std::int32_t>> SimV4l2Device::frame_controls() const {
  std::lock_guard guard(lock_);
  return frame_controls_;
}

// The frequency in force, after clamping to the tuner's range, whereas frequency_writes has the
// values as asked. Asking the radio() preset for 1300000 gives 1400000 here and 1300000 there.
std::uint32_t SimV4l2Device::frequency(std::uint32_t tuner) const {
  std::lock_guard guard(lock_);
  auto it = frequencies_.find(tuner);
  return it == frequencies_.end() ? 0 : it->second;
}

std::vector<std::uint32_t> SimV4l2Device::frequency_writes() const {
  std::lock_guard guard(lock_);
  return frequency_writes_;
}

v4l2_std_id SimV4l2Device::standard() const {
  std::lock_guard guard(lock_);
  return setup_.current_standard;
}

int SimV4l2Device::input() const {
  std::lock_guard guard(lock_);
  return input_;
}

v4l2_pix_format SimV4l2Device::format() const {
  std::lock_guard guard(lock_);
  return format_;
}

// Counts ioctl calls, those made to fail included. Calls of open, read, poll and mmap are not
// counted.
unsigned SimV4l2Device::requests(unsigned long request) const {
  std::lock_guard guard(lock_);
  auto it = requests_.find(request);
  return it == requests_.end() ? 0 : it->second;
}

bool SimV4l2Device::streaming() const {
  std::lock_guard guard(lock_);
  return streaming_;
}

// Counts buffers with at least one mapping, not the mappings. Buffers already released by
// VIDIOC_REQBUFS or the last close are left out, even if a client still holds their address.
std::size_t SimV4l2Device::mapped_buffers() const {
  std::lock_guard guard(lock_);
  std::size_t n = 0;
  for (const Buffer &b : buffers_)
    n += b.mappings > 0;
  return n;
}

// Changes the frequency behind the client's back: no clamping, and no entry in frequency_writes_.
void SimV4l2Device::set_frequency(std::uint32_t tuner, std::uint32_t units) {
  std::lock_guard guard(lock_);
  frequencies_[tuner] = units;
}

// Adds the id if it is new. VIDIOC_G_CTRL then answers for it, while VIDIOC_QUERYCTRL still lists
// only the controls of the setup.
void SimV4l2Device::set_control(std::uint32_t id, std::int32_t value) {
  std::lock_guard guard(lock_);
  controls_[id] = value;
}

// 81 is the major number of Video4Linux devices on Linux.
dev_t SimV4l2Device::rdev() const {
  return makedev(81, setup_.minor);
}

// The descriptor number is the caller's. Its flags are kept because O_NONBLOCK later decides
// whether VIDIOC_DQBUF and read wait. A forced failure leaves the descriptor unregistered.
int SimV4l2Device::open(int fd, int flags) {
  std::lock_guard guard(lock_);
  if (int error = failures_.take(kOpen))
    return -error;
  fd_flags_[fd] = flags;
  return 0;
}

void SimV4l2Device::close(int fd) {
  std::lock_guard guard(lock_);
  fd_flags_.erase(fd);
  // The last descriptor gone stops streaming and frees the buffers, as a driver does.
  if (fd_flags_.empty()) {
    stop_streaming_locked();
    reading_ = false;
    // The memory moves to retired_ instead of being freed, since mmap hands out its plain address
    // and a client may still read through it.
    for (Buffer &b : buffers_)
      retired_.push_back(std::move(b.memory));
    buffers_.clear();
  }
}

// An explicit frame_period wins, then the first interval of the first size of the first format,
// then 1/30 s. The format the client chose plays no part. The 64-bit cast matters, as 5 *
// 1000000000 already exceeds 32 bits. An interval of 1/15 gives 66666666 ns.
std::chrono::nanoseconds SimV4l2Device::period_locked() const {
  if (setup_.frame_period.count() > 0)
    return setup_.frame_period;
  if (!setup_.formats.empty() && !setup_.formats.front().sizes.empty()) {
    const Intervals &iv = setup_.formats.front().sizes.front().intervals;
    if (!iv.discrete.empty() && iv.discrete.front().denominator > 0)
      return std::chrono::nanoseconds(std::int64_t(iv.discrete.front().numerator) * 1000000000 /
                                      iv.discrete.front().denominator);
  }
  return std::chrono::nanoseconds(1000000000 / 30);
}

// Counted from the start and not from the previous frame, so a late reader does not shift the
// later ones: at 33333333 ns, frame 0 is due at once and frame 3 after 99999999 ns. A period of a
// day or more means "never", told by the maximum time point, which callers must check before a
// timed wait.
SimV4l2Device::Clock::time_point SimV4l2Device::next_frame_time_locked() const {
  const auto period = period_locked();
  if (period >= std::chrono::hours(24))
    return Clock::time_point::max();
  return start_ + period * std::int64_t(frames_out_);
}

bool SimV4l2Device::frame_due_locked(Clock::time_point now) const {
  return !setup_.frames.empty() && now >= next_frame_time_locked();
}

// Wakes threads blocked in dequeue_locked, which then find streaming_ false and return -EINVAL.
// The buffers themselves stay, so streaming can start again with them.
void SimV4l2Device::stop_streaming_locked() {
  streaming_ = false;
  queue_.clear();
  for (Buffer &b : buffers_)
    b.queued = false;
  changed_.notify_all();
}

const SimV4l2Device::Format *SimV4l2Device::find_format_locked(std::uint32_t fourcc) const {
  for (const Format &f : setup_.formats)
    if (f.fourcc == fourcc)
      return &f;
  return nullptr;
}

// Works on format_, so a caller must set that first. Rows and heights are rounded up as the
// layouts need: YUYV at 321x240 takes 2 * 322 * 240 = 154560 bytes; YUV420 at 322x241 takes 324 *
// 242 for luma and 2 * 164 * 121 for chroma, 118096 in all.
std::uint32_t SimV4l2Device::frame_size_locked() const {
  const std::uint32_t w = format_.width, h = format_.height;
  switch (format_.pixelformat) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_YVYU:
      return 2 * ((w + 1) / 2 * 2) * h;
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
      return (w + 3) / 4 * 4 * ((h + 1) / 2 * 2) +
             2 * ((w + 7) / 8 * 8 / 2) * ((h + 1) / 2 * 2 / 2);
    default: {
      // Compressed: room for the largest frame.
      std::size_t largest = std::size_t(w) * h * 2;
      for (const auto &frame : setup_.frames)
        largest = std::max(largest, frame.size());
      return std::uint32_t(largest);
    }
  }
}

// Makes |pix| a format the device takes: its pixel format (else the first), the nearest size.
void SimV4l2Device::fit_locked(v4l2_pix_format *pix) const {
  const Format *f = find_format_locked(pix->pixelformat);
  if (!f && !setup_.formats.empty())
    f = &setup_.formats.front();
  if (!f)
    return;
  pix->pixelformat = f->fourcc;
  // Nearest means the smallest sum of the differences in width and height; on a tie the earlier
  // size stays. For YUYV of camera(), 500x400 is 340 away from 320x240 and 220 from 640x480, so it
  // becomes 640x480. The 64-bit casts keep the unsigned differences from wrapping.
  if (f->sizes_type == V4L2_FRMSIZE_TYPE_DISCRETE && !f->sizes.empty()) {
    const Size *best = &f->sizes.front();
    auto distance = [pix](const Size &s) {
      return std::llabs(std::int64_t(s.width) - pix->width) +
             std::llabs(std::int64_t(s.height) - pix->height);
    };
    for (const Size &s : f->sizes)
      if (distance(s) < distance(*best))
        best = &s;
    pix->width = best->width;
    pix->height = best->height;
  } else {
    pix->width = std::clamp(pix->width, std::max(f->range.min_width, 1u), f->range.max_width);
    pix->height = std::clamp(pix->height, std::max(f->range.min_height, 1u), f->range.max_height);
  }
  // A device that is only interlaced overrides any request. Otherwise only an explicit
  // V4L2_FIELD_INTERLACED is kept, and everything else becomes progressive.
  if (setup_.interlaced_only || pix->field == V4L2_FIELD_ANY)
    pix->field = setup_.interlaced_only ? V4L2_FIELD_INTERLACED : V4L2_FIELD_NONE;
  else if (pix->field != V4L2_FIELD_INTERLACED)
    pix->field = V4L2_FIELD_NONE;
}

// Returns 0 or a negative errno value. The request is counted before a forced failure is looked
// up, and an unknown descriptor counts as a blocking one. The lock is handed on because
// VIDIOC_DQBUF has to let go of it while it waits.
int SimV4l2Device::ioctl(int fd, unsigned long request, void *arg) {
  std::unique_lock lock(lock_);
  requests_[request]++;
  if (int error = failures_.take(request))
    return -error;
  auto it = fd_flags_.find(fd);
  const int flags = it == fd_flags_.end() ? 0 : it->second;
  return ioctl_locked(request, arg, flags, lock);
}

int SimV4l2Device::ioctl_locked(unsigned long request, void *arg, int flags,
                                std::unique_lock<std::mutex> &lock) {
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto &cap = as<v4l2_capability>(arg);
      std::memset(&cap, 0, sizeof cap);
      copy_name(cap.driver, sizeof cap.driver, setup_.driver);
      copy_name(cap.card, sizeof cap.card, setup_.card);
      copy_name(cap.bus_info, sizeof cap.bus_info, "platform:pmf-v4l2-sim");
      cap.version = 0x060100;
      cap.device_caps = setup_.capabilities;
      // V4L2_CAP_DEVICE_CAPS tells the client that device_caps is filled in.
      cap.capabilities = setup_.capabilities | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case VIDIOC_ENUMINPUT: {
      auto &in = as<v4l2_input>(arg);
      if (setup_.radio || in.index >= setup_.inputs.size())
        return -EINVAL;
      const Input &input = setup_.inputs[in.index];
      // |in| is the caller's own structure, so the index must be saved before the memset wipes it.
      // The other enumerations below do the same.
      const std::uint32_t index = in.index;
      std::memset(&in, 0, sizeof in);
      in.index = index;
      copy_name(in.name, sizeof in.name, input.name);
      in.type = input.type;
      in.audioset = input.audioset;
      in.tuner = input.tuner;
      for (const Standard &s : setup_.standards)
        in.std |= s.id;
      return 0;
    }
    case VIDIOC_G_INPUT:
      if (setup_.radio)
        return -ENOTTY;
      as<int>(arg) = input_;
      return 0;
    case VIDIOC_S_INPUT: {
      const int n = as<int>(arg);
      if (setup_.radio)
        return -ENOTTY;
      if (n < 0 || std::size_t(n) >= setup_.inputs.size())
        return -EINVAL;
      input_ = n;
      return 0;
    }
    case VIDIOC_ENUMSTD: {
      auto &std_ = as<v4l2_standard>(arg);
      if (setup_.standards.empty())
        return -ENOTTY;
      if (std_.index >= setup_.standards.size())
        return -EINVAL;
      const Standard &s = setup_.standards[std_.index];
      const std::uint32_t index = std_.index;
      std::memset(&std_, 0, sizeof std_);
      std_.index = index;
      std_.id = s.id;
      copy_name(std_.name, sizeof std_.name, s.name);
      std_.frameperiod = {s.period_num, s.period_den};
      std_.framelines = s.period_den == 25 ? 625 : 525;
      return 0;
    }
    case VIDIOC_G_STD:
      if (setup_.standards.empty())
        return -ENOTTY;
      as<v4l2_std_id>(arg) = setup_.current_standard;
      return 0;
    case VIDIOC_S_STD: {
      const v4l2_std_id id = as<v4l2_std_id>(arg);
      if (setup_.standards.empty())
        return -ENOTTY;
      // The client may pass a set of standards. The first listed one that shares a bit with it
      // wins, and its whole id becomes current.
      for (const Standard &s : setup_.standards)
        if (s.id & id) {
          setup_.current_standard = s.id;
          return 0;
        }
      return -EINVAL;
    }
    case VIDIOC_QUERYCTRL: {
      auto &q = as<v4l2_queryctrl>(arg);
      const Control *found = nullptr;
      // Finds the smallest id above the given one, so the setup's controls need no order. A client
      // starts from 0, passes back each id it gets, and stops at -EINVAL.
      if (q.id & V4L2_CTRL_FLAG_NEXT_CTRL) {
        const std::uint32_t after = q.id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
        for (const Control &c : setup_.controls)
          if (c.id > after && (!found || c.id < found->id))
            found = &c;
      } else {
        for (const Control &c : setup_.controls)
          if (c.id == q.id)
            found = &c;
      }
      if (!found)
        return -EINVAL;
      std::memset(&q, 0, sizeof q);
      q.id = found->id;
      q.type = found->type;
      copy_name(q.name, sizeof q.name, found->name);
      q.minimum = found->minimum;
      q.maximum = found->maximum;
      q.step = found->step;
      q.default_value = found->default_value;
      q.flags = found->flags;
      return 0;
    }
    case VIDIOC_G_CTRL: {
      auto &c = as<v4l2_control>(arg);
      auto it = controls_.find(c.id);
      if (it == controls_.end())
        return -EINVAL;
      c.value = it->second;
      return 0;
    }
    case VIDIOC_S_CTRL: {
      auto &c = as<v4l2_control>(arg);
      auto it = controls_.find(c.id);
      if (it == controls_.end())
        return -EINVAL;
      it->second = c.value;
      control_writes_.emplace_back(c.id, c.value);
      return 0;
    }
    case VIDIOC_G_TUNER: {
      auto &t = as<v4l2_tuner>(arg);
      if (t.index >= setup_.tuners.size())
        return -EINVAL;
      const Tuner &tuner = setup_.tuners[t.index];
      const std::uint32_t index = t.index;
      std::memset(&t, 0, sizeof t);
      t.index = index;
      copy_name(t.name, sizeof t.name, tuner.name);
      t.type = tuner.type;
      t.capability = tuner.capability;
      t.rangelow = tuner.rangelow;
      t.rangehigh = tuner.rangehigh;
      t.signal = tuner.signal;
      t.audmode = V4L2_TUNER_MODE_STEREO;
      return 0;
    }
    case VIDIOC_G_FREQUENCY: {
      auto &f = as<v4l2_frequency>(arg);
      if (f.tuner >= setup_.tuners.size())
        return -EINVAL;
      f.type = setup_.tuners[f.tuner].type;
      // A tuner that was never tuned gets an entry here and reads as 0.
      f.frequency = frequencies_[f.tuner];
      return 0;
    }
    case VIDIOC_S_FREQUENCY: {
      auto &f = as<v4l2_frequency>(arg);
      if (f.tuner >= setup_.tuners.size())
        return -EINVAL;
      const Tuner &tuner = setup_.tuners[f.tuner];
      // The clamped value takes effect, while the log keeps what was asked, so a test can tell the
      // two apart.
      frequencies_[f.tuner] = std::clamp(f.frequency, tuner.rangelow, tuner.rangehigh);
      frequency_writes_.push_back(f.frequency);
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto &d = as<v4l2_fmtdesc>(arg);
      if (d.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d.index >= setup_.formats.size())
        return -EINVAL;
      const Format &f = setup_.formats[d.index];
      const std::uint32_t index = d.index;
      std::memset(&d, 0, sizeof d);
      d.index = index;
      d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      d.pixelformat = f.fourcc;
      d.flags = f.emulated ? V4L2_FMT_FLAG_EMULATED : 0;
      if (f.fourcc == V4L2_PIX_FMT_MJPEG || f.fourcc == V4L2_PIX_FMT_JPEG)
        d.flags |= V4L2_FMT_FLAG_COMPRESSED;
      copy_name(d.description, sizeof d.description, f.description);
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto &e = as<v4l2_frmsizeenum>(arg);
      const Format *f = find_format_locked(e.pixel_format);
      if (!f || f->sizes_type == 0)
        return -EINVAL;
      if (f->sizes_type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        if (e.index >= f->sizes.size())
          return -EINVAL;
        e.type = V4L2_FRMSIZE_TYPE_DISCRETE;
        e.discrete = {f->sizes[e.index].width, f->sizes[e.index].height};
        return 0;
      }
      // A range is a single answer, given at index 0 only.
      if (e.index > 0)
        return -EINVAL;
      e.type = f->sizes_type;
      e.stepwise = f->range;
      return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto &e = as<v4l2_frmivalenum>(arg);
      const Format *f = find_format_locked(e.pixel_format);
      if (!f)
        return -EINVAL;
      const Intervals *iv = nullptr;
      // With listed sizes, the width and height must match one exactly. With a range, the
      // intervals belong to the whole format and the size asked about is not looked at.
      if (f->sizes_type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        for (const Size &s : f->sizes)
          if (s.width == e.width && s.height == e.height)
            iv = &s.intervals;
      } else {
        iv = &f->range_intervals;
      }
      if (!iv)
        return -EINVAL;
      if (iv->type == V4L2_FRMIVAL_TYPE_DISCRETE) {
        if (e.index >= iv->discrete.size())
          return -EINVAL;
        e.type = V4L2_FRMIVAL_TYPE_DISCRETE;
        e.discrete = iv->discrete[e.index];
        return 0;
      }
      if (e.index > 0)
        return -EINVAL;
      e.type = iv->type;
      e.stepwise.min = iv->min;
      e.stepwise.max = iv->max;
      e.stepwise.step = iv->step;
      return 0;
    }
    case VIDIOC_G_FMT: {
      auto &f = as<v4l2_format>(arg);
      if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || setup_.formats.empty())
        return -EINVAL;
      f.fmt.pix = format_;
      return 0;
    }
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT: {
      auto &f = as<v4l2_format>(arg);
      if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || setup_.formats.empty())
        return -EINVAL;
      // Buffers are allocated for the current format's size, so it may not change while they
      // exist. Trying a format stays allowed.
      if (request == VIDIOC_S_FMT && !buffers_.empty())
        return -EBUSY;
      v4l2_pix_format pix = f.fmt.pix;
      fit_locked(&pix);
      // frame_size_locked reads format_, so the candidate is put there for the calculation and,
      // for VIDIOC_TRY_FMT, taken out again. The lock is held throughout, so no other thread sees
      // it.
      const v4l2_pix_format saved = format_;
      format_ = pix;
      pix.sizeimage = frame_size_locked();
      pix.bytesperline = pix.pixelformat == V4L2_PIX_FMT_YUYV ? pix.width * 2 : 0;
      if (request == VIDIOC_TRY_FMT)
        format_ = saved;
      else
        format_ = pix;
      f.fmt.pix = pix;
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto &r = as<v4l2_requestbuffers>(arg);
      if (!(setup_.capabilities & V4L2_CAP_STREAMING) || r.memory != V4L2_MEMORY_MMAP ||
          r.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return -EINVAL;
      if (streaming_)
        return -EBUSY;
      // Old memory is kept in retired_, as in close, because clients may still hold its address. A
      // count of 0 thus only releases the buffers.
      for (Buffer &b : buffers_)
        retired_.push_back(std::move(b.memory));
      buffers_.clear();
      queue_.clear();
      // The client reads back how many buffers it really got.
      r.count = std::min(r.count, setup_.max_buffers);
      const std::uint32_t size = frame_size_locked();
      for (std::uint32_t n = 0; n < r.count; n++) {
        Buffer b;
        // Rounded up to whole pages of 4096 bytes: 153600 becomes 155648.
        b.length = (size + 4095) / 4096 * 4096;
        b.memory = std::make_unique<std::uint8_t[]>(b.length);
        buffers_.push_back(std::move(b));
      }
      return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF: {
      auto &vb = as<v4l2_buffer>(arg);
      if (vb.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || vb.memory != V4L2_MEMORY_MMAP ||
          vb.index >= buffers_.size())
        return -EINVAL;
      Buffer &b = buffers_[vb.index];
      if (request == VIDIOC_QBUF) {
        // A buffer may be queued only once until it is dequeued. Buffers are filled in the order
        // they were queued.
        if (b.queued)
          return -EINVAL;
        b.queued = true;
        queue_.push_back(vb.index);
        // Wakes a VIDIOC_DQBUF that waits on an empty queue.
        changed_.notify_all();
      }
      vb.length = b.length;
      // Not a real position, only a token that mmap turns back into the index: buffer 2 has offset
      // 0x200000.
      vb.m.offset = vb.index * 0x100000u;
      vb.flags = V4L2_BUF_FLAG_MAPPED | (b.queued ? V4L2_BUF_FLAG_QUEUED : 0);
      vb.field = V4L2_FIELD_NONE;
      return 0;
    }
    case VIDIOC_DQBUF: {
      auto &vb = as<v4l2_buffer>(arg);
      if (vb.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || vb.memory != V4L2_MEMORY_MMAP)
        return -EINVAL;
      return dequeue_locked(&vb, !(flags & O_NONBLOCK), lock);
    }
    case VIDIOC_STREAMON:
      if (as<int>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffers_.empty())
        return -EINVAL;
      // Starting twice changes nothing, so the frame clock and the sequence numbers do not jump
      // back in the middle of a stream.
      if (!streaming_) {
        streaming_ = true;
        start_ = Clock::now();
        frames_out_ = 0;
      }
      return 0;
    case VIDIOC_STREAMOFF:
      if (as<int>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return -EINVAL;
      stop_streaming_locked();
      return 0;
    default:
      return -ENOTTY;
  }
}

// Waits until a buffer is queued and the next frame is due, then fills the oldest buffer. Both
// waits release |lock|, so another thread can queue a buffer, stop streaming or close meanwhile;
// that is why each round checks everything from the start.
int SimV4l2Device::dequeue_locked(v4l2_buffer *vb, bool blocking,
                                  std::unique_lock<std::mutex> &lock) {
  for (;;) {
    if (!streaming_)
      return -EINVAL;
    const auto now = Clock::now();
    if (!queue_.empty() && frame_due_locked(now))
      break;
    if (!blocking)
      return -EAGAIN;
    // With no buffer queued, or no frame ever due, the passing of time cannot help: only
    // VIDIOC_QBUF or a stop can, and both notify changed_.
    if (queue_.empty() || next_frame_time_locked() == Clock::time_point::max())
      changed_.wait(lock);
    else
      changed_.wait_until(lock, next_frame_time_locked());
  }
  const std::uint32_t index = queue_.front();
  queue_.pop_front();
  Buffer &b = buffers_[index];
  b.queued = false;
  // The frames repeat in a circle: with three of them, sequence number 4 shows frame 1. The list
  // cannot be empty here, since frame_due_locked was true.
  const auto &frame = setup_.frames[frames_out_ % setup_.frames.size()];
  const std::uint32_t used = std::uint32_t(std::min<std::size_t>(frame.size(), b.length));
  if (used)
    std::memcpy(b.memory.get(), frame.data(), used);
  std::memset(vb, 0, sizeof *vb);
  vb->index = index;
  vb->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  vb->memory = V4L2_MEMORY_MMAP;
  vb->bytesused = used;
  vb->length = b.length;
  vb->m.offset = index * 0x100000u;
  vb->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_DONE;
  vb->field = setup_.fields.empty() ? std::uint32_t(V4L2_FIELD_NONE)
                                    : setup_.fields[frames_out_ % setup_.fields.size()];
  // Counts frames handed out, so a slow client gets them late but sees no gap in the sequence.
  vb->sequence = std::uint32_t(frames_out_);
  frames_out_++;
  frame_controls_.push_back(controls_);
  return 0;
}

// Each call delivers one frame at most, and what does not fit in |count| is dropped: reading 1000
// bytes of a 153600-byte frame returns 1000, and the next call starts on the next frame.
ssize_t SimV4l2Device::read(int fd, void *buffer, std::size_t count) {
  std::unique_lock lock(lock_);
  if (int error = failures_.take(kRead))
    return -error;
  if (!(setup_.capabilities & V4L2_CAP_READWRITE) || setup_.frames.empty())
    return -EINVAL;
  const bool blocking = !(fd_flags_[fd] & O_NONBLOCK);
  // The first read starts the frame clock, which is shared with streaming. Only closing the last
  // descriptor clears reading_.
  if (!reading_) {
    reading_ = true;
    start_ = Clock::now();
    frames_out_ = 0;
  }
  while (!frame_due_locked(Clock::now())) {
    if (!blocking)
      return -EAGAIN;
    if (next_frame_time_locked() == Clock::time_point::max())
      changed_.wait(lock);
    else
      changed_.wait_until(lock, next_frame_time_locked());
  }
  const auto &frame = setup_.frames[frames_out_ % setup_.frames.size()];
  const std::size_t n = std::min(count, frame.size());
  if (n)
    std::memcpy(buffer, frame.data(), n);
  frames_out_++;
  frame_controls_.push_back(controls_);
  return ssize_t(n);
}

// Answers for this moment and does not wait, so the caller has to ask again. Before the first read
// the device counts as readable, because that read is what starts the clock.
short SimV4l2Device::poll(int, short events) {
  std::lock_guard guard(lock_);
  const auto now = Clock::now();
  bool readable;
  if (streaming_)
    readable = !queue_.empty() && frame_due_locked(now);
  else
    readable = (setup_.capabilities & V4L2_CAP_READWRITE) && (!reading_ || frame_due_locked(now)) &&
               !setup_.frames.empty();
  return short(events & (readable ? POLLIN : 0));
}

// Hands out the buffer's own memory, so a frame that VIDIOC_DQBUF copies in shows there directly.
// The offset must be exactly one that VIDIOC_QUERYBUF gave; a length shorter than the buffer is
// accepted.
int SimV4l2Device::mmap(int, std::size_t length, int, off_t offset, void **address) {
  std::lock_guard guard(lock_);
  const std::size_t index = std::size_t(offset) / 0x100000u;
  if (std::size_t(offset) % 0x100000u || index >= buffers_.size() ||
      length > buffers_[index].length)
    return -EINVAL;
  buffers_[index].mappings++;
  *address = buffers_[index].memory.get();
  return 0;
}

// Only lowers the count and frees nothing. An address that belongs to no current buffer, such as
// one already retired, is ignored.
void SimV4l2Device::munmap(void *address, std::size_t) {
  std::lock_guard guard(lock_);
  for (Buffer &b : buffers_)
    if (b.memory.get() == address && b.mappings > 0)
      b.mappings--;
}

}  // namespace pmf::test
