/* The Linux CD-ROM driver's requests that the Video CD source makes, each system call
 * wrapped once: 0 or a descriptor on success, -errno on failure; nothing is logged (the
 * caller logs with its context). */
#pragma once

#include <glib.h>
#include <linux/cdrom.h>

namespace pmf::vcd {

inline constexpr guint kFramesPerSecond = 75;
inline constexpr guint kFramesPerMinute = 60 * kFramesPerSecond;
inline constexpr guint kRawSectorSize = CD_FRAMESIZE_RAW;  // 2352

// An address as the frame number m x 4500 + s x 75 + f, and back.
inline guint64 msf_to_frame(guint m, guint s, guint f) {
  return guint64(m) * kFramesPerMinute + guint64(s) * kFramesPerSecond + f;
}
inline void frame_to_msf(guint64 frame, guint *m, guint *s, guint *f) {
  *m = guint(frame / kFramesPerMinute);
  *s = guint((frame / kFramesPerSecond) % 60);
  *f = guint(frame % kFramesPerSecond);
}

// Opens |path| read-only.
int open_device(const gchar *path);
// 0 when |fd| is a block device, -ENOTBLK when it is something else.
int check_block_device(int fd);
int read_toc_header(int fd, struct cdrom_tochdr *header);
// Entry |track| (0xAA: the lead-out) in minute-second-frame form.
int read_toc_entry(int fd, guint8 track, struct cdrom_tocentry *entry);
// The raw 2352-byte sector at |frame| into |buffer|.
int read_raw_sector(int fd, guint64 frame, guint8 *buffer);
void close_device(int fd);

}  // namespace pmf::vcd
