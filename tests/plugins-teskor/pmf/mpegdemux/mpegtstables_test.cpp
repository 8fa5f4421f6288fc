// PSI/SI tables of hand-built sections as structures: field vocabulary, order and the
// malformed cases.
#include "plugins-teskor/pmf/mpegdemux/mpegtstables.h"
#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmfvalue.h>

#include <string>

#include "tests/plugins-teskor/pmf/mpegdemux/ts_builder.h"

using namespace ts_test;

namespace {

using Parser = PmfStructure *(*)(MpegTSPacketizer *, MpegTSPacketizerSection *);

// Calls the table parsers directly on hand-built sections, so no packets or assembly are involved.
// The packetizer is there only because every parser takes one.
class TablesTest : public ::testing::Test {
 protected:
  void TearDown() override { g_object_unref(packetizer_); }

  // Sets just the PID and the buffer of the section. The buffer is released before the result is
  // examined, while the returned structure passes to the smart pointer; a refused table gives an
  // empty pointer, which tests check as false.
  pmf::StructurePtr parse(Parser parser, const Bytes &bytes) {
    MpegTSPacketizerSection section{};
    section.pid = 0x100;
    section.buffer = to_buffer(bytes);
    PmfStructure *s = parser(packetizer_, &section);
    pmf_buffer_unref(section.buffer);
    return pmf::StructurePtr(s);
  }

  MpegTSPacketizer *packetizer_ = mpegts_packetizer_new();
};

// Names come back in stored order, so comparing the vector pins down the order of fields as well
// as their presence, and an unexpected extra field fails too.
std::vector<std::string> field_names(const PmfStructure *s) {
  std::vector<std::string> names;
  for (gint i = 0; i < pmf_structure_n_fields(s); i++)
    names.emplace_back(pmf_structure_nth_field_name(s, i));
  return names;
}

// Returns null for a missing list or an index past its end. The result is borrowed from the outer
// structure and must not be freed or used after it.
const PmfStructure *nth(const PmfStructure *s, const char *list, guint i) {
  const GValue *value = pmf_structure_get_value(s, list);
  if (value == nullptr || i >= pmf_value_list_get_size(value))
    return nullptr;
  return static_cast<const PmfStructure *>(g_value_get_boxed(pmf_value_list_get_value(value, i)));
}

// A missing list and an empty one both give 0; field_names() tells them apart.
guint list_size(const PmfStructure *s, const char *list) {
  const GValue *value = pmf_structure_get_value(s, list);
  return value != nullptr ? pmf_value_list_get_size(value) : 0;
}

guint uint_field(const PmfStructure *s, const char *field) {
  // A missing field, or one of another type, fails the expectation and leaves this marker, which
  // then shows up in the caller's comparison as well.
  guint value = 0xDEAD;
  EXPECT_TRUE(pmf_structure_get_uint(s, field, &value)) << field;
  return value;
}

// The placeholder keeps an absent field distinct from an empty string, and avoids building a
// std::string from null.
std::string string_field(const PmfStructure *s, const char *field) {
  const gchar *value = pmf_structure_get_string(s, field);
  return value != nullptr ? value : "<unset>";
}

std::vector<std::string> descriptors(const PmfStructure *s) {
  std::vector<std::string> all;
  const GValue *array = pmf_structure_get_value(s, "descriptors");
  for (guint i = 0; array != nullptr && i < pmf_value_array_get_size(array); i++) {
    auto *bytes =
        static_cast<const GString *>(g_value_get_boxed(pmf_value_array_get_value(array, i)));
    // The length is passed explicitly because descriptors may contain zero bytes, as the language
    // descriptor ending in 0x00 does.
    all.emplace_back(bytes->str, bytes->len);
  }
  return all;
}

// Prefixes a loop with its 12-bit length, the four upper bits set as reserved. A length of 300
// (0x12C) becomes 0xF1 0x2C; anything above 4095 would not fit.
Bytes with_length12(guint length, const Bytes &loop) {
  return concat({{guint8(0xF0 | (length >> 8)), guint8(length & 0xFF)}, loop});
}

TEST_F(TablesTest, PatListsEveryProgramInOrder) {
  // Each entry is a 16-bit program number and a 13-bit PID below three reserved bits: 0xE010 gives
  // PID 0x10 and 0xE100 gives 0x100. Program 0 is listed like the others.
  auto pat = parse(mpegts_packetizer_parse_pat,
                   make_section(0x00, 0x0042, 1, {0x00, 0x00, 0xE0, 0x10, 0x00, 0x01, 0xE1, 0x00}));
  ASSERT_TRUE(pat);
  EXPECT_EQ(field_names(pat.get()), (std::vector<std::string>{"transport-stream-id", "programs"}));
  EXPECT_EQ(uint_field(pat.get(), "transport-stream-id"), 0x42u);
  ASSERT_EQ(list_size(pat.get(), "programs"), 2u);
  EXPECT_STREQ(pmf_structure_get_name(nth(pat.get(), "programs", 0)), "program-0");
  EXPECT_EQ(uint_field(nth(pat.get(), "programs", 0), "pid"), 0x10u);
  EXPECT_STREQ(pmf_structure_get_name(nth(pat.get(), "programs", 1)), "program-1");
  EXPECT_EQ(uint_field(nth(pat.get(), "programs", 1), "program-number"), 1u);
  EXPECT_EQ(uint_field(nth(pat.get(), "programs", 1), "pid"), 0x100u);

  // Three body bytes cannot hold a four-byte entry, so the whole table is refused.
  EXPECT_FALSE(parse(mpegts_packetizer_parse_pat, make_section(0x00, 1, 1, {0x00, 0x01, 0xE1})));
}

TEST_F(TablesTest, PmtStreamFieldsComeFromItsDescriptors) {
  // Three descriptors: language (0x0A) with an audio type byte, AC-3 (0x6A), and stream identifier
  // (0x52) carrying component tag 7.
  const Bytes es_loop = {0x0A, 4, 'e', 'n', 'g', 0x00, 0x6A, 1, 0x00, 0x52, 1, 0x07};
  // Only the three letters, without the audio type byte. The stream then gets no "lang-code", yet
  // the descriptor is still kept among the raw ones.
  const Bytes short_lang = {0x0A, 3, 'd', 'e', 'u'};
  Bytes body = {0xE1, 0x00, 0xF0, 0x00};  // PCR PID 0x100, no program descriptors
  // Stream type, then the PID below three reserved bits: 0xE101 gives 0x101, which is 257 in the
  // structure's name.
  body.insert(body.end(), {0x03, 0xE1, 0x01});
  body = concat({body,
                 with_length12(es_loop.size(), es_loop),
                 {0x1B, 0xE1, 0x02},
                 with_length12(short_lang.size(), short_lang),
                 {0x06, 0xE1, 0x03, 0xF0, 0x00}});
  auto pmt = parse(mpegts_packetizer_parse_pmt, make_section(0x02, 7, 3, body));
  ASSERT_TRUE(pmt);
  EXPECT_EQ(field_names(pmt.get()),
            (std::vector<std::string>{"program-number", "pcr-pid", "version-number", "streams"}));
  EXPECT_EQ(uint_field(pmt.get(), "program-number"), 7u);
  EXPECT_EQ(uint_field(pmt.get(), "pcr-pid"), 0x100u);
  EXPECT_EQ(uint_field(pmt.get(), "version-number"), 3u);
  ASSERT_EQ(list_size(pmt.get(), "streams"), 3u);

  const PmfStructure *audio = nth(pmt.get(), "streams", 0);
  EXPECT_STREQ(pmf_structure_get_name(audio), "pid-257");
  // The language descriptor comes first in the loop but its field comes after the other two, so
  // the order of fields does not follow the order of descriptors.
  EXPECT_EQ(field_names(audio),
            (std::vector<std::string>{"pid", "stream-type", "has-ac3", "component-tag", "lang-code",
                                      "descriptors"}));
  EXPECT_EQ(uint_field(audio, "component-tag"), 7u);
  EXPECT_EQ(string_field(audio, "lang-code"), "eng");
  // The first literal is split because "\x04e" would be read as a single hex escape. The sizes are
  // explicit because of the zero bytes.
  EXPECT_EQ(descriptors(audio), (std::vector<std::string>{std::string("\x0A\x04"
                                                                      "eng\x00",
                                                                      6),
                                                          std::string("\x6A\x01\x00", 3),
                                                          std::string("\x52\x01\x07", 3)}));
  EXPECT_EQ(field_names(nth(pmt.get(), "streams", 1)),
            (std::vector<std::string>{"pid", "stream-type", "descriptors"}));
  // An empty descriptor loop gives no "descriptors" field at all, rather than an empty array.
  EXPECT_EQ(field_names(nth(pmt.get(), "streams", 2)),
            (std::vector<std::string>{"pid", "stream-type"}));
}

TEST_F(TablesTest, MalformedTablesYieldNothing) {
  // Each section breaks one bound. The first PMT claims 32 descriptor bytes with only the CRC
  // behind; the second has a two-byte loop whose descriptor announces four more. The SDT holds 3
  // of an entry's 5 fixed bytes, the EIT 3 of 12, and the TDT declares length 6 instead of 5. All
  // must give no structure rather than a partial one.
  struct Case {
    const char *name;
    Parser parser;
    Bytes section;
  } cases[] = {
      {"PMT stream loop past the CRC", mpegts_packetizer_parse_pmt,
       make_section(0x02, 1, 0, {0xE1, 0x00, 0xF0, 0x00, 0x1B, 0xE1, 0x01, 0xF0, 0x20})},
      {"PMT descriptor past its loop", mpegts_packetizer_parse_pmt,
       make_section(0x02, 1, 0,
                    {0xE1, 0x00, 0xF0, 0x00, 0x1B, 0xE1, 0x01, 0xF0, 0x02, 0x0A, 0x04})},
      {"PMT too short", mpegts_packetizer_parse_pmt, make_section(0x02, 1, 0, {0xE1})},
      {"SDT entry cut short", mpegts_packetizer_parse_sdt,
       make_section(0x42, 1, 0, {0x00, 0x01, 0xFF, 0x00, 0x01, 0xFC})},
      {"EIT entry cut short", mpegts_packetizer_parse_eit,
       make_section(0x4E, 1, 0, {0x00, 0x01, 0x00, 0x01, 0x00, 0x4E, 0x00, 0x01, 0x02})},
      {"TDT of the wrong size", mpegts_packetizer_parse_tdt, {0x70, 0x70, 0x06, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parse(c.parser, c.section));
  }
}

TEST_F(TablesTest, NitDescribesEachTransport) {
  const Bytes network = {0x40, 4, 'N', 'e', 't', '1'};
  // 0x04C4B400 is 80,000,000, so in units of 10 Hz the frequency is 800,000,000 Hz. The packed
  // bytes split as follows: 0x20 starts with 001 for the bandwidth; 0x91 is 10 010 001 for
  // constellation, hierarchy and HP rate; 0x49 is 010 01 00 1 for LP rate, guard interval, mode
  // and the other-frequency flag.
  const Bytes terrestrial = {0x5A, 11,   0x04, 0xC4, 0xB4, 0x00,  // 8 000 000 × 10 Hz
                             0x20,                                // 7 MHz
                             0x91,                                // QAM64, hierarchy 2, HP 2/3
                             0x49,                                // LP 3/4, 1/16 guard, 2k
                             0xFF, 0xFF, 0xFF, 0xFF};
  // The low two bits of 0x03 mark the list as terrestrial. The two 32-bit values 1 and 2 are again
  // in units of 10 Hz, hence 20 for the second.
  const Bytes frequencies = {0x62, 9, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02};
  // Service id 5, then a 10-bit channel number under six flag and reserved bits: 0xFC0A & 0x3FF is
  // 10.
  const Bytes channels = {0x83, 4, 0x00, 0x05, 0xFC, 0x0A};
  // The frequency list stands before the channels here, but its field is expected after
  // "channels": the order is not that of the loop.
  const Bytes first_loop = concat({terrestrial, frequencies, channels});
  const Bytes transports = concat({{0x00, 0x01, 0x00, 0x02},
                                   with_length12(first_loop.size(), first_loop),
                                   {0x00, 0x03, 0x00, 0x02, 0xF0, 0x00}});  // no descriptors
  // Two loops, each with its own 12-bit length: the network's descriptors, then the transports.
  // The inner descriptor loop of a transport counts towards the length of the outer one.
  const Bytes body = concat(
      {with_length12(network.size(), network), with_length12(transports.size(), transports)});
  auto nit = parse(mpegts_packetizer_parse_nit, make_section(0x40, 0x3001, 2, body));
  ASSERT_TRUE(nit);
  EXPECT_EQ(
      field_names(nit.get()),
      (std::vector<std::string>{"network-id", "version-number", "current-next-indicator",
                                "actual-network", "network-name", "descriptors", "transports"}));
  EXPECT_EQ(string_field(nit.get(), "network-name"), "Net1");
  ASSERT_EQ(list_size(nit.get(), "transports"), 2u);

  const PmfStructure *first = nth(nit.get(), "transports", 0);
  EXPECT_STREQ(pmf_structure_get_name(first), "transport-1");
  EXPECT_EQ(field_names(first),
            (std::vector<std::string>{"transport-stream-id", "original-network-id", "delivery",
                                      "channels", "frequency-list-terrestrial", "descriptors"}));
  // The delivery is a structure held directly in the field, not in a list, so nth() cannot fetch
  // it.
  const auto *delivery = static_cast<const PmfStructure *>(
      g_value_get_boxed(pmf_structure_get_value(first, "delivery")));
  EXPECT_STREQ(pmf_structure_get_name(delivery), "terrestrial");
  EXPECT_EQ(uint_field(delivery, "frequency"), 800000000u);
  EXPECT_EQ(uint_field(delivery, "bandwidth"), 7u);
  EXPECT_EQ(string_field(delivery, "constellation"), "QAM64");
  EXPECT_EQ(uint_field(delivery, "hierarchy"), 2u);
  EXPECT_EQ(string_field(delivery, "code-rate-hp"), "2/3");
  EXPECT_EQ(string_field(delivery, "code-rate-lp"), "3/4");
  EXPECT_EQ(uint_field(delivery, "guard-interval"), 16u);
  EXPECT_EQ(string_field(delivery, "transmission-mode"), "2k");
  const GValue *list = pmf_structure_get_value(first, "frequency-list-terrestrial");
  ASSERT_EQ(pmf_value_list_get_size(list), 2u);
  EXPECT_EQ(g_value_get_uint(pmf_value_list_get_value(list, 1)), 20u);
  EXPECT_EQ(uint_field(nth(first, "channels", 0), "logical-channel-number"), 10u);
  EXPECT_EQ(uint_field(nth(first, "channels", 0), "service-id"), 5u);

  // A last entry without descriptors is read too.
  EXPECT_EQ(field_names(nth(nit.get(), "transports", 1)),
            (std::vector<std::string>{"transport-stream-id", "original-network-id"}));
}

TEST_F(TablesTest, SdtNamesServicesThroughTheirServiceDescriptor) {
  // Length 12 covers the service type, provider length and 4 letters, name length and 5 bytes. The
  // name's first byte, 0x05, selects ISO 8859-9, where 0xE9 is the e with acute; the selector does
  // not count as text.
  const Bytes service = {0x48, 12, 0x01, 4, 'P', 'r', 'o', 'v', 5, 0x05, 'O', 'n', 'e', 0xE9};
  const Bytes other = {0x52, 1, 0x01};
  // In each entry the byte after 0xFC holds the running status in its top three bits: 0x90 is 100
  // 1 0000, status 4. Its low four bits belong to the loop length.
  const Bytes body = concat({{0x00, 0x01, 0xFF},  // original network, reserved
                             {0x00, 0x0A, 0xFC, 0x90, guint8(service.size())},
                             service,
                             {0x00, 0x0B, 0xFC, 0x80, guint8(other.size())},
                             other,
                             {0x00, 0x0C, 0xFC, 0x00, 0x00}});
  auto sdt = parse(mpegts_packetizer_parse_sdt, make_section(0x42, 0x0042, 0, body));
  ASSERT_TRUE(sdt);
  EXPECT_EQ(
      field_names(sdt.get()),
      (std::vector<std::string>{"transport-stream-id", "version-number", "current-next-indicator",
                                "original-network-id", "actual-transport-stream", "services"}));
  ASSERT_EQ(list_size(sdt.get(), "services"), 3u);
  const PmfStructure *one = nth(sdt.get(), "services", 0);
  EXPECT_STREQ(pmf_structure_get_name(one), "service-10");
  EXPECT_EQ(string_field(one, "name"), "One\xC3\xA9");
  EXPECT_EQ(string_field(one, "provider-name"), "Prov");
  EXPECT_EQ(string_field(one, "running-status"), "running");
  // This entry also has status 4 in its header, yet only the raw descriptors appear: without a
  // service descriptor there is no name, provider or running status. The next entry has no
  // descriptors either, and still counts as a service with no fields.
  EXPECT_EQ(field_names(nth(sdt.get(), "services", 1)), (std::vector<std::string>{"descriptors"}));
  EXPECT_EQ(field_names(nth(sdt.get(), "services", 2)), (std::vector<std::string>{}));
}

TEST_F(TablesTest, ServiceNameRunningPastItsDescriptorIsNotRead) {
  // The name's length claims one byte more than the descriptor holds.
  const Bytes service = {0x48, 10, 0x01, 4, 'P', 'r', 'o', 'v', 4, 'O', 'n', 'e'};
  const Bytes body =
      concat({{0x00, 0x01, 0xFF}, {0x00, 0x0A, 0xFC, 0x90, guint8(service.size())}, service});
  auto sdt = parse(mpegts_packetizer_parse_sdt, make_section(0x42, 0x0042, 0, body));
  ASSERT_TRUE(sdt);
  ASSERT_EQ(list_size(sdt.get(), "services"), 1u);
  // The provider name fits, but both names stay unset because the descriptor as a whole does not
  // add up. The service itself remains in the list.
  EXPECT_EQ(string_field(nth(sdt.get(), "services", 0), "name"), "<unset>");
  EXPECT_EQ(string_field(nth(sdt.get(), "services", 0), "provider-name"), "<unset>");
}

TEST_F(TablesTest, EitEventsCarryTimesTextsAndComponents) {
  // The language, two length bytes and both texts take 12 bytes; the 13th is a spare zero after
  // the description and does no harm.
  const Bytes short_event = {0x4D, 13,  'e', 'n', 'g', 4,   'N', 'e',
                             'w',  's', 3,   'T', 'o', 'd', 0x00};
  // Builds one piece of an extended text: its number in the high nibble, the last number 2 in the
  // low one, no items, and a text of the letter twice.
  auto extended = [](guint8 number, char letter) {
    return Bytes{0x4E, 8, guint8(number << 4 | 2), 'e',           'n', 'g',
                 0,    2, guint8(letter),          guint8(letter)};
  };
  const Bytes video = {0x50, 6, 0xF1, 0x03, 0x21, 'e', 'n', 'g'};
  const Bytes audio = {0x50, 6, 0xF2, 0x40, 0x22, 'e', 'n', 'g'};
  // The pieces arrive as 0, 2, 1. Only the text of piece 0 is expected below, so pieces out of
  // sequence must not be joined.
  const Bytes loop =
      concat({short_event, extended(0, 'a'), extended(2, 'b'), extended(1, 'c'), video, audio});
  // Event id 0x1234 is 4660. Date 0xC079 is day 49273 of the Modified Julian Date, 13 October
  // 1993. Start and duration are BCD: 12:45:00, and 01:30:00, which is 5400 seconds. In the flags
  // byte 0x80 is running status 4 and 0x10 the free CA bit, above the 12-bit loop length.
  const Bytes event =
      concat({{0x12, 0x34, 0xC0, 0x79, 0x12, 0x45, 0x00, 0x01, 0x30, 0x00},
              {guint8(0x80 | 0x10 | (loop.size() >> 8)), guint8(loop.size() & 0xFF)},
              loop});
  const Bytes body = concat({{0x00, 0x01, 0x00, 0x02, 0x00, 0x4E}, event});
  auto eit = parse(mpegts_packetizer_parse_eit, make_section(0x4E, 0x0064, 0, body));
  ASSERT_TRUE(eit);
  EXPECT_EQ(field_names(eit.get()),
            (std::vector<std::string>{"version-number", "current-next-indicator", "service-id",
                                      "actual-transport-stream", "present-following",
                                      "transport-stream-id", "original-network-id",
                                      "segment-last-section-number", "last-table-id", "events"}));
  ASSERT_EQ(list_size(eit.get(), "events"), 1u);
  const PmfStructure *e = nth(eit.get(), "events", 0);
  EXPECT_STREQ(pmf_structure_get_name(e), "event-4660");
  EXPECT_EQ(field_names(e), (std::vector<std::string>{
                                "event-id", "year", "month", "day", "hour", "minute", "second",
                                "duration", "running-status", "free-ca-mode", "name", "description",
                                "extended-text", "components", "descriptors"}));
  EXPECT_EQ(uint_field(e, "year"), 1993u);
  EXPECT_EQ(uint_field(e, "month"), 10u);
  EXPECT_EQ(uint_field(e, "day"), 13u);
  EXPECT_EQ(uint_field(e, "hour"), 12u);
  EXPECT_EQ(uint_field(e, "minute"), 45u);
  EXPECT_EQ(uint_field(e, "second"), 0u);
  EXPECT_EQ(uint_field(e, "duration"), 5400u);
  // A number here, whereas the SDT gives the running status as a string.
  EXPECT_EQ(uint_field(e, "running-status"), 4u);
  EXPECT_EQ(string_field(e, "name"), "News");
  EXPECT_EQ(string_field(e, "description"), "Tod");
  EXPECT_EQ(string_field(e, "extended-text"), "aa");
  ASSERT_EQ(list_size(e, "components"), 2u);
  const PmfStructure *v = nth(e, "components", 0);
  // Stored as a signed int, so uint_field() would not find it.
  gint frequency = 0;
  gboolean pan = FALSE;
  EXPECT_TRUE(pmf_structure_get_int(v, "frequency", &frequency));
  EXPECT_EQ(frequency, 25);
  EXPECT_EQ(string_field(v, "aspect-ratio"), "16:9");
  // The variable starts out FALSE, so it is the getter's own result that shows the field is
  // present.
  EXPECT_TRUE(pmf_structure_get_boolean(v, "pan-vectors", &pan));
  EXPECT_FALSE(pan);
  EXPECT_EQ(string_field(nth(e, "components", 1), "type"),
            "audio description for the visually impaired");
}

TEST_F(TablesTest, TdtGivesTheUtcTime) {
  // Date 0xFFFF means undefined: the year becomes 1900 and everything else 0, including the hour
  // and minute although 12:45 is in the section. All six fields are still present.
  struct Case {
    Bytes time;
    std::vector<guint> expected;
  } cases[] = {
      {{0xC0, 0x79, 0x12, 0x45, 0x00}, {1993, 10, 13, 12, 45, 0}},
      {{0xFF, 0xFF, 0x12, 0x45, 0x00}, {1900, 0, 0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    auto tdt = parse(mpegts_packetizer_parse_tdt, concat({{0x70, 0x70, 0x05}, c.time}));
    ASSERT_TRUE(tdt);
    std::vector<guint> got;
    for (const char *field : {"year", "month", "day", "hour", "minute", "second"})
      got.push_back(uint_field(tdt.get(), field));
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
