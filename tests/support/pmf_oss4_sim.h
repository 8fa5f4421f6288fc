// A simulated OSS version 4 audio device for the oss4 elements' tests: the classic device
// (pmf_oss_sim.h) for the format, channels, rate, space, delay, playback and recording
// requests, with the OSS 4 requests on top: system, audio and engine information, the channel
// order, the playback volume word, output routings and the version. Request codes and
// structures are its own (not the module's header, so that each checks the other); each
// request can be made to fail, once or always.
#pragma once

#include <glib.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/pmf_devsim.h"
#include "tests/support/pmf_oss_sim.h"

namespace pmf::test {

class SimOss4Dsp : public devsim::Device {
 public:
  static constexpr unsigned long kSysInfo = 0x84E05801, kAudioInfo = 0xC49C5807,
                                 kEngineInfo = 0xC49C580C, kGetChannelOrder = 0x8008502A,
                                 kGetPlayVolume = 0x80045018, kSetPlayVolume = 0xC0045018,
                                 kGetPlayTargets = 0x8DC85027, kGetVersion = 0x80044D76,
                                 kGetRecordNames = 0x8DC85025, kGetRecordSource = 0x80045026,
                                 kSetRecordSource = 0xC0045026, kGetRecordVolume = 0x80045029,
                                 kSetRecordVolume = 0xC0045029;
  // Format bits of OSS 4 beyond the classic ones.
  static constexpr int kMuLaw = 0x1, kALaw = 0x2, kS32Le = 0x1000, kS32Be = 0x2000, kS24Le = 0x8000,
                       kS24Be = 0x10000, kS24Packed = 0x40000;
  static constexpr int kCapInput = 0x10000, kCapOutput = 0x20000, kCapFreeRate = 0x10000000;

  // What one audio engine says of itself (SNDCTL_AUDIOINFO, SNDCTL_ENGINEINFO).
  struct Engine {
    std::string name = "Simulated OSS4 engine";  // 64 bytes at most, unterminated if full
    std::string devnode;                         // 32 bytes at most
    int caps = kCapOutput | kCapInput | kCapFreeRate;
    int iformats = 0x10, oformats = 0x10;  // signed 16-bit little endian
    int enabled = 1;
    int min_rate = 8000, max_rate = 48000;
    int min_channels = 1, max_channels = 2;
    unsigned nrates = 0;  // may claim more than the 20 rates the structure holds
    std::vector<unsigned> rates;
  };

  struct Setup {
    Engine engine;               // this descriptor's engine
    std::vector<Engine> audios;  // the system's audio devices, for SYSINFO and AUDIOINFO
    int audios_claimed = -1;     // the count SYSINFO gives (-1: as many as listed)
    int version = 0x040100;
    bool has_channel_order = true;
    std::uint64_t channel_order = 0x87654321;
    int play_volume = 0x6464;
    // The classic device underneath: the formats it takes for SETFMT and its rate model.
    int classic_formats = SimOssDsp::kS16Le | SimOssDsp::kU8;
    SimOssDsp::RateModel rates = SimOssDsp::all_rates(1, 192000);
    int fragments = 16, fragment_size = 4096;
    // The recording sources: their names, the count the list claims (-1: as many as named),
    // its version (0: the list never changes), the current one and the recording volume.
    std::vector<std::string> inputs;
    int inputs_claimed = -1;
    int inputs_version = 0;
    int record_source = 0;
    int record_volume = 0x6464;
  };

  explicit SimOss4Dsp(Setup setup);

  // Request |request| (any, the classic ones too) fails with |error|, once or always.
  void fail(unsigned long request, int error, bool once);
  void fail_open(int error) { classic_->fail_open(error); }
  int play_volume() const;
  void set_play_volume(int word);
  // Words written by SETPLAYVOL, in order.
  std::vector<int> play_volume_writes() const;
  const SimOssDsp &classic() const { return *classic_; }
  // How often the recording sources were listed and selected; the current one; the volume.
  int record_names_reads() const;
  int record_selections() const;
  int record_source() const;
  int record_volume() const;

  mode_t mode() const override { return S_IFCHR | 0660; }
  int open(int fd, int flags) override { return classic_->open(fd, flags); }
  int ioctl(int fd, unsigned long request, void *arg) override;
  ssize_t write(int fd, const void *buffer, std::size_t count) override;
  ssize_t read(int fd, void *buffer, std::size_t count) override;

 private:
  const Setup setup_;
  const std::shared_ptr<SimOssDsp> classic_;
  mutable std::mutex lock_;  // guards everything below
  SimRequestFailures failures_;
  int play_volume_;
  std::vector<int> volume_writes_;
  int record_names_reads_ = 0, record_selections_ = 0;
  int record_source_, record_volume_;
};

}  // namespace pmf::test
