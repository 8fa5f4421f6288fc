// The Xing ("Xing" or "Info") and VBRI headers that encoders write into the first frame of a
// stream, and the conversions between byte positions and times that they, or the average
// bitrate when there is no header, allow.
#pragma once

#include <pmf/pmf.h>

#include <cstddef>
#include <vector>

#include <pmf/mpegaudioframe/frameheader.h>

namespace pmf::mpegaudioparse {

enum XingFlags : guint32 {
  kXingFrames = 1,
  kXingBytes = 2,
  kXingToc = 4,
  kXingVbrScale = 8,
};

struct XingHeader {
  guint32 flags = 0;  // fields found invalid have their flag cleared
  guint32 frames = 0;
  PmfClockTime total_time = 0;  // 0 when unknown
  guint32 bytes = 0;
  guint32 vbr_scale = 0;
  guint bitrate = 0;  // bits per second, 0 when unknown
  // The encoder's delay and padding in samples, from a LAME tag after the Xing fields (0
  // without one): the decoded stream's first and last samples that are not the input's.
  guint encoder_delay = 0;
  guint encoder_padding = 0;
  // Entry p: byte position after p percent of the time, in 1/256 of |bytes|.
  guint8 seek_table[100] = {};
  // Entry i: time in 1/100 percent at byte position i/256 of |bytes|.
  guint16 seek_table_inverse[256] = {};
};

struct VbriHeader {
  guint32 frames = 0;
  PmfClockTime total_time = 0;
  guint32 bytes = 0;
  guint bitrate = 0;
  guint seek_points = 0;
  std::vector<guint32> seek_table;  // empty when unusable; else |seek_points| byte counts
  bool valid = false;
};

struct VbrHeaders {
  XingHeader xing;
  VbriHeader vbri;

  // The stream size a header names: Xing's byte count, else a valid VBRI one, else 0.
  guint64 named_byte_count() const;
};

// Offset of the Xing or VBRI header from the first byte of a frame: the end of the side
// information.
guint vbr_header_offset(const FrameHeader &header);

// Reads a Xing or VBRI header from the first frame of a stream (|size| bytes of it at
// |frame|). |upstream_size| is the stream's size in bytes, 0 when unknown; a header naming
// more than 1.25 times that size loses its duration and size. True when the frame holds one of
// the headers (its identifier), which makes it a frame without audio.
bool read_vbr_headers(const guint8 *frame, std::size_t size, const FrameHeader &header, gint spf,
                      guint64 upstream_size, VbrHeaders *headers);

// The bytes of a Xing header with frames, bytes and table of contents, and with the VBR scale
// when one is given.
constexpr std::size_t kXingWrittenSize = 4 + 4 + 4 + 4 + 100 + 4;

// Writes a Xing header ("Xing") naming |frames| frames, |bytes| bytes and the table of
// contents |toc|, and |vbr_scale| when it is not negative, into |frame| (|size| bytes, the
// first frame of a stream, of |header|) at its VBR header offset; false when the frame is too
// short for it.
bool write_xing_header(guint8 *frame, std::size_t size, const FrameHeader &header, guint32 frames,
                       guint32 bytes, const guint8 toc[100], gint vbr_scale);

// Byte position to time: through the Xing table of contents, then the VBRI table, then the
// average bitrate (in bits per second, 0 when unknown). |from_total_time| skips the tables.
bool bytepos_to_time(const VbrHeaders &headers, guint avg_bitrate, gint64 bytepos,
                     PmfClockTime *time, bool from_total_time);

// Time to byte position, through the same sources in the same order.
bool time_to_bytepos(const VbrHeaders &headers, guint avg_bitrate, PmfClockTime time,
                     gint64 *bytepos);

// Duration of the whole stream: the headers' duration, else the byte count (|upstream_bytes|
// when |upstream_known|, else the one a header names) at the average bitrate. An upstream
// byte count of -1 gives an unknown duration.
bool total_time(const VbrHeaders &headers, guint avg_bitrate, bool upstream_known,
                gint64 upstream_bytes, PmfClockTime *duration);

}  // namespace pmf::mpegaudioparse
