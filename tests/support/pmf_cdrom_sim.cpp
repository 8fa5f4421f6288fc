// The simulated CD-ROM drive.
#include "tests/support/pmf_cdrom_sim.h"

// The preloaded drive (libpmfcdromsim.so) is built without the test framework: there a disc
// that cannot be read is only not made.
#ifndef PMF_CDROM_SIM_PRELOAD
#include <gtest/gtest.h>
#endif
#include <linux/cdrom.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace pmf::test {

namespace {

// Answers Linux CD-ROM requests from memory, for a disc with a raw image or one that has only
// track starts and a length. ioctl() counts each request and applies any failure set for it, then
// serves the table of contents, raw reads or audio commands, with errors as negative errno values.
// No thread advances playback: the position is worked out from the clock when asked for. Tracks
// and sectors are stored without the lead-in, which is added for minute, second and frame
// addresses; frame 4660 is 1:02:10. frame_locked and status_locked expect the caller to hold
// lock_.
void to_msf(guint32 frame, guint8 *m, guint8 *s, guint8 *f) {
  *m = guint8(frame / 4500);
  *s = guint8(frame / 75 % 60);
  *f = guint8(frame % 75);
}

}  // namespace

// An incomplete sector at the end of the image is not counted. The count reads image_ after the
// move, so image_ must be declared before sectors_.
SimCdrom::SimCdrom(std::vector<guint8> image, std::vector<guint32> track_starts)
    : image_(std::move(image)),
      tracks_(std::move(track_starts)),
      sectors_(guint32(image_.size() / kSectorSize)) {}

// Leaves the image empty, so such a disc has a table of contents and can play, but refuses every
// raw read.
SimCdrom::SimCdrom(std::vector<guint32> track_starts, guint32 sectors, bool audio)
    : tracks_(std::move(track_starts)), sectors_(sectors), audio_(audio) {}

std::shared_ptr<SimCdrom> SimCdrom::audio_disc(std::vector<guint32> track_starts, guint32 sectors) {
  return std::make_shared<SimCdrom>(std::move(track_starts), sectors, true);
}

// Takes a positive errno, which ioctl() negates, and keeps failing the request until it is called
// again with 0.
void SimCdrom::fail_request(unsigned long request, int error) {
  std::lock_guard guard(lock_);
  if (error)
    failing_requests_[request] = error;
  else
    failing_requests_.erase(request);
}

guint8 SimCdrom::audio_status() const {
  std::lock_guard guard(lock_);
  return status_locked(Clock::now());
}

guint32 SimCdrom::current_frame() const {
  std::lock_guard guard(lock_);
  return frame_locked(Clock::now());
}

// Includes requests that were answered with an error.
guint SimCdrom::requests(unsigned long request) const {
  std::lock_guard guard(lock_);
  auto it = answered_.find(request);
  return it == answered_.end() ? 0 : it->second;
}

bool SimCdrom::tray_open() const {
  std::lock_guard guard(lock_);
  return tray_open_;
}

guint32 SimCdrom::frame_locked(Clock::time_point now) const {
  // When not playing, play_from_ is itself the position, which is why pause and stop store the
  // current frame there.
  if (play_ != Play::kPlaying)
    return play_from_;
  const auto played =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - play_since_).count();
  // A second holds 75 frames: playing from frame 150, 2000 ms later the position is 300. It never
  // passes the end of the range.
  return std::min<guint32>(play_to_, play_from_ + guint32(played * 75 / 1000));
}

guint8 SimCdrom::status_locked(Clock::time_point now) const {
  switch (play_) {
    case Play::kPlaying:
      // Completion is derived from the position, and play_ stays kPlaying until another command
      // changes it.
      return frame_locked(now) >= play_to_ ? CDROM_AUDIO_COMPLETED : CDROM_AUDIO_PLAY;
    case Play::kPaused:
      return CDROM_AUDIO_PAUSED;
    default:
      return CDROM_AUDIO_NO_STATUS;
  }
}

std::shared_ptr<SimCdrom> SimCdrom::from_cue(const std::string &cue_path,
                                             const std::string &image_path) {
  std::ifstream image_file(image_path, std::ios::binary);
  std::vector<guint8> image((std::istreambuf_iterator<char>(image_file)),
                            std::istreambuf_iterator<char>());
  std::ifstream cue(cue_path);
  std::vector<guint32> starts;
  for (std::string line; std::getline(cue, line);) {
    unsigned m = 0, s = 0, f = 0;
    const std::size_t at = line.find("INDEX 01");
    // Only lines with a full time after "INDEX 01" give a track. "INDEX 01 00:02:10" becomes 2 *
    // 75 + 10 = 160, counted from the start of the image.
    if (at != std::string::npos && sscanf(line.c_str() + at, "INDEX 01 %u:%u:%u", &m, &s, &f) == 3)
      starts.push_back(m * 4500 + s * 75 + f);
  }
#ifndef PMF_CDROM_SIM_PRELOAD
  EXPECT_FALSE(image.empty()) << image_path;
  EXPECT_FALSE(starts.empty()) << cue_path;
#endif
  // Still needed after the expectations above, which record a failure but do not leave the
  // function.
  if (image.empty() || starts.empty())
    return nullptr;
  return std::make_shared<SimCdrom>(std::move(image), std::move(starts));
}

// The sector is counted from the start of the image, without the lead-in.
void SimCdrom::fail_sector(guint32 sector) {
  std::lock_guard guard(lock_);
  failing_sectors_.insert(sector);
}

void SimCdrom::fail_toc_header() {
  std::lock_guard guard(lock_);
  fail_header_ = true;
}

// Also works for CDROM_LEADOUT, since toc_entry looks here before it interprets the track number.
void SimCdrom::fail_toc_entry(guint8 track) {
  std::lock_guard guard(lock_);
  failing_entries_.insert(track);
}

dev_t SimCdrom::rdev() const {
  return makedev(11, 0);
}

int SimCdrom::ioctl(int, unsigned long request, void *arg) {
  {
    // Held only for this block, because the handlers below take the lock themselves.
    std::lock_guard guard(lock_);
    answered_[request]++;
    auto failing = failing_requests_.find(request);
    if (failing != failing_requests_.end())
      return -failing->second;
  }
  switch (request) {
    case CDROMREADTOCHDR: {
      {
        std::lock_guard guard(lock_);
        if (fail_header_)
          return -EIO;
      }
      auto *header = static_cast<struct cdrom_tochdr *>(arg);
      header->cdth_trk0 = 1;
      // Tracks are numbered from 1 without gaps, so the last number equals their count.
      header->cdth_trk1 = guint8(tracks_.size());
      return 0;
    }
    case CDROMREADTOCENTRY:
      return toc_entry(arg);
    case CDROMREADRAW:
      return read_raw(arg);
    default:
      return audio_request(request, arg);
  }
}

int SimCdrom::audio_request(unsigned long request, void *arg) {
  std::lock_guard guard(lock_);
  const Clock::time_point now = Clock::now();
  switch (request) {
    case CDROM_DISC_STATUS:
      return audio_ ? CDS_AUDIO : CDS_DATA_1;
    case CDROM_CHANGER_NSLOTS:
      return 1;
    case CDROMPLAYMSF: {
      struct cdrom_msf msf;
      memcpy(&msf, arg, sizeof msf);
      const guint32 from = msf.cdmsf_min0 * 4500u + msf.cdmsf_sec0 * 75u + msf.cdmsf_frame0;
      const guint32 to = msf.cdmsf_min1 * 4500u + msf.cdmsf_sec1 * 75u + msf.cdmsf_frame1;
      // The range includes the lead-in and excludes its end, so the largest end allowed is the
      // frame just after the last sector.
      if (!audio_ || from < kLeadIn || from >= to || to > sectors_ + kLeadIn)
        return -EINVAL;
      play_ = Play::kPlaying;
      play_from_ = from;
      play_to_ = to;
      play_since_ = now;
      return 0;
    }
    case CDROMPAUSE:
      if (play_ == Play::kPlaying) {
        // Must come before play_ changes, as frame_locked looks at the clock only while playing.
        play_from_ = frame_locked(now);
        play_ = Play::kPaused;
      }
      return 0;
    case CDROMRESUME:
      if (play_ != Play::kPaused)
        return -EINVAL;
      play_ = Play::kPlaying;
      // Restarting the clock keeps the time spent paused out of the position; the start was stored
      // by the pause and the end is unchanged.
      play_since_ = now;
      return 0;
    case CDROMSTOP:
      play_from_ = frame_locked(now);
      play_ = Play::kStopped;
      return 0;
    case CDROMEJECT:
      play_ = Play::kNone;
      tray_open_ = true;
      return 0;
    case CDROMCLOSETRAY:
      tray_open_ = false;
      return 0;
    case CDROMSUBCHNL: {
      auto *sub = static_cast<struct cdrom_subchnl *>(arg);
      const guint32 frame = frame_locked(now);
      sub->cdsc_audiostatus = status_locked(now);
      guint8 track = 1;
      // Finds the last track that starts at or before the frame. With starts 0 and 1000, frame
      // 1000 + kLeadIn is in track 2; a frame ahead of the first start stays in track 1.
      while (track < tracks_.size() && tracks_[track] + kLeadIn <= frame)
        track++;
      // The minimum makes this 0 ahead of the track's start, where the unsigned subtraction would
      // wrap.
      const guint32 relative = frame - std::min(frame, tracks_[track - 1] + kLeadIn);
      sub->cdsc_adr = 1;
      sub->cdsc_ctrl = audio_ ? 0 : CDROM_DATA_TRACK;
      sub->cdsc_trk = track;
      sub->cdsc_ind = 1;
      if (sub->cdsc_format == CDROM_LBA) {
        // Signed, because a frame within the lead-in has a negative logical address.
        sub->cdsc_absaddr.lba = int(frame) - int(kLeadIn);
        sub->cdsc_reladdr.lba = int(relative);
      } else {
        to_msf(frame, &sub->cdsc_absaddr.msf.minute, &sub->cdsc_absaddr.msf.second,
               &sub->cdsc_absaddr.msf.frame);
        to_msf(relative, &sub->cdsc_reladdr.msf.minute, &sub->cdsc_reladdr.msf.second,
               &sub->cdsc_reladdr.msf.frame);
      }
      return 0;
    }
    case CDROMVOLREAD: {
      auto *volume = static_cast<struct cdrom_volctrl *>(arg);
      volume->channel0 = volume_[0];
      volume->channel1 = volume_[1];
      volume->channel2 = volume_[2];
      volume->channel3 = volume_[3];
      return 0;
    }
    case CDROMVOLCTRL: {
      const auto *volume = static_cast<const struct cdrom_volctrl *>(arg);
      volume_[0] = volume->channel0;
      volume_[1] = volume->channel1;
      volume_[2] = volume->channel2;
      volume_[3] = volume->channel3;
      return 0;
    }
    default:
      return -EINVAL;
  }
}

int SimCdrom::toc_entry(void *arg) {
  auto *entry = static_cast<struct cdrom_tocentry *>(arg);
  const guint8 track = entry->cdte_track;
  {
    std::lock_guard guard(lock_);
    if (failing_entries_.count(track))
      return -EIO;
  }
  guint32 start;
  // The lead-out is answered as the first sector past the end of the disc.
  if (track == CDROM_LEADOUT)
    start = sectors();
  else if (track >= 1 && track <= tracks_.size())
    start = tracks_[track - 1];
  else
    return -EINVAL;
  entry->cdte_adr = 1;
  entry->cdte_ctrl = audio_ ? 0 : CDROM_DATA_TRACK;
  entry->cdte_datamode = audio_ ? 0 : 2;
  if (entry->cdte_format == CDROM_MSF) {
    to_msf(start + kLeadIn, &entry->cdte_addr.msf.minute, &entry->cdte_addr.msf.second,
           &entry->cdte_addr.msf.frame);
  } else if (entry->cdte_format == CDROM_LBA) {
    entry->cdte_addr.lba = int(start);
  } else {
    return -EINVAL;
  }
  return 0;
}

int SimCdrom::read_raw(void *arg) {
  reads_++;
  struct cdrom_msf msf;
  // The argument is both the address and the output buffer, so the address is copied out before
  // the sector overwrites it. The buffer must have room for kSectorSize bytes.
  memcpy(&msf, arg, sizeof msf);
  const guint32 frame = msf.cdmsf_min0 * 4500u + msf.cdmsf_sec0 * 75u + msf.cdmsf_frame0;
  // The lead-in test comes first so that the unsigned subtraction cannot wrap.
  if (frame < kLeadIn || frame - kLeadIn >= std::size_t(image_.size() / kSectorSize))
    return -EINVAL;
  const guint32 sector = frame - kLeadIn;
  {
    std::lock_guard guard(lock_);
    if (failing_sectors_.count(sector))
      return -EIO;
  }
  memcpy(arg, image_.data() + std::size_t(sector) * kSectorSize, kSectorSize);
  return 0;
}

}  // namespace pmf::test
