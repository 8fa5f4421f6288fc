// A simulated CD-ROM drive: a block device answering the Linux CD-ROM driver's
// table-of-contents requests (addresses in minute-second-frame form, including the 150-frame
// lead-in, as the kernel reports them) and raw 2352-byte reads addressed the same way, served
// from a disc image; reads of chosen sectors and the table-of-contents requests can be made to
// fail. For the CD player it also plays audio the way a drive does, in real time and without
// data: play a range of frames, pause, resume, stop, the tray, the sub-channel's status and
// position, the volume; any request can be made to fail.
#pragma once

#include <glib.h>

#include <atomic>
#include <chrono>
#include <map>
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
  SimCdrom(std::vector<guint32> track_starts, guint32 sectors, bool audio);

  // An audio disc of |sectors| sectors (no image: raw reads fail) whose tracks start at
  // |track_starts|.
  static std::shared_ptr<SimCdrom> audio_disc(std::vector<guint32> track_starts, guint32 sectors);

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

  // Request |request| fails with |error| (0: it succeeds again).
  void fail_request(unsigned long request, int error);

  // What the drive does: the audio status of the sub-channel (CDROM_AUDIO_*), the frame it
  // plays now (lead-in included), how often |request| was answered, whether the tray is open.
  guint8 audio_status() const;
  guint32 current_frame() const;
  guint requests(unsigned long request) const;
  bool tray_open() const;

  guint32 sectors() const { return sectors_; }
  const std::vector<guint32> &track_starts() const { return tracks_; }
  // Raw reads answered so far, failed ones too.
  guint reads() const { return reads_; }

  mode_t mode() const override { return S_IFBLK | 0660; }
  dev_t rdev() const override;
  int ioctl(int fd, unsigned long request, void *arg) override;

 private:
  using Clock = std::chrono::steady_clock;

  int toc_entry(void *arg);
  int read_raw(void *arg);
  int audio_request(unsigned long request, void *arg);
  // The frame playback is at now; |lock_| held.
  guint32 frame_locked(Clock::time_point now) const;
  guint8 status_locked(Clock::time_point now) const;

  const std::vector<guint8> image_;
  const std::vector<guint32> tracks_;
  const guint32 sectors_;
  const bool audio_ = false;
  mutable std::mutex lock_;  // guards everything below
  std::set<guint32> failing_sectors_;
  bool fail_header_ = false;
  std::set<guint8> failing_entries_;
  std::map<unsigned long, int> failing_requests_;
  std::map<unsigned long, guint> answered_;
  std::atomic<guint> reads_{0};
  // Playback: from |play_from_| (a frame, lead-in included) at |play_since_| until
  // |play_to_|; paused at |play_from_|.
  enum class Play { kNone, kPlaying, kPaused, kStopped } play_ = Play::kNone;
  guint32 play_from_ = 0, play_to_ = 0;
  Clock::time_point play_since_{};
  bool tray_open_ = false;
  guint8 volume_[4] = {255, 255, 255, 255};
};

}  // namespace pmf::test
