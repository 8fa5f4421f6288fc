// flacdec reading a FLAC file the flac tool made, in pull mode: between a pad serving the file's
// ranges and a collecting pad, and behind filesrc in a pipeline; for a file with the tool's
// seek table and one without (libFLAC then searches the frames). The samples equal flac -d's,
// the duration in time and samples is ffprobe's, conversions follow the stream's format; seeks
// in time and in samples, flushing or not, segment seeks ending in segment-done, land on their
// sample with the new segment first and DISCONT on the first buffer; seeks it cannot serve are
// refused with nothing sent; in push mode seeks go upstream; damaged and cut files end with an
// error, never a hang, and a seek into the part a cut file lacks is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_decoder_queries.h"
#include "tests/support/pmf_test_pull.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::flac::test {
namespace {

using pmf::test::Bytes;

constexpr gint kRate = 44100;
constexpr std::size_t kFrameBytes = 4;  // a stereo 16-bit sample frame

PmfClockTime time_of(guint64 sample) {
  return pmf_util_uint64_scale_int(sample, PMF_SECOND, kRate);
}

// A FLAC file and what the tools read in it.
struct Media {
  std::string path;
  Bytes flac;
  Bytes reference;  // flac -d's samples, 16-bit little endian stereo
  guint64 samples = 0;
  std::string ffprobe_samples;   // stream=duration_ts
  double ffprobe_seconds = 0.0;  // format=duration
};

// The files of the tests, made once per process: |seektable| says whether flac writes one.
const Media &media(bool seektable) {
  static pmf::test::TempDir dir;
  static std::map<bool, Media> made;
  auto found = made.find(seektable);
  if (found != made.end())
    return found->second;
  Media &m = made[seektable];
  const std::string stem = seektable ? "table" : "plain";
  const std::string wav = dir.path(stem + ".wav"), raw = dir.path(stem + ".raw");
  m.path = dir.path(stem + ".flac");
  pmf::test::make_test_audio(wav, kRate, 3.0291);  // not a whole number of blocks
  std::vector<std::string> encode = {"flac", "-s", "-f", "--tag=TITLE=Pulled"};
  if (!seektable)
    encode.push_back("--no-seektable");
  encode.insert(encode.end(), {"-o", m.path, wav});
  pmf::test::run_tool(encode);
  pmf::test::run_tool({"flac", "-s", "-f", "-d", "--force-raw-format", "--endian=little",
                       "--sign=signed", "-o", raw, m.path});
  m.flac = pmf::test::read_file(m.path);
  m.reference = pmf::test::read_file(raw);
  m.samples = m.reference.size() / kFrameBytes;
  m.ffprobe_samples = pmf::test::ffprobe_entry(m.path, "a", "stream=duration_ts");
  m.ffprobe_seconds =
      g_ascii_strtod(pmf::test::run_tool({"ffprobe", "-v", "error", "-show_entries",
                                          "format=duration", "-of", "csv=p=0", m.path})
                         .c_str(),
                     nullptr);
  return m;
}

// The reference's samples [first, first + count) as bytes.
Bytes reference_at(const Media &m, guint64 first, guint64 count) {
  const auto begin = m.reference.begin() + std::ptrdiff_t(first * kFrameBytes);
  return Bytes(begin, begin + std::ptrdiff_t(count * kFrameBytes));
}

Bytes joined(const std::vector<pmf::test::BufferRef> &buffers) {
  Bytes out;
  for (const auto &b : buffers)
    out.insert(out.end(), PMF_BUFFER_DATA(b.get()),
               PMF_BUFFER_DATA(b.get()) + PMF_BUFFER_SIZE(b.get()));
  return out;
}

// flacdec between a pad serving the file's ranges and a collecting pad: pull mode.
class FlacDecPull : public ::testing::TestWithParam<bool>, protected pmf::test::PullHarness {
 protected:
  void SetUp() override {
    start("flacdec", media(GetParam()).flac);
    ASSERT_NE(state_, PMF_STATE_CHANGE_FAILURE);
  }

  const Media &file() const { return media(GetParam()); }

  bool seek(PmfFormat format, int flags, gint64 start, gint64 stop, gdouble rate = 1.0) {
    return pmf_pad_send_event(
        srcpad_, pmf_event_new_seek(rate, format, PmfSeekFlags(flags), PMF_SEEK_TYPE_SET, start,
                                    PMF_SEEK_TYPE_SET, stop));
  }

  // Waits until an end of stream carrying |seqnum| has arrived.
  bool wait_for_eos_of(guint32 seqnum) {
    for (guint count = collector_.eos_count();; ++count) {
      for (const auto &event : collector_.events()) {
        if (PMF_EVENT_TYPE(event.get()) == PMF_EVENT_EOS &&
            pmf_event_get_seqnum(event.get()) == seqnum)
          return true;
      }
      if (!collector_.wait_eos(count + 1))
        return false;
    }
  }

  // The buffers that arrived after the last flush.
  std::vector<pmf::test::BufferRef> buffers_after_last_flush() {
    const auto events = collector_.events();
    const auto before = collector_.buffers_before_events();
    auto buffers = collector_.buffers();
    for (std::size_t i = events.size(); i-- > 0;) {
      if (PMF_EVENT_TYPE(events[i].get()) == PMF_EVENT_FLUSH_STOP) {
        buffers.erase(buffers.begin(), buffers.begin() + std::ptrdiff_t(before[i]));
        break;
      }
    }
    return buffers;
  }

  // The first new segment that arrived: its start and stop, and how many buffers came before.
  struct Segment {
    gint64 start = -2, stop = -2;
    std::size_t buffers_before = 0;
  };
  std::optional<Segment> first_segment() {
    const auto events = collector_.events();
    const auto before = collector_.buffers_before_events();
    for (std::size_t i = 0; i < events.size(); i++) {
      if (PMF_EVENT_TYPE(events[i].get()) != PMF_EVENT_NEWSEGMENT)
        continue;
      Segment s;
      pmf_event_parse_new_segment(events[i].get(), nullptr, nullptr, nullptr, &s.start, &s.stop,
                                  nullptr);
      s.buffers_before = before[i];
      return s;
    }
    return std::nullopt;
  }

  // Buffers after the first, each following on from the one before in samples and time.
  void expect_contiguous(const std::vector<pmf::test::BufferRef> &buffers) {
    for (std::size_t i = 0; i < buffers.size(); i++) {
      PmfBuffer *b = buffers[i].get();
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(b), time_of(PMF_BUFFER_OFFSET(b))) << i;
      EXPECT_EQ(PMF_BUFFER_OFFSET_END(b) - PMF_BUFFER_OFFSET(b), PMF_BUFFER_SIZE(b) / kFrameBytes)
          << i;
      if (i > 0) {
        EXPECT_EQ(PMF_BUFFER_OFFSET(b), PMF_BUFFER_OFFSET_END(buffers[i - 1].get())) << i;
        EXPECT_FALSE(PMF_BUFFER_IS_DISCONT(b)) << i;
      }
    }
  }
};

TEST_P(FlacDecPull, PlaysTheFileAsFlacDoesAndKnowsItsDuration) {
  const Media &m = file();
  ASSERT_TRUE(collector_.wait_eos());
  const auto buffers = collector_.buffers();
  ASSERT_FALSE(buffers.empty());
  EXPECT_EQ(joined(buffers), m.reference);
  EXPECT_EQ(PMF_BUFFER_OFFSET(buffers.front().get()), 0u);
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(buffers.front().get()));
  expect_contiguous(buffers);
  const auto segment = first_segment();
  ASSERT_TRUE(segment);
  EXPECT_EQ(segment->buffers_before, 0u);
  EXPECT_EQ(segment->start, 0);

  PmfFormat format = PMF_FORMAT_DEFAULT;
  gint64 duration = -1;
  ASSERT_TRUE(pmf_element_query_duration(element_, &format, &duration));
  EXPECT_EQ(std::to_string(duration), m.ffprobe_samples);
  format = PMF_FORMAT_TIME;
  ASSERT_TRUE(pmf_element_query_duration(element_, &format, &duration));
  EXPECT_EQ(duration, gint64(time_of(m.samples)));
  // ffprobe prints microseconds.
  EXPECT_LE(std::fabs(double(duration) / 1e9 - m.ffprobe_seconds), 1e-6);

  PmfQuery *query = pmf_query_new_seeking(PMF_FORMAT_TIME);
  ASSERT_TRUE(pmf_pad_query(srcpad_, query));
  gboolean seekable = FALSE;
  gint64 end = 0;
  pmf_query_parse_seeking(query, nullptr, &seekable, nullptr, &end);
  pmf_query_unref(query);
  EXPECT_TRUE(seekable);
  EXPECT_EQ(end, duration);

  pmf::test::expect_conversions(
      element_,
      {{PMF_FORMAT_DEFAULT, kRate, PMF_FORMAT_TIME, gint64(PMF_SECOND)},
       {PMF_FORMAT_TIME, gint64(PMF_SECOND / 2), PMF_FORMAT_BYTES, gint64(kRate / 2 * kFrameBytes)},
       {PMF_FORMAT_BYTES, 4000, PMF_FORMAT_DEFAULT, 1000}});
}

// One seek: in |format| (samples or time) from |start| to |stop| (-1: the end); it lands on
// sample |lands| and plays to sample |until| (0: the end of the file).
struct SeekCase {
  const char *name;
  PmfFormat format;
  int flags;
  gint64 start, stop;
  guint64 lands, until;
};

constexpr int kFlush = PMF_SEEK_FLAG_FLUSH;
constexpr int kSegment = PMF_SEEK_FLAG_SEGMENT;

// The cases run one after the other on the same element, each once the one before has ended;
// "the end" of a file is filled in from its sample count.
TEST_P(FlacDecPull, SeeksLandOnTheirSample) {
  const Media &m = file();
  const guint64 end = m.samples;
  const SeekCase cases[] = {
      {"middle of a frame, samples", PMF_FORMAT_DEFAULT, kFlush, 60007, -1, 60007, 0},
      {"the start, time", PMF_FORMAT_TIME, kFlush, 0, -1, 0, 0},
      {"a sample's time", PMF_FORMAT_TIME, kFlush | PMF_SEEK_FLAG_ACCURATE, gint64(time_of(66150)),
       -1, 66150, 0},
      {"between two samples' times", PMF_FORMAT_TIME, kFlush, gint64(time_of(70001)) + 1, -1, 70002,
       0},
      {"near the end, samples", PMF_FORMAT_DEFAULT, kFlush, gint64(end) - 100, -1, end - 100, 0},
      {"segment in time", PMF_FORMAT_TIME, kFlush | kSegment, gint64(time_of(22050)),
       gint64(time_of(44433)), 22050, 44433},
      {"segment in samples, not flushing", PMF_FORMAT_DEFAULT, kSegment, 100000, 110000, 100000,
       110000},
      {"not flushing, time", PMF_FORMAT_TIME, 0, gint64(time_of(11025)), -1, 11025, 0},
      {"stop past the end", PMF_FORMAT_DEFAULT, kFlush, 5, gint64(end) + 50, 5, end},
      {"segment to the end", PMF_FORMAT_DEFAULT, kFlush | kSegment, gint64(end) - 4097, -1,
       end - 4097, 0},
      {"the end itself", PMF_FORMAT_DEFAULT, kFlush, gint64(end), -1, end, 0},
  };
  ASSERT_TRUE(collector_.wait_eos());
  for (const SeekCase &c : cases) {
    SCOPED_TRACE(c.name);
    const guint64 until = c.until ? c.until : end;
    const bool segment_seek = (c.flags & kSegment) != 0;
    collector_.clear();
    const guint eos_before = collector_.eos_count();
    ASSERT_TRUE(seek(c.format, c.flags, c.start, c.stop));
    if (segment_seek) {
      pmf::test::MessageRef start_message = pmf::test::pop_message(bus_, PMF_MESSAGE_SEGMENT_START);
      ASSERT_TRUE(start_message);
      gint64 position = -1;
      pmf_message_parse_segment_start(start_message.get(), nullptr, &position);
      EXPECT_EQ(position, gint64(time_of(c.lands)));
      pmf::test::MessageRef done = pmf::test::pop_message(bus_, PMF_MESSAGE_SEGMENT_DONE);
      ASSERT_TRUE(done);
      pmf_message_parse_segment_done(done.get(), nullptr, &position);
      EXPECT_EQ(position, gint64(time_of(until)));
      EXPECT_EQ(collector_.eos_count(), eos_before);
    } else {
      ASSERT_TRUE(collector_.wait_eos(eos_before + 1));
    }
    const auto segment = first_segment();
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->buffers_before, 0u);
    EXPECT_EQ(segment->start, gint64(time_of(c.lands)));
    EXPECT_EQ(segment->stop, c.until ? gint64(time_of(c.until)) : -1);
    const auto buffers = collector_.buffers();
    if (c.lands == end) {
      EXPECT_TRUE(buffers.empty());
      continue;
    }
    ASSERT_FALSE(buffers.empty());
    PmfBuffer *first = buffers.front().get();
    EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(first));
    EXPECT_EQ(PMF_BUFFER_OFFSET(first), c.lands);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(first), time_of(c.lands));
    expect_contiguous(buffers);
    EXPECT_EQ(PMF_BUFFER_OFFSET_END(buffers.back().get()), until);
    EXPECT_EQ(joined(buffers), reference_at(m, c.lands, until - c.lands));
  }
}

// Seeks it cannot serve are refused before anything goes downstream, and leave the position
// where it was.
TEST_P(FlacDecPull, RefusesSeeksItCannotServe) {
  const Media &m = file();
  ASSERT_TRUE(collector_.wait_eos());
  collector_.clear();
  EXPECT_FALSE(seek(PMF_FORMAT_DEFAULT, kFlush, gint64(m.samples) + 1, -1));
  EXPECT_FALSE(seek(PMF_FORMAT_BYTES, kFlush, 1000, -1));
  EXPECT_FALSE(seek(PMF_FORMAT_TIME, kFlush, 0, -1, -1.0));
  EXPECT_FALSE(seek(PMF_FORMAT_DEFAULT, kFlush, 5000, 4000));
  EXPECT_TRUE(collector_.events().empty());
  EXPECT_TRUE(collector_.buffers().empty());
}

// A file cut in half: its STREAMINFO counts samples that are not there. Played to the cut it
// ends with an error; a seek into the missing half fails in libFLAC and is refused, and the
// decoder still lands the next seek on its sample.
TEST_P(FlacDecPull, SeeksIntoAMissingPartAreRefusedAndTheNextLands) {
  const Media &m = file();
  stop();
  start("flacdec", Bytes(m.flac.begin(), m.flac.begin() + std::ptrdiff_t(m.flac.size() / 2)));
  ASSERT_NE(state_, PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(collector_.wait_eos());
  pmf::test::MessageRef error = pmf::test::pop_message(bus_, PMF_MESSAGE_ERROR);
  EXPECT_TRUE(error);
  collector_.clear();
  EXPECT_FALSE(seek(PMF_FORMAT_DEFAULT, kFlush, gint64(m.samples * 7 / 8), -1));
  // The task goes on from where it stood, at the cut, and ends again at some time: what
  // counts is the end carrying the number of the seek that lands, and what its flush let
  // through.
  collector_.clear();
  PmfEvent *landing = pmf_event_new_seek(1.0, PMF_FORMAT_DEFAULT, PmfSeekFlags(kFlush),
                                         PMF_SEEK_TYPE_SET, 30011, PMF_SEEK_TYPE_SET, 40000);
  const guint32 seqnum = pmf_event_get_seqnum(landing);
  ASSERT_TRUE(pmf_pad_send_event(srcpad_, landing));
  ASSERT_TRUE(wait_for_eos_of(seqnum));
  const auto buffers = buffers_after_last_flush();
  ASSERT_FALSE(buffers.empty());
  EXPECT_EQ(PMF_BUFFER_OFFSET(buffers.front().get()), 30011u);
  EXPECT_EQ(joined(buffers), reference_at(m, 30011, 40000 - 30011));
}

INSTANTIATE_TEST_SUITE_P(Files, FlacDecPull, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &param) {
                           return param.param ? std::string("WithSeekTable")
                                              : std::string("WithoutSeekTable");
                         });

// Behind filesrc in a pipeline: prerolled, sought in time and played from there; the pipeline
// learns the duration from it.
TEST(FlacDecFilesrc, SeeksWhilePrerolledAndAnswersTheDuration) {
  const Media &m = media(true);
  pmf::test::CapturePipeline pipeline("filesrc location=" + m.path + " ! flacdec");
  ASSERT_TRUE(pipeline.preroll());
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 duration = -1;
  ASSERT_TRUE(pmf_element_query_duration(pipeline.pipeline(), &format, &duration));
  EXPECT_EQ(duration, gint64(time_of(m.samples)));
  const guint64 target = 2 * kRate + 17;
  ASSERT_TRUE(pmf_element_send_event(
      pipeline.pipeline(),
      pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PmfSeekFlags(kFlush | PMF_SEEK_FLAG_ACCURATE),
                         PMF_SEEK_TYPE_SET, gint64(time_of(target)), PMF_SEEK_TYPE_NONE, -1)));
  ASSERT_EQ(pipeline.play_to_end(), "");
  // What went out before the flush came first: take what follows the target's buffer.
  const auto buffers = pipeline.buffers();
  std::size_t at = buffers.size();
  for (std::size_t i = 0; i < buffers.size(); i++)
    if (PMF_BUFFER_OFFSET(buffers[i].get()) == target)
      at = i;
  ASSERT_LT(at, buffers.size());
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(buffers[at].get()));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[at].get()), time_of(target));
  EXPECT_EQ(joined({buffers.begin() + std::ptrdiff_t(at), buffers.end()}),
            reference_at(m, target, m.samples - target));
}

// In push mode a seek goes upstream: behind a queue nothing upstream seeks in time, and the
// refused seek leaves playback as it was.
TEST(FlacDecPush, SeeksUpstreamCannotServeAreRefused) {
  const Media &m = media(true);
  pmf::test::CapturePipeline pipeline("filesrc location=" + m.path + " ! queue ! flacdec");
  ASSERT_TRUE(pipeline.preroll());
  EXPECT_FALSE(pmf_element_send_event(
      pipeline.pipeline(),
      pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PmfSeekFlags(kFlush), PMF_SEEK_TYPE_SET,
                         gint64(PMF_SECOND), PMF_SEEK_TYPE_NONE, -1)));
  ASSERT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(joined(pipeline.buffers()), m.reference);
}

// Behind flacparse, which seeks in time itself: the decoder follows its frames after the flush,
// each buffer holding the reference's samples at its offset.
TEST(FlacDecPush, SeeksGoUpstreamToFlacparse) {
  const Media &m = media(true);
  pmf::test::CapturePipeline pipeline("filesrc location=" + m.path + " ! flacparse ! flacdec");
  ASSERT_TRUE(pipeline.preroll());
  const guint64 target = kRate + kRate / 2;
  ASSERT_TRUE(pmf_element_send_event(
      pipeline.pipeline(),
      pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PmfSeekFlags(kFlush), PMF_SEEK_TYPE_SET,
                         gint64(time_of(target)), PMF_SEEK_TYPE_NONE, -1)));
  ASSERT_EQ(pipeline.play_to_end(), "");
  const auto buffers = pipeline.buffers();
  std::size_t at = buffers.size();
  for (std::size_t i = buffers.size(); i-- > 0;) {
    if (PMF_BUFFER_OFFSET(buffers[i].get()) <= target) {
      at = i;
      break;
    }
  }
  ASSERT_LT(at, buffers.size());
  const guint64 from = PMF_BUFFER_OFFSET(buffers[at].get());
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(buffers[at].get()));  // after the flush, not played through
  EXPECT_GT(from + 4096, target);
  EXPECT_EQ(joined({buffers.begin() + std::ptrdiff_t(at), buffers.end()}),
            reference_at(m, from, m.samples - from));
}

// Damaged files end, with an error where no whole stream is there; what decodes before the
// damage is flac -d's.
TEST(FlacDecDamaged, EndsWithAnErrorNeverAHang) {
  const Media &m = media(true);
  pmf::test::TempDir dir;
  struct Damage {
    const char *name;
    std::string bytes;
    bool error;
  };
  const std::string flac(m.flac.begin(), m.flac.end());
  std::string zeroed = flac;
  std::fill(zeroed.begin() + std::ptrdiff_t(flac.size() / 2),
            zeroed.begin() + std::ptrdiff_t(flac.size() / 2 + 3000), '\0');
  std::string garbled_info = flac;
  garbled_info[4] = '\x7f';  // the STREAMINFO block's type
  const Damage damages[] = {
      {"noise", std::string(100000, '\x55'), true},
      {"cut in the middle", flac.substr(0, flac.size() / 2), true},
      {"cut inside the metadata", flac.substr(0, 30), true},
      {"no STREAMINFO", garbled_info, true},
      {"zeroed in the middle", zeroed, false},
  };
  for (const Damage &d : damages) {
    SCOPED_TRACE(d.name);
    const std::string path = dir.write_file("damaged.flac", d.bytes);
    const auto got = pmf::test::decode_with("filesrc location=" + path + " ! flacdec");
    EXPECT_NE(got.error, "no end of stream");
    EXPECT_EQ(got.error != "", d.error) << got.error;
    // Until the damage, the samples are the reference's.
    std::size_t sample = 0;
    for (std::size_t i = 0; i < got.buffers.size() && sample * kFrameBytes < flac.size() / 4; i++) {
      const Bytes want = reference_at(m, sample, got.buffers[i].size() / kFrameBytes);
      EXPECT_EQ(got.buffers[i], want) << i;
      sample += got.buffers[i].size() / kFrameBytes;
    }
  }
}

}  // namespace
}  // namespace pmf::flac::test
