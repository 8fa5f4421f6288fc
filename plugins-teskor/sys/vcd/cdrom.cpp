// The CD-ROM requests of the Video CD source.
#include "plugins-teskor/sys/vcd/cdrom.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace pmf::vcd {

int open_device(const gchar *path) {
  const int fd = open(path, O_RDONLY);
  return fd < 0 ? -errno : fd;
}

int check_block_device(int fd) {
  struct stat st;
  if (fstat(fd, &st) < 0)
    return -errno;
  return S_ISBLK(st.st_mode) ? 0 : -ENOTBLK;
}

int read_toc_header(int fd, struct cdrom_tochdr *header) {
  return ioctl(fd, CDROMREADTOCHDR, header) < 0 ? -errno : 0;
}

int read_toc_entry(int fd, guint8 track, struct cdrom_tocentry *entry) {
  memset(entry, 0, sizeof *entry);
  entry->cdte_track = track;
  entry->cdte_format = CDROM_MSF;
  return ioctl(fd, CDROMREADTOCENTRY, entry) < 0 ? -errno : 0;
}

int read_raw_sector(int fd, guint64 frame, guint8 *buffer) {
  // The driver takes the address from the first bytes of the buffer it fills.
  struct cdrom_msf msf = {};
  guint m, s, f;
  frame_to_msf(frame, &m, &s, &f);
  msf.cdmsf_min0 = guint8(m);
  msf.cdmsf_sec0 = guint8(s);
  msf.cdmsf_frame0 = guint8(f);
  memcpy(buffer, &msf, sizeof msf);
  return ioctl(fd, CDROMREADRAW, buffer) < 0 ? -errno : 0;
}

void close_device(int fd) {
  close(fd);
}

}  // namespace pmf::vcd
