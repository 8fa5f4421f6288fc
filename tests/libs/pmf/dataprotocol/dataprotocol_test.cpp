// KDP packets: the CRC's check value, the buffer packet of docs/kdp.md byte for byte both ways,
// buffers, caps and events read back across every split of the stream, and the faults the
// reader refuses with the reason.
#include <gtest/gtest.h>
#include <pmf/dataprotocol/dataprotocol.h>

#include <string>
#include <vector>

namespace pmf::dataprotocol::test {
namespace {

using Bytes = std::vector<guint8>;

// Copies the bytes out and leaves the caller's reference alone; a buffer of size 0 gives an empty
// vector.
Bytes bytes_of(PmfBuffer *buffer) {
  return Bytes(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
}

// Consumes the caller's reference. The bytes are copied before the unref, since the packet's
// memory may go with it.
Bytes take_packet(PmfBuffer *packet) {
  Bytes bytes = bytes_of(packet);
  pmf_buffer_unref(packet);
  return bytes;
}

// Characters that are not hex digits are dropped, so the spacing and the joined literals of the
// documented packet don't matter. An odd last digit is ignored.
Bytes from_hex(const std::string &hex) {
  Bytes out;
  std::string digits;
  for (char c : hex) {
    if (g_ascii_isxdigit(c))
      digits += c;
  }
  // Two digits make one byte: "3b" becomes 0x3B, that is 59.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(guint8(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// The buffer packet of the format description's example.
const char *kDocumentedPacket =
    "01 00 03 00  00 01  00 00 00 03"
    "00 00 00 00 3b 9a ca 00   00 00 00 00 02 62 5a 00"
    "00 00 00 00 00 00 00 07   ff ff ff ff ff ff ff ff"
    "01 00  0a 0e  ad ad"
    "01 02 03";

// Everything the reader gives back for |stream| pushed in pieces of |piece| bytes, or the
// error text at the end ("" when none).
struct ReadBack {
  // Owned by this struct: the destructor clears each packet. A copied ReadBack would clear the
  // same pointers twice, so it is filled through a pointer instead of returned.
  std::vector<PmfDPPacket> packets;
  std::string error;
  ~ReadBack() {
    for (PmfDPPacket &p : packets)
      pmf_dp_packet_clear(&p);
  }
};

// Mimics a transport: pushes one piece, then takes out every packet that piece completed before
// pushing the next. |piece| must be above 0 or the position never advances.
void read_all(const Bytes &stream, std::size_t piece, ReadBack *out) {
  PmfDPReader *reader = pmf_dp_reader_new();
  // The error text doubles as the stop flag, because the break after an error leaves only the
  // inner loop.
  for (std::size_t pos = 0; pos < stream.size() && out->error.empty(); pos += piece) {
    pmf_dp_reader_push(reader, stream.data() + pos, std::min(piece, stream.size() - pos));
    // One push may complete several packets or none, so the reader is asked until it needs more
    // data.
    for (;;) {
      PmfDPPacket packet;
      GError *error = nullptr;
      const PmfDPReadResult r = pmf_dp_reader_next(reader, &packet, &error);
      if (r == PMF_DP_READ_NEED_DATA)
        break;
      if (r == PMF_DP_READ_ERROR) {
        EXPECT_TRUE(g_error_matches(error, PMF_STREAM_ERROR, PMF_STREAM_ERROR_DECODE));
        // The text is copied into the string here, so the GError can be freed right after.
        out->error = error->message;
        g_error_free(error);
        break;
      }
      // A plain struct copy that hands the packet's contents over to |out|; clearing the local one
      // here would leave the stored copy dangling.
      out->packets.push_back(packet);
    }
  }
  pmf_dp_reader_free(reader);
}

TEST(DataProtocolTest, CrcCheckValue) {
  const std::string check = "123456789";
  EXPECT_EQ(pmf_dp_crc(reinterpret_cast<const guint8 *>(check.data()), check.size()), 0x29B1);
  // No input leaves the start value 0xFFFF. packet() below depends on this for empty payloads,
  // where the data pointer may be null.
  EXPECT_EQ(pmf_dp_crc(nullptr, 0), 0xFFFF);
}

TEST(DataProtocolTest, DocumentedBufferPacketBothWays) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(3);
  const guint8 payload[] = {1, 2, 3};
  memcpy(PMF_BUFFER_DATA(buffer), payload, 3);
  // One second is 1000000000, or 3b 9a ca 00 in hex: the low half of the big-endian field in bytes
  // 10 to 17. The 40 ms below are 40000000, or 02 62 5a 00, ending at byte 25.
  PMF_BUFFER_TIMESTAMP(buffer) = PMF_SECOND;
  PMF_BUFFER_DURATION(buffer) = 40 * PMF_MSECOND;
  PMF_BUFFER_OFFSET(buffer) = 7;
  // The none value is written as eight ff bytes, at 34 to 41.
  PMF_BUFFER_OFFSET_END(buffer) = PMF_BUFFER_OFFSET_NONE;
  PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  EXPECT_EQ(take_packet(pmf_dp_packet_from_buffer(buffer, PMF_DP_HEADER_FLAG_CRC)),
            from_hex(kDocumentedPacket));
  // Building the packet did not consume the buffer, so it is released separately.
  pmf_buffer_unref(buffer);

  ReadBack back;
  // The packet is 48 header bytes and 3 of payload, so a piece size of 1000 delivers all 51 in one
  // push.
  read_all(from_hex(kDocumentedPacket), 1000, &back);
  ASSERT_EQ(back.error, "");
  ASSERT_EQ(back.packets.size(), 1u);
  // Borrowed from |back|, which releases it at the end of the test.
  PmfBuffer *read = back.packets[0].buffer;
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(bytes_of(read), Bytes({1, 2, 3}));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(read), PMF_SECOND);
  EXPECT_EQ(PMF_BUFFER_DURATION(read), 40 * PMF_MSECOND);
  EXPECT_EQ(PMF_BUFFER_OFFSET(read), 7u);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(read), PMF_BUFFER_OFFSET_NONE);
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(read, PMF_BUFFER_FLAG_DELTA_UNIT));
  EXPECT_FALSE(PMF_BUFFER_FLAG_IS_SET(read, PMF_BUFFER_FLAG_DISCONT));
}

// A stream of caps, a segment, buffers, a tag, a custom event and the end, read back whole
// whatever size the pieces it arrives in, with and without CRCs.
TEST(DataProtocolTest, StreamReadsBackAcrossEverySplit) {
  for (PmfDPHeaderFlag flags : {PMF_DP_HEADER_FLAG_NONE, PMF_DP_HEADER_FLAG_CRC}) {
    PmfCaps *caps = pmf_caps_from_string("audio/x-raw-int, rate=(int)44100, channels=(int)2");
    PmfEvent *segment = pmf_event_new_new_segment_full(FALSE, 1.0, 1.0, PMF_FORMAT_TIME, 5, 900, 5);
    PmfBuffer *data = pmf_buffer_new_and_alloc(1000);
    // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a byte lost or
    // doubled at a split shows up in the comparison.
    for (guint i = 0; i < 1000; ++i)
      PMF_BUFFER_DATA(data)[i] = guint8(i * 7);
    PMF_BUFFER_TIMESTAMP(data) = 123;
    PMF_BUFFER_FLAG_SET(data, PMF_BUFFER_FLAG_DISCONT);
    // A buffer without data makes a packet with no payload; the reader must return it as a buffer
    // of size 0, not skip it or wait for more.
    PmfBuffer *empty = pmf_buffer_new();
    PmfEvent *tag =
        pmf_event_new_tag(pmf_structure_from_string("taglist, title=(string)x", nullptr));
    PmfEvent *custom = pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM,
                                            pmf_structure_from_string("mark, n=(int)3", nullptr));
    PmfEvent *eos = pmf_event_new_eos();
    Bytes stream;
    // The order here fixes the indices 0 to 6 used in the checks below.
    for (PmfBuffer *packet :
         {pmf_dp_packet_from_caps(caps, flags), pmf_dp_packet_from_event(segment, flags),
          pmf_dp_packet_from_buffer(data, flags), pmf_dp_packet_from_buffer(empty, flags),
          pmf_dp_packet_from_event(tag, flags), pmf_dp_packet_from_event(custom, flags),
          pmf_dp_packet_from_event(eos, flags)}) {
      const Bytes b = take_packet(packet);
      stream.insert(stream.end(), b.begin(), b.end());
    }

    // The sizes around 48 matter most: the first push then ends one byte short of the header,
    // exactly at its end, or one byte beyond it. Size 1 splits everywhere, and the last delivers
    // all seven packets at once.
    for (std::size_t piece : {std::size_t(1), std::size_t(5), std::size_t(47), std::size_t(48),
                              std::size_t(49), stream.size()}) {
      SCOPED_TRACE("flags " + std::to_string(flags) + ", pieces of " + std::to_string(piece));
      // Declared inside the loop so that each piece size starts empty and frees its packets.
      ReadBack back;
      read_all(stream, piece, &back);
      ASSERT_EQ(back.error, "");
      ASSERT_EQ(back.packets.size(), 7u);
      EXPECT_EQ(back.packets[0].type, PMF_DP_PAYLOAD_CAPS);
      EXPECT_TRUE(pmf_caps_is_equal(back.packets[0].caps, caps));

      PmfEvent *seg = back.packets[1].event;
      ASSERT_NE(seg, nullptr);
      ASSERT_EQ(PMF_EVENT_TYPE(seg), PMF_EVENT_NEWSEGMENT);
      gboolean update;
      gdouble rate, applied;
      PmfFormat format;
      gint64 start, stop, position;
      pmf_event_parse_new_segment_full(seg, &update, &rate, &applied, &format, &start, &stop,
                                       &position);
      EXPECT_EQ(format, PMF_FORMAT_TIME);
      EXPECT_EQ(start, 5);
      EXPECT_EQ(stop, 900);
      EXPECT_EQ(position, 5);

      ASSERT_NE(back.packets[2].buffer, nullptr);
      EXPECT_EQ(bytes_of(back.packets[2].buffer), bytes_of(data));
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(back.packets[2].buffer), 123u);
      EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(back.packets[2].buffer, PMF_BUFFER_FLAG_DISCONT));
      ASSERT_NE(back.packets[3].buffer, nullptr);
      EXPECT_EQ(PMF_BUFFER_SIZE(back.packets[3].buffer), 0u);

      ASSERT_NE(back.packets[4].event, nullptr);
      EXPECT_EQ(PMF_EVENT_TYPE(back.packets[4].event), PMF_EVENT_TAG);
      ASSERT_NE(back.packets[5].event, nullptr);
      EXPECT_EQ(PMF_EVENT_TYPE(back.packets[5].event), PMF_EVENT_CUSTOM_DOWNSTREAM);
      // Starts at 0 so that a field left unread cannot pass for the expected 3.
      gint n = 0;
      EXPECT_TRUE(pmf_structure_get_int(pmf_event_get_structure(back.packets[5].event), "n", &n));
      EXPECT_EQ(n, 3);
      ASSERT_NE(back.packets[6].event, nullptr);
      EXPECT_EQ(PMF_EVENT_TYPE(back.packets[6].event), PMF_EVENT_EOS);
    }
    // Neither building nor reading the packets took these references over.
    pmf_caps_unref(caps);
    pmf_buffer_unref(data);
    pmf_buffer_unref(empty);
    for (PmfEvent *e : {segment, tag, custom, eos})
      pmf_event_unref(e);
  }
}

// A valid header for |type| and |payload|, with both CRCs.
Bytes packet(guint16 type, const Bytes &payload) {
  // Bytes not set below stay 0, among them the minor version in byte 1 and the buffer flags in
  // bytes 42 and 43.
  Bytes p(PMF_DP_HEADER_LENGTH, 0);
  p[0] = 1;
  p[2] = PMF_DP_HEADER_FLAG_CRC;
  PMF_WRITE_UINT16_BE(&p[4], type);
  PMF_WRITE_UINT32_BE(&p[6], guint32(payload.size()));
  // Four fields of eight bytes each: timestamp, duration, offset and end offset, all filled with
  // ones.
  for (int i = 10; i < 42; ++i)
    p[std::size_t(i)] = 0xFF;
  // Covers bytes 0 to 43, so it has to follow every write to them. The two CRC fields lie outside
  // it.
  PMF_WRITE_UINT16_BE(&p[44], pmf_dp_crc(p.data(), 44));
  PMF_WRITE_UINT16_BE(&p[46], pmf_dp_crc(payload.data(), payload.size()));
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// |p| with its header CRC computed again after a change.
Bytes rehash(Bytes p) {
  // Works on its own copy of the packet. The payload CRC stays as it was, so a changed payload
  // would still be refused.
  PMF_WRITE_UINT16_BE(&p[44], pmf_dp_crc(p.data(), 44));
  return p;
}

Bytes text(const std::string &s, bool terminated = true) {
  Bytes b(s.begin(), s.end());
  if (terminated)
    b.push_back(0);
  return b;
}

TEST(DataProtocolTest, RefusedStreamsSayWhy) {
  // Event packets carry the event type added to a base value.
  const guint16 kSegment = guint16(PMF_DP_PAYLOAD_EVENT_NONE + guint(PMF_EVENT_NEWSEGMENT));
  Bytes bad_version = packet(PMF_DP_PAYLOAD_BUFFER, {1});
  bad_version[0] = 2;
  // Without the new CRC the reader could report a header mismatch instead of the version; the same
  // holds for the length case below.
  bad_version = rehash(bad_version);
  Bytes bad_header_crc = packet(PMF_DP_PAYLOAD_BUFFER, {1});
  // Byte 12 belongs to the timestamp, so type and length stay valid and only the CRC can give the
  // change away.
  bad_header_crc[12] ^= 1;
  Bytes bad_payload_crc = packet(PMF_DP_PAYLOAD_BUFFER, {1, 2});
  // Turns the last payload byte from 2 into 3. The header CRC does not cover it and still matches.
  bad_payload_crc.back() ^= 1;
  Bytes too_long = packet(PMF_DP_PAYLOAD_BUFFER, {});
  // One byte above the limit of 67108864. The payload never follows, so the refusal must come from
  // the header alone instead of waiting for data.
  PMF_WRITE_UINT32_BE(&too_long[6], PMF_DP_MAX_PAYLOAD + 1);
  too_long = rehash(too_long);

  const struct {
    const char *name;
    Bytes stream;
    const char *error;
  } cases[] = {
      {"version", bad_version, "unsupported KDP version 2.0"},
      {"header crc", bad_header_crc, "KDP packet header CRC mismatch"},
      {"payload crc", bad_payload_crc, "KDP packet payload CRC mismatch"},
      {"length", too_long, "KDP payload of 67108865 bytes is too large"},
      {"payload type", packet(3, {}), "unknown KDP payload type 3"},
      {"upstream event", packet(guint16(64 + guint(PMF_EVENT_SEEK)), {}),
       "unknown KDP payload type"},
      {"caps unterminated", packet(PMF_DP_PAYLOAD_CAPS, text("video/x-raw-rgb", false)),
       "invalid caps in KDP packet"},
      {"caps with a zero inside", packet(PMF_DP_PAYLOAD_CAPS, text(std::string("a\0b", 3))),
       "invalid caps in KDP packet"},
      {"segment without fields", packet(kSegment, text("PmfEventNewsegment")),
       "invalid event in KDP packet"},
      {"segment without structure", packet(kSegment, {}), "invalid event in KDP packet"},
      {"segment with rate 0",
       packet(kSegment, text("PmfEventNewsegment, update=(boolean)false, rate=(double)0, "
                             "applied-rate=(double)1, format=(PmfFormat)time, start=(gint64)0, "
                             "stop=(gint64)-1, position=(gint64)0")),
       "invalid event in KDP packet"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A good packet first: it still comes out; the bad one stops the stream for good.
    Bytes stream = packet(PMF_DP_PAYLOAD_BUFFER, {9});
    stream.insert(stream.end(), c.stream.begin(), c.stream.end());
    // Valid in itself, but behind the bad packet: the count of 1 below proves that nothing is read
    // after an error.
    const Bytes after = packet(PMF_DP_PAYLOAD_BUFFER, {8});
    stream.insert(stream.end(), after.begin(), after.end());
    ReadBack back;
    read_all(stream, stream.size(), &back);
    EXPECT_EQ(back.packets.size(), 1u);
    EXPECT_NE(back.error.find(c.error), std::string::npos) << back.error;
  }
}

TEST(DataProtocolTest, LaterMinorVersionIsRead) {
  Bytes p = packet(PMF_DP_PAYLOAD_BUFFER, {4, 5});
  // Only the first version byte decides compatibility, unlike the 2 refused above. The byte is
  // under the header CRC, hence the rehash; the 50 bytes then arrive in 17 pushes.
  p[1] = 7;
  ReadBack back;
  read_all(rehash(p), 3, &back);
  EXPECT_EQ(back.error, "");
  ASSERT_EQ(back.packets.size(), 1u);
  EXPECT_EQ(bytes_of(back.packets[0].buffer), Bytes({4, 5}));
}

}  // namespace
}  // namespace pmf::dataprotocol::test
