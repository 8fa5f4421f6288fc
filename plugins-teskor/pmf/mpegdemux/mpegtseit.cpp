// The event information table: events with their times, texts and components.
#include <pmf/cxx/ref.h>
#include <pmf/pmfutils.h>

#include "plugins-teskor/pmf/mpegdemux/mpegtsfields_private.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer_private.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtstables.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtstext.h"

#define PMF_CAT_DEFAULT mpegts_packetizer_debug

using namespace pmf::mpegdemux;

namespace {

constexpr guint kEventHeaderSize = 12;

// Event name and text of a short-event descriptor whose texts fit in it.
void set_short_event(PmfStructure *event, const guint8 *desc) {
  const guint8 *end = desc + 2 + DESC_LENGTH(desc);
  const guint8 *name = desc + 6;  // after the language code and the name length
  if (name > end) return;
  const guint name_length = name[-1];
  const guint8 *text = name + name_length + 1;
  if (text > end) return;
  const guint text_length = text[-1];
  if (text + text_length > end) return;
  mpegts_set_text(event, "name", name, name_length);
  mpegts_set_text(event, "description", text, text_length);
}

// The texts of the extended-event descriptors that sit at the position their number gives.
void set_extended_text(PmfStructure *event, const DescriptorLoop &descs) {
  GString *joined = nullptr;
  guint position = 0;
  for (const guint8 *desc : descs.find_all(0x4E)) {
    const guint number = position++;
    const guint8 *end = desc + 2 + DESC_LENGTH(desc);
    if (DESC_LENGTH(desc) < 5 || (desc[2] >> 4) != number) continue;
    const guint8 *text = desc + 7 + desc[6] + 1;  // after the items and the text length
    if (text > end || text + text[-1] > end) continue;
    gchar *utf8 = get_encoding_and_convert(reinterpret_cast<const gchar *>(text), text[-1]);
    if (joined == nullptr) joined = g_string_new(nullptr);
    g_string_append(joined, utf8);
    g_free(utf8);
  }
  if (joined == nullptr) return;
  mpegts_set_string(event, "extended-text", joined->str);
  g_string_free(joined, TRUE);
}

PmfStructure *video_component(guint type, gint tag) {
  static const char *const aspects[] = {"4:3", "16:9", "16:9", "> 16:9"};
  PmfStructure *video = pmf_structure_new_empty("video");
  mpegts_set_boolean(video, "high-definition", true);
  const bool known = type >= 1 && type <= 16;
  const guint i = type - 1;
  mpegts_set_int(video, "frequency", known && (i & 4) != 0 ? 30 : 25);
  mpegts_set_int(video, "tag", tag);
  mpegts_set_string(video, "aspect-ratio", known ? aspects[i % 4] : "4:3");
  if (known && (i % 4 == 1 || i % 4 == 2)) mpegts_set_boolean(video, "pan-vectors", i % 4 == 1);
  return video;
}

const char *audio_type(guint type) {
  switch (type) {
    case 0x01: return "single channel mono";
    case 0x02: return "dual channel mono";
    case 0x03: return "stereo";
    case 0x04: return "multi-channel multi-lingual";
    case 0x05: return "surround";
    case 0x40: return "audio description for the visually impaired";
    case 0x41: return "audio for the hard of hearing";
    default: return "undefined";
  }
}

const char *teletext_type(guint type) {
  switch (type) {
    case 0x01: return "EBU Teletext subtitles";
    case 0x02: return "associated EBU Teletext";
    case 0x03: return "VBI data";
    case 0x10: return "Normal DVB subtitles";
    case 0x11: return "Normal DVB subtitles for 4:3";
    case 0x12: return "Normal DVB subtitles for 16:9";
    case 0x13: return "Normal DVB subtitles for 2.21:1";
    case 0x20: return "Hard of hearing DVB subtitles";
    case 0x21: return "Hard of hearing DVB subtitles for 4:3";
    case 0x22: return "Hard of hearing DVB subtitles for 16:9";
    case 0x23: return "Hard of hearing DVB subtitles for 2.21:1";
    default: return "reserved";
  }
}

PmfStructure *typed_component(const char *name, const char *type, gint tag) {
  PmfStructure *component = pmf_structure_new_empty(name);
  mpegts_set_string(component, "type", type);
  mpegts_set_int(component, "tag", tag);
  return component;
}

void set_components(PmfStructure *event, const DescriptorLoop &descs) {
  auto all = descs.find_all(0x50);
  if (all.empty()) return;
  StructureList components;
  for (const guint8 *desc : all) {
    if (DESC_LENGTH(desc) < 3) continue;
    const guint type = desc[3];
    const gint tag = desc[4];
    switch (desc[2] & 0x0F) {
      case 1: components.append(video_component(type, tag)); break;
      case 2: components.append(typed_component("audio", audio_type(type), tag)); break;
      case 3: components.append(typed_component("teletext", teletext_type(type), tag)); break;
      default: break;
    }
  }
  components.set_on(event, "components");
}

PmfStructure *parse_event(const guint8 *entry, const guint8 *loop, guint loop_length) {
  const guint event_id = PMF_READ_UINT16_BE(entry);
  gchar *name = g_strdup_printf("event-%d", event_id);
  pmf::StructurePtr event(pmf_structure_new_empty(name));
  g_free(name);
  mpegts_set_uint(event.get(), "event-id", event_id);
  mpegts_set_utc_time(event.get(), entry + 2);
  mpegts_set_uint(event.get(), "duration", mpegts_bcd(entry + 7, 2) * 3600 +
                                               mpegts_bcd(entry + 8, 2) * 60 +
                                               mpegts_bcd(entry + 9, 2));
  mpegts_set_uint(event.get(), "running-status", entry[10] >> 5);
  mpegts_set_boolean(event.get(), "free-ca-mode", (entry[10] & 0x10) != 0);
  if (loop_length == 0) return event.release();

  DescriptorLoop descs(loop, loop_length);
  if (const guint8 *desc = descs.find(0x4D)) set_short_event(event.get(), desc);
  set_extended_text(event.get(), descs);
  set_components(event.get(), descs);
  if (!mpegts_set_descriptors(event.get(), loop, loop + loop_length)) return nullptr;
  return event.release();
}

}  // namespace

PmfStructure *mpegts_packetizer_parse_eit(MpegTSPacketizer *packetizer,
                                          MpegTSPacketizerSection *section) {
  g_return_val_if_fail(MPEGTS_IS_PACKETIZER(packetizer), nullptr);
  g_return_val_if_fail(section != nullptr && section->buffer != nullptr, nullptr);
  if (!mpegts_check_long_section(section, "EIT", 18)) return nullptr;
  const guint8 *data = PMF_BUFFER_DATA(section->buffer);
  const guint8 *end = data + PMF_BUFFER_SIZE(section->buffer);
  const guint8 *crc = end - kCrcSize;
  const guint8 table_id = section->table_id;

  pmf::StructurePtr eit(pmf_structure_new_empty("eit"));
  mpegts_set_uint(eit.get(), "version-number", section->version_number);
  mpegts_set_uint(eit.get(), "current-next-indicator", section->current_next_indicator);
  mpegts_set_uint(eit.get(), "service-id", PMF_READ_UINT16_BE(data + 3));
  mpegts_set_boolean(eit.get(), "actual-transport-stream",
                     table_id == 0x4E || (table_id >= 0x50 && table_id <= 0x5F));
  mpegts_set_boolean(eit.get(), "present-following", table_id == 0x4E || table_id == 0x4F);
  mpegts_set_uint(eit.get(), "transport-stream-id", PMF_READ_UINT16_BE(data + 8));
  mpegts_set_uint(eit.get(), "original-network-id", PMF_READ_UINT16_BE(data + 10));
  mpegts_set_uint(eit.get(), "segment-last-section-number", data[12]);
  mpegts_set_uint(eit.get(), "last-table-id", data[13]);

  StructureList events;
  const guint8 *pos = data + 14;
  while (pos < crc) {
    if (end - pos < static_cast<gssize>(kEventHeaderSize + kCrcSize)) {
      PMF_WARNING("PID %d invalid EIT entry length %d", section->pid, static_cast<gint>(end - pos));
      return nullptr;
    }
    const guint8 *entry = pos;
    const guint loop_length = mpegts_read_length12(entry + 10);
    pos += kEventHeaderSize;
    if (pos + loop_length > crc) {
      PMF_WARNING("PID %d invalid EIT descriptors loop length %d", section->pid, loop_length);
      return nullptr;
    }
    PmfStructure *event = parse_event(entry, pos, loop_length);
    if (event == nullptr) return nullptr;
    events.append(event);
    pos += loop_length;
  }
  if (pos != crc) {
    PMF_WARNING("PID %d invalid EIT parsed %d length %d", section->pid,
                static_cast<gint>(pos - data), PMF_BUFFER_SIZE(section->buffer));
    return nullptr;
  }
  events.set_on(eit.get(), "events");
  return eit.release();
}
