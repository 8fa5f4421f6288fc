// The program association, program map, service description and time and date tables.
#include "plugins-teskor/pmf/mpegdemux/mpegtstables.h"

#include <span>

#include <pmf/cxx/ref.h>

#include "plugins-teskor/pmf/mpegdemux/mpegtsfields_private.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer_private.h"

// Turns one complete section at a time into a named structure. The PAT, PMT and SDT readers check
// the buffer, have the section header read into the section record, and walk the body with a
// cursor that ends before the trailing CRC, collecting one child structure per program, stream or
// service. That list is attached and the result released to the caller only after the body has
// been used up exactly. A section that fails a check gives a null result, though its header fields
// may already be filled. The time table has a fixed size and needs no cursor.
#define PMF_CAT_DEFAULT mpegts_packetizer_debug

using namespace pmf::mpegdemux;

namespace {

// Three bytes of table id and section length, two of the table's own id, one of version and two of
// section numbers: 3 + 2 + 1 + 2 = 8.
constexpr guint kLongHeaderSize = 8;

// A PID is the low 13 bits of its 16-bit field; the top three are reserved and may be set, so
// 0xE100 reads as PID 0x0100 (256).
guint read_pid(pmf::ByteCursor &c) {
  return c.u16_be() & 0x1FFF;
}

// The stream fields that come from an elementary stream's descriptors.
void set_stream_descriptor_fields(PmfStructure *stream, const guint8 *loop, guint length) {
  // A descriptor that is absent or shorter than the given minimum leaves its field out of the
  // structure, so readers of the structure must expect any of these fields to be missing.
  DescriptorLoop descs(loop, length);
  if (descs.find(0x6A) != nullptr)
    mpegts_set_boolean(stream, "has-ac3", true);
  if (auto desc = descs.payload(0x66, 2))
    mpegts_set_uint(stream, "data-broadcast-id", desc->u16_be());
  if (auto desc = descs.payload(0x64, 3)) {
    PmfStructure *broadcast = pmf_structure_new_empty("data-broadcast");
    mpegts_set_uint(broadcast, "id", desc->u16_be());
    mpegts_set_uint(broadcast, "component-tag", desc->u8());
    mpegts_set_structure(stream, "data-broadcast", broadcast);
  }
  if (auto desc = descs.payload(0x13, 4))
    mpegts_set_uint(stream, "carousel-id", desc->u32_be());
  if (auto desc = descs.payload(0x52, 1))
    mpegts_set_uint(stream, "component-tag", desc->u8());
  // The pointer is to the descriptor's tag byte, with the length byte behind it, so the
  // three-letter language code starts at desc + 2.
  if (const guint8 *desc = descs.find(0x0A, 4)) {
    gchar *lang = g_strndup(reinterpret_cast<const gchar *>(desc + 2), 3);
    mpegts_set_string(stream, "lang-code", lang);
    g_free(lang);
  }
}

}  // namespace

// Checks the size of a long section, reads its header and checks that its length field
// agrees with the buffer.
bool pmf::mpegdemux::mpegts_check_long_section(MpegTSPacketizerSection *section, const char *table,
                                               guint min_size) {
  // The size test comes first because reading the header touches bytes that a shorter buffer does
  // not have.
  const guint size = PMF_BUFFER_SIZE(section->buffer);
  if (size < min_size) {
    PMF_WARNING_RATELIMITED("PID %d invalid %s size %d", section->pid, table, size);
    return false;
  }
  mpegts_read_section_header(section, true);
  // The length field counts the bytes after itself, and three bytes precede that point: a section
  // length of 13 belongs to a buffer of 16 bytes.
  if (section->section_length + 3 != size) {
    PMF_WARNING_RATELIMITED("PID %d invalid %s section length %d expected %d", section->pid, table,
                            section->section_length, size - 3);
    return false;
  }
  return true;
}

namespace {

const char *running_status_name(guint status) {
  static const char *const names[] = {"undefined", "not running", "starts in a few seconds",
                                      "pausing", "running"};
  // The caller passes a three-bit value, so 5 to 7 are the ones that reach "reserved".
  return status < G_N_ELEMENTS(names) ? names[status] : "reserved";
}

// Service and provider names from a service descriptor whose texts fit in it: after the
// service type come the provider's length and name, then the service's length and name.
bool set_service_names(PmfStructure *service, const guint8 *desc) {
  // The length counts from desc[2], the service type, so the highest index that may be read is
  // length + 1. Each length byte below is checked to lie inside before it is read.
  const guint length = DESC_LENGTH(desc);
  if (length < 2)
    return false;
  const guint provider_length = desc[3];
  // The descriptor needs the service type, two length bytes and the provider's name. With a length
  // of 12 and a 4-byte provider, 3 + 4 = 7 fits and the name's length is at desc[8].
  if (3 + provider_length > length)
    return false;
  const guint name_length = desc[4 + provider_length];
  // Continuing that case, a name of up to 5 bytes fits, as 3 + 4 + 5 = 12; one of 6 is refused.
  // Nothing has been set on the service by then, so a refusal leaves no half-filled names.
  if (3 + provider_length + name_length > length)
    return false;
  mpegts_set_text(service, "name", desc + 5 + provider_length, name_length);
  mpegts_set_text(service, "provider-name", desc + 4, provider_length);
  return true;
}

}  // namespace

PmfStructure *mpegts_packetizer_parse_pat(MpegTSPacketizer *packetizer,
                                          MpegTSPacketizerSection *section) {
  g_return_val_if_fail(MPEGTS_IS_PACKETIZER(packetizer), nullptr);
  g_return_val_if_fail(section != nullptr && section->buffer != nullptr, nullptr);
  const guint size = PMF_BUFFER_SIZE(section->buffer);
  if (size < kLongHeaderSize + kCrcSize) {
    PMF_ERROR("at the end of PAT data != end - 4");
    return nullptr;
  }
  mpegts_read_section_header(section, true);
  // The cursor ends before the CRC, so the remaining count below covers table entries alone.
  pmf::ByteCursor c(PMF_BUFFER_DATA(section->buffer), size - kCrcSize);
  c.skip(3);  // table id and section length
  const guint transport_stream_id = c.u16_be();
  c.skip(3);  // version, section number, last section number

  pmf::StructurePtr pat(pmf_structure_new_empty("pat"));
  mpegts_set_uint(pat.get(), "transport-stream-id", transport_stream_id);
  StructureList programs;
  // A program entry is 4 bytes, two of number and two of PID. Testing the whole loop's size
  // beforehand means the reads below cannot run past the end; an empty loop is valid and gives an
  // empty list.
  if (c.remaining() % 4 != 0) {
    PMF_ERROR("at the end of PAT data != end - 4");
    return nullptr;
  }
  while (c.remaining() > 0) {
    // Program number 0, which in the standard points to the network table's PID, is listed like
    // the others, as "program-0".
    const guint number = c.u16_be();
    const guint pid = read_pid(c);
    gchar *name = g_strdup_printf("program-%d", number);
    PmfStructure *program = pmf_structure_new_empty(name);
    g_free(name);
    mpegts_set_uint(program, "program-number", number);
    mpegts_set_uint(program, "pid", pid);
    programs.append(program);
  }
  programs.set_on(pat.get(), "programs");
  return pat.release();
}

PmfStructure *mpegts_packetizer_parse_pmt(MpegTSPacketizer *packetizer,
                                          MpegTSPacketizerSection *section) {
  g_return_val_if_fail(MPEGTS_IS_PACKETIZER(packetizer), nullptr);
  g_return_val_if_fail(section != nullptr && section->buffer != nullptr, nullptr);
  const guint size = PMF_BUFFER_SIZE(section->buffer);
  // The fixed part takes 12 bytes (3 + 2 + 3 + 2 + 2, up to and including the program info length)
  // and the CRC 4 more.
  if (size < 16) {
    PMF_WARNING_RATELIMITED("PID %d invalid PMT size %d", section->pid, size);
    return nullptr;
  }
  mpegts_read_section_header(section, true);
  pmf::ByteCursor c(PMF_BUFFER_DATA(section->buffer), size - kCrcSize);
  c.skip(3);  // table id and section length
  const guint program_number = c.u16_be();
  c.skip(3);  // version, section number, last section number
  const guint pcr_pid = read_pid(c);

  pmf::StructurePtr pmt(pmf_structure_new_empty("pmt"));
  mpegts_set_uint(pmt.get(), "program-number", program_number);
  mpegts_set_uint(pmt.get(), "pcr-pid", pcr_pid);
  mpegts_set_uint(pmt.get(), "version-number", section->version_number);

  // The upper four bits are reserved: 0xF010 means 16 bytes of descriptors.
  const guint info_length = c.u16_be() & 0x0FFF;
  // The length comes from the stream itself, so it is held against what is left before any
  // descriptor is touched.
  if (!c.has(info_length)) {
    PMF_WARNING_RATELIMITED("PID %d invalid program info length %d left %d", section->pid,
                            info_length, static_cast<gint>(c.remaining()));
    return nullptr;
  }
  std::span<const guint8> info = c.bytes(info_length);
  if (!info.empty() && !mpegts_set_descriptors(pmt.get(), info.data(), info.data() + info.size()))
    return nullptr;

  StructureList streams;
  // A stream entry has 5 fixed bytes: type, PID and descriptor length. A shorter tail ends the
  // loop and is rejected below it.
  while (c.remaining() >= 5) {
    const guint stream_type = c.u8();
    const guint pid = read_pid(c);
    const guint es_length = c.u16_be() & 0x0FFF;
    if (!c.has(es_length)) {
      PMF_WARNING_RATELIMITED("PID %d invalid stream info length %d left %d", section->pid,
                              es_length, static_cast<gint>(c.remaining()));
      return nullptr;
    }
    std::span<const guint8> loop = c.bytes(es_length);
    gchar *name = g_strdup_printf("pid-%d", pid);
    pmf::StructurePtr stream(pmf_structure_new_empty(name));
    g_free(name);
    mpegts_set_uint(stream.get(), "pid", pid);
    mpegts_set_uint(stream.get(), "stream-type", stream_type);
    if (!loop.empty()) {
      set_stream_descriptor_fields(stream.get(), loop.data(), es_length);
      // One bad descriptor loop discards the whole map, including the streams already read.
      if (!mpegts_set_descriptors(stream.get(), loop.data(), loop.data() + loop.size()))
        return nullptr;
    }
    streams.append(stream.release());
  }
  // Leftover bytes mean that the entry lengths did not add up to the section, so the streams read
  // so far are not handed out either.
  if (!c.ok() || c.remaining() != 0)
    return nullptr;
  streams.set_on(pmt.get(), "streams");
  return pmt.release();
}

PmfStructure *mpegts_packetizer_parse_sdt(MpegTSPacketizer *packetizer,
                                          MpegTSPacketizerSection *section) {
  g_return_val_if_fail(MPEGTS_IS_PACKETIZER(packetizer), nullptr);
  g_return_val_if_fail(section != nullptr && section->buffer != nullptr, nullptr);
  PMF_DEBUG("SDT");
  // A 14-byte section passes here although the fixed part and CRC need 15; the cursor then runs
  // out at the last skip, and the c.ok() test after the loop refuses the section.
  if (!mpegts_check_long_section(section, "SDT", 14))
    return nullptr;
  pmf::ByteCursor c(PMF_BUFFER_DATA(section->buffer), PMF_BUFFER_SIZE(section->buffer) - kCrcSize);
  c.skip(3);  // table id and section length
  const guint transport_stream_id = c.u16_be();
  c.skip(3);  // version, section number, last section number
  const guint original_network_id = c.u16_be();
  c.skip(1);

  pmf::StructurePtr sdt(pmf_structure_new_empty("sdt"));
  mpegts_set_uint(sdt.get(), "transport-stream-id", transport_stream_id);
  mpegts_set_uint(sdt.get(), "version-number", section->version_number);
  mpegts_set_uint(sdt.get(), "current-next-indicator", section->current_next_indicator);
  mpegts_set_uint(sdt.get(), "original-network-id", original_network_id);
  // Table id 0x42 describes the stream that carries the table; otherwise the services belong to
  // another transport stream.
  mpegts_set_boolean(sdt.get(), "actual-transport-stream", section->table_id == 0x42);

  StructureList services;
  for (guint entry = 0; c.remaining() >= 5; entry++) {
    const guint service_id = c.u16_be();
    c.skip(1);  // EIT flags
    // Three fields share these 16 bits. For 0x9020 the running status is 4 ("running"), the
    // scrambled bit 0x1000 is set and the descriptor loop is 0x020 = 32 bytes long.
    const guint status = c.u16_be();
    const guint running_status = status >> 13;
    const bool scrambled = (status & 0x1000) != 0;
    const guint loop_length = status & 0x0FFF;
    if (!c.has(loop_length)) {
      PMF_WARNING_RATELIMITED("PID %d invalid SDT entry %d descriptors loop length %d",
                              section->pid, entry, loop_length);
      return nullptr;
    }
    std::span<const guint8> loop = c.bytes(loop_length);
    gchar *name = g_strdup_printf("service-%d", service_id);
    pmf::StructurePtr service(pmf_structure_new_empty(name));
    g_free(name);
    if (!loop.empty()) {
      DescriptorLoop descs(loop.data(), loop_length);
      const guint8 *desc = descs.find(0x48);
      // The scrambled and running-status fields are set only along with the names, so a service
      // without a usable service descriptor carries neither.
      if (desc != nullptr && set_service_names(service.get(), desc)) {
        mpegts_set_boolean(service.get(), "scrambled", scrambled);
        mpegts_set_string(service.get(), "running-status", running_status_name(running_status));
      }
      if (!mpegts_set_descriptors(service.get(), loop.data(), loop.data() + loop.size()))
        return nullptr;
    }
    services.append(service.release());
  }
  if (!c.ok()) {  // a section too short for its fixed part of 11 bytes
    PMF_WARNING_RATELIMITED("PID %d invalid SDT parsed %d length %d", section->pid, 11,
                            PMF_BUFFER_SIZE(section->buffer));
    return nullptr;
  }
  // One to four bytes can be left over here, too few for another entry. The reported figure adds
  // the CRC back because the cursor does not cover it.
  if (c.remaining() != 0) {
    PMF_WARNING_RATELIMITED("PID %d invalid SDT entry size %d", section->pid,
                            static_cast<gint>(c.remaining() + kCrcSize));
    return nullptr;
  }
  services.set_on(sdt.get(), "services");
  return sdt.release();
}

PmfStructure *mpegts_packetizer_parse_tdt(MpegTSPacketizer *packetizer,
                                          MpegTSPacketizerSection *section) {
  g_return_val_if_fail(MPEGTS_IS_PACKETIZER(packetizer), nullptr);
  g_return_val_if_fail(section != nullptr && section->buffer != nullptr, nullptr);
  PMF_DEBUG("TDT");
  const guint size = PMF_BUFFER_SIZE(section->buffer);
  // The table is 3 header bytes and a 5-byte UTC time and has no CRC, so one exact size is
  // accepted.
  if (size != 8) {
    PMF_WARNING_RATELIMITED("PID %d invalid TDT size %d", section->pid, size);
    return nullptr;
  }
  // False selects the short header form: the time follows the section length directly, without
  // version or section numbers.
  mpegts_read_section_header(section, false);
  if (section->section_length != 5) {
    PMF_WARNING_RATELIMITED("PID %d invalid TDT section length %d expected %d", section->pid,
                            section->section_length, 5);
    return nullptr;
  }
  PmfStructure *tdt = pmf_structure_new_empty("tdt");
  // The time starts right behind the 3 header bytes; the size test above guarantees its 5 bytes.
  mpegts_set_utc_time(tdt, PMF_BUFFER_DATA(section->buffer) + 3);
  return tdt;
}
