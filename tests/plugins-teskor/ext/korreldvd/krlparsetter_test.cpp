// The DVD aspect-ratio setter between test pads: caps that already have the disc's ratio pass,
// others get the corrected pixel aspect ratio on their buffers; a buffer allocated through the
// setter is a wrapper that leaves as the downstream buffer; caps without a size are left alone.
// The wrapped buffer on its own: metadata, read-only marking, release.
#include "plugins-teskor/ext/korreldvd/krlparsetter.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins-teskor/ext/korreldvd/korreldvd-events.h"
#include "plugins-teskor/ext/korreldvd/krlwrappedbuffer.h"
#include "tests/support/pmf_test_pads.h"

namespace pmf::korreldvd::test {
namespace {

using pmf::test::PadRef;

// Checks how the setter turns a DVD's video format into a pixel aspect ratio on caps, buffers and
// allocations. A setter test first sends the format with video_format, then pushes buffers into
// in_ or allocates through it; out_ keeps what arrives in got_ and what it handed out in
// allocated_, so both sides of a wrapper can be compared. Caps are compared as text, which makes
// field order and spelling count. The last test handles a wrapped buffer without pads and follows
// the reference counts of its inner buffer and owner.
std::string caps_text(PmfCaps *caps) {
  if (!caps)
    return "";
  gchar *text = pmf_caps_to_string(caps);
  std::string s = text;
  g_free(text);
  return s;
}

class ParSetterTest : public ::testing::Test {
 public:
  void SetUp() override {
    setter_ = PMF_ELEMENT(pmf_object_ref_sink(g_object_new(KRL_TYPE_PAR_SETTER, nullptr)));
    in_ = pmf::test::make_pad("in", PMF_PAD_SRC);
    out_ = pmf::test::make_pad("out", PMF_PAD_SINK);
    pmf_pad_set_element_private(out_.get(), this);
    pmf_pad_set_chain_function(out_.get(), [](PmfPad *p, PmfBuffer *b) -> PmfFlowReturn {
      auto *self = static_cast<ParSetterTest *>(pmf_pad_get_element_private(p));
      // The reference is kept so that tests can look at the buffer after the push; TearDown
      // releases it.
      self->got_.push_back(b);
      return PMF_FLOW_OK;
    });
    pmf_pad_set_event_function(out_.get(), [](PmfPad *p, PmfEvent *e) -> gboolean {
      auto *self = static_cast<ParSetterTest *>(pmf_pad_get_element_private(p));
      if (const gchar *c = dvd_event_command(e))
        self->events_.emplace_back(c);
      pmf_event_unref(e);
      return TRUE;
    });
    // Hands out a fresh buffer with the caps it was asked for, which is how a test sees what the
    // setter requested downstream.
    pmf_pad_set_bufferalloc_function(
        out_.get(),
        [](PmfPad *p, guint64 offset, guint size, PmfCaps *caps, PmfBuffer **buf) -> PmfFlowReturn {
          auto *self = static_cast<ParSetterTest *>(pmf_pad_get_element_private(p));
          *buf = pmf_buffer_new_and_alloc(size);
          PMF_BUFFER_OFFSET(*buf) = offset;
          pmf_buffer_set_caps(*buf, caps);
          // No extra reference is taken, as it would make the buffer shared and so not writable.
          self->allocated_.push_back(*buf);
          return PMF_FLOW_OK;
        });
    pmf_pad_set_active(in_.get(), TRUE);
    pmf_pad_set_active(out_.get(), TRUE);
    PmfPad *sink = pmf_element_get_static_pad(setter_, "sink");
    PmfPad *src = pmf_element_get_static_pad(setter_, "src");
    EXPECT_EQ(pmf_pad_link(in_.get(), sink), PMF_PAD_LINK_OK);
    EXPECT_EQ(pmf_pad_link(src, out_.get()), PMF_PAD_LINK_OK);
    pmf_object_unref(sink);
    pmf_object_unref(src);
    EXPECT_NE(pmf_element_set_state(setter_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  }
  void TearDown() override {
    for (PmfBuffer *b : got_)
      pmf_buffer_unref(b);
    pmf_element_set_state(setter_, PMF_STATE_NULL);
    pmf_object_unref(setter_);
  }

  // The PAL flag is fixed to TRUE, matching the 576-line caps used below; widescreen alone picks
  // the expected ratio, 16/15 or 64/45.
  void video_format(bool widescreen) {
    EXPECT_TRUE(pmf_pad_push_event(
        in_.get(), pmf_event_new_custom(
                       PMF_EVENT_CUSTOM_DOWNSTREAM,
                       pmf_structure_new(kDvdEventName, "event", G_TYPE_STRING, "dvd-video-format",
                                         "video-widescreen", G_TYPE_BOOLEAN, widescreen,
                                         "video-pal-format", G_TYPE_BOOLEAN, TRUE, NULL))));
  }

  // Parses the caps anew on each call, so two pushes with the same text carry distinct caps
  // objects.
  PmfFlowReturn push(const char *caps_string) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(16);
    PmfCaps *caps = pmf_caps_from_string(caps_string);
    pmf_buffer_set_caps(buffer, caps);
    pmf_caps_unref(caps);
    return pmf_pad_push(in_.get(), buffer);
  }

  PmfElement *setter_ = nullptr;
  PadRef in_, out_;
  std::vector<PmfBuffer *> got_;
  std::vector<PmfBuffer *> allocated_;  // borrowed: the buffers downstream handed out
  std::vector<std::string> events_;
};

// The %s takes the ratio. At 720x576, 16/15 displays as 720 * 16 / (576 * 15) = 4:3, and 64/45 as
// 720 * 64 / (576 * 45) = 16:9.
constexpr char k576[] =
    "video/x-raw-yuv, width=(int)720, height=(int)576, pixel-aspect-ratio=(fraction)%s";

std::string caps576(const char *par) {
  gchar *s = g_strdup_printf(k576, par);
  std::string out = s;
  g_free(s);
  return out;
}

TEST_F(ParSetterTest, CapsWithTheDiscRatioPassUnchanged) {
  video_format(false);
  EXPECT_EQ(events_, std::vector<std::string>{"dvd-video-format"});
  ASSERT_EQ(push(caps576("16/15").c_str()), PMF_FLOW_OK);
  ASSERT_EQ(got_.size(), 1u);
  EXPECT_EQ(caps_text(PMF_BUFFER_CAPS(got_[0])), caps576("16/15"));
}

// Pushing twice checks that the correction is not limited to the first buffer after the format
// event.
TEST_F(ParSetterTest, WidescreenDiscCorrectsThePixelAspectRatio) {
  video_format(true);
  ASSERT_EQ(push(caps576("1/1").c_str()), PMF_FLOW_OK);
  ASSERT_EQ(push(caps576("1/1").c_str()), PMF_FLOW_OK);
  ASSERT_EQ(got_.size(), 2u);
  for (PmfBuffer *b : got_) {
    EXPECT_EQ(caps_text(PMF_BUFFER_CAPS(b)), caps576("64/45"));
  }
  // The source pad offers the decoder's caps corrected too.
  PmfPad *src = pmf_element_get_static_pad(setter_, "src");
  PmfCaps *caps = pmf_pad_get_caps(src);
  EXPECT_EQ(caps_text(caps), caps576("64/45"));
  pmf_caps_unref(caps);
  pmf_object_unref(src);
}

TEST_F(ParSetterTest, AllocatedBufferIsAWrapperThatLeavesAsTheDownstreamBuffer) {
  video_format(true);
  PmfCaps *decoder_caps = pmf_caps_from_string(caps576("1/1").c_str());
  ASSERT_TRUE(pmf_pad_set_caps(in_.get(), decoder_caps));
  PmfBuffer *buffer = nullptr;
  ASSERT_EQ(pmf_pad_alloc_buffer(in_.get(), 7, 32, decoder_caps, &buffer), PMF_FLOW_OK);
  ASSERT_NE(buffer, nullptr);
  ASSERT_TRUE(KRL_IS_WRAPPED_BUFFER(buffer));
  ASSERT_EQ(allocated_.size(), 1u);
  // The setter asks downstream for 64/45 while the wrapper shows the decoder the 1/1 it requested,
  // over the same memory.
  EXPECT_EQ(caps_text(PMF_BUFFER_CAPS(allocated_[0])), caps576("64/45"));
  EXPECT_EQ(caps_text(PMF_BUFFER_CAPS(buffer)), caps576("1/1"));
  EXPECT_EQ(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(allocated_[0]));
  // Saved now because the push gives the buffer away.
  const guint8 *data = PMF_BUFFER_DATA(buffer);
  // These are set on the wrapper, a separate object from the inner buffer, so they have to be
  // carried over when the inner one is sent on.
  PMF_BUFFER_TIMESTAMP(buffer) = 3 * PMF_SECOND;
  PMF_BUFFER_DURATION(buffer) = 40 * PMF_MSECOND;
  PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
  ASSERT_EQ(pmf_pad_push(in_.get(), buffer), PMF_FLOW_OK);
  ASSERT_EQ(got_.size(), 1u);
  PmfBuffer *out = got_[0];
  EXPECT_FALSE(KRL_IS_WRAPPED_BUFFER(out));
  EXPECT_EQ(PMF_BUFFER_DATA(out), data);
  EXPECT_EQ(caps_text(PMF_BUFFER_CAPS(out)), caps576("64/45"));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out), 3 * PMF_SECOND);
  EXPECT_EQ(PMF_BUFFER_DURATION(out), 40 * PMF_MSECOND);
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(out, PMF_BUFFER_FLAG_DISCONT));
  // The timestamp, duration and DISCONT flag move across, but a read-only mark must not end up on
  // the outgoing buffer.
  EXPECT_FALSE(PMF_BUFFER_FLAG_IS_SET(out, PMF_BUFFER_FLAG_READONLY));
  pmf_caps_unref(decoder_caps);
}

TEST_F(ParSetterTest, AllocationWithTheRightRatioIsNotWrapped) {
  video_format(false);
  PmfCaps *caps = pmf_caps_from_string(caps576("16/15").c_str());
  PmfBuffer *buffer = nullptr;
  ASSERT_EQ(pmf_pad_alloc_buffer(in_.get(), 0, 32, caps, &buffer), PMF_FLOW_OK);
  // 16/15 is already right for a 4:3 disc, so no wrapper is put between the decoder and the
  // downstream buffer.
  EXPECT_FALSE(KRL_IS_WRAPPED_BUFFER(buffer));
  pmf_buffer_unref(buffer);
  pmf_caps_unref(caps);
}

// Without width and height there is no display ratio to work out, so the caps leave as they came
// although the disc is widescreen. in_caps_last has to stay null, or these caps would count as
// already examined.
TEST_F(ParSetterTest, CapsWithoutASizeAreNeverCorrectedNorCached) {
  video_format(true);
  ASSERT_EQ(push("video/x-raw-yuv, format=(fourcc)I420"), PMF_FLOW_OK);
  ASSERT_EQ(got_.size(), 1u);
  EXPECT_EQ(caps_text(PMF_BUFFER_CAPS(got_[0])), "video/x-raw-yuv, format=(fourcc)I420");
  EXPECT_EQ(KRL_PAR_SETTER(setter_)->in_caps_last, nullptr);
}

// Both allocations use the same caps object, so an answer remembered from the 4:3 format would be
// wrong after the change: 16/15 passes at first and must then become 64/45.
TEST_F(ParSetterTest, ChangingTheFormatReexaminesTheCaps) {
  PmfCaps *caps = pmf_caps_from_string(caps576("16/15").c_str());
  PmfBuffer *buffer = nullptr;
  video_format(false);
  ASSERT_EQ(pmf_pad_alloc_buffer(in_.get(), 0, 32, caps, &buffer), PMF_FLOW_OK);
  EXPECT_FALSE(KRL_IS_WRAPPED_BUFFER(buffer));
  pmf_buffer_unref(buffer);
  video_format(true);
  ASSERT_EQ(pmf_pad_alloc_buffer(in_.get(), 0, 32, caps, &buffer), PMF_FLOW_OK);
  EXPECT_TRUE(KRL_IS_WRAPPED_BUFFER(buffer));
  // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
  // allocated.
  ASSERT_FALSE(allocated_.empty());
  EXPECT_EQ(caps_text(PMF_BUFFER_CAPS(allocated_.back())), caps576("64/45"));
  pmf_buffer_unref(buffer);
  pmf_caps_unref(caps);
}

TEST(WrappedBufferTest, CopiesMetadataAndReleasesInnerAndOwner) {
  PmfBuffer *inner = pmf_buffer_new_and_alloc(8);
  PMF_BUFFER_TIMESTAMP(inner) = 5;
  pmf_buffer_ref(inner);  // not writable: the wrapper is read-only
  // The wrapper takes over one of the two references to inner; the other stays with the test.
  KrlWrappedBuffer *wrap = krl_wrapped_buffer_new(inner);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(wrap), 5u);
  EXPECT_EQ(PMF_BUFFER_DATA(wrap), PMF_BUFFER_DATA(inner));
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(wrap, PMF_BUFFER_FLAG_READONLY));
  PmfElement *owner = PMF_ELEMENT(pmf_object_ref_sink(g_object_new(KRL_TYPE_PAR_SETTER, nullptr)));
  krl_wrapped_buffer_set_owner(wrap, owner);
  // One reference from creation and one held by the wrapper.
  EXPECT_EQ(G_OBJECT(owner)->ref_count, 2u);
  // This drops the wrapper's last reference, and its release gives back both things it holds: the
  // owner and inner each fall from 2 references to 1.
  pmf_buffer_unref(PMF_BUFFER_CAST(wrap));
  EXPECT_EQ(G_OBJECT(owner)->ref_count, 1u);
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(inner), 1);
  pmf_buffer_unref(inner);
  pmf_object_unref(owner);
}

}  // namespace
}  // namespace pmf::korreldvd::test
