// legacyh264parse between test pads on hand-built streams: framing of byte streams and samples,
// access units, timestamps from VUI timing, output framings, parameter-set insertion, held
// events, buffers waiting for the size, reverse playback and end of stream.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/plugins-teskor/pmf/h264parse/harness.h"

namespace pmf::h264parse::test {
namespace {

// With VUI timing in the SPS the parser can time pictures by itself, one frame being 33366666 ns
// in the timing test. Tests that want input timestamps to decide use a plain SpsFields{} instead.
SpsFields timed_sps() {
  SpsFields f;
  f.vui = true;
  f.timing = true;
  return f;
}

// SPS, PPS, then |pictures| pictures: an IDR and then P pictures, each of |slices| slices.
std::vector<Bytes> stream_units(unsigned pictures, unsigned slices = 1,
                                const SpsFields &sps = timed_sps()) {
  // The parameter sets come first, so with one slice per picture, picture p is unit 2 + p:
  // stream_units(3) gives five units with the IDR at index 2. The index checks in the tests below
  // rest on this layout.
  std::vector<Bytes> units{sps_nal(sps), pps_nal()};
  for (unsigned p = 0; p < pictures; p++) {
    // The first slice of each picture passes 0 as its second argument and later ones pass 10, 20
    // and so on, which lets a zero mark where a picture begins.
    for (unsigned s = 0; s < slices; s++)
      units.push_back(p == 0 ? slice_nal(5, s * 10, 7, 0, 0) : slice_nal(1, s * 10, 5, 0, p));
  }
  return units;
}

// Uses the default start code of byte_stream, which is what the parser is expected to write even
// when the input had 3-byte codes.
Bytes with_code(const Bytes &unit) {
  return byte_stream({unit});
}

// Needs no pads or data: it looks up the registered factory and plugin, then makes one element to
// read its property defaults and specs.
TEST(LegacyH264ParseModule, RegistersTheParserWithItsDetailsAndProperties) {
  PmfElementFactory *factory = pmf_element_factory_find("legacyh264parse");
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), guint(PMF_RANK_NONE));
  EXPECT_STREQ(pmf_element_factory_get_longname(factory), "H264Parse");
  EXPECT_STREQ(pmf_element_factory_get_klass(factory), "Codec/Parser/Video");
  EXPECT_STREQ(pmf_element_factory_get_description(factory), "Parses raw h264 stream");
  pmf_object_unref(factory);
  PmfPlugin *plugin = pmf_registry_find_plugin(pmf_registry_get_default(), "h264parse");
  ASSERT_NE(plugin, nullptr);
  EXPECT_STREQ(pmf_plugin_get_description(plugin), "Element parsing raw h264 streams");
  EXPECT_STREQ(pmf_plugin_get_package(plugin), "Plumora Teskor");
  pmf_object_unref(plugin);

  PmfElement *element = pmf_element_factory_make("legacyh264parse", NULL);
  ASSERT_NE(element, nullptr);
  // Each variable starts with a value that differs from the expected default (TRUE against FALSE,
  // 1 against 0, 0 against 2), so a property that g_object_get leaves unread fails the checks
  // below.
  gboolean split = TRUE, au = TRUE;
  guint interval = 1;
  gint format = 0;
  g_object_get(element, "split-packetized", &split, "access-unit", &au, "config-interval",
               &interval, "output-format", &format, NULL);
  EXPECT_FALSE(split);
  EXPECT_FALSE(au);
  EXPECT_EQ(interval, 0u);
  EXPECT_EQ(format, 2);
  // The enum value is looked up by its nick, since that is the text users write to set the
  // property; its number 1 is what the framing tests pass as output_format.
  GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "output-format");
  GEnumValue *byte = g_enum_get_value_by_nick(G_PARAM_SPEC_ENUM(spec)->enum_class, "byte");
  ASSERT_NE(byte, nullptr);
  EXPECT_EQ(byte->value, 1);
  EXPECT_STREQ(byte->value_name, "Bytestream Format");
  GParamSpec *interval_spec =
      g_object_class_find_property(G_OBJECT_GET_CLASS(element), "config-interval");
  EXPECT_EQ(G_PARAM_SPEC_UINT(interval_spec)->maximum, 3600u);
  pmf_object_unref(element);
}

// Adds nothing to the harness and just names the suite. GoogleTest builds a fresh fixture for each
// TEST_F, but a test that starts the element twice must call TearDown() itself and clear outputs_
// or sequence_, or the results of the first run would be counted in the second.
class LegacyH264ParseTest : public H264ParseHarness {};

TEST_F(LegacyH264ParseTest, ByteStreamUnitsLeaveWithFourByteStartCodesAndTheLastAtEos) {
  start();
  const std::vector<Bytes> units = stream_units(3);
  // 3-byte start codes throughout, cut into odd pieces.
  const Bytes stream = byte_stream(units, 3);
  // Pieces of 7 bytes make cuts fall inside units and start codes, so the parser has to join its
  // input before it can find a code. std::min keeps the final piece within the stream.
  for (std::size_t at = 0; at < stream.size(); at += 7)
    ASSERT_EQ(push(Bytes(stream.begin() + at, stream.begin() + std::min(at + 7, stream.size()))),
              PMF_FLOW_OK);
  // The last unit waits for the next start code...
  EXPECT_EQ(outputs_.size(), units.size() - 1);
  eos();
  // ...and leaves at end of stream, before the end itself.
  ASSERT_EQ(outputs_.size(), units.size());
  // The harness logs buffers and events in one sequence, so "eos" as the last entry proves that
  // the waiting unit was flushed ahead of the event.
  EXPECT_EQ(sequence_.back(), "eos");
  for (std::size_t i = 0; i < units.size(); i++) {
    EXPECT_EQ(outputs_[i].data, with_code(units[i])) << i;
  }
  // Units 0 and 1 are the SPS and PPS, which puts the IDR at 2 and the P slices at 3 and 4.
  EXPECT_FALSE(outputs_[2].delta);  // the IDR slice
  EXPECT_TRUE(outputs_[3].delta);   // P slices
  EXPECT_TRUE(outputs_[4].delta);
  EXPECT_NE(outputs_[0].caps.find("stream-format=(string)byte-stream"), std::string::npos);
  EXPECT_NE(outputs_[0].caps.find("alignment=(string)nal"), std::string::npos);
  EXPECT_NE(outputs_[0].caps.find("width=(int)320"), std::string::npos);
}

TEST_F(LegacyH264ParseTest, DiscontGarbageIsDroppedAndTheStartCodeKept) {
  start();
  const std::vector<Bytes> units = stream_units(2);
  // The garbage holds a lone zero in the middle and ends in another zero, directly before the 00
  // 00 00 01 of the first unit. All five bytes must go: the joined output has to equal the stream
  // from its 4-byte code on, without the extra zero.
  Bytes stream{0x12, 0x34, 0x00, 0x56, 0x00};
  const Bytes rest = byte_stream(units);
  stream.insert(stream.end(), rest.begin(), rest.end());
  ASSERT_EQ(push(stream, 0, true), PMF_FLOW_OK);
  eos();
  ASSERT_EQ(outputs_.size(), units.size());
  EXPECT_EQ(joined(), rest);
  EXPECT_TRUE(outputs_[0].discont);
  EXPECT_FALSE(outputs_[1].discont);

  // Nothing but garbage: nothing leaves.
  TearDown();
  // The second run starts from a fresh element, so no unit of the first can appear in its output.
  outputs_.clear();
  start();
  ASSERT_EQ(push({1, 2, 3, 4, 5, 6, 7, 8}, 0, true), PMF_FLOW_OK);
  eos();
  EXPECT_TRUE(outputs_.empty());
}

TEST_F(LegacyH264ParseTest, AccessUnitsGatherEveryUnitOfAPictureAndTheLastAtEos) {
  Props props;
  props.access_unit = true;
  start(props);
  // Picture 1: SPS, PPS, SEI (unparsed type 5) and two slices; pictures 2 and 3: two slices.
  std::vector<Bytes> picture1 = {sps_nal(timed_sps()), pps_nal(), sei_nal(5, {1, 2, 3}),
                                 slice_nal(5, 0, 7), slice_nal(5, 10, 7)};
  // Picture 2 has no delimiter, so its start has to be seen from a slice with 0 as second argument
  // coming after a slice. Picture 3 opens with a delimiter, which must go with the slices that
  // follow it, not with picture 2.
  std::vector<Bytes> picture2 = {slice_nal(1, 0, 5, 0, 1), slice_nal(1, 10, 5, 0, 1)};
  std::vector<Bytes> picture3 = {aud_nal(), slice_nal(1, 0, 6, 0, 2), slice_nal(1, 10, 6, 0, 2)};
  std::vector<Bytes> all = picture1;
  all.insert(all.end(), picture2.begin(), picture2.end());
  all.insert(all.end(), picture3.begin(), picture3.end());
  ASSERT_EQ(push(byte_stream(all, 3)), PMF_FLOW_OK);
  // Two of the three pictures are out: each was closed by the start of the next one. Nothing
  // follows picture 3, so it stays inside until end of stream.
  ASSERT_EQ(outputs_.size(), 2u);
  eos();
  ASSERT_EQ(outputs_.size(), 3u);
  EXPECT_EQ(outputs_[0].data, byte_stream(picture1));
  EXPECT_EQ(outputs_[1].data, byte_stream(picture2));
  EXPECT_EQ(outputs_[2].data, byte_stream(picture3));
  // A gathered picture counts as a key frame when it holds the IDR slices, though its buffer
  // begins with parameter sets and an SEI.
  EXPECT_FALSE(outputs_[0].delta);
  EXPECT_TRUE(outputs_[1].delta);
  EXPECT_TRUE(outputs_[2].delta);
  EXPECT_NE(outputs_[0].caps.find("alignment=(string)au"), std::string::npos);
}

TEST_F(LegacyH264ParseTest, VuiTimingGivesTheDecodingTimestamps) {
  start();
  const std::vector<Bytes> units = stream_units(5);
  // Every unit its own buffer; only the first two carry a timestamp, the same one.
  for (std::size_t i = 0; i < units.size(); i++) {
    // The stamped buffers are the SPS and the PPS, so the IDR has to take its 0 from them, and
    // every later picture has to be timed from the VUI alone.
    ASSERT_EQ(push(with_code(units[i]), i < 2 ? 0 : PMF_CLOCK_TIME_NONE), PMF_FLOW_OK);
  }
  eos();
  ASSERT_EQ(outputs_.size(), units.size());
  // T(2) = 2 * 1001 / 60000 s = 33 366 666.67 ns, truncated and added each time.
  const PmfClockTime expected[] = {0, 33366666, 66733332, 100099998, 133466664};
  // The sum of truncated steps differs from a truncated product: picture 2 is at 2 * 33366666 =
  // 66733332, while 4 * 1001 / 60000 s would give 66733333.
  for (std::size_t p = 0; p < 5; p++) {
    EXPECT_EQ(outputs_[2 + p].timestamp, expected[p]) << p;
  }
  PmfCaps *caps = pmf_caps_from_string(outputs_.back().caps.c_str());
  gint num = 0, den = 0;
  ASSERT_TRUE(pmf_structure_get_fraction(pmf_caps_get_structure(caps, 0), "framerate", &num, &den));
  // Cross-multiplying compares the fraction with 30000/1001 whether or not it is reduced, and the
  // 64-bit casts keep the products from overflowing.
  EXPECT_EQ(gint64(num) * 1001, gint64(den) * 30000);
  pmf_caps_unref(caps);

  // An input timestamp serves the first picture that starts after it only.
  TearDown();
  outputs_.clear();
  start();
  const PmfClockTime second = PMF_SECOND;
  // Both buffers are stamped 1 s. The second stamp must not pull the first P picture back to 1 s:
  // it is expected one frame later, at 1.033366666 s.
  ASSERT_EQ(push(byte_stream({units[0], units[1], units[2]}), second), PMF_FLOW_OK);
  ASSERT_EQ(push(byte_stream({units[3], units[4]}), second), PMF_FLOW_OK);
  eos();
  ASSERT_EQ(outputs_.size(), 5u);
  EXPECT_EQ(outputs_[2].timestamp, second);
  EXPECT_EQ(outputs_[3].timestamp, second + 33366666);
  EXPECT_EQ(outputs_[4].timestamp, second + 66733332);
}

// One input buffer and the single output buffer it must become. The caps pointer is not owned: it
// points into a std::string that has to outlive the table.
struct FramingCase {
  const char *name;
  const char *caps;  // input caps, NULL for a byte stream without caps
  int output_format;
  Bytes input;
  Bytes expected;
};

// Writes the avcC record into the caps as hex, high digit first, so byte 0x42 becomes "42". The
// prefix size given here must match the one used for the samples pushed afterwards, because the
// parser learns it from this record.
std::string codec_data_caps(unsigned nal_length_size) {
  Bytes cd = avcc({sps_nal(timed_sps())}, {pps_nal()}, nal_length_size);
  std::string caps = "video/x-h264, stream-format=(string)avc, codec_data=(buffer)";
  static const char hex[] = "0123456789abcdef";
  for (std::uint8_t b : cd) {
    caps += hex[b >> 4];
    caps += hex[b & 15];
  }
  return caps;
}

TEST_F(LegacyH264ParseTest, OutputFramingsFromEveryInputFraming) {
  const Bytes idr = slice_nal(5, 0, 7, 0, 0, 4, 12);
  const Bytes p5{0x41, 0x9a, 0x01, 0x02, 0x03};
  const Bytes p3{0x41, 0x9a, 0x04};
  Bytes long_length = length_prefixed({Bytes(98, 0x41)}, 2);
  // The two bytes form a big-endian length, 0x01 * 256 + 0x2c = 300, but just 98 bytes follow. The
  // expected output is the 98 bytes that are there.
  long_length[0] = 0x01;
  long_length[1] = 0x2c;  // 300
  Bytes cut = byte_stream({Bytes(98, 0x41)});
  Bytes zero_length = length_prefixed({idr}, 4);
  // Byte 3 is the low byte of the big-endian length, so clearing it makes the whole length zero as
  // long as the unit is shorter than 256 bytes.
  zero_length[3] = 0;
  const std::string avc4 = codec_data_caps(4), avc2 = codec_data_caps(2);
  // The cases with two units expect both in one output buffer, since a sample stays whole unless
  // split-packetized is set.
  const FramingCase cases[] = {
      {"byte stream to samples", NULL, 0, byte_stream({idr}), length_prefixed({idr}, 4)},
      {"byte stream as it came", NULL, 2, byte_stream({idr}, 3), byte_stream({idr})},
      {"two 4-byte units to byte stream", avc4.c_str(), 1, length_prefixed({idr, p5}, 4),
       byte_stream({idr, p5})},
      {"2-byte prefixes to byte stream", avc2.c_str(), 1, length_prefixed({p5, p3}, 2),
       byte_stream({p5, p3})},
      {"2-byte prefix past the end is cut", avc2.c_str(), 1, long_length, cut},
      {"two 4-byte units stay samples", avc4.c_str(), 0, length_prefixed({idr, p5}, 4),
       length_prefixed({idr, p5}, 4)},
      {"zero length repaired", avc4.c_str(), 0, zero_length, length_prefixed({idr}, 4)},
  };
  for (const FramingCase &c : cases) {
    SCOPED_TRACE(c.name);
    outputs_.clear();
    Props props;
    props.output_format = c.output_format;
    std::vector<Bytes> head;
    // A byte stream without caps has to bring its parameter sets in band; with avc caps they are
    // already in the codec data.
    if (!c.caps)
      head = {sps_nal(timed_sps()), pps_nal()};
    start(props, c.caps);
    if (!head.empty()) {
      ASSERT_EQ(push(byte_stream(head)), PMF_FLOW_OK);
    }
    ASSERT_EQ(push(c.input), PMF_FLOW_OK);
    eos();
    ASSERT_GE(outputs_.size(), 1u);
    // Just the last buffer is compared, because parameter sets from the head or from the codec
    // data may have left before it.
    EXPECT_EQ(outputs_.back().data, c.expected);
    // Format 2 keeps the framing of the input, so it gives samples exactly when the case has avc
    // caps. Such output also needs codec_data in its caps, and a byte stream must not have it.
    const bool sample_out = c.output_format == 0 || (c.output_format == 2 && c.caps);
    EXPECT_NE(outputs_.back().caps.find(sample_out ? "stream-format=(string)avc"
                                                   : "stream-format=(string)byte-stream"),
              std::string::npos)
        << outputs_.back().caps;
    EXPECT_EQ(outputs_.back().caps.find("codec_data") != std::string::npos, sample_out);
    TearDown();
  }
}

TEST_F(LegacyH264ParseTest, CodecDataUnitsAreSentInBandBeforeTheFirstPicture) {
  Props props;
  props.output_format = 1;
  // The record declares 2-byte prefixes while the output is a byte stream, so both the stored sets
  // and the samples have to be reframed.
  start(props, codec_data_caps(2).c_str());
  const Bytes idr = slice_nal(5, 0, 7);
  ASSERT_EQ(push(length_prefixed({idr}, 2)), PMF_FLOW_OK);
  ASSERT_EQ(push(length_prefixed({slice_nal(1, 0, 5, 0, 1)}, 2)), PMF_FLOW_OK);
  eos();
  // The parameter sets of the codec data, framed as the output is, then the pictures.
  ASSERT_EQ(outputs_.size(), 4u);
  EXPECT_EQ(outputs_[0].data, byte_stream({sps_nal(timed_sps())}));
  EXPECT_EQ(outputs_[1].data, byte_stream({pps_nal()}));
  EXPECT_EQ(outputs_[2].data, byte_stream({idr}));
}

TEST_F(LegacyH264ParseTest, ParameterSetsAreResentBeforeIdrsEveryInterval) {
  for (bool access_unit : {false, true}) {
    SCOPED_TRACE(access_unit ? "access units" : "units");
    outputs_.clear();
    Props props;
    props.config_interval = 2;
    props.access_unit = access_unit;
    start(props);
    // This SPS has no VUI timing, so the output times come from the input stamps, and dividing
    // them by PMF_SECOND tells which IDR is meant.
    const Bytes sps = sps_nal(SpsFields{}), pps = pps_nal();
    ASSERT_EQ(push(byte_stream({sps, pps})), PMF_FLOW_OK);
    // An IDR every second, with a P picture after each.
    for (unsigned s = 0; s < 5; s++) {
      ASSERT_EQ(push(byte_stream({slice_nal(5, 0, 7, 0, 0)}), s * PMF_SECOND), PMF_FLOW_OK);
      ASSERT_EQ(push(byte_stream({slice_nal(1, 0, 5, 0, 1)}), s * PMF_SECOND + PMF_SECOND / 2),
                PMF_FLOW_OK);
    }
    eos();
    // Walk the output units: the parameter sets seen before each IDR, by its second.
    std::vector<int> resent_at;
    // Counts SPS and PPS units since the last IDR; 2 means one full pair. The counts before the
    // IDRs at 0 to 4 s should be 2, 0, 2, 0, 2.
    int sets_before = 0;
    for (const Output &o : outputs_) {
      // Splitting each buffer lets the same walk serve both modes: in access-unit mode the sets
      // and the IDR share a buffer, in unit mode each has its own.
      for (const Bytes &u : split_byte_stream(o.data)) {
        guint type = u[0] & 0x1f;
        if (type == 7 || type == 8)
          sets_before++;
        if (type == 5) {
          if (sets_before == 2)
            resent_at.push_back(int(o.timestamp / PMF_SECOND));
          sets_before = 0;
        }
      }
    }
    // Before the first IDR only the stream's own; then at 2 s and 4 s.
    EXPECT_EQ(resent_at, (std::vector<int>{0, 2, 4}));
    TearDown();
  }
}

TEST_F(LegacyH264ParseTest, ResentParameterSetsTakeTheOutputFraming) {
  // Samples with 2-byte prefixes stay so: the stored units go out behind 2-byte lengths too.
  Props props;
  // The interval is in seconds. The IDRs at 0 and 1 s leave alone, as samples keep their sets in
  // the caps, and the one at 2 s is due for a resend: IDR, IDR, SPS, PPS, IDR make five buffers.
  props.config_interval = 2;
  start(props, codec_data_caps(2).c_str());
  for (unsigned s = 0; s < 3; s++) {
    ASSERT_EQ(push(length_prefixed({slice_nal(5, 0, 7)}, 2), s * PMF_SECOND), PMF_FLOW_OK);
  }
  eos();
  ASSERT_EQ(outputs_.size(), 5u);
  EXPECT_EQ(outputs_[2].data, length_prefixed({sps_nal(timed_sps())}, 2));
  EXPECT_EQ(outputs_[3].data, length_prefixed({pps_nal()}, 2));
  // The inserted SPS has no input buffer of its own, so it takes the time of the IDR it precedes.
  EXPECT_EQ(outputs_[2].timestamp, 2 * PMF_SECOND);
  EXPECT_EQ(outputs_[4].data, length_prefixed({slice_nal(5, 0, 7)}, 2));
}

TEST_F(LegacyH264ParseTest, SplitSamplesLeaveUnitByUnit) {
  Props props;
  // Without this property the sample would leave as one buffer with au alignment. Split, each unit
  // keeps its own 4-byte prefix and the caps must say nal.
  props.split_packetized = true;
  start(props, codec_data_caps(4).c_str());
  const Bytes idr = slice_nal(5, 0, 7), sei = sei_nal(5, {9, 9});
  ASSERT_EQ(push(length_prefixed({sei, idr}, 4)), PMF_FLOW_OK);
  eos();
  ASSERT_EQ(outputs_.size(), 2u);
  EXPECT_EQ(outputs_[0].data, length_prefixed({sei}, 4));
  EXPECT_EQ(outputs_[1].data, length_prefixed({idr}, 4));
  EXPECT_NE(outputs_[1].caps.find("alignment=(string)nal"), std::string::npos);
}

TEST_F(LegacyH264ParseTest, NewSegmentAndHeldEventsGoOutBeforeTheFirstBuffer) {
  start();
  segment();
  ASSERT_TRUE(pmf_pad_push_event(src_, pmf_event_new_tag(pmf_tag_list_new())));
  // Both events were accepted but not yet passed on: they wait for the first buffer, whose caps
  // have to be known first.
  EXPECT_TRUE(sequence_.empty());
  ASSERT_EQ(push(byte_stream(stream_units(2))), PMF_FLOW_OK);
  ASSERT_GE(sequence_.size(), 3u);
  EXPECT_EQ(sequence_[0], "newsegment");
  EXPECT_EQ(sequence_[1], "tag");
  EXPECT_EQ(sequence_[2], "buffer");

  // A segment with nothing behind it still goes out before the end.
  TearDown();
  sequence_.clear();
  // No data is pushed in this run, so it is the end of stream itself that must release the held
  // segment, ahead of "eos".
  start();
  segment();
  eos();
  EXPECT_EQ(sequence_, (std::vector<std::string>{"newsegment", "eos"}));
}

TEST_F(LegacyH264ParseTest, BuffersWaitForTheSizeButNotWithoutEnd) {
  start();
  const Bytes aud = aud_nal(), sei = sei_nal(5, {1});
  // None of these units gives a picture size. The first two are complete but held back; the third
  // also waits for the next start code to show where it ends.
  ASSERT_EQ(push(byte_stream({aud, sei, aud})), PMF_FLOW_OK);
  EXPECT_TRUE(outputs_.empty());
  ASSERT_EQ(push(byte_stream(stream_units(1))), PMF_FLOW_OK);
  eos();
  // The three early units and the SPS, PPS and IDR: holding must neither lose nor reorder
  // anything.
  ASSERT_EQ(outputs_.size(), 6u);
  EXPECT_EQ(outputs_[0].data, with_code(aud));
  EXPECT_EQ(outputs_[1].data, with_code(sei));
  EXPECT_EQ(outputs_[2].data, with_code(aud));
  EXPECT_EQ(outputs_[3].data, with_code(sps_nal(timed_sps())));

  // A stream that never gives a size: after a bounded number of buffers they leave without.
  TearDown();
  outputs_.clear();
  start();
  std::vector<Bytes> auds(100, aud);
  ASSERT_EQ(push(byte_stream(auds)), PMF_FLOW_OK);
  // 99 of the 100 delimiters are complete at this point. Asking for 60 proves that holding is
  // bounded without tying the test to the exact limit; the rest must still follow by end of
  // stream.
  EXPECT_GE(outputs_.size(), 60u);
  eos();
  EXPECT_EQ(outputs_.size(), 100u);
}

TEST_F(LegacyH264ParseTest, RefusedCodecDataRefusesTheCaps) {
  // The record begins with 02, where an avcC has version 1, and stops right after the byte that
  // announces one SPS. The refusal is seen on the first push, as not-negotiated.
  start({}, "video/x-h264, codec_data=(buffer)0242c01effe1");
  EXPECT_EQ(push({0, 0, 0, 2, 0x65, 0x88}), PMF_FLOW_NOT_NEGOTIATED);
}

// Reverse playback: groups of pictures sent newest first, each chunk in stream order and
// beginning with a discont buffer.
TEST_F(LegacyH264ParseTest, ReversePlaybackSendsGroupsNewestFirstInStreamOrder) {
  for (unsigned code : {4u, 3u}) {
    SCOPED_TRACE(code == 4 ? "4-byte start codes" : "3-byte start codes");
    outputs_.clear();
    sequence_.clear();
    start();
    segment(-1.0);
    std::vector<std::vector<Bytes>> groups;
    // The last slice argument, 8 + g, makes the P slices of each group different, so pictures
    // mixed up between groups would show in the comparison.
    for (unsigned g = 0; g < 3; g++) {
      std::vector<Bytes> units{sps_nal(timed_sps()), pps_nal(), slice_nal(5, 0, 7, 0, 0)};
      for (unsigned p = 1; p < 3; p++)
        units.push_back(slice_nal(1, 0, 5, 0, p, 4, 8 + g));
      groups.push_back(units);
    }
    // The index is signed because the loop ends when it drops below zero; an unsigned one would
    // wrap round and stay >= 0.
    for (int g = 2; g >= 0; g--) {
      const Bytes chunk = byte_stream(groups[g], code);
      // Two buffers, the second beginning inside a unit.
      const std::size_t half = chunk.size() / 2 + 1;
      // The first half alone carries the discont flag and the time, marking the start of a chunk;
      // the second half has to be joined to it before the cut unit can be read.
      ASSERT_EQ(push(Bytes(chunk.begin(), chunk.begin() + half), g * PMF_SECOND, true),
                PMF_FLOW_OK);
      ASSERT_EQ(push(Bytes(chunk.begin() + half, chunk.end()), PMF_CLOCK_TIME_NONE), PMF_FLOW_OK);
    }
    eos();
    std::vector<Bytes> expected;
    for (int g = 2; g >= 0; g--)
      for (const Bytes &u : groups[g])
        expected.push_back(u);
    std::vector<Bytes> got;
    for (const Output &o : outputs_)
      for (const Bytes &u : split_byte_stream(o.data))
        got.push_back(u);
    EXPECT_EQ(got, expected);
    // Three groups of five units: the SPS at i % 5 == 0 carries the discont of its chunk, and the
    // IDR at i % 5 == 2 is the one buffer of the group that is not delta.
    ASSERT_EQ(outputs_.size(), 15u);
    for (std::size_t i = 0; i < outputs_.size(); i++) {
      EXPECT_EQ(outputs_[i].discont, i % 5 == 0) << i;
      EXPECT_EQ(outputs_[i].delta, i % 5 != 2) << i;
    }
    EXPECT_EQ(sequence_.front(), "newsegment");
    TearDown();
  }
}

TEST_F(LegacyH264ParseTest, ShortSamplesInReverseAreDroppedWithAWarning) {
  start({}, codec_data_caps(4).c_str());
  segment(-1.0);
  // Three bytes cannot hold even the 4-byte length. The push still returns OK, so one bad sample
  // does not stop the stream, and the next sample must come out whole.
  ASSERT_EQ(push({0, 0, 0}, 0, true), PMF_FLOW_OK);
  ASSERT_EQ(push(length_prefixed({slice_nal(5, 0, 7)}, 4), PMF_SECOND, true), PMF_FLOW_OK);
  eos();
  ASSERT_EQ(outputs_.size(), 1u);
  EXPECT_EQ(outputs_[0].data, length_prefixed({slice_nal(5, 0, 7)}, 4));
}

}  // namespace
}  // namespace pmf::h264parse::test
