// Transport-stream packet, section and PES writing.
#include "plugins-teskor/pmf/mpegtsmux/tswriter.h"

#include <pmf/mpegdemux/mpegdemux-crc.h>

#include <algorithm>

namespace pmf::mpegtsmux {
namespace {

// Turns tables and coded frames into 188-byte packets appended to a caller's byte vector. Table
// sections are built whole by pat_section or pmt_section and then cut up by write_section, while
// write_pes puts a header before the frame and cuts the result the same way. The two fill a short
// last packet differently: sections get trailing 0xFF bytes, PES data gets a longer adaptation
// field. The only state kept between calls is the continuity counter, which the caller owns and
// which holds the value for the next packet.
constexpr guint kHeaderSize = 4;

void put16(Bytes *b, guint v) {
  b->push_back(guint8(v >> 8));
  b->push_back(guint8(v));
}

// Closes |section|, whose first three bytes are table id and a length placeholder: fills in
// the section length and appends the CRC.
void finish_section(Bytes *section) {
  // The length counts what follows the three leading bytes, including the four CRC bytes not yet
  // appended. A PAT with one programme has 12 bytes here, so 12 - 3 + 4 = 13 is stored.
  const gsize length = section->size() - 3 + 4;
  (*section)[1] = guint8(0xB0 | ((length >> 8) & 0x0F));
  (*section)[2] = guint8(length);
  // The CRC covers the length bytes too, so they must be filled in first.
  const guint32 crc = pmf::mpegdemux::section_crc32(section->data(), section->size());
  for (int shift = 24; shift >= 0; shift -= 8)
    section->push_back(guint8(crc >> shift));
}

// The 4-byte packet header.
void put_header(Bytes *out, guint16 pid, bool start, guint8 adaptation_control, guint8 cc) {
  out->push_back(0x47);
  out->push_back(guint8((start ? 0x40 : 0) | ((pid >> 8) & 0x1F)));
  out->push_back(guint8(pid));
  out->push_back(guint8((adaptation_control << 4) | (cc & 0x0F)));
}

// A 33-bit time stamp with its 4-bit prefix and marker bits.
void put_timestamp(Bytes *b, guint8 prefix, guint64 ts) {
  // Larger values wrap at 33 bits. The value is split 3, 15 and 15 bits, each followed by a marker
  // bit: 90000 with prefix 2 gives 21 00 05 BF 21.
  ts &= (G_GUINT64_CONSTANT(1) << 33) - 1;
  b->push_back(guint8((prefix << 4) | ((ts >> 29) & 0x0E) | 1));
  put16(b, guint(((ts >> 14) & 0xFFFE) | 1));
  put16(b, guint(((ts << 1) & 0xFFFE) | 1));
}

// The six PCR bytes: 33-bit base (90 kHz), 6 reserved bits, 9-bit extension.
void put_pcr(Bytes *b, guint64 pcr) {
  const guint64 base = (pcr / 300) & ((G_GUINT64_CONSTANT(1) << 33) - 1);
  const guint ext = guint(pcr % 300);
  b->push_back(guint8(base >> 25));
  b->push_back(guint8(base >> 17));
  b->push_back(guint8(base >> 9));
  b->push_back(guint8(base >> 1));
  b->push_back(guint8(((base & 1) << 7) | 0x7E | (ext >> 8)));
  b->push_back(guint8(ext));
}

// The adaptation field (length byte included) with |pcr| if any, stuffed to |total| bytes.
Bytes adaptation_field(std::optional<guint64> pcr, gsize total) {
  Bytes field;
  if (total == 0)
    return field;
  field.push_back(guint8(total - 1));
  // A total of 1 is a lone length byte of 0, with no flags byte; it fills a packet that is one
  // byte short.
  if (total == 1)
    return field;
  field.push_back(pcr ? 0x10 : 0x00);
  if (pcr)
    put_pcr(&field, *pcr);
  // With a PCR, |total| must be at least 8: length, flags and six PCR bytes.
  field.resize(std::max(total, field.size()), 0xFF);
  return field;
}

Bytes pes_header(const TsStream &stream, gsize size, std::optional<guint64> pts,
                 std::optional<guint64> dts) {
  const bool with_dts = pts && dts && *dts != *pts;
  const guint header_data = pts ? (with_dts ? 10 : 5) : 0;
  Bytes h{0x00, 0x00, 0x01, stream.stream_id};
  // Counts everything after the length field: two flag bytes, the header length byte, the time
  // stamps and the data.
  const gsize length = 3 + header_data + size;
  const bool video = (stream.stream_id & 0xF0) == 0xE0;
  put16(&h, length > 0xFFFF && video ? 0 : guint(std::min<gsize>(length, 0xFFFF)));
  h.push_back(0x80);  // marker bits, no scrambling, alignment unflagged
  h.push_back(pts ? (with_dts ? 0xC0 : 0x80) : 0x00);
  h.push_back(guint8(header_data));
  if (pts)
    put_timestamp(&h, with_dts ? 0x3 : 0x2, *pts);
  if (with_dts)
    put_timestamp(&h, 0x1, *dts);
  return h;
}

}  // namespace

Bytes pat_section(const std::vector<TsProgram> &programs) {
  Bytes s{0x00, 0, 0};
  put16(&s, 1);       // transport stream id
  s.push_back(0xC1);  // version 0, current
  s.push_back(0);
  s.push_back(0);
  for (const TsProgram &p : programs) {
    put16(&s, p.number);
    // The PID takes 13 bits; 0xE000 sets the three reserved bits above it.
    put16(&s, 0xE000u | p.pmt_pid);
  }
  finish_section(&s);
  return s;
}

Bytes pmt_section(const TsProgram &program) {
  Bytes s{0x02, 0, 0};
  put16(&s, program.number);
  s.push_back(0xC1);
  s.push_back(0);
  s.push_back(0);
  put16(&s, 0xE000u | program.pcr_pid);
  put16(&s, 0xF000);  // no programme descriptors
  for (const TsStream *stream : program.streams) {
    s.push_back(stream->stream_type);
    put16(&s, 0xE000u | stream->pid);
    put16(&s, guint(0xF000u | stream->descriptors.size()));
    s.insert(s.end(), stream->descriptors.begin(), stream->descriptors.end());
  }
  finish_section(&s);
  return s;
}

void write_section(Bytes *out, guint16 pid, guint8 *cc, const Bytes &section) {
  gsize pos = 0;
  bool first = true;
  while (pos < section.size() || first) {
    const gsize start = out->size();
    put_header(out, pid, first, 0x1, *cc);
    *cc = (*cc + 1) & 0x0F;
    if (first)
      out->push_back(0);  // pointer field
    // The pointer field leaves 183 bytes in the first packet and 184 in later ones, so a 200-byte
    // section splits into 183 and 17.
    const gsize room = kTsPacketSize - (out->size() - start);
    const gsize n = std::min(room, section.size() - pos);
    out->insert(out->end(), section.begin() + gssize(pos), section.begin() + gssize(pos + n));
    pos += n;
    out->resize(start + kTsPacketSize, 0xFF);
    first = false;
  }
}

void write_pes(Bytes *out, TsStream *stream, const guint8 *data, gsize size,
               std::optional<guint64> pts, std::optional<guint64> dts, std::optional<guint64> pcr) {
  Bytes payload = pes_header(*stream, size, pts, dts);
  payload.insert(payload.end(), data, data + size);
  gsize pos = 0;
  bool first = true;
  while (pos < payload.size()) {
    const gsize left = payload.size() - pos;
    gsize adaptation = first && pcr ? 8 : 0;
    const gsize room = kTsPacketSize - kHeaderSize - adaptation;
    // Payload must end exactly at the packet's end, so the adaptation field absorbs any shortfall.
    // A 200-byte PES packet with a PCR sends 176 bytes first, then 24 behind a 160-byte field.
    if (left < room)
      adaptation += room - left;
    const gsize n = std::min(left, kTsPacketSize - kHeaderSize - adaptation);
    put_header(out, stream->pid, first, adaptation > 0 ? 0x3 : 0x1, stream->cc);
    stream->cc = (stream->cc + 1) & 0x0F;
    const Bytes field = adaptation_field(first ? pcr : std::nullopt, adaptation);
    out->insert(out->end(), field.begin(), field.end());
    out->insert(out->end(), payload.begin() + gssize(pos), payload.begin() + gssize(pos + n));
    pos += n;
    first = false;
  }
}

void write_pcr(Bytes *out, guint16 pid, guint8 cc, guint64 pcr) {
  put_header(out, pid, false, 0x2, cc);
  // The field fills all 184 bytes after the header.
  const Bytes field = adaptation_field(pcr, kTsPacketSize - kHeaderSize);
  out->insert(out->end(), field.begin(), field.end());
}

}  // namespace pmf::mpegtsmux
