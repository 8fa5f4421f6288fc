// A simulated OSS version 4 mixer device for the oss4mixer tests: the extension tree the test
// scripts (control types, names, flags, parents, scopes, enumeration lists with their versions
// and selectable values), control values read and written through the mixer requests, the
// mixer's modify counter, the system's mixer list for the device probe, and the version.
// Another program is played by change_value() and replace_controls(), which move the modify
// counter as a driver does. A control's timestamp is the generation of the tree it belongs to:
// a read or a write carrying the timestamp of an older tree fails with EIDRM, as a driver
// answers once its mixer interface has changed. Request codes and structures are its own (not
// the module's header, so that each checks the other); each request can be made to fail with
// an errno, once or always.
//
// Threads: every function may be called from any thread; one mutex guards the state.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/pmf_devsim.h"
#include "tests/support/pmf_oss_sim.h"

namespace pmf::test {

class SimOss4Mixer : public devsim::Device {
 public:
  static constexpr unsigned long kSysInfo = 0x84E05801, kMixerInfo = 0xC470580A,
                                 kExtInfo = 0xC0DC5804, kRead = 0xC0345805, kWrite = 0xC0345806,
                                 kEnumInfo = 0xCDC85808, kGetVersion = 0x80044D76;
  // Control types and flags, as the OSS 4 interface numbers them.
  enum Type {
    kRoot = 0,
    kGroup = 1,
    kOnOff = 2,
    kEnum = 3,
    kMonoSlider = 4,
    kStereoSlider = 5,
    kMessage = 6,
    kRadioGroup = 11,
    kMonoDb = 15,
    kSlider = 17,
    kMonoSlider16 = 19,
    kStereoSlider16 = 20,
    kMute = 21,
  };
  static constexpr int kMainVol = 0x400, kPcmVol = 0x800, kRecVol = 0x1000, kMonVol = 0x2000;

  struct Control {
    int type = kMonoSlider;
    std::string extname;  // 32 bytes at most, unterminated when full
    int parent = 0;       // -1 (or its own number) for a root
    int maxvalue = 255;
    int flags = 0;
    std::string id;     // 16 bytes at most; "@..." for a control whose label the driver keeps
    unsigned desc = 0;  // the low 6 bits are the scope
    int value = 0;
    // The enumeration list: no names means the driver answers no ENUMINFO for the control.
    std::vector<std::string> names;
    int nvalues = -1;  // the count the list claims (-1: as many as named)
    int version = 0;   // 0: the list never changes
    // The values not selectable now (bits cleared in enum_present).
    std::vector<int> unavailable;
  };

  // One mixer of the system, as SNDCTL_MIXERINFO lists it for the device probe.
  struct Listed {
    std::string devnode;
    int priority = 0;
    int enabled = 1;
    int caps = 0;  // 1: virtual
    std::string name = "Listed mixer";
  };

  struct Setup {
    std::string name = "Simulated OSS4 mixer";  // 32 bytes at most
    int version = 0x040100;
    int modify_counter = 1;
    std::vector<Control> controls;
    std::vector<Listed> mixers;  // the system's mixers (SYSINFO, MIXERINFO of a device number)
  };

  explicit SimOss4Mixer(Setup setup);

  // Request |request| fails with |error|, once or always.
  void fail(unsigned long request, int error, bool once);
  // Another program sets control |ctrl| to |value|; the modify counter moves.
  void change_value(int ctrl, int value);
  // Another program changes enumeration |ctrl|'s list (and its version); the counter moves.
  void change_list(int ctrl, std::vector<std::string> names, int version);
  // The driver's mixer interface changes to |controls|: a new tree generation, older
  // timestamps fail with EIDRM, the counter moves.
  void replace_controls(std::vector<Control> controls);
  // The counter moves without any change.
  void touch();

  int value(int ctrl) const;
  // The control writes, as {control, value}, in order.
  std::vector<std::pair<int, int>> writes() const;
  // How often values were read and the mixer's information asked.
  int reads() const;
  int opens() const;

  mode_t mode() const override { return S_IFCHR | 0660; }
  int open(int fd, int flags) override;
  int ioctl(int fd, unsigned long request, void *arg) override;

 private:
  int answer_locked(unsigned long request, void *arg);

  mutable std::mutex lock_;  // guards everything below
  Setup setup_;
  int generation_ = 1;
  SimRequestFailures failures_;
  std::vector<std::pair<int, int>> writes_;
  int reads_ = 0, opens_ = 0;
};

}  // namespace pmf::test
