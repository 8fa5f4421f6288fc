// A simulated classic OSS audio device (/dev/dsp) for the ossaudio elements' tests: a
// character device answering the Linux OSS requests for the sample format, channels, rate,
// fragment layout, free space, delay, reset and sync (and the older stereo switch), with request
// codes and structures of its own (not the system's header, so that each checks the other). Its
// rates follow a model the test gives; playback is consumed in real time, two fragments queued at
// most, and every byte written is kept. Requests can be made to fail, once or always.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/pmf_devsim.h"

namespace pmf::test {

// Requests to fail with an errno, once or always. Not locked: its owner's lock guards it.
class SimRequestFailures {
 public:
  void set(unsigned long request, int error, bool once) { failures_[request] = {error, once}; }
  // The errno |request| is to fail with (used up when once), or 0.
  int take(unsigned long request);

 private:
  std::map<unsigned long, std::pair<int, bool>> failures_;
};

class SimOssDsp : public devsim::Device {
 public:
  // The requests, as the Linux OSS interface numbers them.
  static constexpr unsigned long kReset = 0x5000;
  static constexpr unsigned long kSync = 0x5001;
  static constexpr unsigned long kStereo = 0xC0045003;
  static constexpr unsigned long kSpeed = 0xC0045002;
  static constexpr unsigned long kSetFormat = 0xC0045005;
  static constexpr unsigned long kChannels = 0xC0045006;
  static constexpr unsigned long kSetFragment = 0xC004500A;
  static constexpr unsigned long kGetOutputSpace = 0x8010500C;
  static constexpr unsigned long kGetOutputDelay = 0x80045017;
  static constexpr unsigned long kGetInputSpace = 0x8010500D;
  // Not requests: fail() with them makes writes, or reads, fail.
  static constexpr unsigned long kWrite = 0, kRead = 1;
  // The formats: unsigned 8-bit, signed 16-bit little endian, signed 8-bit, unsigned 16-bit
  // little endian, and the big-endian 16-bit ones.
  static constexpr int kU8 = 0x08, kS16Le = 0x10, kS16Be = 0x20, kS8 = 0x40, kU16Le = 0x80,
                       kU16Be = 0x100;

  // The rate the device settles on when asked for one.
  using RateModel = std::function<int(int)>;
  // Every rate from |min| to |max|, others clamped into them.
  static RateModel all_rates(int min, int max);
  // The nearest of |rates| (the lower one of two as near).
  static RateModel nearest_of(std::vector<int> rates);

  // A device taking the formats of |formats| (a mask of the codes above) in one or two
  // channels, at the rates of |rates|.
  SimOssDsp(int formats, RateModel rates);

  // Request |request| fails with |error|, the next time only or always.
  void fail(unsigned long request, int error, bool once);
  // Opens fail with |error| (0: they succeed).
  void fail_open(int error);

  // Everything played so far, and how many resets the device had.
  std::vector<guint8> played() const;
  guint resets() const;
  // The format, channels and rate set last.
  int format() const;
  int channels() const;
  int rate() const;

  mode_t mode() const override { return S_IFCHR | 0660; }
  int open(int fd, int flags) override;
  int ioctl(int fd, unsigned long request, void *arg) override;
  ssize_t write(int fd, const void *buffer, std::size_t count) override;
  // Recording: byte n of what the device records from its first read after a reset on is
  // n % kSignalPeriod, made in real time.
  ssize_t read(int fd, void *buffer, std::size_t count) override;
  static constexpr guint kSignalPeriod = 251;

 private:
  using Clock = std::chrono::steady_clock;
  // Bytes still queued for playback now. Called with |lock_| held.
  std::size_t queued_locked(Clock::time_point now) const;
  std::size_t bytes_per_second_locked() const;
  // Bytes recorded and not read yet.
  std::size_t recorded_locked(Clock::time_point now) const;

  const int formats_;
  const RateModel rates_;
  mutable std::mutex lock_;  // guards everything below
  SimRequestFailures failures_;
  int open_error_ = 0;
  int format_;  // at first the lowest code the device takes
  int channels_ = 1, rate_ = 8000;
  int fragment_size_ = 4096, fragments_ = 4;
  Clock::time_point play_end_{};  // when the queued bytes will have been played
  std::vector<guint8> played_;
  bool recording_ = false;
  Clock::time_point record_start_{};
  std::size_t read_ = 0;  // bytes read since the recording started
  guint resets_ = 0;
};

// A simulated classic OSS mixer (/dev/mixer): channel masks, capabilities, card name and
// per-channel volume words, answering the Linux OSS mixer requests (codes of its own).
class SimOssMixer : public devsim::Device {
 public:
  static constexpr unsigned long kReadRecMask = 0x80044DFD, kReadRecSrc = 0x80044DFF,
                                 kReadStereo = 0x80044DFB, kReadDevMask = 0x80044DFE,
                                 kReadCaps = 0x80044DFC, kInfo = 0x805C4D65,
                                 kReadVolume = 0x80044D00, kWriteVolume = 0xC0044D00,
                                 kWriteRecSrc = 0xC0044DFF;

  struct Setup {
    int devmask = 0, recmask = 0, stereomask = 0, recsrc = 0, caps = 0;
    // 32 bytes at most, unterminated when it fills them; none: the info request fails.
    std::string card_name;
    bool has_info = true;
  };
  explicit SimOssMixer(Setup setup);

  // Request |request| (for volumes: kReadVolume or kWriteVolume plus the channel) fails
  // with |error|, the next time only or always.
  void fail(unsigned long request, int error, bool once);
  void set_volume(int channel, int word);
  int volume(int channel) const;
  int recsrc() const;
  // Volume words written to |channel| so far.
  guint volume_writes(int channel) const;

  mode_t mode() const override { return S_IFCHR | 0660; }
  int ioctl(int fd, unsigned long request, void *arg) override;

 private:
  const Setup setup_;
  mutable std::mutex lock_;  // guards everything below
  SimRequestFailures failures_;
  int recsrc_;
  int volumes_[25] = {};
  guint writes_[25] = {};
};

}  // namespace pmf::test
