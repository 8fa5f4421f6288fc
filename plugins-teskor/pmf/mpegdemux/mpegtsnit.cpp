// The network information table: transports with their delivery systems, logical channels
// and frequency lists.
#include <pmf/cxx/ref.h>
#include <pmf/pmfutils.h>

#include "plugins-teskor/pmf/mpegdemux/mpegtsfields_private.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer_private.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtstables.h"

#define PMF_CAT_DEFAULT mpegts_packetizer_debug

using namespace pmf::mpegdemux;

namespace {

constexpr guint kTransportHeaderSize = 6;

const char *modulation_name(guint modulation) {
  static const char *const names[] = {"undefined", "QAM16", "QAM32", "QAM64", "QAM128", "QAM256"};
  return modulation < G_N_ELEMENTS(names) ? names[modulation] : "reserved";
}

const char *inner_fec_name(guint fec) {
  static const char *const names[] = {"undefined", "1/2", "2/3", "3/4", "5/6", "7/8", "8/9"};
  if (fec == 15) return "none";
  return fec < G_N_ELEMENTS(names) ? names[fec] : "reserved";
}

const char *code_rate_name(guint rate) {
  static const char *const names[] = {"1/2", "2/3", "3/4", "5/6", "7/8"};
  return rate < G_N_ELEMENTS(names) ? names[rate] : "reserved";
}

PmfStructure *satellite_delivery(const guint8 *desc) {
  static const char *const polarizations[] = {"horizontal", "vertical", "left", "right"};
  PmfStructure *delivery = pmf_structure_new_empty("satellite");
  pmf_structure_set(delivery, "orbital", G_TYPE_FLOAT, mpegts_bcd(desc + 6, 4) / 10.0f, NULL);
  mpegts_set_string(delivery, "east-or-west", (desc[8] & 0x80) ? "east" : "west");
  mpegts_set_string(delivery, "modulation", modulation_name(desc[8] & 0x1F));
  mpegts_set_uint(delivery, "frequency", mpegts_bcd(desc + 2, 8) * 10);
  mpegts_set_string(delivery, "polarization", polarizations[(desc[8] >> 5) & 0x03]);
  mpegts_set_uint(delivery, "symbol-rate", mpegts_bcd(desc + 9, 6));
  mpegts_set_string(delivery, "inner-fec", inner_fec_name(desc[12] & 0x0F));
  return delivery;
}

PmfStructure *terrestrial_delivery(const guint8 *desc) {
  static const char *const constellations[] = {"QPSK", "QAM16", "QAM64", "reserved"};
  static const guint bandwidths[] = {8, 7, 6};
  static const guint hierarchies[] = {0, 1, 2, 4};
  static const guint guard_intervals[] = {32, 16, 8, 4};
  static const char *const modes[] = {"2k", "8k"};
  PmfStructure *delivery = pmf_structure_new_empty("terrestrial");
  const guint bandwidth = desc[6] >> 5;
  const guint hierarchy = (desc[7] >> 3) & 0x07;
  const guint mode = (desc[8] >> 1) & 0x03;
  mpegts_set_uint(delivery, "frequency", PMF_READ_UINT32_BE(desc + 2) * 10);
  mpegts_set_uint(delivery, "bandwidth", bandwidth < 3 ? bandwidths[bandwidth] : 0);
  mpegts_set_string(delivery, "constellation", constellations[desc[7] >> 6]);
  mpegts_set_uint(delivery, "hierarchy", hierarchy < 4 ? hierarchies[hierarchy] : 0);
  mpegts_set_string(delivery, "code-rate-hp", code_rate_name(desc[7] & 0x07));
  mpegts_set_string(delivery, "code-rate-lp", code_rate_name(desc[8] >> 5));
  mpegts_set_uint(delivery, "guard-interval", guard_intervals[(desc[8] >> 3) & 0x03]);
  mpegts_set_string(delivery, "transmission-mode", mode < 2 ? modes[mode] : "reserved");
  mpegts_set_boolean(delivery, "other-frequency", (desc[8] & 0x01) != 0);
  return delivery;
}

PmfStructure *cable_delivery(const guint8 *desc) {
  PmfStructure *delivery = pmf_structure_new_empty("cable");
  mpegts_set_string(delivery, "modulation", modulation_name(desc[8]));
  mpegts_set_uint(delivery, "frequency", mpegts_bcd(desc + 2, 8) * 100);
  mpegts_set_uint(delivery, "symbol-rate", mpegts_bcd(desc + 9, 6));
  mpegts_set_string(delivery, "inner-fec", inner_fec_name(desc[12] & 0x0F));
  return delivery;
}

void set_delivery(PmfStructure *transport, const DescriptorLoop &descs) {
  PmfStructure *delivery = nullptr;
  if (const guint8 *desc = descs.find(0x43, 11)) {
    delivery = satellite_delivery(desc);
  } else if (const guint8 *terrestrial = descs.find(0x5A, 7)) {
    delivery = terrestrial_delivery(terrestrial);
  } else if (const guint8 *cable = descs.find(0x44, 11)) {
    delivery = cable_delivery(cable);
  }
  if (delivery != nullptr) mpegts_set_structure(transport, "delivery", delivery);
}

void set_channels(PmfStructure *transport, const DescriptorLoop &descs) {
  const guint8 *desc = descs.find(0x83);
  if (desc == nullptr) return;
  StructureList channels;
  for (guint i = 0; i + 4 <= DESC_LENGTH(desc); i += 4) {
    const guint8 *entry = desc + 2 + i;
    PmfStructure *channel = pmf_structure_new_empty("channels");
    mpegts_set_uint(channel, "service-id", PMF_READ_UINT16_BE(entry));
    mpegts_set_uint(channel, "logical-channel-number", PMF_READ_UINT16_BE(entry + 2) & 0x03FF);
    channels.append(channel);
  }
  channels.set_on(transport, "channels");
}

void set_frequency_list(PmfStructure *transport, const DescriptorLoop &descs) {
  const guint8 *desc = descs.find(0x62, 1);
  if (desc == nullptr) return;
  static const char *const names[] = {nullptr, "frequency-list-satellite", "frequency-list-cable",
                                      "frequency-list-terrestrial"};
  const guint coding = desc[2] & 0x03;
  if (coding == 0) return;
  StructureList frequencies;
  for (guint i = 1; i + 4 <= DESC_LENGTH(desc); i += 4) {
    const guint8 *entry = desc + 2 + i;
    switch (coding) {
      case 1: frequencies.append_uint(mpegts_bcd(entry, 8) * 10); break;
      case 2: frequencies.append_uint(mpegts_bcd(entry, 8) * 100); break;
      default: frequencies.append_uint(PMF_READ_UINT32_BE(entry) * 10); break;
    }
  }
  frequencies.set_on(transport, names[coding]);
}

PmfStructure *parse_transport(const guint8 *entry, const guint8 *loop, guint loop_length) {
  const guint transport_stream_id = PMF_READ_UINT16_BE(entry);
  gchar *name = g_strdup_printf("transport-%d", transport_stream_id);
  pmf::StructurePtr transport(pmf_structure_new_empty(name));
  g_free(name);
  mpegts_set_uint(transport.get(), "transport-stream-id", transport_stream_id);
  mpegts_set_uint(transport.get(), "original-network-id", PMF_READ_UINT16_BE(entry + 2));
  if (loop_length == 0) return transport.release();
  DescriptorLoop descs(loop, loop_length);
  set_delivery(transport.get(), descs);
  set_channels(transport.get(), descs);
  set_frequency_list(transport.get(), descs);
  if (!mpegts_set_descriptors(transport.get(), loop, loop + loop_length)) return nullptr;
  return transport.release();
}

}  // namespace

PmfStructure *mpegts_packetizer_parse_nit(MpegTSPacketizer *packetizer,
                                          MpegTSPacketizerSection *section) {
  g_return_val_if_fail(MPEGTS_IS_PACKETIZER(packetizer), nullptr);
  g_return_val_if_fail(section != nullptr && section->buffer != nullptr, nullptr);
  PMF_DEBUG("NIT");
  if (!mpegts_check_long_section(section, "NIT", 23)) return nullptr;
  const guint8 *data = PMF_BUFFER_DATA(section->buffer);
  const guint size = PMF_BUFFER_SIZE(section->buffer);
  const guint8 *crc = data + size - kCrcSize;

  pmf::StructurePtr nit(pmf_structure_new_empty("nit"));
  mpegts_set_uint(nit.get(), "network-id", PMF_READ_UINT16_BE(data + 3));
  mpegts_set_uint(nit.get(), "version-number", section->version_number);
  mpegts_set_uint(nit.get(), "current-next-indicator", section->current_next_indicator);
  mpegts_set_boolean(nit.get(), "actual-network", section->table_id == 0x40);

  const guint network_length = mpegts_read_length12(data + 8);
  const guint8 *pos = data + 10;
  if (pos + network_length + 2 > crc) {
    PMF_WARNING("PID %d invalid NIT descriptors loop length %d", section->pid, network_length);
    return nullptr;
  }
  if (network_length != 0) {
    DescriptorLoop descs(pos, network_length);
    if (const guint8 *desc = descs.find(0x40))
      mpegts_set_text(nit.get(), "network-name", desc + 2, DESC_LENGTH(desc));
    if (!mpegts_set_descriptors(nit.get(), pos, pos + network_length)) return nullptr;
  }
  pos += network_length;

  const guint8 *loop_end = pos + 2 + mpegts_read_length12(pos);
  pos += 2;
  if (loop_end != crc) {
    PMF_WARNING("PID %d invalid NIT parsed %d length %d", section->pid,
                static_cast<gint>(loop_end - data), size);
    return nullptr;
  }
  StructureList transports;
  for (guint entry = 0; loop_end - pos >= static_cast<gssize>(kTransportHeaderSize); entry++) {
    const guint8 *header = pos;
    const guint loop_length = mpegts_read_length12(header + 4);
    pos += kTransportHeaderSize;
    if (pos + loop_length > crc) {
      PMF_WARNING("PID %d invalid NIT entry %d descriptors loop length %d", section->pid, entry,
                  loop_length);
      return nullptr;
    }
    PmfStructure *transport = parse_transport(header, pos, loop_length);
    if (transport == nullptr) return nullptr;
    transports.append(transport);
    pos += loop_length;
  }
  if (pos != loop_end) {
    PMF_WARNING("PID %d invalid NIT entry size %d", section->pid, static_cast<gint>(loop_end - pos));
    return nullptr;
  }
  transports.set_on(nit.get(), "transports");
  return nit.release();
}
