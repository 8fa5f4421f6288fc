// pmfrtpjitterbuffer as the module registers it, fed faster than its task takes packets out:
// packets that come while the task is already woken, or busy pushing, wake it no more, and
// still every one comes out once, in order, with the reordered ones put back.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>
#include <pmf/rtp/pmfrtpbuffer.h>

#include <algorithm>
#include <vector>

#include "tests/support/pmf_test_bound.h"

namespace pmf::pmfrtpmanager::test {
namespace {

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS("application/x-rtp"));
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS("application/x-rtp"));

constexpr guint kPayload = 20;

// A PCMA packet: sequence |seq|, RTP time 160 per packet.
PmfBuffer *packet(guint16 seq, PmfCaps *caps) {
  PmfBuffer *b = pmf_rtp_buffer_new_allocate(kPayload, 0, 0);
  pmf_rtp_buffer_set_payload_type(b, 8);
  pmf_rtp_buffer_set_seq(b, seq);
  pmf_rtp_buffer_set_timestamp(b, guint32(seq) * 160);
  pmf_rtp_buffer_set_ssrc(b, 0x5EED1234);
  pmf_buffer_set_caps(b, caps);
  return b;
}

// The sequence numbers of what came out, once |count| buffers did or the bound passed.
std::vector<guint16> wait_for_output(guint count) {
  std::vector<guint16> seqs;
  const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(10 * G_TIME_SPAN_SECOND);
  g_mutex_lock(&check_mutex);
  while (g_list_length(buffers) < count)
    if (!g_cond_wait_until(&check_cond, &check_mutex, end))
      break;
  for (GList *l = buffers; l; l = l->next)
    seqs.push_back(pmf_rtp_buffer_get_seq(PMF_BUFFER(l->data)));
  g_mutex_unlock(&check_mutex);
  return seqs;
}

TEST(PmfRtpJitterBufferTest, ABurstFasterThanTheTaskComesOutWholeAndInOrder) {
  PmfElement *jb = pmf_check_setup_element("pmfrtpjitterbuffer");
  ASSERT_NE(jb, nullptr);
  PmfPad *src = pmf_check_setup_src_pad(jb, &src_template, nullptr);
  PmfPad *sink = pmf_check_setup_sink_pad(jb, &sink_template, nullptr);
  pmf_pad_set_active(src, TRUE);
  pmf_pad_set_active(sink, TRUE);
  ASSERT_NE(pmf_element_set_state(jb, PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(
      pmf_pad_push_event(src, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  PmfCaps *caps = pmf_caps_from_string(
      "application/x-rtp, media=(string)audio, payload=(int)8, clock-rate=(int)8000, "
      "encoding-name=(string)PCMA");

  // Back to back, every hundredth packet swapped with the next, across the 16-bit wrap.
  constexpr guint kCount = 5000;
  constexpr guint16 kFirst = 65000;
  std::vector<guint16> order;
  for (guint i = 0; i < kCount; ++i)
    order.push_back(guint16(kFirst + i));
  for (guint i = 50; i + 1 < kCount; i += 100)
    std::swap(order[i], order[i + 1]);
  for (guint16 seq : order)
    ASSERT_EQ(pmf_pad_push(src, packet(seq, caps)), PMF_FLOW_OK);
  pmf_caps_unref(caps);

  std::vector<guint16> want;
  for (guint i = 0; i < kCount; ++i)
    want.push_back(guint16(kFirst + i));
  EXPECT_EQ(wait_for_output(kCount), want);
  guint64 lost = G_MAXUINT64;
  g_object_get(jb, "packets-lost", &lost, NULL);
  EXPECT_EQ(lost, 0u);

  pmf_element_set_state(jb, PMF_STATE_NULL);
  pmf_check_drop_buffers();
  pmf_pad_set_active(src, FALSE);
  pmf_pad_set_active(sink, FALSE);
  pmf_check_teardown_src_pad(jb);
  pmf_check_teardown_sink_pad(jb);
  pmf_check_teardown_element(jb);
}

}  // namespace
}  // namespace pmf::pmfrtpmanager::test
