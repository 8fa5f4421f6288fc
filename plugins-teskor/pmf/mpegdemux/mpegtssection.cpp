// PSI section assembly per PID: pointer field, continuity, completion and duplicate
// suppression, and the section CRC check.
#include <pmf/cxx/bytecursor.h>
#include <pmf/mpegdemux/mpegdemux-crc.h>

#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer_private.h"

// Turns transport packet payloads into whole table sections, at most one per call.
// mpegts_packetizer_push_section finds where section bytes lie in the payload and queues them in
// the PID's stream record; take_complete_section cuts a section out once its length field is
// satisfied, and deliver_section passes it on or drops it as a repeat. Between calls packet->data
// is the cursor, so a caller repeats with the same packet until it reaches data_end. The stream
// record keeps a half-built section and the sub-table versions across packets; the time PID uses
// none of this. Assembly compares CRCs but does not verify them, which is left to
// mpegts_packetizer_section_crc_is_valid.
#define PMF_CAT_DEFAULT mpegts_packetizer_debug

namespace {

constexpr gint16 kTimePid = 0x14;
// Outside the 0 to 15 range of a continuity counter, so it doubles as the flag that no section is
// in progress.
constexpr guint kNoContinuity = 255;
constexpr guint8 kNoTable = 255;
constexpr guint8 kStuffingTableId = 0xFF;
// The table id and the 12-bit section length.
constexpr guint kSectionHeaderSize = 3;
// Up to the version byte, the last one a section's delivery reads.
constexpr guint kSyntaxHeaderSize = 6;

// The low 12 bits of bytes 1 and 2, counting the bytes after the three-byte header: B0 0D gives
// 13, a section of 16 bytes in all. The caller must have those three bytes.
guint read_section_length(const guint8 *section) {
  return ((section[1] & 0x0F) << 8) | section[2];
}

// The counter has four bits, so 0 follows 15. Nothing follows kNoContinuity.
bool continues(guint last, guint counter) {
  return counter == last + 1 || (last == 15 && counter == 0);
}

// The bytes of |packet| from |start| to its end.
PmfBuffer *packet_tail(const MpegTSPacketizerPacket *packet, const guint8 *start) {
  // The offset is relative to data_start, so the packet must own its buffer by now; one that was
  // only peeked has to go through mpegts_packetizer_take_packet_buffer first.
  return pmf_buffer_create_sub(packet->buffer, static_cast<guint>(start - packet->data_start),
                               static_cast<guint>(packet->data_end - start));
}

MpegTSPacketizerStream *stream_new() {
  auto *stream = g_new0(MpegTSPacketizerStream, 1);
  stream->continuity_counter = kNoContinuity;
  stream->section_adapter = pmf_adapter_new();
  stream->section_table_id = kNoTable;
  return stream;
}

// Drops the section in progress but keeps the sub-table list, so repeats are still recognised
// after a lost packet.
void reset_stream(MpegTSPacketizerStream *stream) {
  pmf_adapter_clear(stream->section_adapter);
  stream->continuity_counter = kNoContinuity;
  stream->section_table_id = kNoTable;
  stream->section_length = 0;
}

// Never returns NULL: a pair not seen before gets a new record, which lives as long as the stream.
MpegTSPacketizerStreamSubtable *find_subtable(MpegTSPacketizerStream *stream, guint8 table_id,
                                              guint16 extension) {
  for (GSList *l = stream->subtables; l != nullptr; l = l->next) {
    auto *subtable = static_cast<MpegTSPacketizerStreamSubtable *>(l->data);
    if (subtable->table_id == table_id && subtable->subtable_extension == extension)
      return subtable;
  }
  auto *subtable = g_new0(MpegTSPacketizerStreamSubtable, 1);
  subtable->table_id = table_id;
  subtable->subtable_extension = extension;
  // A section's version has five bits, so 255 matches none and the first section of a sub-table is
  // always delivered.
  subtable->version_number = 255;
  stream->subtables = g_slist_prepend(stream->subtables, subtable);
  return subtable;
}

// Hands |buffer| (transfer full) to the caller unless it repeats the last section delivered
// for its sub-table or is not yet applicable.
void deliver_section(MpegTSPacketizerStream *stream, PmfBuffer *buffer,
                     MpegTSPacketizerSection *section) {
  const guint8 *data = PMF_BUFFER_DATA(buffer);
  const guint size = PMF_BUFFER_SIZE(buffer);
  // Guarantees the six header bytes read below and keeps size - 4 from wrapping around.
  if (size < kSyntaxHeaderSize) {
    PMF_DEBUG("PID %d section of %u bytes is too short", section->pid, size);
    pmf_buffer_unref(buffer);
    return;
  }
  pmf::ByteCursor header(data, size);
  section->table_id = header.u8();
  const bool syntax = (header.u16_be() & 0x8000) != 0;  // beside the section length
  const guint16 extension = header.u16_be();
  const guint8 version = header.u8();
  // Table 0 is filed under extension 0 whatever its field says, so it has a single sub-table
  // record per PID.
  section->subtable_extension = syntax && section->table_id != 0 ? extension : 0;
  section->section_length = size - kSectionHeaderSize;
  section->current_next_indicator = version & 0x01;
  // Bit 0 is the current/next flag and the five bits above it the version: C3 gives current,
  // version 1.
  section->version_number = (version >> 1) & 0x1F;

  auto *subtable = find_subtable(stream, section->table_id, section->subtable_extension);
  bool applicable = section->current_next_indicator == 1;
  // A section is a repeat only if both version and CRC match the last one delivered, so changed
  // content under an unchanged version still gets through. Only that last one is remembered:
  // sections A, B, A with different CRCs are all delivered.
  if (applicable) {
    pmf::ByteCursor crc(data, size);
    crc.skip(size - 4);
    section->crc = crc.u32_be();
    applicable =
        !(section->version_number == subtable->version_number && section->crc == subtable->crc);
  }
  if (!applicable) {
    PMF_LOG(
        "not applicable pid %d table_id %d subtable_extension %d, current_next %d version "
        "%d, crc 0x%x",
        section->pid, section->table_id, section->subtable_extension,
        section->current_next_indicator, section->version_number, section->crc);
    pmf_buffer_unref(buffer);
    return;
  }
  // Recorded only on delivery; a section flagged as not yet current leaves the record alone, so it
  // is delivered once it becomes current.
  subtable->version_number = section->version_number;
  subtable->crc = section->crc;
  section->buffer = buffer;
  section->complete = TRUE;
}

// Takes the section in progress out of the adapter once all of it is there. Returns the
// section's size in bytes, 0 while it is incomplete.
guint take_complete_section(MpegTSPacketizerStream *stream, MpegTSPacketizerSection *section) {
  PmfAdapter *adapter = stream->section_adapter;
  const guint available = pmf_adapter_available(adapter);
  // The header itself may be split between packets; until three bytes are queued the length cannot
  // be read.
  if (available >= kSectionHeaderSize) {
    stream->section_length = read_section_length(pmf_adapter_peek(adapter, kSectionHeaderSize));
    const guint size = stream->section_length + kSectionHeaderSize;
    if (available >= size) {
      PmfBuffer *buffer = pmf_adapter_take_buffer(adapter, size);
      // Also discards bytes queued behind the section. When the packet started a section they are
      // not lost, since the caller reads them again from packet->data.
      reset_stream(stream);
      deliver_section(stream, buffer, section);
      // The size is returned even if deliver_section dropped the section, so that the caller still
      // steps past a repeat.
      return size;
    }
  }
  PMF_DEBUG("section not complete");
  return 0;
}

// Without an unbroken run from the section's start the queued bytes are useless: both they and the
// rest of the packet are given up, and the PID waits for the next start indicator.
gboolean refuse_continuation(MpegTSPacketizerStream *stream, MpegTSPacketizerPacket *packet) {
  reset_stream(stream);
  packet->data = packet->data_end;
  PMF_WARNING_RATELIMITED("section not complete");
  return FALSE;
}

// Time and date sections come whole in one packet and are delivered every time.
gboolean push_time_section(MpegTSPacketizerPacket *packet, const guint8 *start,
                           MpegTSPacketizerSection *section) {
  // Consumed up front, so each way out ends the caller's loop over this packet.
  packet->data = packet->data_end;
  if (packet->data_end - start < static_cast<gssize>(kSectionHeaderSize))
    return FALSE;
  const guint size = read_section_length(start) + kSectionHeaderSize;
  if (packet->data_end - start < static_cast<gssize>(size)) {
    PMF_WARNING_RATELIMITED("PID %d PSI section pointer points past the end of the buffer",
                            packet->pid);
    return FALSE;
  }
  // Only the table id, length and buffer are filled in; version, extension and CRC keep whatever
  // the caller had there.
  section->table_id = start[0];
  section->section_length = size - kSectionHeaderSize;
  section->buffer =
      pmf_buffer_create_sub(packet->buffer, static_cast<guint>(start - packet->data_start), size);
  section->complete = TRUE;
  return TRUE;
}

// Starts a section at |start| inside a packet that has the payload-unit-start indicator.
gboolean start_section(MpegTSPacketizerStream *stream, MpegTSPacketizerPacket *packet,
                       const guint8 *start, MpegTSPacketizerSection *section) {
  // A table id of FF means that only stuffing follows, so no further section is looked for in this
  // packet.
  if (start >= packet->data_end || *start == kStuffingTableId) {
    if (stream->continuity_counter != kNoContinuity)
      reset_stream(stream);
    packet->data = packet->data_end;
    return FALSE;
  }
  if (stream->continuity_counter != kNoContinuity) {
    PMF_DEBUG(
        "PID %d table_id %d sub_table_extension %d payload_unit_start_indicator set but "
        "section not complete (last_continuity: %d continuity: %d sec len %d buffer %d "
        "avail %d",
        packet->pid, stream->section_table_id, 0, stream->continuity_counter,
        packet->continuity_counter, stream->section_length,
        static_cast<gint>(packet->data_end - start),
        pmf_adapter_available(stream->section_adapter));
    // A new section begins while the old one still lacks bytes; the old ones must go, or the new
    // header would be read from the middle of the queue.
    reset_stream(stream);
  }
  stream->section_table_id = start[0];
  stream->continuity_counter = packet->continuity_counter;
  pmf_adapter_push(stream->section_adapter, packet_tail(packet, start));
  const guint size = take_complete_section(stream, section);
  // With a 16-byte section the next call resumes at start + 16; an incomplete one has queued
  // everything up to the packet's end.
  packet->data = size > 0 ? const_cast<guint8 *>(start) + size : packet->data_end;
  return TRUE;
}

}  // namespace

void pmf::mpegdemux::mpegts_stream_free(MpegTSPacketizerStream *stream) {
  if (stream == nullptr)
    return;
  pmf_adapter_clear(stream->section_adapter);
  g_object_unref(stream->section_adapter);
  g_slist_free_full(stream->subtables, g_free);
  g_free(stream);
}

gboolean mpegts_packetizer_push_section(MpegTSPacketizer *packetizer,
                                        MpegTSPacketizerPacket *packet,
                                        MpegTSPacketizerSection *section) {
  g_return_val_if_fail(MPEGTS_IS_PACKETIZER(packetizer), FALSE);
  g_return_val_if_fail(packet != nullptr && section != nullptr, FALSE);
  section->pid = packet->pid;
  section->complete = FALSE;
  section->buffer = nullptr;
  if (packet->payload == nullptr || packet->data == nullptr || packet->data >= packet->data_end)
    return FALSE;

  // Sections after the first in a packet begin where the previous one ended; the pointer
  // field only comes first in the payload.
  const bool at_payload_start = packet->data == packet->payload;
  const guint8 *start = packet->data;
  guint pointer = 0;
  if (packet->payload_unit_start_indicator && at_payload_start) {
    pointer = *packet->data;
    // The pointer counts the bytes between itself and the first new section: 0 starts right after
    // it, 5 leaves five bytes of the previous section in between. A target exactly at data_end
    // passes here and is handled by the functions below.
    start = packet->data + 1 + pointer;
    if (start > packet->data_end) {
      PMF_WARNING_RATELIMITED("PID %d PSI section pointer points past the end of the buffer",
                              packet->pid);
      packet->data = packet->data_end;
      return FALSE;
    }
  }

  if (packet->pid == kTimePid)
    return push_time_section(packet, start, section);

  // A reference into the table, so the assignment below stores the new stream there.
  MpegTSPacketizerStream *&slot = pmf::mpegdemux::mpegts_stream_slot(packetizer, packet->pid);
  if (slot == nullptr)
    slot = stream_new();
  MpegTSPacketizerStream *stream = slot;

  if (!packet->payload_unit_start_indicator) {
    if (stream->continuity_counter == kNoContinuity) {
      PMF_DEBUG("PID %d waiting for pusi", packet->pid);
      return refuse_continuation(stream, packet);
    }
    if (!continues(stream->continuity_counter, packet->continuity_counter)) {
      PMF_DEBUG("PID %d section discontinuity (last_continuity: %d continuity: %d", packet->pid,
                stream->continuity_counter, packet->continuity_counter);
      return refuse_continuation(stream, packet);
    }
    stream->continuity_counter = packet->continuity_counter;
    pmf_adapter_push(stream->section_adapter, packet_tail(packet, packet->data));
    packet->data = packet->data_end;
    take_complete_section(stream, section);
    return TRUE;
  }

  // The bytes before the pointer target end the section in progress.
  if (at_payload_start && pointer > 0 && stream->continuity_counter != kNoContinuity &&
      continues(stream->continuity_counter, packet->continuity_counter)) {
    stream->continuity_counter = packet->continuity_counter;
    // Skips the pointer byte itself, which is not section data.
    pmf_adapter_push(
        stream->section_adapter,
        pmf_buffer_create_sub(packet->buffer,
                              static_cast<guint>(packet->data + 1 - packet->data_start), pointer));
    // Moves the cursor off the payload start, so the next call does not take the first byte of the
    // new section for a pointer field.
    packet->data = const_cast<guint8 *>(start);
    // One section per call: the one starting at the target waits for the next call. TRUE comes
    // back with complete unset if the finished section was a repeat. If it is still short,
    // start_section drops it.
    if (take_complete_section(stream, section) > 0)
      return TRUE;
  }
  return start_section(stream, packet, start, section);
}

void mpegts_packetizer_remove_stream(MpegTSPacketizer *packetizer, gint16 pid) {
  g_return_if_fail(MPEGTS_IS_PACKETIZER(packetizer));
  g_return_if_fail(pid >= 0 && pid < MPEGTS_NUM_PIDS);
  // Checked through the read-only lookup because mpegts_stream_slot would allocate a block for a
  // PID that never had one.
  if (mpegts_packetizer_get_stream(packetizer, pid) == nullptr)
    return;
  PMF_INFO("Removing stream for PID %d", pid);
  MpegTSPacketizerStream *&slot = pmf::mpegdemux::mpegts_stream_slot(packetizer, pid);
  pmf::mpegdemux::mpegts_stream_free(slot);
  // The next section data on this PID makes a fresh stream with no remembered versions, so a table
  // delivered before is delivered again.
  slot = nullptr;
}

gboolean mpegts_packetizer_section_crc_is_valid(PmfBuffer *buffer) {
  g_return_val_if_fail(buffer != nullptr, FALSE);
  const guint8 *data = PMF_BUFFER_DATA(buffer);
  const guint size = PMF_BUFFER_SIZE(buffer);
  if (size == 0)
    return FALSE;
  if (data[0] >= 0x70 && data[0] <= 0x73)
    return TRUE;
  // Run over the section including its stored CRC, the checksum comes to 0 when the bytes are
  // intact.
  return pmf::mpegdemux::section_crc32(data, size) == 0;
}
