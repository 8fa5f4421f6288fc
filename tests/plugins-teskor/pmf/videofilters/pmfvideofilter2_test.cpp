// PmfVideoFilter2 through test subclasses behind videotestsrc: frames of the negotiated
// format go to that format's in-place function over all lines, a format missing from the
// table fails the stream, and a subclass that does not start cannot play.

#include "plugins-teskor/pmf/videofilters/pmfvideofilter2.h"
#include "tests/support/pmf_test_capture.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pmf::videofilters::test {
namespace {

// The line ranges the in-place function was called with.
std::vector<std::pair<int, int>> ranges;

// Runs small filter types, registered on the spot, in pipelines. make_subclass attaches a format
// table to a new type, videotestsrc supplies white I420 frames, and the table's function darken
// leaves two traces: the line range in the shared ranges list and a zero in the frame's first
// byte, which white luma would not hold. The suite registers the types once, and ranges is emptied
// before each test, so what a test finds there comes from its own pipeline.
PmfFlowReturn darken(PmfVideoFilter2 *, PmfBuffer *buffer, int start, int end) {
  ranges.emplace_back(start, end);
  PMF_BUFFER_DATA(buffer)[0] = 0;
  return PMF_FLOW_OK;
}

gboolean start_ok(PmfBaseTransform *) noexcept {
  return TRUE;
}

// The UNKNOWN row ends the table; pmf_video_filter2_class_add_functions gets a bare pointer and no
// length.
const PmfVideoFilter2Functions kI420Only[] = {{PMF_VIDEO_FORMAT_I420, nullptr, darken, {}},
                                              {PMF_VIDEO_FORMAT_UNKNOWN, nullptr, nullptr, {}}};
// Names a format the source does not send, but with the same darken, so a frame handed to it by
// mistake would show up in ranges.
const PmfVideoFilter2Functions kYv12Only[] = {{PMF_VIDEO_FORMAT_YV12, nullptr, darken, {}},
                                              {PMF_VIDEO_FORMAT_UNKNOWN, nullptr, nullptr, {}}};

// A subclass registered as factory |name| with |functions|, starting and stopping when
// |starts|.
GType make_subclass(const char *name, const PmfVideoFilter2Functions *functions, bool starts) {
  struct Data {
    const PmfVideoFilter2Functions *functions;
    bool starts;
  };
  GTypeInfo info = {};
  info.class_size = sizeof(PmfVideoFilter2Class);
  info.instance_size = sizeof(PmfVideoFilter2);
  // GObject runs class_init when the class is first needed, which can be after this function has
  // returned, so its data is on the heap and not in this frame.
  info.class_data = new Data{functions, starts};
  info.class_init = [](gpointer klass, gpointer data) {
    const Data *d = static_cast<const Data *>(data);
    pmf_video_filter2_class_add_functions(PMF_VIDEO_FILTER2_CLASS(klass), d->functions);
    // Without this the class keeps the start it inherited, which is the case testfilter2nostart is
    // for.
    if (d->starts) {
      PMF_BASE_TRANSFORM_CLASS(klass)->start = start_ok;
      PMF_BASE_TRANSFORM_CLASS(klass)->stop = start_ok;
    }
    pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Test filter",
                                         "Filter/Effect/Video", "Test", "Plumora developers");
  };
  const std::string type_name = std::string("PmfTestFilter2_") + name;
  GType type =
      g_type_register_static(PMF_TYPE_VIDEO_FILTER2, type_name.c_str(), &info, GTypeFlags(0));
  EXPECT_TRUE(pmf_element_register(nullptr, name, PMF_RANK_NONE, type));
  return type;
}

class VideoFilter2Test : public ::testing::Test {
 protected:
  // GType names are process-wide and a static type cannot be registered twice, so this is done per
  // suite and not per test.
  static void SetUpTestSuite() {
    make_subclass("testfilter2i420", kI420Only, true);
    make_subclass("testfilter2yv12", kYv12Only, true);
    make_subclass("testfilter2nostart", kI420Only, false);
  }
  void SetUp() override { ranges.clear(); }

  static std::string source() {
    return "videotestsrc num-buffers=3 pattern=white ! "
           "video/x-raw-yuv,format=(fourcc)I420,width=32,height=18 ! ";
  }
};

TEST_F(VideoFilter2Test, NegotiatedFormatGoesToItsFunctionOverEveryLine) {
  pmf::test::CapturePipeline p(source() + "testfilter2i420");
  EXPECT_EQ(p.play_to_end(), "");
  const auto buffers = p.buffers();
  ASSERT_EQ(buffers.size(), 3u);
  EXPECT_EQ(PMF_BUFFER_DATA(buffers[0].get())[0], 0) << "the function worked in place";
  // One call per frame with the range 0 to 18, the end being one past the last of the 18 lines.
  EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>(3, {0, 18})));
}

TEST_F(VideoFilter2Test, FormatMissingFromTheTableFailsTheStream) {
  pmf::test::CapturePipeline p(source() + "testfilter2yv12");
  EXPECT_NE(p.play_to_end(), "");
  EXPECT_TRUE(ranges.empty());
  EXPECT_TRUE(p.buffers().empty());
}

TEST_F(VideoFilter2Test, SubclassThatDoesNotStartCannotPlay) {
  pmf::test::CapturePipeline p(source() + "testfilter2nostart");
  EXPECT_NE(p.play_to_end(), "");
  EXPECT_TRUE(ranges.empty());
}

TEST_F(VideoFilter2Test, TemplatesAreI420OnBothSides) {
  PmfElement *filter = pmf_element_factory_make("testfilter2i420", nullptr);
  ASSERT_NE(filter, nullptr);
  for (const char *name : {"sink", "src"}) {
    PmfPad *pad = pmf_element_get_static_pad(filter, name);
    ASSERT_NE(pad, nullptr) << name;
    // g_autofree releases the string at the end of each pass; the pad reference is given back by
    // hand.
    g_autofree gchar *caps = pmf_caps_to_string(pmf_pad_get_pad_template_caps(pad));
    EXPECT_NE(std::string(caps).find("I420"), std::string::npos) << caps;
    pmf_object_unref(pad);
  }
  pmf_object_unref(filter);
}

}  // namespace
}  // namespace pmf::videofilters::test
