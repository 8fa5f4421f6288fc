// The network information table: transports with their delivery systems, logical channels
// and frequency lists.
#include <pmf/cxx/ref.h>

#include "plugins-teskor/pmf/mpegdemux/mpegtsfields_private.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer_private.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtstables.h"

// Turns one NIT section into a "nit" structure, or into NULL when its lengths do not add up. A
// single cursor walks the section up to its CRC, through the network's descriptors and then the
// transport entries. The descriptor bytes of an entry go to parse_transport, which looks up the
// delivery system, channels and frequency list by tag and also stores the raw descriptors. One
// malformed entry discards the whole table, and the owning pointers and lists free what was built
// so far.
#define PMF_CAT_DEFAULT mpegts_packetizer_debug

using namespace pmf::mpegdemux;

namespace {

// Two bytes each for the stream id, the original network id and the descriptor loop length.
constexpr guint kTransportHeaderSize = 6;

const char *modulation_name(guint modulation) {
  static const char *const names[] = {"undefined", "QAM16", "QAM32", "QAM64", "QAM128", "QAM256"};
  return modulation < G_N_ELEMENTS(names) ? names[modulation] : "reserved";
}

const char *inner_fec_name(guint fec) {
  static const char *const names[] = {"undefined", "1/2", "2/3", "3/4", "5/6", "7/8", "8/9"};
  // 15 lies beyond the table but has a meaning of its own, so it is tested before the range.
  if (fec == 15)
    return "none";
  return fec < G_N_ELEMENTS(names) ? names[fec] : "reserved";
}

const char *code_rate_name(guint rate) {
  static const char *const names[] = {"1/2", "2/3", "3/4", "5/6", "7/8"};
  return rate < G_N_ELEMENTS(names) ? names[rate] : "reserved";
}

// Each delivery reader gets a cursor over the descriptor's payload, checked for its length
// by the lookup.
PmfStructure *satellite_delivery(pmf::ByteCursor c) {
  static const char *const polarizations[] = {"horizontal", "vertical", "left", "right"};
  // The reads must stay in payload order because each one moves the cursor. Together they take 4 +
  // 2 + 1 + 3 + 1 = 11 bytes, the minimum set_delivery asks for.
  const guint frequency = mpegts_bcd(c, 8);
  const guint orbital = mpegts_bcd(c, 4);
  const guint flags = c.u8();
  const guint symbol_rate = mpegts_bcd(c, 6);
  const guint fec = c.u8() & 0x0F;
  PmfStructure *delivery = pmf_structure_new_empty("satellite");
  // The position is stored in tenths of a degree, so the digits 0192 become 19.2.
  pmf_structure_set(delivery, "orbital", G_TYPE_FLOAT, orbital / 10.0f, NULL);
  mpegts_set_string(delivery, "east-or-west", (flags & 0x80) ? "east" : "west");
  mpegts_set_string(delivery, "modulation", modulation_name(flags & 0x1F));
  // The digits count steps of 10 kHz: 01172750 becomes 11727500 kHz.
  mpegts_set_uint(delivery, "frequency", frequency * 10);
  mpegts_set_string(delivery, "polarization", polarizations[(flags >> 5) & 0x03]);
  mpegts_set_uint(delivery, "symbol-rate", symbol_rate);
  mpegts_set_string(delivery, "inner-fec", inner_fec_name(fec));
  return delivery;
}

PmfStructure *terrestrial_delivery(pmf::ByteCursor c) {
  static const char *const constellations[] = {"QPSK", "QAM16", "QAM64", "reserved"};
  static const guint bandwidths[] = {8, 7, 6};
  static const guint hierarchies[] = {0, 1, 2, 4};
  static const guint guard_intervals[] = {32, 16, 8, 4};
  static const char *const modes[] = {"2k", "8k"};
  const guint frequency = c.u32_be();
  const guint bandwidth = c.u8() >> 5;
  // For example 0x8A splits into 2, 1 and 2: QAM64, hierarchy 1 and high-priority rate 3/4.
  const guint modulation = c.u8();  // constellation, hierarchy, high-priority code rate
  // For example 0x4A gives low-priority rate 3/4, guard value 16, mode 8k and no other frequency.
  const guint options = c.u8();     // low-priority code rate, guard, mode, other frequency
  const guint hierarchy = (modulation >> 3) & 0x07;
  const guint mode = (options >> 1) & 0x03;
  PmfStructure *delivery = pmf_structure_new_empty("terrestrial");
  mpegts_set_uint(delivery, "frequency", frequency * 10);
  // Codes 3 to 7 have no entry in the table and are reported as 0.
  mpegts_set_uint(delivery, "bandwidth", bandwidth < 3 ? bandwidths[bandwidth] : 0);
  // The shift leaves two bits of a byte, so the index cannot pass the four entries.
  mpegts_set_string(delivery, "constellation", constellations[modulation >> 6]);
  mpegts_set_uint(delivery, "hierarchy", hierarchy < 4 ? hierarchies[hierarchy] : 0);
  mpegts_set_string(delivery, "code-rate-hp", code_rate_name(modulation & 0x07));
  mpegts_set_string(delivery, "code-rate-lp", code_rate_name(options >> 5));
  // The field holds the denominator of the guard fraction, so 16 stands for 1/16.
  mpegts_set_uint(delivery, "guard-interval", guard_intervals[(options >> 3) & 0x03]);
  mpegts_set_string(delivery, "transmission-mode", mode < 2 ? modes[mode] : "reserved");
  mpegts_set_boolean(delivery, "other-frequency", (options & 0x01) != 0);
  return delivery;
}

PmfStructure *cable_delivery(pmf::ByteCursor c) {
  const guint frequency = mpegts_bcd(c, 8);
  c.skip(2);  // reserved bits and the outer FEC
  const guint modulation = c.u8();
  const guint symbol_rate = mpegts_bcd(c, 6);
  const guint fec = c.u8() & 0x0F;
  PmfStructure *delivery = pmf_structure_new_empty("cable");
  mpegts_set_string(delivery, "modulation", modulation_name(modulation));
  // The digits count steps of 100 Hz here, not 10 kHz as for satellite: 03460000 becomes 346000000
  // Hz.
  mpegts_set_uint(delivery, "frequency", frequency * 100);
  mpegts_set_uint(delivery, "symbol-rate", symbol_rate);
  mpegts_set_string(delivery, "inner-fec", inner_fec_name(fec));
  return delivery;
}

void set_delivery(PmfStructure *transport, const DescriptorLoop &descs) {
  PmfStructure *delivery = nullptr;
  // At most one delivery is set, with satellite tried first, then terrestrial, then cable. A
  // descriptor too short for its reader counts as absent, so the next kind gets its turn. The
  // minimum lengths equal the bytes the readers consume and must change with them.
  if (auto satellite = descs.payload(0x43, 11)) {
    delivery = satellite_delivery(*satellite);
  } else if (auto terrestrial = descs.payload(0x5A, 7)) {
    delivery = terrestrial_delivery(*terrestrial);
  } else if (auto cable = descs.payload(0x44, 11)) {
    delivery = cable_delivery(*cable);
  }
  if (delivery != nullptr)
    mpegts_set_structure(transport, "delivery", delivery);
}

void set_channels(PmfStructure *transport, const DescriptorLoop &descs) {
  std::optional<pmf::ByteCursor> entries = descs.payload(0x83);
  if (!entries)
    return;
  StructureList channels;
  // Entries take 4 bytes, so up to 3 trailing bytes are ignored. An empty payload still sets an
  // empty "channels" list.
  while (entries->remaining() >= 4) {
    const guint service_id = entries->u16_be();
    // Only the low ten bits are the channel number: 0xFC05 gives 5.
    const guint number = entries->u16_be() & 0x03FF;
    PmfStructure *channel = pmf_structure_new_empty("channels");
    mpegts_set_uint(channel, "service-id", service_id);
    mpegts_set_uint(channel, "logical-channel-number", number);
    channels.append(channel);
  }
  channels.set_on(transport, "channels");
}

void set_frequency_list(PmfStructure *transport, const DescriptorLoop &descs) {
  std::optional<pmf::ByteCursor> list = descs.payload(0x62, 1);
  if (!list)
    return;
  static const char *const names[] = {nullptr, "frequency-list-satellite", "frequency-list-cable",
                                      "frequency-list-terrestrial"};
  const guint coding = list->u8() & 0x03;
  // Coding 0 has no field name, so it must leave before names is indexed.
  if (coding == 0)
    return;
  StructureList frequencies;
  while (list->remaining() >= 4) {
    // The mask and the test above leave 1 to 3, so the default case is terrestrial, whose
    // frequencies are plain binary and not BCD. The factors match those of the delivery readers.
    switch (coding) {
      case 1:
        frequencies.append_uint(mpegts_bcd(*list, 8) * 10);
        break;
      case 2:
        frequencies.append_uint(mpegts_bcd(*list, 8) * 100);
        break;
      default:
        frequencies.append_uint(list->u32_be() * 10);
        break;
    }
  }
  frequencies.set_on(transport, names[coding]);
}

PmfStructure *parse_transport(guint transport_stream_id, guint original_network_id,
                              std::span<const guint8> loop) {
  gchar *name = g_strdup_printf("transport-%d", transport_stream_id);
  pmf::StructurePtr transport(pmf_structure_new_empty(name));
  g_free(name);
  mpegts_set_uint(transport.get(), "transport-stream-id", transport_stream_id);
  mpegts_set_uint(transport.get(), "original-network-id", original_network_id);
  // A transport without descriptors is valid, but it gets no "descriptors" field at all, not an
  // empty one.
  if (loop.empty())
    return transport.release();
  DescriptorLoop descs(loop.data(), static_cast<guint>(loop.size()));
  set_delivery(transport.get(), descs);
  set_channels(transport.get(), descs);
  set_frequency_list(transport.get(), descs);
  // This check comes last, yet an overrunning descriptor still rejects the transport, including
  // the fields already set.
  if (!mpegts_set_descriptors(transport.get(), loop.data(), loop.data() + loop.size()))
    return nullptr;
  return transport.release();
}

}  // namespace

PmfStructure *mpegts_packetizer_parse_nit(MpegTSPacketizer *packetizer,
                                          MpegTSPacketizerSection *section) {
  g_return_val_if_fail(MPEGTS_IS_PACKETIZER(packetizer), nullptr);
  g_return_val_if_fail(section != nullptr && section->buffer != nullptr, nullptr);
  PMF_DEBUG("NIT");
  // This must come before the version and table id are used below, as it reads the header into the
  // section. The minimum of 23 leaves 19 bytes before the CRC, enough for the 10 read ahead of the
  // first length check.
  if (!mpegts_check_long_section(section, "NIT", 23))
    return nullptr;
  const guint size = PMF_BUFFER_SIZE(section->buffer);
  // The section up to its CRC.
  pmf::ByteCursor c(PMF_BUFFER_DATA(section->buffer), size - kCrcSize);
  c.skip(3);  // table id and section length
  const guint network_id = c.u16_be();
  c.skip(3);  // version, section number, last section number

  pmf::StructurePtr nit(pmf_structure_new_empty("nit"));
  mpegts_set_uint(nit.get(), "network-id", network_id);
  mpegts_set_uint(nit.get(), "version-number", section->version_number);
  mpegts_set_uint(nit.get(), "current-next-indicator", section->current_next_indicator);
  mpegts_set_boolean(nit.get(), "actual-network", section->table_id == 0x40);

  const guint network_length = c.u16_be() & 0x0FFF;
  // The extra 2 bytes are the transport loop's own length field, which follows the descriptors: a
  // length of 12 needs 14 bytes left.
  if (!c.has(std::size_t(network_length) + 2)) {
    PMF_WARNING_RATELIMITED("PID %d invalid NIT descriptors loop length %d", section->pid,
                            network_length);
    return nullptr;
  }
  std::span<const guint8> network = c.bytes(network_length);
  if (!network.empty()) {
    DescriptorLoop descs(network.data(), network_length);
    if (std::optional<pmf::ByteCursor> name = descs.payload(0x40)) {
      std::span<const guint8> text = name->rest();
      mpegts_set_text(nit.get(), "network-name", text.data(), static_cast<guint>(text.size()));
    }
    if (!mpegts_set_descriptors(nit.get(), network.data(), network.data() + network.size()))
      return nullptr;
  }

  const guint transports_length = c.u16_be() & 0x0FFF;
  // The transport loop must end exactly at the CRC. In a 60-byte section with 12 bytes of network
  // descriptors, 56 - 10 - 12 - 2 leaves 32, the only length accepted.
  if (transports_length != c.remaining()) {
    PMF_WARNING_RATELIMITED("PID %d invalid NIT parsed %d length %d", section->pid,
                            static_cast<gint>(c.position() + transports_length), size);
    return nullptr;
  }
  StructureList transports;
  // The loop ends when no full entry header is left; 1 to 5 stray bytes are then caught by the
  // check after it.
  for (guint entry = 0; c.remaining() >= kTransportHeaderSize; entry++) {
    const guint transport_stream_id = c.u16_be();
    const guint original_network_id = c.u16_be();
    const guint loop_length = c.u16_be() & 0x0FFF;
    if (!c.has(loop_length)) {
      PMF_WARNING_RATELIMITED("PID %d invalid NIT entry %d descriptors loop length %d",
                              section->pid, entry, loop_length);
      return nullptr;
    }
    PmfStructure *transport =
        parse_transport(transport_stream_id, original_network_id, c.bytes(loop_length));
    if (transport == nullptr)
      return nullptr;
    // The list takes the transport over, so an early return in a later round frees it too.
    transports.append(transport);
  }
  if (!c.ok() || c.remaining() != 0) {
    PMF_WARNING_RATELIMITED("PID %d invalid NIT entry size %d", section->pid,
                            static_cast<gint>(c.remaining()));
    return nullptr;
  }
  transports.set_on(nit.get(), "transports");
  // Giving up ownership here passes the finished structure to the caller, who must free it.
  return nit.release();
}
