// The simulated OSS version 4 audio device.
#include "tests/support/pmf_oss4_sim.h"

#include <algorithm>
#include <cstring>

#include "tests/support/pmf_oss4_sim_structs.h"

namespace pmf::test {

namespace {

using oss4::EnumInfo;
using oss4::put_text;
using oss4::SysInfo;

// The audio information, as the published interface lays it out.
struct AudioInfo {
  int dev;
  char name[64];
  int busy, pid, caps, iformats, oformats, magic;
  char cmd[64];
  int card_number, port_number, mixer_dev, legacy_device, enabled, flags, min_rate, max_rate,
      min_channels, max_channels, binding, rate_source;
  char handle[32];
  unsigned nrates, rates[20];
  char song_name[64], label[16];
  int latency;
  char devnode[32];
  int next_play_engine, next_rec_engine, filler[184];
};
// The size 1180 is 0x49C, the size part of both kAudioInfo and kEngineInfo, which share this
// structure.
static_assert(sizeof(AudioInfo) == 1180);
static_assert(offsetof(AudioInfo, nrates) == 236 && offsetof(AudioInfo, devnode) == 404);

// Leaves the device number to the caller, and the fields an Engine does not script at the zero the
// caller initialised them to.
void fill(AudioInfo *info, const SimOss4Dsp::Engine &engine) {
  put_text(info->name, engine.name);
  put_text(info->devnode, engine.devnode);
  info->caps = engine.caps;
  info->iformats = engine.iformats;
  info->oformats = engine.oformats;
  info->enabled = engine.enabled;
  info->min_rate = engine.min_rate;
  info->max_rate = engine.max_rate;
  info->min_channels = engine.min_channels;
  info->max_channels = engine.max_channels;
  info->nrates = engine.nrates;
  // The copy stops at the 20 rates the array holds, while nrates above is passed on as claimed: an
  // engine claiming 30 rates reports 30 with at most 20 filled in.
  for (std::size_t i = 0; i < std::min<std::size_t>(engine.rates.size(), 20); i++)
    info->rates[i] = engine.rates[i];
}

int put_int(void *arg, int value) {
  memcpy(arg, &value, sizeof value);
  return 0;
}

}  // namespace

// The initialisers read setup_, not the parameter, which has been moved from by then; this relies
// on setup_ being declared first. The volumes and the source get members of their own because
// setup_ is const.
SimOss4Dsp::SimOss4Dsp(Setup setup)
    : setup_(std::move(setup)),
      classic_(std::make_shared<SimOssDsp>(setup_.classic_formats, setup_.rates)),
      play_volume_(setup_.play_volume),
      record_source_(setup_.record_source),
      record_volume_(setup_.record_volume) {
  // Finds the smallest power of two that holds the fragment size: 4096 gives shift 12, 5000 gives
  // 13. With 16 fragments and shift 12 the layout word is 0x10000C, the count in the upper half.
  int shift = 0;
  while ((1 << shift) < setup_.fragment_size)
    shift++;
  int layout = (setup_.fragments << 16) | shift;
  // Goes straight to the classic device, before any descriptor exists, hence the -1.
  classic_->ioctl(-1, SimOssDsp::kSetFragment, &layout);
}

void SimOss4Dsp::fail(unsigned long request, int error, bool once) {
  std::lock_guard guard(lock_);
  failures_.set(request, error, once);
}

int SimOss4Dsp::play_volume() const {
  std::lock_guard guard(lock_);
  return play_volume_;
}

// Plays a change from outside: the word is not added to play_volume_writes().
void SimOss4Dsp::set_play_volume(int word) {
  std::lock_guard guard(lock_);
  play_volume_ = word;
}

int SimOss4Dsp::record_names_reads() const {
  std::lock_guard guard(lock_);
  return record_names_reads_;
}

int SimOss4Dsp::record_selections() const {
  std::lock_guard guard(lock_);
  return record_selections_;
}

int SimOss4Dsp::record_source() const {
  std::lock_guard guard(lock_);
  return record_source_;
}

int SimOss4Dsp::record_volume() const {
  std::lock_guard guard(lock_);
  return record_volume_;
}

std::vector<int> SimOss4Dsp::play_volume_writes() const {
  std::lock_guard guard(lock_);
  return volume_writes_;
}

// Answers the OSS 4 requests itself and hands the others to the classic device. The inner block
// ends the lock before that call, so the classic device never runs under this object's mutex.
int SimOss4Dsp::ioctl(int fd, unsigned long request, void *arg) {
  {
    std::lock_guard guard(lock_);
    // Taken before the switch, so that a classic request can be made to fail as well, without
    // reaching the classic device.
    if (const int error = failures_.take(request))
      return -error;
    switch (request) {
      case kGetVersion:
        return put_int(arg, setup_.version);
      case kSysInfo: {
        SysInfo info = {};
        put_text(info.product, "Simulated OSS");
        info.versionnum = setup_.version;
        // A claimed count above the real one lets a test offer device numbers that then answer
        // ENXIO.
        info.numaudios =
            setup_.audios_claimed >= 0 ? setup_.audios_claimed : int(setup_.audios.size());
        memcpy(arg, &info, sizeof info);
        return 0;
      }
      case kAudioInfo: {
        AudioInfo info = {};
        int dev;
        memcpy(&dev, arg, sizeof dev);
        if (dev < 0 || std::size_t(dev) >= setup_.audios.size())
          return -ENXIO;
        info.dev = dev;
        fill(&info, setup_.audios[std::size_t(dev)]);
        memcpy(arg, &info, sizeof info);
        return 0;
      }
      case kEngineInfo: {
        AudioInfo info = {};
        // The number the caller passed is not read; the answer describes this descriptor's engine
        // whatever was asked.
        info.dev = -1;
        fill(&info, setup_.engine);
        memcpy(arg, &info, sizeof info);
        return 0;
      }
      case kGetChannelOrder:
        if (!setup_.has_channel_order)
          return -EINVAL;
        memcpy(arg, &setup_.channel_order, sizeof setup_.channel_order);
        return 0;
      case kGetPlayVolume:
        return put_int(arg, play_volume_);
      case kSetPlayVolume: {
        int word;
        memcpy(&word, arg, sizeof word);
        // The log keeps the whole word while the state keeps only the low 16 bits: writing
        // 0x12346464 logs that value but reads back as 0x6464.
        volume_writes_.push_back(word);
        play_volume_ = word & 0xFFFF;
        return 0;
      }
      case kGetPlayTargets: {
        EnumInfo info = {};
        info.nvalues = 2;
        info.strindex[0] = 0;
        // "Speakers" takes 8 bytes and its terminating zero, so the second name starts at 9; both
        // names with their terminators make the 20 bytes copied.
        info.strindex[1] = 9;
        memcpy(info.strings, "Speakers\0Headphones", 20);
        memcpy(arg, &info, sizeof info);
        return 0;
      }
      case kGetRecordNames: {
        record_names_reads_++;
        EnumInfo info = {};
        info.nvalues =
            setup_.inputs_claimed >= 0 ? setup_.inputs_claimed : int(setup_.inputs.size());
        info.version = setup_.inputs_version;
        std::size_t at = 0;
        for (std::size_t i = 0; i < setup_.inputs.size() && i < 255; i++) {
          const std::string &name = setup_.inputs[i];
          // A name that does not fit whole ends the list, so every packed name is terminated. The
          // names left out keep offset 0, though the count above still includes them.
          if (at + name.size() + 1 > sizeof info.strings)
            break;
          info.strindex[i] = short(at);
          memcpy(info.strings + at, name.c_str(), name.size() + 1);
          at += name.size() + 1;
        }
        memcpy(arg, &info, sizeof info);
        return 0;
      }
      case kGetRecordSource:
        return put_int(arg, record_source_);
      case kSetRecordSource: {
        int route;
        memcpy(&route, arg, sizeof route);
        if (route < 0 || std::size_t(route) >= setup_.inputs.size())
          return -EINVAL;
        // Counts each accepted selection, even of the source already current; a refused route
        // changes nothing.
        record_selections_++;
        record_source_ = route;
        return put_int(arg, route);
      }
      case kGetRecordVolume:
        return put_int(arg, record_volume_);
      case kSetRecordVolume:
        // Stored unmasked, unlike the playback volume.
        memcpy(&record_volume_, arg, sizeof record_volume_);
        return 0;
      default:
        break;
    }
  }
  // Reached only by requests the switch does not know; the classic device's result is returned
  // unchanged.
  return classic_->ioctl(fd, request, arg);
}

ssize_t SimOss4Dsp::write(int fd, const void *buffer, std::size_t count) {
  return classic_->write(fd, buffer, count);
}

ssize_t SimOss4Dsp::read(int fd, void *buffer, std::size_t count) {
  return classic_->read(fd, buffer, count);
}

}  // namespace pmf::test
