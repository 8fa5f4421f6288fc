/*
 * Reads the Xing or VBRI header of a stream's first frame, writes Xing headers, and converts
 * between byte positions and times. read_vbr_headers fills one half of a VbrHeaders, and the
 * conversions later choose among a usable Xing table, a usable VBRI table and the caller's average
 * bitrate. A field that fails its check stays zero or empty or loses its flag, and the later
 * functions test for that, so reading should start from a freshly constructed VbrHeaders.
 */
#include <pmf/mpegaudioframe/vbrheaders.h>

#include <pmf/base/pmfbytewriter.h>
#include <pmf/cxx/bytecursor.h>

#include <span>

#include <pmf/mpegaudioframe/debug.h>

#define PMF_CAT_DEFAULT pmf_mp3parse_debug

namespace pmf::mpegaudioparse {
namespace {

constexpr guint32 kXingId = 0x58696E67;  // "Xing"
constexpr guint32 kInfoId = 0x496E666F;  // "Info"
constexpr guint32 kVbriId = 0x56425249;  // "VBRI"
// Identifier 4, version 2, delay and quality 4, bytes 4, frames 4, then four 2-byte fields: seek
// points, scale, entry size and frames per entry. The seek table follows.
constexpr std::size_t kVbriFixedSize = 26;

PmfClockTime frames_to_time(guint32 frames, gint spf, gint rate) {
  // The product needs 64 bits: at 1152 samples a frame, 32 bits would overflow after about 3.7
  // million frames.
  return pmf_util_uint64_scale(PMF_SECOND, guint64(frames) * guint64(spf), guint64(rate));
}

// Whole kbit/s of |bytes| played in |total_time|, in bits per second.
guint header_bitrate(guint32 bytes, PmfClockTime total_time) {
  // Adding 500 before cutting to whole thousands rounds to the nearest: 127,600 becomes 128,100
  // and then 128,000. |total_time| is the divisor, so callers check that it is not zero.
  guint64 b = pmf_util_uint64_scale(guint64(bytes) * 8, PMF_SECOND, total_time) + 500;
  return guint(b - b % 1000);
}

bool exceeds_upstream(guint32 bytes, guint64 upstream_size) {
  // A size unknown on either side is no mismatch. With 700,000 bytes upstream, a header naming
  // 1,000,000 is taken as truncated (800,000 is more), one naming 850,000 is not (680,000).
  return upstream_size != 0 && bytes != 0 && bytes * 0.8 > double(upstream_size);
}

// Builds the table of contents and its inverse from the 100 bytes at |toc|; false when the
// table goes backwards.
bool read_xing_toc(const guint8 *toc, XingHeader *xing) {
  // Entries are stored relative to the first, so entry 0 is 0 and the inverse loop below starts
  // with an entry that is not above i.
  guint8 first = toc[0];
  PMF_DEBUG("Subtracting initial offset of %d bytes from Xing TOC", first);
  for (guint p = 0; p < 100; ++p) {
    xing->seek_table[p] = guint8(toc[p] - first);
    if (p > 0 && xing->seek_table[p] < xing->seek_table[p - 1]) {
      PMF_WARNING("Skipping broken Xing TOC");
      // The table is partly overwritten by now; read_xing clears kXingToc on this result, which
      // keeps xing_usable from accepting it.
      return false;
    }
  }
  const guint8 *entry = xing->seek_table;
  guint p = 0;
  for (guint i = 0; i < 256; ++i) {
    // Moves p to the last entry not above i. The next entry is then above i, so the divisors below
    // are positive even where the table repeats a value.
    while (p < 99 && entry[p + 1] <= i)
      ++p;
    double step;
    if (entry[p] == i)
      step = 0.0;
    else if (p < 99)
      step = 1.0 / (entry[p + 1] - entry[p]) * (i - entry[p]);
    else
      step = 1.0 / (256 - entry[99]) * (i - entry[99]);
    // With entry[10] = 20 and entry[11] = 24, i = 21 gives step 0.25 and stores 1025, which is
    // 10.25 percent of the time.
    xing->seek_table_inverse[i] = guint16((step + p) * 100);
  }
  return true;
}

// Bytes of a Xing header with |flags|: identifier, flags and the fields the flags announce.
std::size_t xing_size(guint32 flags) {
  return 8 + ((flags & kXingFrames) ? 4 : 0) + ((flags & kXingBytes) ? 4 : 0) +
         ((flags & kXingToc) ? 100 : 0) + ((flags & kXingVbrScale) ? 4 : 0);
}

// The encoder delay and padding of a LAME tag at |c|'s position, written by LAME and by
// libavformat ("LAME", "Lavf" or "Lavc" then the version): 12 bits each, 21 bytes in.
void read_lame_tag(pmf::ByteCursor c, XingHeader *xing) {
  // The tag is optional: a frame too short for it leaves delay and padding at 0. The 24 bytes are
  // the 21 skipped plus the 3 read.
  if (!c.has(24))
    return;
  const guint32 id = c.peek_u32_be();
  if (id != 0x4C414D45 && id != 0x4C617666 && id != 0x4C617663)
    return;
  c.skip(21);
  const guint32 delays = guint32(c.uint_be(3));
  // The 24 bits 0x2405A0 split into a delay of 0x240 = 576 and a padding of 0x5A0 = 1440 samples.
  xing->encoder_delay = delays >> 12;
  xing->encoder_padding = delays & 0xFFF;
}

// Reads the Xing header at |c|'s position (its identifier first).
void read_xing(pmf::ByteCursor c, gint spf, gint rate, guint64 upstream_size, XingHeader *xing) {
  c.skip(4);
  const guint32 flags = c.u32_be();
  const guint32 frames = (flags & kXingFrames) ? c.u32_be() : 0;
  const guint32 bytes = (flags & kXingBytes) ? c.u32_be() : 0;
  const std::span<const guint8> toc = (flags & kXingToc) ? c.bytes(100) : std::span<const guint8>();
  const guint32 vbr_scale = (flags & kXingVbrScale) ? c.u32_be() : 0;
  // One check covers all the reads above. Nothing is stored in |xing| before it, so a header that
  // is cut short leaves the defaults in place.
  if (!c.ok()) {
    PMF_DEBUG("Not enough data to read Xing header (need %d)", int(xing_size(flags)));
    return;
  }
  xing->flags = flags;
  if (flags & kXingFrames) {
    xing->frames = frames;
    // total_time() returns the Xing duration whenever kXingFrames is set, so keeping the flag with
    // a zero count would report a stream of no length.
    if (xing->frames == 0) {
      PMF_WARNING("Invalid number of frames in Xing header");
      xing->flags &= ~guint32(kXingFrames);
    } else {
      xing->total_time = frames_to_time(xing->frames, spf, rate);
    }
  }
  if (flags & kXingBytes) {
    xing->bytes = bytes;
    if (xing->bytes == 0) {
      PMF_WARNING("Invalid number of bytes in Xing header");
      xing->flags &= ~guint32(kXingBytes);
    }
  }
  if (xing->total_time != 0 && xing->bytes != 0)
    xing->bitrate = header_bitrate(xing->bytes, xing->total_time);
  if ((flags & kXingToc) && !read_xing_toc(toc.data(), xing))
    xing->flags &= ~guint32(kXingToc);
  if (flags & kXingVbrScale)
    xing->vbr_scale = vbr_scale;
  // The cursor stands after the last announced field, which is where a LAME tag begins.
  read_lame_tag(c, xing);
  PMF_DEBUG("Xing header reported %u frames, time %" PMF_TIME_FORMAT ", %u bytes, vbr scale %u",
            xing->frames, PMF_TIME_ARGS(xing->total_time), xing->bytes, xing->vbr_scale);
  if (exceeds_upstream(xing->bytes, upstream_size)) {
    PMF_WARNING("File appears to have been truncated; invalidating Xing header duration and size");
    // Only the flags go. The values stay, so xing_usable still accepts the table and positions are
    // still mapped against the full size the header names, while total_time() and
    // named_byte_count() stop using them.
    xing->flags &= ~guint32(kXingFrames | kXingBytes);
  }
}

// Fills the VBRI seek table when the header describes a usable one; |c| stands at the
// table's scale, after the fixed fields before it.
void read_vbri_table(pmf::ByteCursor c, VbriHeader *vbri) {
  const guint scale = c.u16_be();
  const guint entry_size = c.u16_be();
  const guint frames_per_entry = c.u16_be();
  // An entry must fit the 32-bit table elements, hence at most 4 bytes. A zero scale would turn
  // every entry into 0.
  if (scale == 0 || entry_size == 0 || entry_size > 4 || frames_per_entry == 0) {
    PMF_WARNING("Unsupported VBRI seek table");
    return;
  }
  const std::size_t table_size = std::size_t(vbri->seek_points) * entry_size;
  if (!c.has(table_size)) {
    PMF_WARNING("Not enough data to read VBRI seek table (need %d)",
                int(kVbriFixedSize + table_size));
    return;
  }
  guint64 covered = guint64(vbri->seek_points) * frames_per_entry;
  guint64 frames = vbri->frames;
  // The table may miss the frame count by one entry either way: for 1000 frames at 100 per entry,
  // 9, 10 or 11 seek points pass.
  if (covered + frames_per_entry < frames || covered > frames + frames_per_entry) {
    PMF_WARNING("VBRI seek table doesn't cover the complete file");
    return;
  }
  // Sized only after all checks, because an empty table is what marks the header as unusable for
  // vbri_usable.
  vbri->seek_table.resize(vbri->seek_points);
  // Each entry is the byte count of one step, not a running position: a stored 300 with scale 4
  // means 1200 bytes. The conversions add them up.
  for (guint i = 0; i < vbri->seek_points; ++i)
    vbri->seek_table[i] = guint32(c.uint_be(entry_size)) * scale;
}

// Reads the VBRI header at |c|'s position (its identifier first).
void read_vbri(pmf::ByteCursor c, gint spf, gint rate, guint64 upstream_size, VbriHeader *vbri) {
  // Covers every fixed field, including the three that read_vbri_table reads before its own size
  // check.
  if (!c.has(kVbriFixedSize)) {
    PMF_DEBUG("Not enough data to read VBRI header (need %d)", int(kVbriFixedSize));
    return;
  }
  c.skip(4);
  const guint version = c.u16_be();
  if (version != 1) {
    PMF_WARNING("Unsupported VBRI version 0x%x", version);
    return;
  }
  c.skip(4);  // encoder delay and quality
  if (guint32 bytes = c.u32_be())
    vbri->bytes = bytes;
  if (guint32 frames = c.u32_be()) {
    vbri->frames = frames;
    vbri->total_time = frames_to_time(frames, spf, rate);
  }
  if (vbri->total_time != 0 && vbri->bytes != 0)
    vbri->bitrate = header_bitrate(vbri->bytes, vbri->total_time);
  if (guint points = c.u16_be()) {
    vbri->seek_points = points;
    read_vbri_table(c, vbri);
  }
  PMF_DEBUG("VBRI header reported %u frames, time %" PMF_TIME_FORMAT ", bytes %u", vbri->frames,
            PMF_TIME_ARGS(vbri->total_time), vbri->bytes);
  // Set last, so the early returns above leave it false. It governs the duration and the named
  // size, not the seek table, which vbri_usable judges without it.
  vbri->valid = !exceeds_upstream(vbri->bytes, upstream_size);
  if (!vbri->valid)
    PMF_WARNING("File appears to have been truncated; invalidating VBRI header duration and size");
}

bool xing_usable(const XingHeader &xing) {
  // Bytes and time are tested by value, not by flag, since they act as divisors in the conversions
  // and outlive the flags of a truncated file.
  return (xing.flags & kXingToc) && xing.bytes != 0 && xing.total_time != 0;
}

bool vbri_usable(const VbriHeader &vbri) {
  return !vbri.seek_table.empty() && vbri.bytes != 0 && vbri.total_time != 0;
}

PmfClockTime vbri_time_point(const VbriHeader &vbri, guint i) {
  // Point i lies at i equal shares of the duration: with 4 points over 40 s they fall at 0, 10, 20
  // and 30 s.
  return pmf_util_uint64_scale(i, vbri.total_time, vbri.seek_points);
}

// The point (byte count, time) that follows point |i| whose byte count is |sum|.
void vbri_upper_point(const VbriHeader &vbri, guint i, guint64 sum, guint64 *bytes,
                      PmfClockTime *time) {
  // After the last point the span ends at the size and duration the header names, as the table has
  // no entry for it.
  if (i + 1 < vbri.seek_points) {
    *bytes = sum + vbri.seek_table[i + 1];
    *time = vbri_time_point(vbri, i + 1);
  } else {
    *bytes = vbri.bytes;
    *time = vbri.total_time;
  }
}

// Linear interpolation from (x0, y0) to (x1, y1) at |x|; y0 when the span is empty. A table
// may lead outside the stream (before its first entry, or past a byte count smaller than its
// sum), so the result is held to 0 .. G_MAXINT64.
double interpolate(double x, double x0, double y0, double x1, double y1) {
  double y = x1 == x0 ? y0 : y0 + (y1 - y0) * (x - x0) / (x1 - x0);
  // Written as a negation so that NaN gives 0 as well. The upper limit lies just under 2^63, which
  // keeps the casts to gint64 in range.
  if (!(y > 0.0))
    return 0.0;
  return y < 9.2e18 ? y : 9.2e18;
}

PmfClockTime xing_bytepos_to_time(const XingHeader &xing, gint64 bytepos) {
  // f counts 1/256 steps of the named size. At f = 128.5 with inverse entries 5000 and 5040 the
  // result is 5020, or 50.2 percent of total_time; positions beyond the named size give total_time
  // itself.
  double f = bytepos * 256.0 / xing.bytes;
  const guint16 *inverse = xing.seek_table_inverse;
  double a, b, fraction;
  if (f > 256.0) {
    a = inverse[255], b = 10000, fraction = 1.0;
  } else if (f < 0.0) {
    a = inverse[0], b = inverse[1], fraction = 0.0;
  } else if (f > 255.0) {
    a = inverse[255], b = 10000, fraction = f - 255.0;
  } else {
    guint i = guint(f);
    a = inverse[i], b = i > 254 ? 10000 : inverse[i + 1], fraction = f - i;
  }
  return PmfClockTime(((b - a) * fraction + a) * 0.0001 * double(xing.total_time));
}

gint64 xing_time_to_bytepos(const XingHeader &xing, PmfClockTime time) {
  // p is the time in percent. At p = 50.5 with entries 120 and 124 the result is 122/256 of the
  // bytes: 488,000 of 1,024,000. A time past the end gives the full byte count.
  double p = time * 100.0 / double(xing.total_time);
  const guint8 *toc = xing.seek_table;
  double a, b, fraction;
  if (p > 100.0) {
    a = toc[99], b = 256, fraction = 1.0;
  } else if (p < 0.0) {
    a = toc[0], b = toc[1], fraction = 0.0;
  } else if (p > 99.0) {
    a = toc[99], b = 256, fraction = p - 99.0;
  } else {
    guint i = guint(p);
    a = toc[i], b = i > 98 ? 256 : toc[i + 1], fraction = p - i;
  }
  return gint64(((b - a) * fraction + a) * (1.0 / 256.0) * xing.bytes);
}

PmfClockTime vbri_bytepos_to_time(const VbriHeader &vbri, gint64 bytepos) {
  const std::vector<guint32> &table = vbri.seek_table;
  guint i = 0;
  // Point 0 stands at time 0 but at byte table[0]. With entries 100, 200, 300, 400 over 40 s the
  // points are bytes 100, 300, 600 and 1000, and position 200 falls halfway to the second one, at
  // 5 s.
  guint64 sum = table[0];
  while (i + 2 < vbri.seek_points && double(sum + table[i + 1]) < double(bytepos)) {
    ++i;
    sum += table[i];
  }
  guint64 upper_bytes;
  PmfClockTime upper_time;
  vbri_upper_point(vbri, i, sum, &upper_bytes, &upper_time);
  return PmfClockTime(interpolate(double(bytepos), double(sum), double(vbri_time_point(vbri, i)),
                                  double(upper_bytes), double(upper_time)));
}

gint64 vbri_time_to_bytepos(const VbriHeader &vbri, PmfClockTime time) {
  // With that same table, 15 s gives point 1 (15 * 3 / 40, rounded down), whose sum is 300 at 10
  // s. Halfway to 600 at 20 s is byte 450.
  guint64 point = pmf_util_uint64_scale(time, vbri.seek_points - 1, vbri.total_time);
  guint i = guint(MIN(point, guint64(vbri.seek_points - 1)));
  guint64 sum = 0;
  for (guint j = 0; j <= i; ++j)
    sum += vbri.seek_table[j];
  guint64 upper_bytes;
  PmfClockTime upper_time;
  vbri_upper_point(vbri, i, sum, &upper_bytes, &upper_time);
  return gint64(interpolate(double(time), double(vbri_time_point(vbri, i)), double(sum),
                            double(upper_time), double(upper_bytes)));
}

}  // namespace

guint64 VbrHeaders::named_byte_count() const {
  if (xing.flags & kXingBytes)
    return xing.bytes;
  if (vbri.bytes != 0 && vbri.valid)
    return vbri.bytes;
  return 0;
}

guint vbr_header_offset(const FrameHeader &header) {
  // The 4 is the frame header, the rest the Layer III side information, so the offset is 36 or 21
  // for MPEG-1 and 21 or 13 otherwise, stereo first.
  bool mono = header.channels == 1;
  if (header.version == 1)
    return mono ? 4 + 17 : 4 + 32;
  return mono ? 4 + 9 : 4 + 17;
}

bool read_vbr_headers(const guint8 *frame, std::size_t size, const FrameHeader &header, gint spf,
                      guint64 upstream_size, VbrHeaders *headers) {
  pmf::ByteCursor c(frame, size);
  c.skip(vbr_header_offset(header));
  // Enough for a Xing identifier and its flags; the readers check the rest. A header they give up
  // on still returns true below.
  if (!c.has(8))
    return false;
  switch (c.peek_u32_be()) {
    case kXingId:
    case kInfoId:
      read_xing(c, spf, header.rate, upstream_size, &headers->xing);
      return true;
    case kVbriId:
      read_vbri(c, spf, header.rate, upstream_size, &headers->vbri);
      return true;
    default:
      PMF_DEBUG("Xing, LAME or VBRI header not found in first frame");
      return false;
  }
}

bool write_xing_header(guint8 *frame, std::size_t size, const FrameHeader &header, guint32 frames,
                       guint32 bytes, const guint8 toc[100], gint vbr_scale) {
  const std::size_t at = vbr_header_offset(header);
  // The full 120 bytes are required even without a VBR scale, because a zero is then written in
  // its place with the flag left out.
  if (size < at + kXingWrittenSize)
    return false;
  PmfByteWriter writer;
  pmf_byte_writer_init_with_data(&writer, frame + at, guint(kXingWrittenSize), TRUE);
  const guint32 flags =
      kXingFrames | kXingBytes | kXingToc | (vbr_scale >= 0 ? guint32(kXingVbrScale) : 0u);
  // The room was checked: every put succeeds.
  pmf_byte_writer_put_uint32_be(&writer, kXingId);
  pmf_byte_writer_put_uint32_be(&writer, flags);
  pmf_byte_writer_put_uint32_be(&writer, frames);
  pmf_byte_writer_put_uint32_be(&writer, bytes);
  pmf_byte_writer_put_data(&writer, toc, 100);
  pmf_byte_writer_put_uint32_be(&writer, vbr_scale >= 0 ? guint32(vbr_scale) : 0);
  return true;
}

bool bytepos_to_time(const VbrHeaders &headers, guint avg_bitrate, gint64 bytepos,
                     PmfClockTime *time, bool from_total_time) {
  if (bytepos == -1) {
    *time = PMF_CLOCK_TIME_NONE;
    return true;
  }
  // Answered before any source is consulted, so the start of the stream has a time even while the
  // bitrate is unknown.
  if (bytepos == 0) {
    *time = 0;
    return true;
  }
  if (bytepos < 0)
    return false;
  // total_time() passes |from_total_time| as true, so a byte count becomes a duration through the
  // average bitrate alone: 4,000,000 bytes at 128,000 bit/s make 250 s.
  if (!from_total_time && xing_usable(headers.xing)) {
    *time = xing_bytepos_to_time(headers.xing, bytepos);
    return true;
  }
  if (!from_total_time && vbri_usable(headers.vbri)) {
    *time = vbri_bytepos_to_time(headers.vbri, bytepos);
    return true;
  }
  if (avg_bitrate == 0)
    return false;
  *time = pmf_util_uint64_scale(guint64(bytepos) * 8, PMF_SECOND, avg_bitrate);
  return true;
}

bool time_to_bytepos(const VbrHeaders &headers, guint avg_bitrate, PmfClockTime time,
                     gint64 *bytepos) {
  if (time == PMF_CLOCK_TIME_NONE) {
    *bytepos = -1;
    return true;
  }
  if (xing_usable(headers.xing)) {
    *bytepos = xing_time_to_bytepos(headers.xing, time);
    return true;
  }
  if (vbri_usable(headers.vbri)) {
    *bytepos = vbri_time_to_bytepos(headers.vbri, time);
    return true;
  }
  // Without a table the position is time times bitrate over 8: 10 s at 128,000 bit/s is byte
  // 160,000.
  if (avg_bitrate == 0) {
    PMF_DEBUG("Cannot seek yet - no average bitrate");
    return false;
  }
  *bytepos = gint64(pmf_util_uint64_scale(time, avg_bitrate, 8 * PMF_SECOND));
  return true;
}

bool total_time(const VbrHeaders &headers, guint avg_bitrate, bool upstream_known,
                gint64 upstream_bytes, PmfClockTime *duration) {
  *duration = PMF_CLOCK_TIME_NONE;
  if (headers.xing.flags & kXingFrames) {
    *duration = headers.xing.total_time;
    return true;
  }
  if (headers.vbri.total_time != 0 && headers.vbri.valid) {
    *duration = headers.vbri.total_time;
    return true;
  }
  // A header that lost its duration to truncation ends up here, where the known upstream size
  // replaces the one it names.
  gint64 bytes = upstream_known ? upstream_bytes : gint64(headers.named_byte_count());
  if (!upstream_known && bytes == 0)
    return false;
  // Unknown size still counts as an answer: the result is true and the duration stays
  // PMF_CLOCK_TIME_NONE.
  if (bytes == -1)
    return true;
  return bytepos_to_time(headers, avg_bitrate, bytes, duration, true);
}

}  // namespace pmf::mpegaudioparse
