// The simulated CD-ROM drive.
#include "tests/support/pmf_cdrom_sim.h"

#include <gtest/gtest.h>
#include <linux/cdrom.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace pmf::test {

namespace {

void to_msf(guint32 frame, guint8 *m, guint8 *s, guint8 *f) {
  *m = guint8(frame / 4500);
  *s = guint8(frame / 75 % 60);
  *f = guint8(frame % 75);
}

}  // namespace

SimCdrom::SimCdrom(std::vector<guint8> image, std::vector<guint32> track_starts)
    : image_(std::move(image)), tracks_(std::move(track_starts)) {}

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
    if (at != std::string::npos && sscanf(line.c_str() + at, "INDEX 01 %u:%u:%u", &m, &s, &f) == 3)
      starts.push_back(m * 4500 + s * 75 + f);
  }
  EXPECT_FALSE(image.empty()) << image_path;
  EXPECT_FALSE(starts.empty()) << cue_path;
  if (image.empty() || starts.empty())
    return nullptr;
  return std::make_shared<SimCdrom>(std::move(image), std::move(starts));
}

void SimCdrom::fail_sector(guint32 sector) {
  std::lock_guard guard(lock_);
  failing_sectors_.insert(sector);
}

void SimCdrom::fail_toc_header() {
  std::lock_guard guard(lock_);
  fail_header_ = true;
}

void SimCdrom::fail_toc_entry(guint8 track) {
  std::lock_guard guard(lock_);
  failing_entries_.insert(track);
}

dev_t SimCdrom::rdev() const {
  return makedev(11, 0);
}

int SimCdrom::ioctl(int, unsigned long request, void *arg) {
  switch (request) {
    case CDROMREADTOCHDR: {
      {
        std::lock_guard guard(lock_);
        if (fail_header_)
          return -EIO;
      }
      auto *header = static_cast<struct cdrom_tochdr *>(arg);
      header->cdth_trk0 = 1;
      header->cdth_trk1 = guint8(tracks_.size());
      return 0;
    }
    case CDROMREADTOCENTRY:
      return toc_entry(arg);
    case CDROMREADRAW:
      return read_raw(arg);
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
  if (track == CDROM_LEADOUT)
    start = sectors();
  else if (track >= 1 && track <= tracks_.size())
    start = tracks_[track - 1];
  else
    return -EINVAL;
  entry->cdte_adr = 1;
  entry->cdte_ctrl = CDROM_DATA_TRACK;
  entry->cdte_datamode = 2;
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
  memcpy(&msf, arg, sizeof msf);
  const guint32 frame = msf.cdmsf_min0 * 4500u + msf.cdmsf_sec0 * 75u + msf.cdmsf_frame0;
  if (frame < kLeadIn || frame - kLeadIn >= sectors())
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
