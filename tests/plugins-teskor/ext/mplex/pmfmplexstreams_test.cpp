// The mplex library's view of the element: a pad's bytes read through its input bit stream
// (short reads at the end, waits woken by the end of output) and the output stream pushing on
// the source pad across segments; pads refused while the multiplexer runs.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include <cstring>
#include <thread>
#include <vector>

#include "plugins-teskor/ext/mplex/pmfmplex.h"
#include "plugins-teskor/ext/mplex/pmfmplexibitstream.h"
#include "plugins-teskor/ext/mplex/pmfmplexoutputstream.h"

#include "tests/support/pmf_test_bound.h"

namespace pmf::mplex::test {
namespace {

PmfStaticPadTemplate any_sink =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// The reader's entry point, as the library calls it.
class ReadableStream : public PmfMplexIBitStream {
 public:
  using PmfMplexIBitStream::PmfMplexIBitStream;
  size_t read(uint8_t *buf, size_t count) { return ReadStreamBytes(buf, count); }
};

class MplexStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mplex_ = PMF_MPLEX(g_object_ref_sink(g_object_new(PMF_TYPE_MPLEX, nullptr)));
    pad_ = pmf_element_get_request_pad(PMF_ELEMENT(mplex_), "audio_%d");
    ASSERT_NE(pad_, nullptr);
    mpad_ = static_cast<PmfMplexPad *>(PMF_PAD_ELEMENT_PRIVATE(pad_));
  }
  void TearDown() override {
    pmf_object_unref(pad_);
    pmf_object_unref(mplex_);
  }

  // Puts |size| bytes into the pad's adapter as its streaming thread would.
  void add_bytes(std::size_t size, bool eos) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(size));
    memset(PMF_BUFFER_DATA(buffer), 0x5a, size);
    g_mutex_lock(&mplex_->tlock);
    pmf_adapter_push(mpad_->adapter, buffer);
    mpad_->eos = eos;
    g_cond_broadcast(&mpad_->cond);
    g_mutex_unlock(&mplex_->tlock);
  }

  PmfMplex *mplex_ = nullptr;
  PmfPad *pad_ = nullptr;
  PmfMplexPad *mpad_ = nullptr;
};

TEST_F(MplexStreamsTest, AReadAtTheEndOfAPadGetsWhatIsLeftThenNothing) {
  add_bytes(100, true);
  ReadableStream stream(mpad_, 64 * 1024);
  std::vector<uint8_t> out(4096);
  EXPECT_EQ(stream.read(out.data(), out.size()), 100u);
  EXPECT_EQ(out[99], 0x5a);
  EXPECT_EQ(stream.read(out.data(), out.size()), 0u);
  EXPECT_EQ(mpad_->needed, 0u);
}

TEST_F(MplexStreamsTest, AWaitingReadReturnsWhatIsThereWhenTheOutputCloses) {
  add_bytes(10, false);
  ReadableStream stream(mpad_, 64 * 1024);
  size_t got = 1234;
  std::thread reader([&] {
    std::vector<uint8_t> out(4096);
    got = stream.read(out.data(), out.size());
  });
  // The reader says what it waits for before it waits.
  g_mutex_lock(&mplex_->tlock);
  while (mpad_->needed != 4096)
    g_cond_wait(&mpad_->cond, &mplex_->tlock);
  g_mutex_unlock(&mplex_->tlock);

  PmfPad *src = pmf_element_get_static_pad(PMF_ELEMENT(mplex_), "src");
  PmfMplexOutputStream output(mplex_, src);
  output.Close();
  reader.join();
  pmf_object_unref(src);
  EXPECT_EQ(got, 10u);
  EXPECT_TRUE(mplex_->eos);
}

TEST_F(MplexStreamsTest, DataArrivingWakesAWaitingRead) {
  ReadableStream stream(mpad_, 64 * 1024);
  size_t got = 0;
  std::thread reader([&] {
    std::vector<uint8_t> out(300);
    got = stream.read(out.data(), out.size());
  });
  g_mutex_lock(&mplex_->tlock);
  while (mpad_->needed != 300)
    g_cond_wait(&mpad_->cond, &mplex_->tlock);
  g_mutex_unlock(&mplex_->tlock);
  add_bytes(200, false);
  add_bytes(200, false);
  reader.join();
  EXPECT_EQ(got, 300u);
  EXPECT_EQ(pmf_adapter_available(mpad_->adapter), 100u);
}

TEST_F(MplexStreamsTest, SegmentsRestartTheirSizeAndOutputGoesOn) {
  PmfPad *src = pmf_element_get_static_pad(PMF_ELEMENT(mplex_), "src");
  PmfPad *sink = pmf_check_setup_sink_pad(PMF_ELEMENT(mplex_), &any_sink, nullptr);
  pmf_pad_set_active(sink, TRUE);
  pmf_pad_set_active(src, TRUE);
  {
    PmfMplexOutputStream output(mplex_, src);
    uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    output.Write(bytes, 10);
    EXPECT_EQ(output.SegmentSize(), 10u);
    output.NextSegment();
    EXPECT_EQ(output.SegmentSize(), 0u);
    output.Write(bytes + 5, 5);
    EXPECT_EQ(output.SegmentSize(), 5u);
  }
  EXPECT_EQ(mplex_->srcresult, PMF_FLOW_OK);
  ASSERT_EQ(g_list_length(buffers), 2u);
  EXPECT_EQ(PMF_BUFFER_SIZE(PMF_BUFFER(buffers->data)), 10u);
  EXPECT_EQ(PMF_BUFFER_DATA(PMF_BUFFER(buffers->next->data))[0], 6);
  pmf_check_drop_buffers();
  pmf_pad_set_active(src, FALSE);
  pmf_pad_set_active(sink, FALSE);
  pmf_check_teardown_sink_pad(PMF_ELEMENT(mplex_));
  pmf_object_unref(src);
}

// A pad whose bytes are not the stream its caps announce: the library is not run on them (it
// would end the process), a stream error is posted and the output ends. Pads are refused from
// the start of the task to the reset.
TEST_F(MplexStreamsTest, DataUnlikeItsCapsIsAnErrorAndPadsWaitForTheReset) {
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(PMF_ELEMENT(mplex_), bus);
  PmfPad *src = pmf_element_get_static_pad(PMF_ELEMENT(mplex_), "src");
  PmfPad *sink = pmf_check_setup_sink_pad(PMF_ELEMENT(mplex_), &any_sink, nullptr);
  pmf_pad_set_active(sink, TRUE);
  ASSERT_EQ(pmf_element_set_state(PMF_ELEMENT(mplex_), PMF_STATE_PAUSED), PMF_STATE_CHANGE_SUCCESS);

  add_bytes(300, true);  // no MPEG audio frame header in them
  PmfCaps *caps = pmf_caps_from_string("audio/mpeg, mpegversion = (int) 1, layer = (int) 2");
  ASSERT_TRUE(pmf_pad_set_caps(pad_, caps));
  pmf_caps_unref(caps);
  EXPECT_EQ(pmf_element_get_request_pad(PMF_ELEMENT(mplex_), "video_%d"), nullptr);

  PmfMessage *message =
      pmf_bus_timed_pop_filtered(bus, pmf::test::bound(60 * PMF_SECOND), PMF_MESSAGE_ERROR);
  ASSERT_NE(message, nullptr);
  GError *error = nullptr;
  pmf_message_parse_error(message, &error, nullptr);
  EXPECT_EQ(error->domain, PMF_STREAM_ERROR);
  EXPECT_EQ(error->code, PMF_STREAM_ERROR_WRONG_TYPE);
  g_error_free(error);
  pmf_message_unref(message);

  EXPECT_EQ(pmf_element_set_state(PMF_ELEMENT(mplex_), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(g_list_length(buffers), 0u);
  PmfPad *video = pmf_element_get_request_pad(PMF_ELEMENT(mplex_), "video_%d");
  EXPECT_NE(video, nullptr);
  if (video)
    pmf_object_unref(video);

  pmf_pad_set_active(sink, FALSE);
  pmf_check_teardown_sink_pad(PMF_ELEMENT(mplex_));
  pmf_object_unref(src);
  pmf_element_set_bus(PMF_ELEMENT(mplex_), nullptr);
  while (PmfMessage *rest = pmf_bus_pop(bus))
    pmf_message_unref(rest);
  pmf_object_unref(bus);
}

std::vector<PmfEventType> sink_events;  // guarded by check_mutex

gboolean record_event(PmfPad *, PmfEvent *event) noexcept {
  g_mutex_lock(&check_mutex);
  sink_events.push_back(PMF_EVENT_TYPE(event));
  g_mutex_unlock(&check_mutex);
  pmf_event_unref(event);
  return TRUE;
}

// Pads that end before any caps came leave nothing to multiplex: the output ends at once,
// without the library.
TEST_F(MplexStreamsTest, PadsEndingWithoutDataEndTheOutput) {
  PmfPad *video = pmf_element_get_request_pad(PMF_ELEMENT(mplex_), "video_%d");
  PmfPad *sink = pmf_check_setup_sink_pad(PMF_ELEMENT(mplex_), &any_sink, nullptr);
  pmf_pad_set_event_function(sink, record_event);
  pmf_pad_set_active(sink, TRUE);
  ASSERT_EQ(pmf_element_set_state(PMF_ELEMENT(mplex_), PMF_STATE_PAUSED), PMF_STATE_CHANGE_SUCCESS);
  ASSERT_TRUE(pmf_pad_send_event(pad_, pmf_event_new_eos()));
  g_mutex_lock(&check_mutex);
  EXPECT_TRUE(sink_events.empty());  // the video pad may still bring data
  g_mutex_unlock(&check_mutex);
  ASSERT_TRUE(pmf_pad_send_event(video, pmf_event_new_eos()));
  g_mutex_lock(&check_mutex);
  EXPECT_EQ(sink_events, std::vector<PmfEventType>{PMF_EVENT_EOS});
  sink_events.clear();
  g_mutex_unlock(&check_mutex);

  pmf_element_set_state(PMF_ELEMENT(mplex_), PMF_STATE_NULL);
  pmf_pad_set_active(sink, FALSE);
  pmf_check_teardown_sink_pad(PMF_ELEMENT(mplex_));
  pmf_object_unref(video);
}

}  // namespace
}  // namespace pmf::mplex::test
