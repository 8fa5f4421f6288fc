// Transport-stream packets of the multiplexer: PAT and PMT sections, PES packets cut into
// 188-byte transport packets with continuity counters, and PCRs in adaptation fields. Plain
// C++ over byte vectors; the element decides what to write and when.
#pragma once

#include <glib.h>

#include <optional>
#include <vector>

namespace pmf::mpegtsmux {

inline constexpr guint kTsPacketSize = 188;
inline constexpr guint16 kPatPid = 0x0000;

using Bytes = std::vector<guint8>;

// One elementary stream: its PID, PMT stream type, PES stream id, descriptors for its PMT
// entry and its continuity counter.
struct TsStream {
  guint16 pid = 0;
  guint8 stream_type = 0;
  guint8 stream_id = 0;
  Bytes descriptors;
  guint8 cc = 0;
};

// One programme: number, PMT PID, PCR PID, its streams (not owned) and the PMT's counter.
struct TsProgram {
  guint16 number = 1;
  guint16 pmt_pid = 0;
  guint16 pcr_pid = 0x1FFF;
  std::vector<const TsStream *> streams;
  guint8 cc = 0;
};

// The PAT section (transport stream id 1) listing |programs|.
Bytes pat_section(const std::vector<TsProgram> &programs);
// The PMT section of |program|.
Bytes pmt_section(const TsProgram &program);

// Appends |section| to |out| as packets of |pid| (pointer field 0, 0xFF stuffing), stepping
// |cc|.
void write_section(Bytes *out, guint16 pid, guint8 *cc, const Bytes &section);

// Appends one PES packet of |stream| carrying |size| bytes at |data| to |out|: PTS (and DTS when
// it differs) in 90 kHz ticks, and a PCR (27 MHz) in the first packet's adaptation field when
// given. Video PES packets longer than the 16-bit length field leave it 0.
void write_pes(Bytes *out, TsStream *stream, const guint8 *data, gsize size,
               std::optional<guint64> pts, std::optional<guint64> dts, std::optional<guint64> pcr);

// Appends a packet of |pid| that carries only a PCR (27 MHz); it has no payload, so the
// continuity counter stays.
void write_pcr(Bytes *out, guint16 pid, guint8 cc, guint64 pcr);

}  // namespace pmf::mpegtsmux
