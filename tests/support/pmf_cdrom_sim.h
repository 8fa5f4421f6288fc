// A simulated CD-ROM drive for the Video CD source's tests: a block device answering the
// Linux CD-ROM driver's table-of-contents requests (addresses in minute-second-frame form,
// including the 150-frame lead-in, as the kernel reports them) and raw 2352-byte reads
// addressed the same way, served from a disc image; reads of chosen sectors and the
// table-of-contents requests can be made to fail.
#pragma once

#include <glib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/pmf_devsim.h"

namespace pmf::test {

class SimCdrom : public devsim::Device {
 public:
  static constexpr guint32 kLeadIn = 150;
  static constexpr std::size_t kSectorSize = 2352;

  // A disc of |image| (raw sectors) whose CD tracks start at the sector numbers
  // |track_starts|, the first track first; the lead-out follows the last sector.
  SimCdrom(std::vector<guint8> image, std::vector<guint32> track_starts);

  // The disc of a cue sheet and its image, as vcdimager writes them: each track starts at
  // its "INDEX 01". Null, with a test failure, when they cannot be read.
  static std::shared_ptr<SimCdrom> from_cue(const std::string &cue_path,
                                            const std::string &image_path);

  // Reads of sector |sector| fail with EIO.
  void fail_sector(guint32 sector);
  // The table-of-contents header request, or the entry of CD track |track| (0xAA the
  // lead-out), fails with EIO.
  void fail_toc_header();
  void fail_toc_entry(guint8 track);

  guint32 sectors() const { return guint32(image_.size() / kSectorSize); }
  const std::vector<guint32> &track_starts() const { return tracks_; }
  // Raw reads answered so far, failed ones too.
  guint reads() const { return reads_; }

  mode_t mode() const override { return S_IFBLK | 0660; }
  dev_t rdev() const override;
  int ioctl(int fd, unsigned long request, void *arg) override;

 private:
  int toc_entry(void *arg);
  int read_raw(void *arg);

  const std::vector<guint8> image_;
  const std::vector<guint32> tracks_;
  std::mutex lock_;  // guards the failures below
  std::set<guint32> failing_sectors_;
  bool fail_header_ = false;
  std::set<guint8> failing_entries_;
  std::atomic<guint> reads_{0};
};

}  // namespace pmf::test
