// patchdetect between test pads: a chart frame is corrected in place and sets the correction
// that the following frame gets; the module's record.
#include "tests/plugins-teskor/pmf/patchdetect/patchdetect_test.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_pads.h"

#include <gtest/gtest.h>

namespace pmf::patchdetect::test {
namespace {

TEST(Patchdetect, CorrectsTheChartFrameAndTheNext) {
  pmf::test::CheckedElement checked("patchdetect");
  ASSERT_TRUE(pmf_pad_push_event(checked.src(),
                                 pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  const pmf::CapsRef caps = pmf::test::caps(
      "video/x-raw-yuv, format=(fourcc)I420, width=(int)352, height=(int)256, "
      "framerate=(fraction)25/1");
  TestFrame chart = chart_frame(40, 40, 10);
  ASSERT_EQ(checked.push(chart.bytes.data(), chart.bytes.size(), caps.get(), 0), PMF_FLOW_OK);
  TestFrame grey(352, 256, 100, 128, 128);
  ASSERT_EQ(checked.push(grey.bytes.data(), grey.bytes.size(), caps.get(), PMF_SECOND / 25),
            PMF_FLOW_OK);
  const std::vector<PmfBuffer *> out = checked.output();
  ASSERT_EQ(out.size(), 2u);
  const guint8 *first = PMF_BUFFER_DATA(out[0]);
  EXPECT_EQ(first[41 * 352 + 41], kReference[0][0]);  // corrected back to the reference
  EXPECT_EQ(first[(40 + 16) * 352 + 40 + 16], 6);     // the painted spot, corrected
  EXPECT_EQ(PMF_BUFFER_DATA(out[1])[1000], 90);
}

TEST(PatchdetectModule, RegistersTheElement) {
  pmf::test::expect_module({"patchdetect", "patchdetect element", "0.10.22.1", "pmf-plugins-teskor",
                            "Plumora Teskor Plug-ins", "2012-01-14T20:54Z"});
  pmf::test::expect_factory("patchdetect", PMF_RANK_NONE, "patchdetect");
}

}  // namespace
}  // namespace pmf::patchdetect::test
