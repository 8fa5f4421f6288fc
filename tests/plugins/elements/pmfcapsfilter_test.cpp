// "capsfilter": negotiation narrowed to its caps, buffers passed on, caps given to buffers
// that come without.

#include "plugins/elements/pmfcapsfilter.h"

#include "tests/libs/pmf/base/element_harness.h"
#include "tests/plugins/elements/element_pipeline.h"

#include <gtest/gtest.h>

namespace {

using pmf::test::caps;
using pmf::test::caps_text;
using pmf::test::ElementHarness;

// Each test builds its filter here from a caps string, then either holds it in a reference to read
// its properties and bus messages or gives it to an ElementHarness, which pushes buffers in and
// collects what comes out. Caps are compared as text, where the type of each value is spelled out,
// as in "rate=(int)8000". The cases go from the property itself, through negotiation, to buffers
// that come with and without caps.
PmfElement *make_filter(const gchar *filter_caps) {
  PmfElement *filter = pmf::test::make_test_element(PMF_TYPE_CAPSFILTER, "filter");
  // The temporary caps live until the end of this statement, so they are still valid during the
  // call but not after it.
  g_object_set(filter, "caps", caps(filter_caps).get(), nullptr);
  return filter;
}

TEST(CapsFilterTest, CapsPropertyKeepsACopyAndNullMeansAny) {
  pmf::ObjectRef<PmfElement> filter(pmf::kAdopt, make_filter("audio/x-raw-int, rate=8000"));
  PmfCaps *value = nullptr;
  g_object_get(filter.get(), "caps", &value, nullptr);
  pmf::CapsRef held(pmf::kAdopt, value);
  EXPECT_EQ(caps_text(held.get()), "audio/x-raw-int, rate=(int)8000");

  // The first nullptr is the new value, the second ends the argument list. The property then reads
  // back as ANY caps, not as null.
  g_object_set(filter.get(), "caps", nullptr, nullptr);
  g_object_get(filter.get(), "caps", &value, nullptr);
  // Replaces the caps of the first read, which were held until now, with those of the second.
  held.reset(value);
  EXPECT_TRUE(pmf_caps_is_any(held.get()));
}

// Only the audio structure has anything in common with the filter, so video drops out. What is
// left keeps the rate range of the harness caps and gains the filter's two channels.
TEST(CapsFilterTest, NarrowsWhatBothPadsCarryToTheFilter) {
  ElementHarness harness(make_filter("audio/x-raw-int, channels=2"),
                         "audio/x-raw-int, rate=[ 1, 48000 ]; video/x-raw-rgb");
  pmf::ObjectRef<PmfPad> sink(pmf::kAdopt, pmf_element_get_static_pad(harness.element(), "sink"));
  pmf::CapsRef allowed(pmf::kAdopt, pmf_pad_get_caps(sink.get()));
  EXPECT_EQ(caps_text(allowed.get()), "audio/x-raw-int, rate=(int)[ 1, 48000 ], channels=(int)2");
  EXPECT_FALSE(pmf_pad_accept_caps(sink.get(), caps("video/x-raw-rgb").get()));
  EXPECT_TRUE(
      pmf_pad_accept_caps(sink.get(), caps("audio/x-raw-int, channels=2, rate=8000").get()));
}

TEST(CapsFilterTest, PassesBuffersWithCapsUnchanged) {
  ElementHarness harness(make_filter("audio/x-raw-int"));
  pmf::CapsRef stream = caps("audio/x-raw-int, rate=8000");
  PmfBuffer *buffer = pmf::test::counting_buffer(16, 0, stream.get());
  ASSERT_EQ(harness.push(buffer), PMF_FLOW_OK);
  ASSERT_EQ(harness.buffers().size(), 1u);
  // Compares addresses, not contents: the very buffer that was pushed must come out.
  EXPECT_EQ(harness.buffers()[0].get(), buffer);
}

TEST(CapsFilterTest, GivesFixedFilterCapsToBuffersWithoutCaps) {
  ElementHarness harness(make_filter("audio/x-raw-int, rate=8000, channels=1"));
  ASSERT_EQ(harness.push(pmf::test::counting_buffer(16, 3)), PMF_FLOW_OK);
  ASSERT_EQ(harness.buffers().size(), 1u);
  PmfBuffer *out = harness.buffers()[0].get();
  EXPECT_EQ(caps_text(PMF_BUFFER_CAPS(out)), "audio/x-raw-int, rate=(int)8000, channels=(int)1");
  // The pushed buffer was given away, so a second one made from the same arguments supplies the
  // expected bytes.
  pmf::test::BufferRef expected(pmf::kAdopt, pmf::test::counting_buffer(16, 3));
  EXPECT_EQ(pmf::test::bytes_of(out), pmf::test::bytes_of(expected.get()));
}

// A rate range is not one definite format, so the filter has nothing it could put on the buffer.
// The push must fail, and an error must be on the bus as well.
TEST(CapsFilterTest, BuffersWithoutCapsBehindAnOpenFilterAreAnError) {
  PmfElement *filter = make_filter("audio/x-raw-int, rate=[ 8000, 16000 ]");
  pmf::ObjectRef<PmfBus> bus(pmf::kAdopt, pmf_bus_new());
  // The bus has to be in place before the push, or the error would have nowhere to be read from.
  pmf_element_set_bus(filter, bus.get());
  ElementHarness harness(filter);
  EXPECT_EQ(harness.push(pmf::test::counting_buffer(16)), PMF_FLOW_NOT_NEGOTIATED);
  pmf::test::MessageRef error = pmf::test::pop_message(bus.get(), PMF_MESSAGE_ERROR, 0);
  ASSERT_TRUE(error);
  pmf::GErrorPtr gerror = pmf::test::error_of(error.get());
  EXPECT_TRUE(g_error_matches(gerror.get(), PMF_STREAM_ERROR, PMF_STREAM_ERROR_FORMAT));
  pmf_element_set_bus(filter, nullptr);
}

}  // namespace
