// vcdparse as its module registers it: over vcdimager's raw disc image it gives the MPEG
// track ffmpeg wrote, byte for byte; partial sectors, garbage, the offset maps, and the
// segments, seeks and queries it translates.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include <cstring>

#include "plugins-teskor/pmf/cdxaparse/pmfvcdparse.h"
#include "tests/plugins-teskor/pmf/cdxaparse/vcd_files.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_range.h"

namespace pmf::cdxaparse::test {
namespace {

// One plugin, named after the first element, provides both factories. The rank matters to
// autoplugging, which prefers higher ranks. Each lookup returns a reference that is released here.
TEST(CdxaParseModule, RegistersBothParsersAsPrimary) {
  const struct {
    const char *name, *longname, *description;
  } rows[] = {
      {"cdxaparse", "(S)VCD parser", "Parse a .dat file from (S)VCD into raw MPEG-1"},
      {"vcdparse", "(S)VCD stream parser", "Strip (S)VCD stream from its sync headers"},
  };
  for (const auto &row : rows) {
    PmfElementFactory *factory = pmf_element_factory_find(row.name);
    ASSERT_NE(factory, nullptr) << row.name;
    EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), guint(PMF_RANK_PRIMARY));
    EXPECT_STREQ(pmf_element_factory_get_longname(factory), row.longname);
    EXPECT_STREQ(pmf_element_factory_get_klass(factory), "Codec/Parser");
    EXPECT_STREQ(pmf_element_factory_get_description(factory), row.description);
    pmf_object_unref(factory);
  }
  PmfPlugin *plugin = pmf_registry_find_plugin(pmf_registry_get_default(), "cdxaparse");
  ASSERT_NE(plugin, nullptr);
  EXPECT_STREQ(pmf_plugin_get_description(plugin), "Parse a .dat file (VCD) into raw mpeg1");
  pmf_object_unref(plugin);
}

// A raw sector of 2352 bytes is 24 bytes of header, 2324 of payload and 4 of trailer. Positions in
// the header map to the payload's start and those in the trailer to its end. Raw 2452 is 100 bytes
// into the second sector, so 2324 + (100 - 24) = 2400. Negative values pass through unchanged.
TEST(VcdParseOffsets, MapBetweenRawAndStrippedStreams) {
  const struct {
    gint64 in, out;
  } to_out[] = {{0, 0},       {24, 0},      {25, 1},      {2347, 2323},
                {2348, 2324}, {2350, 2324}, {2352, 2324}, {2352 + 100, 2324 + 76},
                {-1, -1},     {-5, -5}};
  for (const auto &c : to_out) {
    EXPECT_EQ(pmf_vcd_parse_get_out_offset(c.in), c.out) << c.in;
  }
  // A payload position on a sector boundary maps to the start of the raw sector, not to its first
  // payload byte: 2324 gives 2352, not 2376. Inside a sector the header is added, so 1 gives 25.
  const struct {
    gint64 out, in;
  } to_in[] = {{0, 0}, {1, 25}, {2323, 2347}, {2324, 2352}, {4648, 4704}, {-1, -1}, {-7, -7}};
  for (const auto &c : to_in) {
    EXPECT_EQ(pmf_vcd_parse_get_in_offset(c.out), c.in) << c.out;
  }
}

// Puts vcdparse between a source pad, through which the tests push data and events, and a
// collector that keeps what comes out. Events the element sends upstream are recorded.
class VcdParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ten sectors' worth of bytes, which give the size behind the duration query; the stream data
    // itself comes from push().
    upstream_ = std::make_unique<pmf::test::RangeSource>(Bytes(10 * 2352));
    element_ = pmf_check_setup_element("vcdparse");
    sinkpad_ = pmf_element_get_static_pad(element_, "sink");
    srcpad_ = pmf_element_get_static_pad(element_, "src");
    pmf_pad_set_event_function(upstream_->pad(), record_upstream_event);
    ASSERT_EQ(pmf_pad_link(upstream_->pad(), sinkpad_), PMF_PAD_LINK_OK);
    ASSERT_EQ(pmf_pad_link(srcpad_, collector_.pad()), PMF_PAD_LINK_OK);
    pmf_pad_set_active(upstream_->pad(), TRUE);
    ASSERT_EQ(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  }

  // The element is stopped before its pads are unlinked and released.
  void TearDown() override {
    pmf_element_set_state(element_, PMF_STATE_NULL);
    pmf_pad_set_active(upstream_->pad(), FALSE);
    pmf_pad_unlink(upstream_->pad(), sinkpad_);
    pmf_pad_unlink(srcpad_, collector_.pad());
    pmf_object_unref(sinkpad_);
    pmf_object_unref(srcpad_);
    pmf_check_teardown_element(element_);
    for (PmfEvent *event : upstream_events)
      pmf_event_unref(event);
    // The list is static and outlives the fixture, so a leftover entry would upset the next test's
    // count and point to a released event.
    upstream_events.clear();
  }

  // Pushes |bytes| in pieces of |piece| bytes.
  void push(const Bytes &bytes, std::size_t piece) {
    // |piece| must not be zero, or the loop would not advance. The last piece may be shorter. The
    // pad push takes over each buffer, so none is released here.
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const std::size_t size = MIN(piece, bytes.size() - at);
      PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(size));
      memcpy(PMF_BUFFER_DATA(buffer), bytes.data() + at, size);
      ASSERT_EQ(pmf_pad_push(upstream_->pad(), buffer), PMF_FLOW_OK);
    }
  }

  // Joins the collected payloads and checks on the way that each buffer is exactly one sector's
  // payload, without timestamp or offset.
  Bytes output() {
    Bytes out;
    for (const auto &buffer : collector_.buffers()) {
      EXPECT_EQ(PMF_BUFFER_SIZE(buffer.get()), 2324u);
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer.get()), PMF_CLOCK_TIME_NONE);
      EXPECT_EQ(PMF_BUFFER_OFFSET(buffer.get()), PMF_BUFFER_OFFSET_NONE);
      out.insert(out.end(), PMF_BUFFER_DATA(buffer.get()),
                 PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
    }
    return out;
  }

  // Keeps the event, and with it the reference that TearDown releases. TRUE tells the element that
  // the event was handled.
  static gboolean record_upstream_event(PmfPad *, PmfEvent *event) noexcept {
    upstream_events.push_back(event);
    return TRUE;
  }

  // Static because the pad's event function is a plain C callback with no fixture to reach.
  static inline std::vector<PmfEvent *> upstream_events;
  std::unique_ptr<pmf::test::RangeSource> upstream_;
  pmf::test::Collector collector_;
  PmfElement *element_ = nullptr;
  PmfPad *sinkpad_ = nullptr;
  PmfPad *srcpad_ = nullptr;
};

// A sector of |fill| bytes after its sync pattern.
Bytes sector(guint8 fill) {
  // The sync pattern is a zero, ten 0xFF bytes and a zero, 12 bytes in all. Everything after it is
  // |fill|, so the expected payload is simply 2324 times |fill|.
  Bytes out(2352, fill);
  out[0] = 0;
  std::fill(out.begin() + 1, out.begin() + 11, 0xFF);
  out[11] = 0;
  return out;
}

TEST_F(VcdParseTest, TheDiscImageGivesTheMpegTrackByteForByte) {
  pmf::test::TempDir dir;
  const VideoCd vcd = make_video_cd(dir);
  // 1000 does not divide 2352, so sectors and sync patterns are split across buffers.
  push(vcd.image, 1000);
  EXPECT_EQ(collector_.buffers().size(), vcd.image.size() / 2352);
  // The image also holds the sectors ahead of the MPEG track, so the track is searched for in the
  // output rather than compared with all of it.
  EXPECT_TRUE(contains(output(), vcd.mpeg));
  pmf::GCharPtr caps(pmf_caps_to_string(PMF_BUFFER_CAPS(collector_.buffers()[0].get())));
  EXPECT_STREQ(caps.get(), "video/mpeg, systemstream=(boolean)true");
}

TEST_F(VcdParseTest, OnlyWholeSectorsFoundByTheirSyncComeOut) {
  // One sector: one payload. One byte short of a sector: nothing.
  push(sector(0x11), 2352);
  EXPECT_EQ(output(), Bytes(2324, 0x11));
  collector_.clear();
  Bytes short_sector = sector(0x22);
  short_sector.pop_back();
  push(short_sector, 2351);
  EXPECT_TRUE(output().empty());
  // Going through READY drops the 2351 bytes still held; otherwise the next stream's first byte
  // would complete that sector.
  pmf_element_set_state(element_, PMF_STATE_READY);
  pmf_element_set_state(element_, PMF_STATE_PLAYING);

  // A stream starting inside a sector and with garbage between sectors: the partial sector is
  // lost, the garbage stepped over.
  collector_.clear();
  const Bytes first = sector(0x33);
  // Leaves 1352 bytes with no sync pattern in them.
  Bytes stream(first.begin() + 1000, first.end());
  const Bytes second = sector(0x44), third = sector(0x55);
  stream.insert(stream.end(), second.begin(), second.end());
  stream.insert(stream.end(), 5000, 0x99);
  stream.insert(stream.end(), third.begin(), third.end());
  // 11056 bytes in pieces of 777: fifteen buffers, the last of 178 bytes.
  push(stream, 777);
  Bytes expected(2324, 0x44);
  expected.insert(expected.end(), 2324, 0x55);
  EXPECT_EQ(output(), expected);
}

// If the 2000 bytes survived the flush, the first 352 bytes of the next sector would complete
// them, and a payload mixing both sectors would come out.
TEST_F(VcdParseTest, AFlushDropsThePartialSector) {
  Bytes part = sector(0x11);
  part.resize(2000);
  push(part, 2000);
  ASSERT_TRUE(pmf_pad_push_event(upstream_->pad(), pmf_event_new_flush_start()));
  ASSERT_TRUE(pmf_pad_push_event(upstream_->pad(), pmf_event_new_flush_stop()));
  push(sector(0x22), 2352);
  EXPECT_EQ(output(), Bytes(2324, 0x22));
}

TEST_F(VcdParseTest, TranslatesSegmentsSeeksAndQueries) {
  // A byte segment from upstream is given in stripped positions.
  ASSERT_TRUE(pmf_pad_push_event(
      upstream_->pad(),
      pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 2352 + 100, 4704, 2352 + 100)));
  const auto events = collector_.events();
  ASSERT_EQ(events.size(), 1u);
  gint64 start, stop, position;
  PmfFormat format;
  pmf_event_parse_new_segment(events[0].get(), NULL, NULL, &format, &start, &stop, &position);
  EXPECT_EQ(format, PMF_FORMAT_BYTES);
  EXPECT_EQ(start, 2324 + 76);
  EXPECT_EQ(stop, 4648);
  // Start and stop are translated, but the position is expected as it was sent, still 2452.
  EXPECT_EQ(position, 2352 + 100);

  // A byte seek to stripped byte 4648 asks upstream for raw byte 4704.
  ASSERT_TRUE(pmf_pad_send_event(
      srcpad_, pmf_event_new_seek(1.0, PMF_FORMAT_BYTES, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                  4648, PMF_SEEK_TYPE_NONE, -1)));
  // Exactly one event went up. It is still owned by the list, so it is only read here.
  ASSERT_EQ(upstream_events.size(), 1u);
  PmfSeekType start_type, stop_type;
  pmf_event_parse_seek(upstream_events[0], NULL, &format, NULL, &start_type, &start, &stop_type,
                       &stop);
  EXPECT_EQ(format, PMF_FORMAT_BYTES);
  EXPECT_EQ(start_type, PMF_SEEK_TYPE_SET);
  EXPECT_EQ(start, 4704);
  EXPECT_EQ(stop_type, PMF_SEEK_TYPE_NONE);

  // Upstream's size in raw bytes, answered in stripped bytes; time is not answered.
  PmfQuery *query = pmf_query_new_duration(PMF_FORMAT_BYTES);
  ASSERT_TRUE(pmf_pad_query(srcpad_, query));
  gint64 duration = 0;
  pmf_query_parse_duration(query, &format, &duration);
  // Upstream's 23520 raw bytes are ten sectors, so 23240 payload bytes.
  EXPECT_EQ(duration, 10 * 2324);
  pmf_query_unref(query);
  query = pmf_query_new_duration(PMF_FORMAT_TIME);
  EXPECT_FALSE(pmf_pad_query(srcpad_, query));
  pmf_query_unref(query);
}

TEST(VcdParsePipeline, ReadsTheImageFromAFile) {
  pmf::test::TempDir dir;
  const VideoCd vcd = make_video_cd(dir);
  pmf::test::CapturePipeline pipeline("filesrc location=" + vcd.image_path + " ! vcdparse");
  ASSERT_EQ(pipeline.play_to_end(), "");
  Bytes out;
  for (const auto &buffer : pipeline.buffers())
    out.insert(out.end(), PMF_BUFFER_DATA(buffer.get()),
               PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
  // The division comes first so that only whole sectors count, each giving 2324 bytes.
  EXPECT_EQ(out.size(), vcd.image.size() / 2352 * 2324);
  EXPECT_TRUE(contains(out, vcd.mpeg));
}

}  // namespace
}  // namespace pmf::cdxaparse::test
