// A simulated classic OSS audio device (/dev/dsp) for the ossaudio elements' tests: a
// character device answering the Linux OSS requests for the sample format, channels, rate,
// fragment layout, free space, delay and reset, with request codes and structures of its
// own (not the system's header, so that each checks the other). Its rates follow a model the
// test gives; playback is consumed in real time, two fragments queued at most, and every byte
// written is kept. Requests can be made to fail, once or always.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "tests/support/pmf_devsim.h"

namespace pmf::test {

class SimOssDsp : public devsim::Device {
 public:
  // The requests, as the Linux OSS interface numbers them.
  static constexpr unsigned long kReset = 0x5000;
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
  // The errno |request| is to fail with (used up when once), or 0.
  int take_failure_locked(unsigned long request);
  // Bytes recorded and not read yet.
  std::size_t recorded_locked(Clock::time_point now) const;

  const int formats_;
  const RateModel rates_;
  mutable std::mutex lock_;  // guards everything below
  std::map<unsigned long, std::pair<int, bool>> failures_;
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

}  // namespace pmf::test
