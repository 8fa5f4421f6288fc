// sdidemux on PAL frames packed by the test into 10-bit BT.656 lines, cut into odd-sized
// buffers: the frames it pushes are the source fields reduced to 8 bits, stamped 0, 40 ms,
// ...; garbage, a discontinuity in mid-line and lines cut across buffers realign; the caps
// query answers the caps pushed. sdimux takes data and produces nothing. The module's
// factories.
#include <gtest/gtest.h>
#include <pmf/app/pmfappsrc.h>

#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_launch.h"

namespace pmf::sdi::test {
namespace {

using pmf::test::LaunchPipeline;

constexpr int kLines = 625, kGroups = 432;

// A PAL frame's 8-bit active picture, 576 rows of 1440 UYVY bytes, of samples 16..235.
std::vector<guint8> picture(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<guint8> p(576 * 1440);
  for (guint8 &b : p)
    b = guint8(16 + rng() % 220);
  return p;
}

// Four 10-bit samples into 5 bytes, least significant first.
void pack(std::vector<guint8> &out, const int s[4]) {
  const guint64 v =
      guint64(s[0]) | (guint64(s[1]) << 10) | (guint64(s[2]) << 20) | (guint64(s[3]) << 30);
  for (int i = 0; i < 5; ++i)
    out.push_back(guint8(v >> (8 * i)));
}

// Line |n| (1-based) of a frame of |pic|: EAV, blanking, SAV, active samples.
void line(std::vector<guint8> &out, const std::vector<guint8> &pic, int n) {
  const bool f = n > 312;
  const bool active1 = n >= 23 && n <= 310, active2 = n >= 336 && n <= 623;
  const bool v = !(active1 || active2);
  auto code = [&](bool h) {
    const int xy = 0x200 | (f ? 0x100 : 0) | (v ? 0x80 : 0) | (h ? 0x40 : 0);
    const int s[4] = {0x3ff, 0, 0, xy << 0};
    pack(out, s);
  };
  code(true);
  for (int g = 1; g < 71; ++g) {
    const int s[4] = {0x200, 0x40, 0x200, 0x40};
    pack(out, s);
  }
  code(false);
  const int row = active1 ? 2 * (n - 23) : active2 ? 2 * (n - 336) + 1 : -1;
  for (int g = 0; g < 360; ++g) {
    int s[4] = {0x200, 0x40, 0x200, 0x40};
    if (row >= 0)
      for (int k = 0; k < 4; ++k)
        s[k] = (pic[size_t(row) * 1440 + size_t(g) * 4 + size_t(k)] << 2) | ((g + k) & 3);
    pack(out, s);
  }
}

struct Seen {
  std::mutex lock;
  std::vector<std::vector<guint8>> frames;
  std::vector<PmfClockTime> stamps;
};

gboolean keep(PmfPad *, PmfBuffer *buffer, gpointer data) {
  auto *seen = static_cast<Seen *>(data);
  std::lock_guard guard(seen->lock);
  seen->frames.emplace_back(PMF_BUFFER_DATA(buffer),
                            PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  seen->stamps.push_back(PMF_BUFFER_TIMESTAMP(buffer));
  return TRUE;
}

// Pushes |stream| through sdidemux in pieces of the sizes in |cuts| (cycled); |discont| marks
// the piece starting at that byte a discontinuity.
void run(const std::vector<guint8> &stream, const std::vector<size_t> &cuts, Seen *seen,
         size_t discont = size_t(-1)) {
  LaunchPipeline pipeline("appsrc name=src ! sdidemux name=demux ! fakesink name=sink");
  PmfPad *pad = pmf_element_get_static_pad(pipeline.sink(), "sink");
  pmf_pad_add_buffer_probe(pad, G_CALLBACK(keep), seen);
  pmf_object_unref(pad);
  PmfElement *src = pipeline.element("src");
  PmfCaps *caps = pmf_caps_from_string("application/x-raw-sdi");
  g_object_set(src, "caps", caps, nullptr);
  pmf_caps_unref(caps);
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  size_t pos = 0, i = 0;
  while (pos < stream.size()) {
    size_t n = std::min(cuts[i++ % cuts.size()], stream.size() - pos);
    if (pos < discont && pos + n > discont)
      n = discont - pos;
    PmfBuffer *buf = pmf_buffer_new_and_alloc(guint(n));
    memcpy(PMF_BUFFER_DATA(buf), stream.data() + pos, n);
    if (pos == discont)
      PMF_BUFFER_FLAG_SET(buf, PMF_BUFFER_FLAG_DISCONT);
    ASSERT_EQ(pmf_app_src_push_buffer(PMF_APP_SRC(src), buf), PMF_FLOW_OK);
    pos += n;
  }
  pmf_app_src_end_of_stream(PMF_APP_SRC(src));
  pmf::test::MessageRef m = pmf::test::pop_message(
      pipeline.bus(), PmfMessageType(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR), 20 * PMF_SECOND);
  ASSERT_TRUE(m);
  EXPECT_EQ(PMF_MESSAGE_TYPE(m.get()), PMF_MESSAGE_EOS);
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
}

// The last lines of a frame (field 2), then whole frames of |pics|.
std::vector<guint8> stream_of(const std::vector<std::vector<guint8>> &pics) {
  std::vector<guint8> out;
  for (int n = 620; n <= kLines; ++n)
    line(out, pics[0], n);
  for (const auto &pic : pics)
    for (int n = 1; n <= kLines; ++n)
      line(out, pic, n);
  line(out, pics[0], 1);
  return out;
}

TEST(SdiDemux, FramesAreTheFieldsReducedTo8BitsInOddSizedBuffers) {
  const std::vector<std::vector<guint8>> pics = {picture(1), picture(2)};
  Seen seen;
  run(stream_of(pics), {997, 1, 4099, 2160, 13}, &seen);
  ASSERT_EQ(seen.frames.size(), 2u);
  EXPECT_TRUE(seen.frames[0] == pics[0]);
  EXPECT_TRUE(seen.frames[1] == pics[1]);
  EXPECT_EQ(seen.stamps, (std::vector<PmfClockTime>{0, 40 * PMF_MSECOND}));
}

TEST(SdiDemux, GarbageAndADiscontinuityInMidLineRealign) {
  const std::vector<std::vector<guint8>> pics = {picture(3), picture(4), picture(5)};
  std::vector<guint8> stream = stream_of(pics);
  const size_t line_bytes = kGroups * 5;
  // Garbage in the middle of the second frame, without a discontinuity: that frame is lost,
  // the third found again.
  const size_t at = line_bytes * (6 + kLines + 300) + 77;
  stream.insert(stream.begin() + std::ptrdiff_t(at), 3001, guint8(0x5a));
  Seen seen;
  run(stream, {4096}, &seen);
  ASSERT_EQ(seen.frames.size(), 2u);
  EXPECT_TRUE(seen.frames[0] == pics[0]);
  EXPECT_TRUE(seen.frames[1] == pics[2]);

  // A discontinuity starting in the middle of a line of the lead-in: realigned at the next
  // line, nothing lost.
  Seen again;
  const std::vector<std::vector<guint8>> two = {picture(6), picture(7)};
  run(stream_of(two), {5000}, &again, line_bytes + 1234);
  ASSERT_EQ(again.frames.size(), 2u);
  EXPECT_TRUE(again.frames[0] == two[0]);
}

TEST(SdiDemux, NoFrameStartNoFrame) {
  // Only field 1 lines: the field-2-to-field-1 change never comes.
  std::vector<guint8> stream;
  const std::vector<guint8> pic = picture(8);
  for (int n = 1; n <= 312; ++n)
    line(stream, pic, n);
  Seen seen;
  run(stream, {3333}, &seen);
  EXPECT_TRUE(seen.frames.empty());
}

TEST(SdiDemux, TheCapsQueryAnswersTheCapsPushed) {
  PmfElement *demux = pmf_element_factory_make("sdidemux", nullptr);
  pmf_object_ref_sink(demux);
  PmfPad *src = pmf_element_get_static_pad(demux, "src");
  PmfCaps *caps = pmf_pad_get_caps(src);
  gint height = 0, num = 0, den = 0;
  ASSERT_EQ(pmf_caps_get_size(caps), 1u);
  pmf_structure_get_int(pmf_caps_get_structure(caps, 0), "height", &height);
  pmf_structure_get_fraction(pmf_caps_get_structure(caps, 0), "framerate", &num, &den);
  EXPECT_EQ(height, 576);
  EXPECT_EQ(num, 25);
  EXPECT_EQ(den, 1);
  pmf_caps_unref(caps);
  pmf_object_unref(src);
  pmf_object_unref(demux);
}

// Frames go in and the stream ends well, with nothing out; queries fail, there are no query
// types, and every state change succeeds at once.
TEST(SdiMux, TakesDataProducesNothingAndAnswersNoQueries) {
  LaunchPipeline pipeline(
      "videotestsrc num-buffers=3 ! video/x-raw-yuv,format=(fourcc)UYVY,width=720,height=576,"
      "framerate=25/1,interlaced=TRUE,pixel-aspect-ratio=12/11,chroma-site=mpeg2,"
      "color-matrix=sdtv ! sdimux name=mux ! fakesink name=sink signal-handoffs=true");
  int handoffs = 0;
  PmfElement *sink = pmf_bin_get_by_name(PMF_BIN(pipeline.pipeline()), "sink");
  g_signal_connect(sink, "handoff",
                   G_CALLBACK(+[](PmfElement *, PmfBuffer *, PmfPad *, gpointer count) {
                     g_atomic_int_inc(static_cast<int *>(count));
                   }),
                   &handoffs);
  EXPECT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(g_atomic_int_get(&handoffs), 0);
  pmf_object_unref(sink);

  PmfElement *mux = pmf_element_factory_make("sdimux", nullptr);
  pmf_object_ref_sink(mux);
  for (PmfState state : {PMF_STATE_READY, PMF_STATE_PAUSED, PMF_STATE_PLAYING, PMF_STATE_NULL})
    EXPECT_EQ(pmf_element_set_state(mux, state), PMF_STATE_CHANGE_SUCCESS);
  const PmfQueryType *types = pmf_element_get_query_types(mux);
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types[0], PMF_QUERY_NONE);
  PmfQuery *query = pmf_query_new_duration(PMF_FORMAT_TIME);
  EXPECT_FALSE(pmf_element_query(mux, query));
  PmfPad *src = pmf_element_get_static_pad(mux, "src");
  EXPECT_FALSE(pmf_pad_query(src, query));
  pmf_query_unref(query);
  pmf_object_unref(src);
  pmf_object_unref(mux);
}

TEST(SdiModule, RegistersBothElements) {
  pmf::test::expect_factory_order("sdi", {"sdidemux", "sdimux"});
  pmf::test::expect_factory_details("sdidemux", PMF_RANK_NONE, "sdi", "SDI Demuxer", "Demuxer",
                                    "Demultiplex SDI streams into raw audio and video");
  pmf::test::expect_factory_details("sdimux", PMF_RANK_NONE, "sdi", "SDI Muxer", "Muxer",
                                    "Multiplex raw audio and video into SDI");
}

}  // namespace
}  // namespace pmf::sdi::test
