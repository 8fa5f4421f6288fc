// The data protocol library: KDP packets built and read.

#include <pmf/dataprotocol/dataprotocol.h>

#include <pmf/cxx/bytecursor.h>
#include <pmf/pmf.h>

#include <cstring>
#include <string>
#include <vector>

// Set up by pmf_dp_init; as the default category it is what the warning in refuse is logged under.
PMF_DEBUG_CATEGORY_STATIC(data_protocol_debug);
#define PMF_CAT_DEFAULT data_protocol_debug

namespace {

// The buffer flags a packet carries (the low 16 bits the framework defines).
constexpr guint kCarriedBufferFlags = PMF_BUFFER_FLAG_PREROLL | PMF_BUFFER_FLAG_DISCONT |
                                      PMF_BUFFER_FLAG_IN_CAPS | PMF_BUFFER_FLAG_GAP |
                                      PMF_BUFFER_FLAG_DELTA_UNIT | PMF_BUFFER_FLAG_MEDIA1 |
                                      PMF_BUFFER_FLAG_MEDIA2 | PMF_BUFFER_FLAG_MEDIA3;

// What a header says besides the version, the flags and the CRCs, shared by the builders and the
// reader. type and length have no default, so a builder must set both before build_packet reads
// them; the other fields go out as "none" values when left alone, as they do for caps.
struct HeaderFields {
  guint16 type;
  guint32 length;
  guint64 timestamp = PMF_CLOCK_TIME_NONE;
  guint64 duration = PMF_CLOCK_TIME_NONE;
  guint64 offset = PMF_BUFFER_OFFSET_NONE;
  guint64 offset_end = PMF_BUFFER_OFFSET_NONE;
  guint16 buffer_flags = 0;
};

// A packet of |fields| whose payload is |payload|.
PmfBuffer *build_packet(const HeaderFields &fields, const guint8 *payload, PmfDPHeaderFlag flags) {
  // The payload follows the 48 header bytes directly in the same buffer, so a payload of 10 bytes
  // makes a packet of 58.
  PmfBuffer *packet = pmf_buffer_new_and_alloc(PMF_DP_HEADER_LENGTH + fields.length);
  guint8 *h = PMF_BUFFER_DATA(packet);
  h[0] = PMF_DP_VERSION_MAJOR;
  h[1] = PMF_DP_VERSION_MINOR;
  // The flags byte tells the reader which of the two CRCs to check; other bits are masked off.
  h[2] = guint8(flags & PMF_DP_HEADER_FLAG_CRC);
  h[3] = 0;
  // Numbers are big-endian at fixed offsets. pmf_dp_reader_next takes them in this same order with
  // a cursor, so a change of width or order here must be made there too.
  PMF_WRITE_UINT16_BE(h + 4, fields.type);
  PMF_WRITE_UINT32_BE(h + 6, fields.length);
  PMF_WRITE_UINT64_BE(h + 10, fields.timestamp);
  PMF_WRITE_UINT64_BE(h + 18, fields.duration);
  PMF_WRITE_UINT64_BE(h + 26, fields.offset);
  PMF_WRITE_UINT64_BE(h + 34, fields.offset_end);
  PMF_WRITE_UINT16_BE(h + 42, fields.buffer_flags);
  // Covers bytes 0 to 43, so it has to come after those fields are written. The two CRC fields lie
  // outside it. A CRC that was not asked for is written as 0, and the reader does not compare it.
  PMF_WRITE_UINT16_BE(h + 44, (flags & PMF_DP_HEADER_FLAG_CRC_HEADER) ? pmf_dp_crc(h, 44) : 0);
  PMF_WRITE_UINT16_BE(
      h + 46, (flags & PMF_DP_HEADER_FLAG_CRC_PAYLOAD) ? pmf_dp_crc(payload, fields.length) : 0);
  // An event without a structure comes with a null payload and length 0, which memcpy must not be
  // given; pmf_dp_crc reads nothing at size 0 and yields 0xFFFF.
  if (fields.length > 0)
    memcpy(h + PMF_DP_HEADER_LENGTH, payload, fields.length);
  return packet;
}

// A packet whose payload is |text| and its terminating zero byte.
PmfBuffer *build_text_packet(HeaderFields fields, const gchar *text, PmfDPHeaderFlag flags) {
  // The zero byte is counted and sent because payload_text refuses a payload that does not end in
  // one.
  const gsize size = strlen(text) + 1;
  if (size > PMF_DP_MAX_PAYLOAD)
    return nullptr;
  fields.length = guint32(size);
  return build_packet(fields, reinterpret_cast<const guint8 *>(text), flags);
}

}  // namespace

// Stream bytes in arrival order with a read position. start never passes bytes.size(), so their
// difference is what is still unread.
struct _PmfDPReader {
  std::vector<guint8> bytes;  // what was pushed and not yet read, from |start|
  gsize start = 0;
  // Stays set until pmf_dp_reader_reset: after a refused packet there is no known place where the
  // next one would begin.
  bool failed = false;
  std::string failure;  // why, once failed
};

void pmf_dp_init(void) {
  // One thread runs the setup while others that arrive meanwhile wait for it, so the category
  // exists when any of them returns.
  static gsize done = 0;
  if (g_once_init_enter(&done)) {
    PMF_DEBUG_CATEGORY_INIT(data_protocol_debug, "gdp", 0, "Plumora Data Protocol");
    g_once_init_leave(&done, 1);
  }
}

// Works bit by bit, highest bit first: each byte is folded into the top half, then shifted through
// eight times, with the polynomial applied whenever a 1 falls out. The ASCII digits "123456789"
// give 0x29B1; no bytes at all give 0xFFFF.
guint16 pmf_dp_crc(const guint8 *data, gsize size) {
  guint16 crc = 0xFFFF;
  for (gsize i = 0; i < size; ++i) {
    crc ^= guint16(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? guint16((crc << 1) ^ 0x1021) : guint16(crc << 1);
  }
  return crc;
}

// Copies the payload and leaves the caller's reference to the buffer alone. The size limit is
// checked first, so that a packet the reader would refuse as too large is not built.
PmfBuffer *pmf_dp_packet_from_buffer(PmfBuffer *buffer, PmfDPHeaderFlag flags) {
  g_return_val_if_fail(buffer != nullptr, nullptr);
  if (PMF_BUFFER_SIZE(buffer) > PMF_DP_MAX_PAYLOAD)
    return nullptr;
  HeaderFields fields;
  fields.type = PMF_DP_PAYLOAD_BUFFER;
  fields.length = PMF_BUFFER_SIZE(buffer);
  fields.timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  fields.duration = PMF_BUFFER_DURATION(buffer);
  fields.offset = PMF_BUFFER_OFFSET(buffer);
  fields.offset_end = PMF_BUFFER_OFFSET_END(buffer);
  // Flags outside the mask stay behind; the reader applies the same mask to what arrives.
  fields.buffer_flags = guint16(PMF_BUFFER_FLAGS(buffer) & kCarriedBufferFlags);
  return build_packet(fields, PMF_BUFFER_DATA(buffer), flags);
}

PmfBuffer *pmf_dp_packet_from_caps(const PmfCaps *caps, PmfDPHeaderFlag flags) {
  g_return_val_if_fail(caps != nullptr, nullptr);
  gchar *text = pmf_caps_to_string(caps);
  HeaderFields fields;
  fields.type = PMF_DP_PAYLOAD_CAPS;
  PmfBuffer *packet = build_text_packet(fields, text, flags);
  // build_packet has copied the text, so it can go whether or not a packet was made.
  g_free(text);
  return packet;
}

PmfBuffer *pmf_dp_packet_from_event(PmfEvent *event, PmfDPHeaderFlag flags) {
  g_return_val_if_fail(event != nullptr, nullptr);
  HeaderFields fields;
  // Event types are shifted up by 64 to keep them clear of the buffer and caps types. A packet can
  // be read back only if known_event_type accepts its event type.
  fields.type = guint16(guint(PMF_DP_PAYLOAD_EVENT_NONE) + guint(PMF_EVENT_TYPE(event)));
  fields.timestamp = PMF_EVENT_TIMESTAMP(event);
  const PmfStructure *structure = pmf_event_get_structure(event);
  // An event without a structure becomes a bare header; the reader turns length 0 back into a null
  // structure.
  if (!structure) {
    fields.length = 0;
    return build_packet(fields, nullptr, flags);
  }
  gchar *text = pmf_structure_to_string(structure);
  PmfBuffer *packet = build_text_packet(fields, text, flags);
  g_free(text);
  return packet;
}

// The packet must have been zeroed or filled by pmf_dp_reader_next, since each non-null pointer is
// unreferenced. It ends up zeroed, so clearing twice does no harm.
void pmf_dp_packet_clear(PmfDPPacket *packet) {
  if (packet->buffer)
    pmf_buffer_unref(packet->buffer);
  if (packet->caps)
    pmf_caps_unref(packet->caps);
  if (packet->event)
    pmf_event_unref(packet->event);
  *packet = {};
}

PmfDPReader *pmf_dp_reader_new(void) {
  return new PmfDPReader();
}

void pmf_dp_reader_free(PmfDPReader *reader) {
  delete reader;
}

// Bytes pushed after a failure are dropped, so a refused stream does not grow the store.
void pmf_dp_reader_push(PmfDPReader *reader, const guint8 *data, gsize size) {
  if (reader->failed || size == 0)
    return;
  // Read bytes are dropped once they are most of what is kept.
  if (reader->start > 0 && reader->start >= reader->bytes.size() / 2) {
    // Waiting until at least half is read keeps the moving cheap: with 60 of 100 bytes read, 40
    // move to the front, while 48 read of 200 stay where they are. Pointers into bytes do not
    // survive this or the insert below.
    reader->bytes.erase(reader->bytes.begin(),
                        reader->bytes.begin() + std::ptrdiff_t(reader->start));
    reader->start = 0;
  }
  reader->bytes.insert(reader->bytes.end(), data, data + size);
}

// start moves only when a packet comes out, so the header of an incomplete packet is counted here
// as well.
gsize pmf_dp_reader_available(const PmfDPReader *reader) {
  return reader->bytes.size() - reader->start;
}

void pmf_dp_reader_reset(PmfDPReader *reader) {
  reader->bytes.clear();
  reader->start = 0;
  reader->failed = false;
  reader->failure.clear();
}

namespace {

// The one way into the failed state. The reason is kept so that later reads report the same error,
// and the return value lets callers leave in one statement. The bytes of the refused packet are
// not consumed.
PmfDPReadResult refuse(PmfDPReader *reader, GError **error, std::string why) {
  reader->failed = true;
  reader->failure = std::move(why);
  PMF_WARNING("refusing the stream: %s", reader->failure.c_str());
  g_set_error(error, PMF_STREAM_ERROR, PMF_STREAM_ERROR_DECODE, "%s", reader->failure.c_str());
  return PMF_DP_READ_ERROR;
}

// The text of a caps or event payload: its bytes up to the zero byte that must end it.
bool payload_text(const guint8 *payload, guint32 length, std::string *text) {
  // The first zero byte must also be the last byte. The payload "a", 0, "b", 0 is refused: its
  // first zero is at index 1, not 3, and a C string parser would silently stop at "a". Length 0 is
  // tested first because length - 1 would wrap.
  if (length == 0 || payload[length - 1] != 0 || memchr(payload, 0, length) != payload + length - 1)
    return false;
  text->assign(reinterpret_cast<const char *>(payload), length - 1);
  return true;
}

// |type| is a number from outside: compared as one, never loaded as an enumeration value it
// may not be.
bool is_custom_type(guint type) {
  switch (type) {
    case PMF_EVENT_CUSTOM_UPSTREAM:
    case PMF_EVENT_CUSTOM_DOWNSTREAM:
    case PMF_EVENT_CUSTOM_DOWNSTREAM_OOB:
    case PMF_EVENT_CUSTOM_BOTH:
    case PMF_EVENT_CUSTOM_BOTH_OOB:
      return true;
    default:
      return false;
  }
}

// The event types a stream carries: those that travel downstream with the data.
bool known_event_type(guint type) {
  return type == PMF_EVENT_FLUSH_START || type == PMF_EVENT_FLUSH_STOP || type == PMF_EVENT_EOS ||
         type == PMF_EVENT_NEWSEGMENT || type == PMF_EVENT_TAG || is_custom_type(type);
}

// A segment event from the fields of its structure; NULL when they do not make one.
PmfEvent *segment_from(const PmfStructure *s) {
  // Each of the seven fields must be present with the expected type, since a missing one would
  // otherwise pass as the zero set here.
  gboolean update = FALSE;
  gdouble rate = 0, applied_rate = 0;
  gint format = 0;
  gint64 start = 0, stop = 0, position = 0;
  if (!pmf_structure_get_boolean(s, "update", &update) ||
      !pmf_structure_get_double(s, "rate", &rate) ||
      !pmf_structure_get_double(s, "applied-rate", &applied_rate) ||
      !pmf_structure_get_enum(s, "format", PMF_TYPE_FORMAT, &format) ||
      !pmf_structure_get_int64(s, "start", &start) || !pmf_structure_get_int64(s, "stop", &stop) ||
      !pmf_structure_get_int64(s, "position", &position))
    return nullptr;
  // A stop of -1 means no end and is exempt from the order test: start 10 with stop -1 passes,
  // start 10 with stop 5 does not.
  if (rate == 0.0 || applied_rate == 0.0 || start == -1 || (stop != -1 && start > stop))
    return nullptr;
  return pmf_event_new_new_segment_full(update, rate, applied_rate, static_cast<PmfFormat>(format),
                                        start, stop, position);
}

// The event of |type| that |structure| (taken over; may be NULL) describes, or NULL.
PmfEvent *event_from(PmfEventType type, PmfStructure *structure) {
  // Ownership splits here: custom and tag events keep the structure and return at once, while the
  // other paths must reach the free at the end.
  if (is_custom_type(type)) {
    if (!structure)
      return nullptr;
    return pmf_event_new_custom(type, structure);
  }
  PmfEvent *event = nullptr;
  switch (type) {
    case PMF_EVENT_FLUSH_START:
      event = pmf_event_new_flush_start();
      break;
    case PMF_EVENT_FLUSH_STOP:
      event = pmf_event_new_flush_stop();
      break;
    case PMF_EVENT_EOS:
      event = pmf_event_new_eos();
      break;
    case PMF_EVENT_NEWSEGMENT:
      // segment_from only reads the structure, so it is still freed below.
      event = structure ? segment_from(structure) : nullptr;
      break;
    case PMF_EVENT_TAG:
      if (structure)
        return pmf_event_new_tag(structure);
      break;
    default:
      break;
  }
  // Also drops a structure that came with a flush or EOS event, which have no use for it.
  if (structure)
    pmf_structure_free(structure);
  return event;
}

}  // namespace

// Parses from the start of the packet on each call and consumes nothing until the packet is
// complete and accepted. A caller therefore pushes more after PMF_DP_READ_NEED_DATA and simply
// calls again. The packet is overwritten without being released, so clear the previous one first.
PmfDPReadResult pmf_dp_reader_next(PmfDPReader *reader, PmfDPPacket *packet, GError **error) {
  *packet = {};
  if (reader->failed) {
    g_set_error(error, PMF_STREAM_ERROR, PMF_STREAM_ERROR_DECODE, "%s", reader->failure.c_str());
    return PMF_DP_READ_ERROR;
  }
  if (pmf_dp_reader_available(reader) < PMF_DP_HEADER_LENGTH)
    return PMF_DP_READ_NEED_DATA;
  // Points into the reader's own storage; it holds because nothing is pushed or erased before this
  // function returns.
  const guint8 *h = reader->bytes.data() + reader->start;
  pmf::ByteCursor cursor(h, PMF_DP_HEADER_LENGTH);
  const guint8 major = cursor.u8();
  const guint8 minor = cursor.u8();
  const guint8 flags = cursor.u8();
  cursor.skip(1);
  HeaderFields fields;
  fields.type = cursor.u16_be();
  fields.length = cursor.u32_be();
  fields.timestamp = cursor.u64_be();
  fields.duration = cursor.u64_be();
  fields.offset = cursor.u64_be();
  fields.offset_end = cursor.u64_be();
  fields.buffer_flags = cursor.u16_be();
  const guint16 header_crc = cursor.u16_be();
  const guint16 payload_crc = cursor.u16_be();

  // Comes before the other header checks, as another major version may lay the header out
  // differently. The minor version is not compared and appears only in the message.
  if (major != PMF_DP_VERSION_MAJOR) {
    return refuse(reader, error,
                  "unsupported KDP version " + std::to_string(major) + "." + std::to_string(minor));
  }
  // Checked before length is used: a damaged length could otherwise keep the reader waiting for
  // bytes that never come.
  if ((flags & PMF_DP_HEADER_FLAG_CRC_HEADER) && pmf_dp_crc(h, 44) != header_crc)
    return refuse(reader, error, "KDP packet header CRC mismatch");
  // Refused from the header alone, which bounds how much a stream can make the reader collect for
  // one packet.
  if (fields.length > PMF_DP_MAX_PAYLOAD)
    return refuse(reader, error,
                  "KDP payload of " + std::to_string(fields.length) + " bytes is too large");
  // The subtraction below is reached only for types of 64 and above; a type of 3 would wrap to a
  // huge number.
  const bool is_event = fields.type >= PMF_DP_PAYLOAD_EVENT_NONE;
  if (fields.type != PMF_DP_PAYLOAD_BUFFER && fields.type != PMF_DP_PAYLOAD_CAPS &&
      !(is_event && known_event_type(fields.type - PMF_DP_PAYLOAD_EVENT_NONE)))
    return refuse(reader, error, "unknown KDP payload type " + std::to_string(fields.type));
  // With length 100 the packet needs 148 bytes; if 120 are there, the header is read again on the
  // next call.
  if (pmf_dp_reader_available(reader) < PMF_DP_HEADER_LENGTH + gsize(fields.length))
    return PMF_DP_READ_NEED_DATA;
  const guint8 *payload = h + PMF_DP_HEADER_LENGTH;
  if ((flags & PMF_DP_HEADER_FLAG_CRC_PAYLOAD) && pmf_dp_crc(payload, fields.length) != payload_crc)
    return refuse(reader, error, "KDP packet payload CRC mismatch");

  if (fields.type == PMF_DP_PAYLOAD_BUFFER) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(fields.length);
    if (fields.length > 0)
      memcpy(PMF_BUFFER_DATA(buffer), payload, fields.length);
    PMF_BUFFER_TIMESTAMP(buffer) = fields.timestamp;
    PMF_BUFFER_DURATION(buffer) = fields.duration;
    PMF_BUFFER_OFFSET(buffer) = fields.offset;
    PMF_BUFFER_OFFSET_END(buffer) = fields.offset_end;
    // Added to the flags the new buffer already has rather than replacing them.
    PMF_BUFFER_FLAGS(buffer) |= fields.buffer_flags & kCarriedBufferFlags;
    packet->buffer = buffer;
  } else if (fields.type == PMF_DP_PAYLOAD_CAPS) {
    std::string text;
    PmfCaps *caps =
        payload_text(payload, fields.length, &text) ? pmf_caps_from_string(text.c_str()) : nullptr;
    if (!caps)
      return refuse(reader, error, "invalid caps in KDP packet");
    packet->caps = caps;
  } else {
    PmfStructure *structure = nullptr;
    // Text that does not parse is refused here, so a null structure passed to event_from means
    // that the payload was empty.
    if (fields.length > 0) {
      std::string text;
      if (payload_text(payload, fields.length, &text))
        structure = pmf_structure_from_string(text.c_str(), nullptr);
      if (!structure)
        return refuse(reader, error, "invalid event in KDP packet");
    }
    // The cast is sound because known_event_type has already accepted this number.
    PmfEvent *event =
        event_from(static_cast<PmfEventType>(fields.type - PMF_DP_PAYLOAD_EVENT_NONE), structure);
    // Reached, for example, by a segment event with missing fields or a custom event without a
    // structure.
    if (!event)
      return refuse(reader, error, "invalid event in KDP packet");
    PMF_EVENT_TIMESTAMP(event) = fields.timestamp;
    packet->event = event;
  }
  packet->type = static_cast<PmfDPPayloadType>(fields.type);
  // Last step, once nothing can fail any more. The packet holds its own copy of the payload, so
  // these bytes may be erased by a later push.
  reader->start += PMF_DP_HEADER_LENGTH + fields.length;
  return PMF_DP_READ_PACKET;
}
