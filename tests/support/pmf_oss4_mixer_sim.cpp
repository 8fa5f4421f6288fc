// The simulated OSS version 4 mixer device.
#include "tests/support/pmf_oss4_mixer_sim.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "tests/support/pmf_oss4_sim_structs.h"

namespace pmf::test {

namespace {

using oss4::EnumInfo;
using oss4::put_text;
using oss4::SysInfo;

// The mixer's own structures, as the published interface lays them out.
struct MixerInfo {
  int dev;
  char id[16], name[32];
  int modify_counter, card_number, port_number;
  char handle[32];
  int magic, enabled, caps, flags, nrext, priority;
  char devnode[32];
  int legacy_device, filler[245];
};
// The assertions pin the layout to the numbers in the request code: a field added, dropped or
// resized here would shift what a client reads. The size 1136 is 0x470, the size part of
// kMixerInfo.
static_assert(sizeof(MixerInfo) == 1136 && offsetof(MixerInfo, nrext) == 112 &&
              offsetof(MixerInfo, devnode) == 120);

struct MixExt {
  int dev, ctrl, type, maxvalue, minvalue, flags;
  char id[16];
  int parent, dummy, timestamp;
  char data[64];
  unsigned char enum_present[32];
  int control_no;
  unsigned desc;
  char extname[32];
  int update_counter, rgbcolor, filler[6];
};
static_assert(sizeof(MixExt) == 220 && offsetof(MixExt, enum_present) == 116 &&
              offsetof(MixExt, extname) == 156);

struct MixerValue {
  int dev, ctrl, value, flags, timestamp, filler[8];
};
static_assert(sizeof(MixerValue) == 52);

// The size each request carries must be its structure's.
static_assert(((SimOss4Mixer::kMixerInfo >> 16) & 0x3FFF) == sizeof(MixerInfo));
// The size sits in the low 14 bits of the upper half, below two direction bits: 0xC0DC5804 >> 16
// is 0xC0DC, and masking with 0x3FFF leaves 0xDC, which is 220.
static_assert(((SimOss4Mixer::kExtInfo >> 16) & 0x3FFF) == sizeof(MixExt));
static_assert(((SimOss4Mixer::kRead >> 16) & 0x3FFF) == sizeof(MixerValue));
static_assert(((SimOss4Mixer::kEnumInfo >> 16) & 0x3FFF) == sizeof(EnumInfo));

// Copies sizeof(T) bytes out of the caller's buffer, so the buffer needs no particular alignment
// but must hold a whole T.
template <typename T>
T take(void *arg) {
  T value;
  memcpy(&value, arg, sizeof value);
  return value;
}

// Returns 0, the success result, so that a request's case can end with it directly.
template <typename T>
int give(void *arg, const T &value) {
  memcpy(arg, &value, sizeof value);
  return 0;
}

}  // namespace

SimOss4Mixer::SimOss4Mixer(Setup setup) : setup_(std::move(setup)) {}

// Only records the failure. ioctl() takes it before answering, so a failed request changes no
// control and counts neither as a read nor as a write.
void SimOss4Mixer::fail(unsigned long request, int error, bool once) {
  std::lock_guard guard(lock_);
  failures_.set(request, error, once);
}

// The control number is checked by at(), which throws for a negative number too, as the cast makes
// it huge. The generation stays, so timestamps a client already holds remain valid, and the change
// does not appear in writes().
void SimOss4Mixer::change_value(int ctrl, int value) {
  std::lock_guard guard(lock_);
  setup_.controls.at(std::size_t(ctrl)).value = value;
  setup_.modify_counter++;
}

// Leaves the control's value, maxvalue and claimed nvalues as they were; a test that scripted a
// fixed nvalues keeps claiming it with the new names.
void SimOss4Mixer::change_list(int ctrl, std::vector<std::string> names, int version) {
  std::lock_guard guard(lock_);
  Control &control = setup_.controls.at(std::size_t(ctrl));
  control.names = std::move(names);
  control.version = version;
  setup_.modify_counter++;
}

// The generation starts at 1, so after the first call a read or write that still carries timestamp
// 1 gets EIDRM until the client has fetched the controls again.
void SimOss4Mixer::replace_controls(std::vector<Control> controls) {
  std::lock_guard guard(lock_);
  setup_.controls = std::move(controls);
  generation_++;
  setup_.modify_counter++;
}

void SimOss4Mixer::touch() {
  std::lock_guard guard(lock_);
  setup_.modify_counter++;
}

int SimOss4Mixer::value(int ctrl) const {
  std::lock_guard guard(lock_);
  return setup_.controls.at(std::size_t(ctrl)).value;
}

std::vector<std::pair<int, int>> SimOss4Mixer::writes() const {
  std::lock_guard guard(lock_);
  return writes_;
}

int SimOss4Mixer::reads() const {
  std::lock_guard guard(lock_);
  return reads_;
}

int SimOss4Mixer::opens() const {
  std::lock_guard guard(lock_);
  return opens_;
}

int SimOss4Mixer::open(int, int) {
  std::lock_guard guard(lock_);
  opens_++;
  return 0;
}

// Results follow the driver convention of a negative errno. The mutex is not recursive, so
// answer_locked() must not call the public functions that take it.
int SimOss4Mixer::ioctl(int, unsigned long request, void *arg) {
  std::lock_guard guard(lock_);
  if (const int error = failures_.take(request))
    return -error;
  return answer_locked(request, arg);
}

int SimOss4Mixer::answer_locked(unsigned long request, void *arg) {
  const int ncontrols = int(setup_.controls.size());
  switch (request) {
    case kGetVersion:
      return give(arg, setup_.version);
    case kSysInfo: {
      SysInfo info = {};
      put_text(info.product, "Simulated OSS");
      info.versionnum = setup_.version;
      info.nummixers = int(setup_.mixers.size());
      return give(arg, info);
    }
    case kMixerInfo: {
      // Only the leading device number is input; the rest of the structure is built from zero.
      const int dev = take<int>(arg);
      MixerInfo info = {};
      info.dev = dev;
      // Device -1 means this mixer itself, and only this answer carries the modify counter and the
      // number of controls. Number 0 is the first entry of the scripted list instead.
      if (dev == -1) {
        info.dev = 0;
        put_text(info.id, "sim0");
        put_text(info.name, setup_.name);
        info.modify_counter = setup_.modify_counter;
        info.enabled = 1;
        info.nrext = ncontrols;
        return give(arg, info);
      }
      if (dev < 0 || std::size_t(dev) >= setup_.mixers.size())
        return -ENXIO;
      const Listed &listed = setup_.mixers[std::size_t(dev)];
      put_text(info.name, listed.name);
      put_text(info.devnode, listed.devnode);
      info.enabled = listed.enabled;
      info.caps = listed.caps;
      info.priority = listed.priority;
      return give(arg, info);
    }
    case kExtInfo: {
      // The timestamp is not checked here, because this answer is where a client learns the
      // current generation after an EIDRM.
      MixExt ext = take<MixExt>(arg);
      if (ext.ctrl < 0 || ext.ctrl >= ncontrols)
        return -EINVAL;
      const Control &control = setup_.controls[std::size_t(ext.ctrl)];
      const int ctrl = ext.ctrl;
      // Clearing drops whatever else the caller sent, so the control number has to be saved first.
      ext = {};
      ext.ctrl = ctrl;
      ext.type = control.type;
      ext.maxvalue = control.maxvalue;
      ext.flags = control.flags;
      put_text(ext.id, control.id);
      ext.parent = control.parent;
      ext.timestamp = generation_;
      ext.desc = control.desc;
      put_text(ext.extname, control.extname);
      // Value i is bit i % 8 of byte i / 8, so value 10 is bit 2 of byte 1. With only value 1
      // unavailable, the first byte is 0xFD and the other 31 are 0xFF.
      for (int i = 0; i < 256; i++)
        if (std::find(control.unavailable.begin(), control.unavailable.end(), i) ==
            control.unavailable.end())
          ext.enum_present[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
      return give(arg, ext);
    }
    case kRead:
    case kWrite: {
      MixerValue value = take<MixerValue>(arg);
      // Checked before the control number, so that a stale client whose control no longer exists
      // gets EIDRM, not EINVAL.
      if (value.timestamp != generation_)
        return -EIDRM;
      if (value.ctrl < 0 || value.ctrl >= ncontrols)
        return -EINVAL;
      Control &control = setup_.controls[std::size_t(value.ctrl)];
      // The value is stored as sent, without clamping to maxvalue, and the modify counter stays;
      // only the functions that play another program or the driver move it.
      if (request == kWrite) {
        writes_.emplace_back(value.ctrl, value.value);
        control.value = value.value;
        return 0;
      }
      reads_++;
      value.value = control.value;
      return give(arg, value);
    }
    case kEnumInfo: {
      EnumInfo info = take<EnumInfo>(arg);
      if (info.ctrl < 0 || info.ctrl >= ncontrols)
        return -EINVAL;
      const Control &control = setup_.controls[std::size_t(info.ctrl)];
      if (control.names.empty())
        return -EINVAL;
      const int ctrl = info.ctrl;
      info = {};
      info.ctrl = ctrl;
      // The claimed count may differ from the names packed below: two names with nvalues 5 report
      // five values, the last three with offset 0.
      info.nvalues = control.nvalues >= 0 ? control.nvalues : int(control.names.size());
      info.version = control.version;
      // The names are packed one after the other, cut (unterminated) at the end of the string
      // area; the names after it point beyond the area, as a faulty driver's may.
      std::size_t at = 0;
      for (std::size_t i = 0; i < control.names.size() && i < 255; i++) {
        const std::string &name = control.names[i];
        // For "mic", "line" and "cd" the offsets are 0, 4 and 9, each name taking its length plus
        // the terminating zero.
        info.strindex[i] = short(at);
        if (at < sizeof info.strings)
          memcpy(info.strings + at, name.c_str(),
                 std::min(name.size() + 1, sizeof info.strings - at));
        // Advances by the full length even when the copy was cut, which is what puts the later
        // offsets beyond the area.
        at += name.size() + 1;
      }
      return give(arg, info);
    }
    default:
      return -ENOTTY;
  }
}

}  // namespace pmf::test
