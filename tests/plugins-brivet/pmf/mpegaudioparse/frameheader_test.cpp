/*
 * Tests MPEG audio headers from the bare 32-bit word up to the confirmation of a frame by its
 * successors. Most words come from make_header, with a field or two of a default HeaderFields
 * changed. head_check says whether a word is acceptable and frame_header_parse gives its values
 * and frame length; the two then serve as the reference for HeaderDecoder, which keeps state
 * between calls. The confirmation tests lay frames end to end by the parsed lengths and ask
 * whether the headers found there support the first one.
 */
#include <pmf/mpegaudioframe/frameheader.h>

#include <gtest/gtest.h>

#include <vector>

#include "tests/plugins-brivet/pmf/mpegaudioparse/mp3frames.h"

namespace pmf::mpegaudioparse {
namespace {

using testing::append_frame;
using testing::HeaderFields;
using testing::make_header;

TEST(FrameHeaderCheck, RejectsEachInvalidFieldAndAcceptsEmphasisTwo) {
  struct Case {
    const char *name;
    guint32 header;
    bool accepted;
  };
  // Each call starts from fresh defaults, which the first row shows to be accepted, so a rejection
  // can come only from the one change made to them.
  auto with = [](auto change) {
    HeaderFields f;
    change(f);
    return make_header(f);
  };
  // The mask in the second row clears bit 21, the lowest of the eleven sync bits, and leaves the
  // other fields as they were.
  const Case cases[] = {
      {"valid", with([](HeaderFields &) {}), true},
      {"broken sync", with([](HeaderFields &) {}) & ~0x00200000u, false},
      {"reserved version", with([](HeaderFields &f) { f.version_bits = 1; }), false},
      {"reserved layer", with([](HeaderFields &f) { f.layer_bits = 0; }), false},
      {"free format", with([](HeaderFields &f) { f.bitrate_index = 0; }), false},
      {"bitrate 15", with([](HeaderFields &f) { f.bitrate_index = 15; }), false},
      {"sample rate 3", with([](HeaderFields &f) { f.rate_index = 3; }), false},
      {"emphasis 2", with([](HeaderFields &f) { f.emphasis = 2; }), true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(head_check(c.header), c.accepted) << c.name;
  }
}

TEST(FrameHeaderParse, DecodesValuesAndFrameLength) {
  struct Case {
    const char *name;
    HeaderFields fields;
    gint version, layer, bitrate, rate, channels;
    guint length;
  };
  const Case cases[] = {
      {"MPEG-1 layer III 128k 44.1k", {3, 1, 1, 9, 0, 0, 0, 1}, 1, 3, 128000, 44100, 2, 417},
      {"padded", {3, 1, 1, 9, 0, 1, 0, 0}, 1, 3, 128000, 44100, 2, 418},
      {"MPEG-2 layer III 64k 22.05k", {2, 1, 1, 8, 0, 0, 0, 0}, 2, 3, 64000, 22050, 2, 208},
      {"MPEG-2.5 layer III 8k 8k mono", {0, 1, 1, 1, 2, 0, 0, 3}, 3, 3, 8000, 8000, 1, 72},
      {"MPEG-1 layer II 192k 48k", {3, 2, 0, 10, 1, 0, 0, 2}, 1, 2, 192000, 48000, 2, 576},
      {"MPEG-1 layer I 32k 32k padded", {3, 3, 1, 1, 2, 1, 0, 0}, 1, 1, 32000, 32000, 2, 52},
      {"MPEG-2 layer I 256k 16k", {2, 3, 1, 14, 2, 0, 0, 0}, 2, 1, 256000, 16000, 2, 768},
      {"MPEG-2 layer II 160k 24k", {2, 2, 1, 14, 1, 0, 0, 0}, 2, 2, 160000, 24000, 2, 960},
  };
  for (const Case &c : cases) {
    FrameHeader h = frame_header_parse(make_header(c.fields));
    EXPECT_EQ(h.version, c.version) << c.name;
    EXPECT_EQ(h.layer, c.layer) << c.name;
    EXPECT_EQ(h.bitrate, c.bitrate) << c.name;
    EXPECT_EQ(h.rate, c.rate) << c.name;
    EXPECT_EQ(h.channels, c.channels) << c.name;
    EXPECT_EQ(h.frame_length, c.length) << c.name;
    // The bit is inverted: a protection bit of 0 means that a CRC is present. Only the layer II
    // row at 192k has it so.
    EXPECT_EQ(h.crc, c.fields.protection == 0) << c.name;
    EXPECT_EQ(h.channel_mode, gint(c.fields.channel_mode)) << c.name;
  }
}

TEST(FrameHeaderParse, SamplesPerFrameAndReservoir) {
  // The layer comes first, then the version. Only layer III halves its samples for versions 2 and
  // 3; layer II keeps 1152 in version 2.
  EXPECT_EQ(samples_per_frame(1, 1), 384);
  EXPECT_EQ(samples_per_frame(2, 2), 1152);
  EXPECT_EQ(samples_per_frame(3, 1), 1152);
  EXPECT_EQ(samples_per_frame(3, 2), 576);
  EXPECT_EQ(samples_per_frame(3, 3), 576);
  // Ten frames of 1152 samples at 48 kHz, thirty of 576 at 24 kHz.
  EXPECT_EQ(max_bit_reservoir(1152, 1, 48000), PmfClockTime(240 * PMF_MSECOND));
  EXPECT_EQ(max_bit_reservoir(576, 2, 24000), PmfClockTime(720 * PMF_MSECOND));
}

// The decoder remembers the last header: in any order of headers it must answer what the
// check and a fresh decoding answer, padding and the bits decoding ignores included.
TEST(FrameHeaderDecoder, AnswersAsCheckAndParseForASequenceOfHeaders) {
  auto with = [](auto change) {
    HeaderFields f;
    change(f);
    return make_header(f);
  };
  const guint32 base = with([](HeaderFields &) {});
  // The order matters, since an answer may depend on the word before. Words that differ from a
  // known header in one field follow it closely, so a decoder that compared too few bits would
  // repeat stale values or accept an invalid word.
  const guint32 sequence[] = {
      0,  // zero bytes before any header is known
      base,
      base | 1u << 9,                                // padded
      base | 1u << 8 | 3u << 4 | 1u << 3 | 1u << 2,  // private, mode extension, copyright, original
      with([](HeaderFields &f) { f.padding = 1; }) | 1u << 8,
      with([](HeaderFields &f) { f.bitrate_index = 15; }),  // invalid, else like the known one
      with([](HeaderFields &f) { f.rate_index = 3; }),
      base & ~0x00200000u,  // broken sync
      with([](HeaderFields &f) { f.bitrate_index = 5; }),
      with([](HeaderFields &f) { f.channel_mode = 3; }),
      with([](HeaderFields &f) { f.protection = 0; }),
      with([](HeaderFields &f) { f.layer_bits = 3; }),  // layer I: padding is a 4-byte slot
      with([](HeaderFields &f) {
        f.layer_bits = 3;
        f.padding = 1;
      }),
      with([](HeaderFields &f) { f.version_bits = 0; }),
      with([](HeaderFields &f) {
        f.version_bits = 0;
        f.padding = 1;
      }),
      with([](HeaderFields &f) { f.emphasis = 2; }),  // accepted with a warning, not remembered
      with([](HeaderFields &f) { f.emphasis = 2; }),
      base,
  };
  // One decoder serves the whole sequence; a new one for each word would never reuse a remembered
  // header and would prove nothing.
  HeaderDecoder decoder;
  for (guint32 word : sequence) {
    FrameHeader got;
    const bool accepted = decoder.decode(word, &got);
    ASSERT_EQ(accepted, head_check(word)) << std::hex << word;
    // For a refused word only the refusal is checked, not what is left in |got|.
    if (!accepted)
      continue;
    // Parsed from the word alone, so nothing from earlier words can leak into the expected values.
    const FrameHeader want = frame_header_parse(word);
    EXPECT_EQ(got.version, want.version) << std::hex << word;
    EXPECT_EQ(got.lsf, want.lsf) << std::hex << word;
    EXPECT_EQ(got.layer, want.layer) << std::hex << word;
    EXPECT_EQ(got.channels, want.channels) << std::hex << word;
    EXPECT_EQ(got.bitrate, want.bitrate) << std::hex << word;
    EXPECT_EQ(got.rate, want.rate) << std::hex << word;
    EXPECT_EQ(got.padding, want.padding) << std::hex << word;
    EXPECT_EQ(got.channel_mode, want.channel_mode) << std::hex << word;
    EXPECT_EQ(got.crc, want.crc) << std::hex << word;
    // The field most easily left stale: padding adds one byte in layer III but four in layer I,
    // though the rest of the header is the same.
    EXPECT_EQ(got.frame_length, want.frame_length) << std::hex << word;
  }
}

// A candidate at the start of |stream| built from |first| and two successors.
Confirmation confirm(guint32 first, guint32 second, guint32 third, bool at_eos = false) {
  std::vector<guint8> stream;
  // Each frame is laid out at its own parsed length, so the next header lies exactly where that
  // length points, even when the frames differ in size.
  for (guint32 h : {first, second, third})
    append_frame(&stream, h, frame_header_parse(h).frame_length);
  // Only the candidate's header and length are passed on; both successors have to be found in the
  // bytes.
  return confirm_following_frames(stream.data(), stream.size(), first,
                                  frame_header_parse(first).frame_length, at_eos);
}

TEST(FrameConfirmation, SuccessorsMayDifferOnlyInBitratePaddingAndMode) {
  HeaderFields base;
  guint32 first = make_header(base);
  auto changed = [&](auto change) {
    HeaderFields f = base;
    change(f);
    return make_header(f);
  };
  struct Case {
    const char *name;
    guint32 successor;
    Confirmation expected;
  };
  const Case cases[] = {
      {"same", first, Confirmation::kConfirmed},
      {"bitrate", changed([](HeaderFields &f) { f.bitrate_index = 5; }), Confirmation::kConfirmed},
      {"padding", changed([](HeaderFields &f) { f.padding = 1; }), Confirmation::kConfirmed},
      {"mode", changed([](HeaderFields &f) { f.channel_mode = 3; }), Confirmation::kConfirmed},
      {"sample rate", changed([](HeaderFields &f) { f.rate_index = 1; }), Confirmation::kRejected},
      {"private bit", changed([](HeaderFields &f) { f.private_bit = 1; }), Confirmation::kRejected},
      {"protection", changed([](HeaderFields &f) { f.protection = 0; }), Confirmation::kRejected},
      {"free format", changed([](HeaderFields &f) { f.bitrate_index = 0; }),
       Confirmation::kRejected},
  };
  for (const Case &c : cases) {
    // With the changed header in the middle, the third header is found only by stepping over the
    // second frame by its own length: another bit rate makes that frame longer or shorter than the
    // candidate.
    EXPECT_EQ(confirm(first, c.successor, first), c.expected) << c.name << " second";
    // The same change one frame later shows that the second successor is checked too, not just the
    // first.
    EXPECT_EQ(confirm(first, first, c.successor), c.expected) << c.name << " third";
  }
}

TEST(FrameConfirmation, WaitsForDataAndAcceptsAWholeFrameAtEndOfStream) {
  guint32 header = make_header(HeaderFields{});
  guint length = frame_header_parse(header).frame_length;
  std::vector<guint8> stream;
  append_frame(&stream, header, length);
  append_frame(&stream, header, length);
  // The end of the stream excuses a missing successor but not an incomplete candidate. With two
  // frames the third header would start at 2 * length, just past the data, so the answer turns on
  // |at_eos|; with length - 1 bytes it is kNeedMoreData both times.
  for (bool at_eos : {false, true}) {
    // Two frames only: the second successor's header is missing.
    EXPECT_EQ(confirm_following_frames(stream.data(), stream.size(), header, length, at_eos),
              at_eos ? Confirmation::kConfirmed : Confirmation::kNeedMoreData);
    // The candidate itself is cut short.
    EXPECT_EQ(confirm_following_frames(stream.data(), length - 1, header, length, at_eos),
              Confirmation::kNeedMoreData);
  }
}

}  // namespace
}  // namespace pmf::mpegaudioparse
