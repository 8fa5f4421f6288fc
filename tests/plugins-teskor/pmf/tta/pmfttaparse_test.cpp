// ttaparse as its module registers it, pulling from a pad that serves a file from memory:
// frames with their times, durations and offsets, seeks, position and duration, and damaged
// or hostile files.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include "plugins-teskor/pmf/tta/ttaformat.h"
#include "tests/plugins-teskor/pmf/tta/tta_files.h"
#include "tests/support/pmf_test_pull.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::tta::test {
namespace {

// Files made by ffmpeg are held as bytes, altered where a test needs damage, and served to
// ttaparse by the harness under the fixture. After start a test waits for the end of stream, then
// reads buffers and events from collector_ and errors from the bus, and sends queries and seeks
// through srcpad_. The count of ends of stream runs on across seeks, while clear drops the buffers
// and events gathered before. Rewritten headers get a matching CRC, so that the field itself is
// what gets refused.
TEST(TtaModule, RegistersParserAndDecoder) {
  const struct {
    const char *name, *longname, *klass, *description;
  } rows[] = {
      {"ttaparse", "TTA file parser", "Codec/Demuxer/Audio", "Parses TTA files"},
      {"ttadec", "TTA audio decoder", "Codec/Decoder/Audio", "Decode TTA audio data"},
  };
  for (const auto &row : rows) {
    PmfElementFactory *factory = pmf_element_factory_find(row.name);
    ASSERT_NE(factory, nullptr) << row.name;
    EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), guint(PMF_RANK_NONE));
    EXPECT_STREQ(pmf_element_factory_get_longname(factory), row.longname);
    EXPECT_STREQ(pmf_element_factory_get_klass(factory), row.klass);
    EXPECT_STREQ(pmf_element_factory_get_description(factory), row.description);
    pmf_object_unref(factory);
  }
}

// A file of |samples| samples per channel, 16-bit stereo at 44100 Hz.
Bytes tta_file(long samples) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("in.tta");
  encode_tta({"", "s16", 16, 2, 44100, samples}, file);
  return read_file(file);
}

// Least significant byte first, as the file stores its fields: 50000 is 0xC350 and becomes 50 C3
// 00 00.
void put_le32(Bytes *bytes, std::size_t at, guint32 value) {
  for (int i = 0; i < 4; ++i)
    (*bytes)[at + i] = guint8(value >> (8 * i));
}

// Rewrites header fields of |file| and the header's CRC.
void set_header(Bytes *file, guint16 channels, guint16 bits, guint32 rate, guint32 length) {
  (*file)[6] = guint8(channels);
  (*file)[7] = guint8(channels >> 8);
  (*file)[8] = guint8(bits);
  (*file)[9] = guint8(bits >> 8);
  put_le32(file, 10, rate);
  put_le32(file, 14, length);
  // The CRC covers the 18 bytes before it, so it must be computed after the fields are written.
  put_le32(file, 18, crc32(file->data(), 18));
}

// The harness is a protected base, so tests reach state_, collector_, srcpad_ and bus_ directly,
// while start is narrowed to ttaparse.
class TtaParseTest : public ::testing::Test, protected pmf::test::PullHarness {
 protected:
  void start(Bytes file, bool answer_size = true, bool allow_pull = true) {
    PullHarness::start("ttaparse", std::move(file), answer_size, allow_pull);
  }

  // The stream errors posted so far, as (code, has the generic text) pairs in order.
  std::vector<gint> stream_errors() {
    std::vector<gint> codes;
    // Popping empties the bus, so a second call sees only errors posted since; other messages, and
    // errors of other domains, are dropped.
    while (PmfMessage *message = pmf_bus_pop(bus_)) {
      if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR) {
        GError *error = nullptr;
        pmf_message_parse_error(message, &error, NULL);
        if (error->domain == PMF_STREAM_ERROR)
          codes.push_back(error->code);
        g_error_free(error);
      }
      pmf_message_unref(message);
    }
    return codes;
  }

  std::vector<guint64> timestamps() {
    std::vector<guint64> out;
    for (const auto &buffer : collector_.buffers())
      out.push_back(PMF_BUFFER_TIMESTAMP(buffer.get()));
    return out;
  }

  // value is written only when the pad answers the query; any type but position is asked as a
  // duration.
  bool query(PmfQueryType type, PmfFormat format, gint64 *value) {
    PmfQuery *q = type == PMF_QUERY_POSITION ? pmf_query_new_position(format)
                                             : pmf_query_new_duration(format);
    const gboolean res = pmf_pad_query(srcpad_, q);
    if (res) {
      if (type == PMF_QUERY_POSITION)
        pmf_query_parse_position(q, NULL, value);
      else
        pmf_query_parse_duration(q, NULL, value);
    }
    pmf_query_unref(q);
    return res;
  }

  // Gives a start only, at normal speed, with no stop position.
  bool seek(PmfSeekFlags flags, PmfSeekType type, gint64 start) {
    return pmf_pad_send_event(srcpad_, pmf_event_new_seek(1.0, PMF_FORMAT_TIME, flags, type, start,
                                                          PMF_SEEK_TYPE_NONE, -1));
  }
};

TEST_F(TtaParseTest, FramesCarryTheirTimesDurationsAndOffsets) {
  const Bytes file = tta_file(100000);  // 46080 + 46080 + 7840 samples
  // start takes the bytes by value, so the file stays here to check the buffer sizes against its
  // table.
  start(file);
  ASSERT_NE(state_, PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(collector_.wait_eos());
  const auto buffers = collector_.buffers();
  ASSERT_EQ(buffers.size(), 3u);
  // The first frame follows the header and the table; each later offset adds the sizes before it.
  guint64 pos = table_end(3);
  for (guint32 i = 0; i < 3; ++i) {
    PmfBuffer *buffer = buffers[i].get();
    EXPECT_EQ(PMF_BUFFER_OFFSET(buffer), pos);
    EXPECT_EQ(PMF_BUFFER_SIZE(buffer), pmf::load_le<guint32>(file.data() + 22 + 4 * i));
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer), frame_time(i));
    // The last frame's 7840 samples come to 177777777 ns.
    EXPECT_EQ(PMF_BUFFER_DURATION(buffer), i < 2 ? kFrameDuration : 7840ull * 1000000000 / 44100);
    pos += PMF_BUFFER_SIZE(buffer);
  }
  // ffmpeg writes its tags after the last frame.
  EXPECT_LE(pos, file.size());
  // The end of the last frame, which the byte queries below must report instead of the file's
  // size.
  const gint64 end = gint64(pos);
  pmf::GCharPtr caps(pmf_caps_to_string(PMF_BUFFER_CAPS(buffers[0].get())));
  EXPECT_STREQ(caps.get(), "audio/x-tta, width=(int)16, channels=(int)2, rate=(int)44100");

  // A time segment up to the end of the last frame's slot, before the frames.
  const auto events = collector_.events();
  ASSERT_GE(events.size(), 1u);
  ASSERT_EQ(PMF_EVENT_TYPE(events[0].get()), PMF_EVENT_NEWSEGMENT);
  PmfFormat format;
  gint64 seg_start, seg_stop, position;
  pmf_event_parse_new_segment(events[0].get(), NULL, NULL, &format, &seg_start, &seg_stop,
                              &position);
  EXPECT_EQ(format, PMF_FORMAT_TIME);
  EXPECT_EQ(seg_start, 0);
  // The segment counts three full slots, about 3.13 s, though the samples last only about 2.27 s.
  EXPECT_EQ(seg_stop, gint64(3 * kFrameTime * 1e9));

  // At the end the position is the end; the duration is the samples' time.
  gint64 value = 0;
  EXPECT_TRUE(query(PMF_QUERY_POSITION, PMF_FORMAT_TIME, &value));
  EXPECT_EQ(value, gint64(100000.0 / 44100 * 1e9));
  EXPECT_TRUE(query(PMF_QUERY_POSITION, PMF_FORMAT_BYTES, &value));
  EXPECT_EQ(value, end);
  EXPECT_TRUE(query(PMF_QUERY_DURATION, PMF_FORMAT_TIME, &value));
  EXPECT_EQ(value, gint64(100000.0 / 44100 * 1e9));
  EXPECT_TRUE(query(PMF_QUERY_DURATION, PMF_FORMAT_BYTES, &value));
  EXPECT_EQ(value, end);
  EXPECT_TRUE(stream_errors().empty());
}

TEST_F(TtaParseTest, SeeksLandOnTheFramePlayingAtTheTime) {
  start(tta_file(5 * 46080 - 100));
  ASSERT_NE(state_, PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(collector_.wait_eos());
  ASSERT_EQ(collector_.buffers().size(), 5u);

  // 2.9 s is inside frame 2 (2.09 s to 3.13 s).
  collector_.clear();
  ASSERT_TRUE(seek(PmfSeekFlags(PMF_SEEK_FLAG_FLUSH), PMF_SEEK_TYPE_SET, 2900 * PMF_MSECOND));
  // The argument counts ends of stream since the start of the test, so each seek waits for one
  // more.
  ASSERT_TRUE(collector_.wait_eos(2));
  // Output begins at the frame's own start, about 2.09 s, not at the 2.9 s asked for.
  EXPECT_EQ(timestamps(), (std::vector<guint64>{frame_time(2), frame_time(3), frame_time(4)}));
  auto events = collector_.events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(PMF_EVENT_TYPE(events[0].get()), PMF_EVENT_FLUSH_START);
  EXPECT_EQ(PMF_EVENT_TYPE(events[1].get()), PMF_EVENT_FLUSH_STOP);
  EXPECT_EQ(PMF_EVENT_TYPE(events[2].get()), PMF_EVENT_NEWSEGMENT);

  // A non-flushing seek pauses the task, repositions and restarts it.
  collector_.clear();
  // 3.2 s falls in frame 3, which starts at about 3.13 s. Without the flush flag the new segment
  // is the first event, with no flush pair before it.
  ASSERT_TRUE(seek(PMF_SEEK_FLAG_NONE, PMF_SEEK_TYPE_SET, 3200 * PMF_MSECOND));
  ASSERT_TRUE(collector_.wait_eos(3));
  EXPECT_EQ(timestamps(), (std::vector<guint64>{frame_time(3), frame_time(4)}));
  events = collector_.events();
  ASSERT_GE(events.size(), 1u);
  EXPECT_EQ(PMF_EVENT_TYPE(events[0].get()), PMF_EVENT_NEWSEGMENT);

  // Past the end: nothing but the end of stream; seeks in bytes are refused.
  collector_.clear();
  ASSERT_TRUE(seek(PmfSeekFlags(PMF_SEEK_FLAG_FLUSH), PMF_SEEK_TYPE_SET, 60 * PMF_SECOND));
  ASSERT_TRUE(collector_.wait_eos(4));
  EXPECT_TRUE(timestamps().empty());
  EXPECT_FALSE(pmf_pad_send_event(
      srcpad_, pmf_event_new_seek(1.0, PMF_FORMAT_BYTES, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET, 0,
                                  PMF_SEEK_TYPE_NONE, -1)));
}

TEST_F(TtaParseTest, BrokenCrcsDoNotStopPlayback) {
  Bytes file = tta_file(50000);  // two frames
  file[18] ^= 0xFF;              // the header's CRC
  // The frame sizes before this CRC stay intact, so both frames can still be found.
  file[22 + 2 * 4] ^= 0xFF;      // the frame table's
  start(file);
  ASSERT_TRUE(collector_.wait_eos());
  EXPECT_EQ(collector_.buffers().size(), 2u);
  EXPECT_TRUE(stream_errors().empty());
}

TEST_F(TtaParseTest, ATruncatedFileEndsAfterWhatItHolds) {
  Bytes file = tta_file(100000);
  const guint32 first = pmf::load_le<guint32>(file.data() + 22);
  // Keeps the header, a table that still lists three frames, the first frame and 100 bytes of the
  // second.
  file.resize(table_end(3) + first + 100);
  start(file);
  ASSERT_TRUE(collector_.wait_eos());
  const auto buffers = collector_.buffers();
  ASSERT_EQ(buffers.size(), 2u);
  // The cut frame is passed on with the bytes there are; the third, which has none, gives neither
  // a buffer nor an error.
  EXPECT_EQ(PMF_BUFFER_SIZE(buffers[1].get()), 100u);
  EXPECT_TRUE(stream_errors().empty());
}

TEST_F(TtaParseTest, AnUpstreamWithoutRangesCannotStart) {
  // The size is answered but pulling is not allowed, and the failure shows in the state change
  // itself.
  start(tta_file(50000), true, false);
  EXPECT_EQ(state_, PMF_STATE_CHANGE_FAILURE);
}

// Headers that cannot be played or read: a demux error, then the stream's end with the
// generic error, and never a frame.
struct BadHeader {
  const char *name;
  guint16 channels, bits;
  guint32 rate, length;
  std::size_t keep;  // bytes of the file kept, 0 for all
  bool answer_size;
};

// googletest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const BadHeader &bad, std::ostream *os) {
  *os << bad.name;
}

// TtaParseTest is already a Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class TtaParseBadHeaderTest : public TtaParseTest,
                              public ::testing::WithParamInterface<BadHeader> {};

TEST_P(TtaParseBadHeaderTest, GivesADemuxError) {
  const BadHeader &bad = GetParam();
  Bytes file = tta_file(50000);
  set_header(&file, bad.channels, bad.bits, bad.rate, bad.length);
  // The cut must come after set_header, which writes up to byte 21 and so needs the whole header
  // present.
  if (bad.keep)
    file.resize(bad.keep);
  start(file, bad.answer_size);
  ASSERT_TRUE(collector_.wait_eos());
  EXPECT_TRUE(collector_.buffers().empty());
  const std::vector<gint> errors = stream_errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], PMF_STREAM_ERROR_DEMUX);
  EXPECT_EQ(errors[1], PMF_STREAM_ERROR_FAILED);
}

// A length of 0xFFFFFFFF at 8000 Hz means over 500000 frames and so a table of about 2 MB, far
// past the end of this file; it is tried with and without a size from upstream. Keeping 10 bytes
// ends the header before its rate, and keeping 27 leaves the header and only 5 bytes of the table.
INSTANTIATE_TEST_SUITE_P(
    Headers, TtaParseBadHeaderTest,
    ::testing::Values(BadHeader{"rate_0", 2, 16, 0, 50000, 0, true},
                      BadHeader{"rate_too_high", 2, 16, 192000, 50000, 0, true},
                      BadHeader{"three_channels", 3, 16, 44100, 50000, 0, true},
                      BadHeader{"no_channels", 0, 16, 44100, 50000, 0, true},
                      BadHeader{"twelve_bits", 2, 12, 44100, 50000, 0, true},
                      BadHeader{"length_past_the_file", 2, 16, 8000, 0xFFFFFFFF, 0, true},
                      BadHeader{"length_past_the_file_unsized", 2, 16, 8000, 0xFFFFFFFF, 0, false},
                      BadHeader{"header_cut", 2, 16, 44100, 50000, 10, true},
                      BadHeader{"table_cut", 2, 16, 44100, 50000, 27, true}),
    [](const ::testing::TestParamInfo<BadHeader> &param) { return param.param.name; });

}  // namespace
}  // namespace pmf::tta::test
