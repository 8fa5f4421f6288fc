// cdxaparse as its module registers it, pulling a RIFF/CDXA file from memory: the payload of
// vcdimager's sectors is the MPEG track ffmpeg wrote; where the data starts, the converted
// queries, byte seeks, garbage between sectors, and files of other kinds.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include "plugins-teskor/pmf/cdxaparse/pmfcdxaparse.h"
#include "tests/plugins-teskor/pmf/cdxaparse/vcd_files.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_pull.h"

namespace pmf::cdxaparse::test {
namespace {

// A sector of |fill| bytes after its sync pattern.
Bytes sector(guint8 fill) {
  Bytes out(2352, fill);
  out[0] = 0;
  std::fill(out.begin() + 1, out.begin() + 11, 0xFF);
  out[11] = 0;
  return out;
}

// A 44-byte RIFF/CDXA header followed by |data|.
Bytes riff(const Bytes &data, const char *form = "CDXA", const char *riff = "RIFF") {
  Bytes out(44, 0);
  std::copy(riff, riff + 4, out.begin());
  std::copy(form, form + 4, out.begin() + 8);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

class CdxaParseTest : public ::testing::Test, protected pmf::test::PullHarness {
 protected:
  void start(Bytes file, bool answer_size = true) {
    PullHarness::start("cdxaparse", std::move(file), answer_size);
  }

  Bytes output() {
    Bytes out;
    for (const auto &buffer : collector_.buffers())
      out.insert(out.end(), PMF_BUFFER_DATA(buffer.get()),
                 PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
    return out;
  }

  gint64 duration() {
    PmfQuery *query = pmf_query_new_duration(PMF_FORMAT_BYTES);
    gint64 value = -1;
    if (pmf_pad_query(srcpad_, query))
      pmf_query_parse_duration(query, NULL, &value);
    pmf_query_unref(query);
    return value;
  }

  bool seek(gint64 start) {
    return pmf_pad_send_event(
        srcpad_, pmf_event_new_seek(1.0, PMF_FORMAT_BYTES, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                    start, PMF_SEEK_TYPE_NONE, -1));
  }

  gint stream_error_code() {
    gint code = -1;
    while (PmfMessage *message = pmf_bus_pop(bus_)) {
      if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR && code == -1) {
        GError *error = nullptr;
        pmf_message_parse_error(message, &error, NULL);
        if (error->domain == PMF_STREAM_ERROR)
          code = error->code;
        g_error_free(error);
      }
      pmf_message_unref(message);
    }
    return code;
  }
};

TEST_F(CdxaParseTest, ThePayloadOfTheTracksSectorsIsTheMpegTrack) {
  pmf::test::TempDir dir;
  const VideoCd vcd = make_video_cd(dir);
  const Bytes file = cdxa_file(vcd);
  start(file);
  ASSERT_NE(state_, PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(collector_.wait_eos());
  EXPECT_EQ(collector_.buffers().size(), (file.size() - 44) / 2352);
  EXPECT_TRUE(contains(output(), vcd.mpeg));
  // The element comes from the module: its fields are read without the type check.
  auto *cdxa = reinterpret_cast<PmfCDXAParse *>(element_);
  pmf::MutexGuard guard(pmf::object_lock(cdxa));
  EXPECT_EQ(cdxa->datastart, 44);
}

TEST_F(CdxaParseTest, QueriesAndSeeksAreInPayloadBytes) {
  Bytes data;
  for (guint8 i = 0; i < 10; ++i) {
    const Bytes s = sector(i);
    data.insert(data.end(), s.begin(), s.end());
  }
  start(riff(data));
  ASSERT_TRUE(collector_.wait_eos());
  ASSERT_EQ(collector_.buffers().size(), 10u);
  EXPECT_EQ(duration(), 23240);

  // The end and beyond are refused; a payload byte inside sector 7 restarts from sector 7.
  EXPECT_FALSE(seek(23240));
  EXPECT_FALSE(seek(100000));
  collector_.clear();
  ASSERT_TRUE(seek(7 * 2324 + 5));
  ASSERT_TRUE(collector_.wait_eos(2));
  const auto buffers = collector_.buffers();
  ASSERT_EQ(buffers.size(), 2u);
  EXPECT_EQ(PMF_BUFFER_DATA(buffers[0].get())[0], 8);
  EXPECT_EQ(PMF_BUFFER_DATA(buffers[1].get())[0], 9);
  const auto events = collector_.events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(PMF_EVENT_TYPE(events[0].get()), PMF_EVENT_FLUSH_START);
  EXPECT_EQ(PMF_EVENT_TYPE(events[1].get()), PMF_EVENT_FLUSH_STOP);
  ASSERT_EQ(PMF_EVENT_TYPE(events[2].get()), PMF_EVENT_NEWSEGMENT);
  PmfFormat format;
  gint64 seg_start;
  pmf_event_parse_new_segment(events[2].get(), NULL, NULL, &format, &seg_start, NULL, NULL);
  EXPECT_EQ(format, PMF_FORMAT_BYTES);
  EXPECT_EQ(seg_start, 7 * 2324 + 5);
  EXPECT_FALSE(pmf_pad_send_event(
      srcpad_, pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET, 0,
                                  PMF_SEEK_TYPE_NONE, -1)));
  EXPECT_FALSE(pmf_pad_send_event(
      srcpad_, pmf_event_new_seek(1.0, PMF_FORMAT_BYTES, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_CUR, 0,
                                  PMF_SEEK_TYPE_NONE, -1)));
}

// Garbage between sectors is stepped over, also where a sync straddles the end of a search
// block; an upstream that does not tell its size is read to its end all the same.
struct Garbage {
  const char *name;
  std::size_t before, between;
  bool answer_size;
};

void PrintTo(const Garbage &garbage, std::ostream *os) {
  *os << garbage.name;
}

class CdxaParseGarbageTest : public CdxaParseTest, public ::testing::WithParamInterface<Garbage> {};

TEST_P(CdxaParseGarbageTest, EveryWholeSectorComesOut) {
  Bytes data(GetParam().before, 0x77);
  const Bytes first = sector(1), second = sector(2), third = sector(3);
  data.insert(data.end(), first.begin(), first.end());
  data.insert(data.end(), GetParam().between, 0x99);
  data.insert(data.end(), second.begin(), second.end());
  data.insert(data.end(), third.begin(), third.end());
  data.insert(data.end(), 100, 0x55);  // a partial sector at the end
  start(riff(data), GetParam().answer_size);
  ASSERT_TRUE(collector_.wait_eos());
  Bytes expected(2324, 1);
  expected.insert(expected.end(), 2324, 2);
  expected.insert(expected.end(), 2324, 3);
  EXPECT_EQ(output(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CdxaParseGarbageTest,
    ::testing::Values(Garbage{"none", 0, 0, true}, Garbage{"between_5000", 0, 5000, true},
                      // After the first sector's payload the search starts 28 bytes before
                      // the garbage; 2320 more put the next sync at 2348 of a block, 2321 at
                      // 2349, straddling the block's end.
                      Garbage{"sync_at_block_end", 0, 2320, true},
                      Garbage{"sync_straddling_blocks", 0, 2321, true},
                      Garbage{"sync_straddling_first_block", 2349, 0, true},
                      Garbage{"size_unknown", 10, 5000, false}),
    [](const ::testing::TestParamInfo<Garbage> &param) { return param.param.name; });

TEST_F(CdxaParseTest, AShortFileEndsTheStreamWithNothing) {
  start(riff(Bytes(2000, 0)));
  ASSERT_TRUE(collector_.wait_eos());
  EXPECT_TRUE(collector_.buffers().empty());
}

struct WrongFile {
  const char *name;
  Bytes bytes;
};

void PrintTo(const WrongFile &wrong, std::ostream *os) {
  *os << wrong.name;
}

class CdxaParseWrongFileTest : public CdxaParseTest,
                               public ::testing::WithParamInterface<WrongFile> {};

TEST_P(CdxaParseWrongFileTest, CannotStart) {
  start(GetParam().bytes);
  EXPECT_EQ(state_, PMF_STATE_CHANGE_FAILURE);
  EXPECT_EQ(stream_error_code(), PMF_STREAM_ERROR_WRONG_TYPE);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CdxaParseWrongFileTest,
    ::testing::Values(WrongFile{"not_riff", riff(sector(1), "CDXA", "RIFX")},
                      WrongFile{"not_cdxa", riff(sector(1), "WAVE")},
                      WrongFile{"cut_header", Bytes{'R', 'I', 'F', 'F', 0, 0}}),
    [](const ::testing::TestParamInfo<WrongFile> &param) { return param.param.name; });

TEST(CdxaParsePipeline, ReadsTheTrackFromAFile) {
  pmf::test::TempDir dir;
  const VideoCd vcd = make_video_cd(dir);
  const std::string dat = dir.path("avseq01.dat");
  write_file(dat, cdxa_file(vcd));
  pmf::test::CapturePipeline pipeline("filesrc location=" + dat + " ! cdxaparse");
  ASSERT_EQ(pipeline.play_to_end(), "");
  Bytes out;
  for (const auto &buffer : pipeline.buffers())
    out.insert(out.end(), PMF_BUFFER_DATA(buffer.get()),
               PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
  EXPECT_TRUE(contains(out, vcd.mpeg));
}

}  // namespace
}  // namespace pmf::cdxaparse::test
