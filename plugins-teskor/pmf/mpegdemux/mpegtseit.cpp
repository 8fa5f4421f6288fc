// The event information table: events with their times, texts and components.
#include <pmf/cxx/ref.h>

#include "plugins-teskor/pmf/mpegdemux/mpegtsfields_private.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer_private.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtstables.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtstext.h"

#include <span>

// Turns one event information section into a structure holding the table's header fields and a
// list of events. mpegts_packetizer_parse_eit walks the section and cuts it into event headers and
// descriptor loops; parse_event builds a structure from each pair and has the helpers add name,
// texts and components. The two levels treat bad input differently: a wrong length in the section
// or an event that fails to parse discards the whole table, while a short-event, extended-event or
// component descriptor that is too short is just passed over.
#define PMF_CAT_DEFAULT mpegts_packetizer_debug

using namespace pmf::mpegdemux;

namespace {

constexpr guint kEventHeaderSize = 12;

// Event name and text of a short-event descriptor whose texts fit in it.
void set_short_event(PmfStructure *event, const guint8 *desc) {
  // One past the descriptor's last byte. A pointer may equal end, because the length byte read
  // through [-1] then still lies inside. With length 12, end is desc + 14; a name of 4 bytes
  // starts at desc + 6, its text at desc + 11, and a text length of 3 reaches end exactly. Neither
  // field is set unless both texts fit.
  const guint8 *end = desc + 2 + DESC_LENGTH(desc);
  const guint8 *name = desc + 6;  // after the language code and the name length
  if (name > end)
    return;
  const guint name_length = name[-1];
  const guint8 *text = name + name_length + 1;
  if (text > end)
    return;
  const guint text_length = text[-1];
  if (text + text_length > end)
    return;
  mpegts_set_text(event, "name", name, name_length);
  mpegts_set_text(event, "description", text, text_length);
}

// The texts of the extended-event descriptors that sit at the position their number gives.
void set_extended_text(PmfStructure *event, const DescriptorLoop &descs) {
  GString *joined = nullptr;
  guint position = 0;
  for (const guint8 *desc : descs.find_all(0x4E)) {
    // Counts skipped descriptors too, so dropping one does not shift those after it. Descriptors
    // numbered 0, 2, 1 keep only the first: the others sit at positions 1 and 2.
    const guint number = position++;
    const guint8 *end = desc + 2 + DESC_LENGTH(desc);
    // Five payload bytes are the least that make desc[6], the length of the items, readable; the
    // high half of desc[2] is the descriptor's number.
    if (DESC_LENGTH(desc) < 5 || (desc[2] >> 4) != number)
      continue;
    // The items can push the text length byte past the descriptor, so text is compared with end
    // before text[-1] is read. With length 5 and no items, text is desc + 8 but end is desc + 7,
    // and the descriptor is skipped.
    const guint8 *text = desc + 7 + desc[6] + 1;  // after the items and the text length
    if (text > end || text + text[-1] > end)
      continue;
    gchar *utf8 = get_encoding_and_convert(reinterpret_cast<const gchar *>(text), text[-1]);
    // Created at the first usable text, so an event without one gets no extended-text field.
    if (joined == nullptr)
      joined = g_string_new(nullptr);
    g_string_append(joined, utf8);
    g_free(utf8);
  }
  if (joined == nullptr)
    return;
  mpegts_set_string(event, "extended-text", joined->str);
  g_string_free(joined, TRUE);
}

PmfStructure *video_component(guint type, gint tag) {
  static const char *const aspects[] = {"4:3", "16:9", "16:9", "> 16:9"};
  PmfStructure *video = pmf_structure_new_empty("video");
  mpegts_set_boolean(video, "high-definition", true);
  const bool known = type >= 1 && type <= 16;
  // Types 1 to 16 run in groups of four: i % 4 picks the aspect ratio and pan vectors, bit 2 of i
  // the frequency. Type 6 gives i = 5, hence 30, 16:9 and pan-vectors true; type 3 gives i = 2,
  // hence 25, 16:9 and pan-vectors false. For type 0 the subtraction wraps, so i is used only
  // where known holds; unknown types get 25 and 4:3.
  const guint i = type - 1;
  mpegts_set_int(video, "frequency", known && (i & 4) != 0 ? 30 : 25);
  mpegts_set_int(video, "tag", tag);
  mpegts_set_string(video, "aspect-ratio", known ? aspects[i % 4] : "4:3");
  if (known && (i % 4 == 1 || i % 4 == 2))
    mpegts_set_boolean(video, "pan-vectors", i % 4 == 1);
  return video;
}

const char *audio_type(guint type) {
  switch (type) {
    case 0x01:
      return "single channel mono";
    case 0x02:
      return "dual channel mono";
    case 0x03:
      return "stereo";
    case 0x04:
      return "multi-channel multi-lingual";
    case 0x05:
      return "surround";
    case 0x40:
      return "audio description for the visually impaired";
    case 0x41:
      return "audio for the hard of hearing";
    default:
      return "undefined";
  }
}

const char *teletext_type(guint type) {
  switch (type) {
    case 0x01:
      return "EBU Teletext subtitles";
    case 0x02:
      return "associated EBU Teletext";
    case 0x03:
      return "VBI data";
    case 0x10:
      return "Normal DVB subtitles";
    case 0x11:
      return "Normal DVB subtitles for 4:3";
    case 0x12:
      return "Normal DVB subtitles for 16:9";
    case 0x13:
      return "Normal DVB subtitles for 2.21:1";
    case 0x20:
      return "Hard of hearing DVB subtitles";
    case 0x21:
      return "Hard of hearing DVB subtitles for 4:3";
    case 0x22:
      return "Hard of hearing DVB subtitles for 16:9";
    case 0x23:
      return "Hard of hearing DVB subtitles for 2.21:1";
    default:
      return "reserved";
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
  if (all.empty())
    return;
  StructureList components;
  for (const guint8 *desc : all) {
    // The three bytes read below, desc[2] to desc[4], must belong to the descriptor.
    if (DESC_LENGTH(desc) < 3)
      continue;
    const guint type = desc[3];
    const gint tag = desc[4];
    // Only the low half of the byte selects the kind, so 0xF1 and 0x01 both mean video. Other
    // kinds add no component.
    switch (desc[2] & 0x0F) {
      case 1:
        components.append(video_component(type, tag));
        break;
      case 2:
        components.append(typed_component("audio", audio_type(type), tag));
        break;
      case 3:
        components.append(typed_component("teletext", teletext_type(type), tag));
        break;
      default:
        break;
    }
  }
  components.set_on(event, "components");
}

// An event from its 12-byte header and its descriptor loop.
PmfStructure *parse_event(pmf::ByteCursor header, std::span<const guint8> loop) {
  const guint event_id = header.u16_be();
  std::span<const guint8> start_time = header.bytes(5);
  // Each of the three takes one byte of two decimal digits, so the bytes 01 30 00 give 1 * 3600 +
  // 30 * 60 + 0 = 5400 seconds.
  const guint hours = mpegts_bcd(header, 2);
  const guint minutes = mpegts_bcd(header, 2);
  const guint seconds = mpegts_bcd(header, 2);
  // This byte is shared: the top three bits are the running status, the next one the free CA flag,
  // and the low four the upper bits of the loop length, which the caller has already read. 0x90
  // gives status 4 and the flag set.
  const guint status = header.u8();
  if (!header.ok())
    return nullptr;
  gchar *name = g_strdup_printf("event-%d", event_id);
  pmf::StructurePtr event(pmf_structure_new_empty(name));
  g_free(name);
  mpegts_set_uint(event.get(), "event-id", event_id);
  mpegts_set_utc_time(event.get(), start_time.data());
  mpegts_set_uint(event.get(), "duration", hours * 3600 + minutes * 60 + seconds);
  mpegts_set_uint(event.get(), "running-status", status >> 5);
  mpegts_set_boolean(event.get(), "free-ca-mode", (status & 0x10) != 0);
  const guint loop_length = static_cast<guint>(loop.size());
  if (loop_length == 0)
    return event.release();

  DescriptorLoop descs(loop.data(), loop_length);
  if (const guint8 *desc = descs.find(0x4D))
    set_short_event(event.get(), desc);
  set_extended_text(event.get(), descs);
  set_components(event.get(), descs);
  // Returning early here destroys the event with its smart pointer; release hands it to the caller
  // only on success.
  if (!mpegts_set_descriptors(event.get(), loop.data(), loop.data() + loop_length))
    return nullptr;
  return event.release();
}

}  // namespace

PmfStructure *mpegts_packetizer_parse_eit(MpegTSPacketizer *packetizer,
                                          MpegTSPacketizerSection *section) {
  g_return_val_if_fail(MPEGTS_IS_PACKETIZER(packetizer), nullptr);
  g_return_val_if_fail(section != nullptr && section->buffer != nullptr, nullptr);
  if (!mpegts_check_long_section(section, "EIT", 18))
    return nullptr;
  const guint size = PMF_BUFFER_SIZE(section->buffer);
  // The cursor stops before the checksum, so remaining() reaches 0 exactly at the end of the last
  // event. The minimum of 18 checked above is the 14 header bytes read here plus the 4 of the
  // checksum.
  pmf::ByteCursor c(PMF_BUFFER_DATA(section->buffer), size - kCrcSize);
  const guint8 table_id = section->table_id;
  c.skip(3);  // table id and section length
  const guint service_id = c.u16_be();
  c.skip(3);  // version, section number, last section number
  const guint transport_stream_id = c.u16_be();
  const guint original_network_id = c.u16_be();
  const guint segment_last_section_number = c.u8();
  const guint last_table_id = c.u8();

  pmf::StructurePtr eit(pmf_structure_new_empty("eit"));
  mpegts_set_uint(eit.get(), "version-number", section->version_number);
  mpegts_set_uint(eit.get(), "current-next-indicator", section->current_next_indicator);
  mpegts_set_uint(eit.get(), "service-id", service_id);
  // The table id yields two independent flags: 0x4E sets both, 0x4F only present-following, 0x50
  // to 0x5F only actual-transport-stream.
  mpegts_set_boolean(eit.get(), "actual-transport-stream",
                     table_id == 0x4E || (table_id >= 0x50 && table_id <= 0x5F));
  mpegts_set_boolean(eit.get(), "present-following", table_id == 0x4E || table_id == 0x4F);
  mpegts_set_uint(eit.get(), "transport-stream-id", transport_stream_id);
  mpegts_set_uint(eit.get(), "original-network-id", original_network_id);
  mpegts_set_uint(eit.get(), "segment-last-section-number", segment_last_section_number);
  mpegts_set_uint(eit.get(), "last-table-id", last_table_id);

  StructureList events;
  while (c.remaining() > 0) {
    if (c.remaining() < kEventHeaderSize) {
      PMF_WARNING_RATELIMITED("PID %d invalid EIT entry length %d", section->pid,
                              static_cast<gint>(c.remaining() + kCrcSize));
      return nullptr;
    }
    pmf::ByteCursor header = c.sub(kEventHeaderSize);
    // A second cursor on the same header: skipping ahead in it to the loop length leaves header at
    // the event id, where parse_event starts reading.
    pmf::ByteCursor length_field = header;
    length_field.skip(10);  // event id, start time, duration, running status
    // The upper four bits of this field are the running status and the free CA flag: 0x902A means
    // a loop of 0x02A = 42 bytes.
    const guint loop_length = length_field.u16_be() & 0x0FFF;
    if (!c.has(loop_length)) {
      PMF_WARNING_RATELIMITED("PID %d invalid EIT descriptors loop length %d", section->pid,
                              loop_length);
      return nullptr;
    }
    PmfStructure *event = parse_event(header, c.bytes(loop_length));
    if (event == nullptr)
      return nullptr;
    events.append(event);
  }
  if (!c.ok()) {
    PMF_WARNING_RATELIMITED("PID %d invalid EIT parsed %d length %d", section->pid,
                            static_cast<gint>(c.position()), size);
    return nullptr;
  }
  events.set_on(eit.get(), "events");
  return eit.release();
}
