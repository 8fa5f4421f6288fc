// capssetter in a pipeline: the caps downstream sees with "join" and "replace", and the data
// passing unchanged.
#include "tests/support/pmf_test_capture.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>

namespace pmf::debug::test {
namespace {

// The description ends at capssetter, so the captured buffers are its direct output. The name
// "setter" lets the test find the element and set its properties.
constexpr char kSource[] =
    "videotestsrc num-buffers=2 ! video/x-raw-yuv,format=(fourcc)I420,width=16,height=8,"
    "framerate=25/1 ! capssetter name=setter";
// The caps that kSource asks for, with the field types written out. Two cases expect them back
// unchanged and the join cases repeat their fields, so a change to kSource has to be carried over
// to all of these.
constexpr char kInput[] =
    "video/x-raw-yuv, format=(fourcc)I420, width=(int)16, height=(int)8, framerate=(fraction)25/1";

// One setting of the three properties and its outcome. The name becomes part of the test's name,
// so it must be unique and made of letters, digits or underscores.
struct CapsCase {
  const char *name;
  const char *caps;
  bool join;
  bool replace;
  const char *expected;  // the caps of the buffers downstream
};

class CapsSetterCaps : public ::testing::TestWithParam<CapsCase> {};

TEST_P(CapsSetterCaps, DownstreamSeesTheSetCaps) {
  const CapsCase c = GetParam();
  pmf::test::CapturePipeline p(kSource);
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string(c.caps));
  // Set before the pipeline plays, so that the first buffer is already covered by the check below.
  g_object_set(p.element("setter"), "caps", caps.get(), "join", c.join, "replace", c.replace,
               nullptr);
  ASSERT_EQ(p.play_to_end(), "");
  const auto buffers = p.buffers();
  // Without this count, an empty capture would skip the loop and pass.
  ASSERT_EQ(buffers.size(), 2u);
  pmf::CapsRef expected(pmf::kAdopt, pmf_caps_from_string(c.expected));
  for (const auto &buffer : buffers) {
    ASSERT_NE(PMF_BUFFER_CAPS(buffer.get()), nullptr);
    EXPECT_TRUE(pmf_caps_is_equal(PMF_BUFFER_CAPS(buffer.get()), expected.get()))
        << pmf::GCharPtr(pmf_caps_to_string(PMF_BUFFER_CAPS(buffer.get()))).get();
    // An I420 frame of 16x8 has 128 bytes of luma and two chroma planes of 32, so 192 in all. That
    // holds even for the case whose caps claim width 4, because the caps change and the data does
    // not.
    EXPECT_EQ(PMF_BUFFER_SIZE(buffer.get()), 16u * 8 * 3 / 2);
  }
}

// With join the input's fields stay and the set ones win: framerate 25/1 becomes 5/1 while width
// stays 16. With replace the input's fields go, so width=4 is all that is left. A different media
// type has no effect under join, but is taken over when join is off and replace is on.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapsSetterCaps,
    ::testing::Values(
        CapsCase{"JoinAddsAField", "video/x-raw-yuv, pixel-aspect-ratio=(fraction)2/1", true, false,
                 "video/x-raw-yuv, format=(fourcc)I420, width=(int)16, height=(int)8, "
                 "framerate=(fraction)25/1, pixel-aspect-ratio=(fraction)2/1"},
        CapsCase{"JoinOverwritesAField", "video/x-raw-yuv, framerate=(fraction)5/1", true, false,
                 "video/x-raw-yuv, format=(fourcc)I420, width=(int)16, height=(int)8, "
                 "framerate=(fraction)5/1"},
        CapsCase{"JoinSkipsOtherMediaTypes", "audio/x-raw-int, rate=(int)8000", true, false,
                 kInput},
        CapsCase{"ReplaceDropsTheInputsFields", "video/x-raw-yuv, width=(int)4", true, true,
                 "video/x-raw-yuv, width=(int)4"},
        CapsCase{"ReplaceWithoutJoinTakesTheMediaType", "application/x-test, id=(int)3", false,
                 true, "application/x-test, id=(int)3"},
        CapsCase{"NoCapsChangeNothing", "ANY", true, false, kInput}),
    [](const ::testing::TestParamInfo<CapsCase> &info) { return info.param.name; });

}  // namespace
}  // namespace pmf::debug::test
