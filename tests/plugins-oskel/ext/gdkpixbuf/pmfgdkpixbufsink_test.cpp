// gdkpixbufsink: the preroll frame and every played frame posted as pixbufs holding the frames'
// pixels, in RGB and RGBA at widths whose rows are padded; the base sink's "qos" and
// "max-lateness"; a frame shorter than its caps say refused.
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_launch.h"

#include <pmf/check/pmfcheck.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::gdkpixbuf::test {
namespace {

// Plays generated frames into the sink and collects the pixbufs it posts on the bus, each with its
// message name and a reference of its own. A second pipeline without the sink captures the same
// frames as raw buffers, against which the pixbufs are compared row by row. The property test
// reuses the collecting loop to show that playback still delivers its frames with changed
// settings. The last test leaves pipelines aside and pushes one undersized buffer straight into
// the element, expecting both a flow error and an error message.
struct Posted {
  std::string name;
  pmf::ObjectRef<GdkPixbuf> pixbuf;
};

// Plays |pipeline| to its end; the "preroll-pixbuf" and "pixbuf" messages of its sink, in
// order. Fails the test on an error or when the end does not come.
std::vector<Posted> play_collecting(pmf::test::LaunchPipeline &pipeline) {
  std::vector<Posted> posted;
  EXPECT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  for (;;) {
    // The wait is bounded, so a pipeline that stalls ends in a null message and a test failure
    // instead of a hang.
    PmfMessage *message = pmf_bus_timed_pop_filtered(
        pipeline.bus(), pmf::test::bound(20 * PMF_SECOND),
        static_cast<PmfMessageType>(PMF_MESSAGE_ELEMENT | PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
    // Adopting the message before any test of it means that each continue and break below releases
    // it.
    pmf::MiniObjectRef<PmfMessage> owned(pmf::kAdopt, message);
    if (message == nullptr) {
      ADD_FAILURE() << "no end of stream";
      break;
    }
    // End of stream and errors are handled before the source check, since they need not come from
    // the sink itself.
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_EOS)
      break;
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR) {
      ADD_FAILURE() << "error from the pipeline";
      break;
    }
    // Other elements may post element messages too; only the sink's own count as frames.
    if (PMF_MESSAGE_SRC(message) != PMF_OBJECT(pipeline.sink()))
      continue;
    const PmfStructure *s = pmf_message_get_structure(message);
    const GValue *value = pmf_structure_get_value(s, "pixbuf");
    EXPECT_NE(value, nullptr) << pmf_structure_get_name(s);
    if (value == nullptr || !G_VALUE_HOLDS(value, GDK_TYPE_PIXBUF))
      continue;
    // The value only lends its pixbuf, and the message holding it is released at the end of this
    // turn, so a new reference is taken to keep the pixels for the caller.
    posted.push_back(
        {pmf_structure_get_name(s),
         pmf::ObjectRef<GdkPixbuf>(pmf::kNewRef, GDK_PIXBUF(g_value_get_object(value)))});
  }
  // Reached from every exit of the loop, failures included, so the pipeline is always stopped
  // before it is destroyed.
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  return posted;
}

// |pixbuf| holds |frame|, laid out as the raw video frame of |width| x |height|.
void expect_holds(GdkPixbuf *pixbuf, PmfBuffer *frame, int width, int height, bool alpha) {
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), width);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), height);
  EXPECT_EQ(gdk_pixbuf_get_has_alpha(pixbuf), alpha);
  EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf), alpha ? 4 : 3);
  // The pixbuf's row stride is applied to the raw frame as well, so the check also demands that
  // the sink kept the frame's own row layout.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int row_bytes = width * (alpha ? 4 : 3);
  // Guards the reads below: without it a stride larger than the frame's would run past the end of
  // the buffer. Being fatal, it leaves this helper but not the calling test.
  ASSERT_GE(std::size_t(PMF_BUFFER_SIZE(frame)), std::size_t(stride) * height);
  for (int y = 0; y < height; y++) {
    const guint8 *have = gdk_pixbuf_read_pixels(pixbuf) + std::size_t(y) * stride;
    const guint8 *want = PMF_BUFFER_DATA(frame) + std::size_t(y) * stride;
    // Compares only the visible bytes of a row, since the padding after them carries no picture.
    ASSERT_EQ(std::vector<guint8>(have, have + row_bytes),
              std::vector<guint8>(want, want + row_bytes))
        << "row " << y;
  }
}

TEST(GdkPixbufSink, PostsThePrerollFrameAndEveryPlayedFrame) {
  const struct {
    const char *caps;
    bool alpha;
  } cases[] = {
      {"video/x-raw-rgb, bpp=(int)24, depth=(int)24, endianness=(int)4321, "
       "red_mask=(int)0x00FF0000, green_mask=(int)0x0000FF00, blue_mask=(int)0x000000FF",
       false},
      {"video/x-raw-rgb, bpp=(int)32, depth=(int)32, endianness=(int)4321, "
       "red_mask=(int)0xFF000000, green_mask=(int)0x00FF0000, blue_mask=(int)0x0000FF00, "
       "alpha_mask=(int)0x000000FF",
       true},
  };
  // At 37 pixels a 24-bit row has 111 bytes and is padded to 112, while a 32-bit row has 148 and
  // needs no padding, so the two cases cover both layouts.
  constexpr int kWidth = 37, kHeight = 21, kFrames = 3;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.caps);
    const std::string source = "videotestsrc num-buffers=" + std::to_string(kFrames) +
                               " pattern=ball ! " + c.caps + ", width=(int)" +
                               std::to_string(kWidth) + ", height=(int)" + std::to_string(kHeight) +
                               ", framerate=(fraction)100/1";
    pmf::test::CapturePipeline reference(source);
    ASSERT_EQ(reference.play_to_end(), "");
    // The captured buffers are the expected pixels, in playing order.
    const auto frames = reference.buffers();
    ASSERT_EQ(frames.size(), std::size_t(kFrames));

    // Not synchronised to the clock, so that no frame is late on a loaded machine.
    pmf::test::LaunchPipeline pipeline(source + " ! gdkpixbufsink name=sink sync=false");
    const std::vector<Posted> posted = play_collecting(pipeline);
    // Three frames give four messages, because the first frame is posted twice: once at preroll
    // and once when it is played. That is why entries 0 and 1 are both compared with frame 0.
    ASSERT_EQ(posted.size(), std::size_t(kFrames + 1));
    EXPECT_EQ(posted[0].name, "preroll-pixbuf");
    expect_holds(posted[0].pixbuf.get(), frames[0].get(), kWidth, kHeight, c.alpha);
    for (int i = 0; i < kFrames; i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(posted[i + 1].name, "pixbuf");
      expect_holds(posted[i + 1].pixbuf.get(), frames[i].get(), kWidth, kHeight, c.alpha);
    }
  }
}

// The settings a frame viewer makes: no quality messages upstream, no frame ever too late.
TEST(GdkPixbufSink, QosAndMaxLatenessAreTheBaseSinks) {
  pmf::test::LaunchPipeline pipeline(
      "videotestsrc num-buffers=2 ! video/x-raw-rgb, bpp=(int)24, width=(int)16, "
      "height=(int)16 ! gdkpixbufsink name=sink qos=false max-lateness=-1");
  // The variables start at values other than the expected ones, so a getter that wrote nothing
  // would fail the checks.
  gboolean qos = TRUE;
  gint64 max_lateness = 0;
  g_object_get(pipeline.sink(), "qos", &qos, "max-lateness", &max_lateness, nullptr);
  EXPECT_FALSE(qos);
  EXPECT_EQ(max_lateness, -1);
  // Two frames and the preroll give three messages.
  EXPECT_EQ(play_collecting(pipeline).size(), 3u);

  pmf::ObjectRef<PmfElement> fresh(
      pmf::kAdopt,
      PMF_ELEMENT(pmf_object_ref_sink(pmf_element_factory_make("gdkpixbufsink", nullptr))));
  // A new element, with nothing set, shows the defaults: quality messages on and a limit of 20 ms.
  // The variables still hold the values of the first sink, so these checks cannot pass on
  // leftovers.
  g_object_get(fresh.get(), "qos", &qos, "max-lateness", &max_lateness, nullptr);
  EXPECT_TRUE(qos);
  EXPECT_EQ(max_lateness, 20 * PMF_MSECOND);
}

TEST(GdkPixbufSink, RefusesAFrameShorterThanItsCaps) {
  static PmfStaticPadTemplate src_template =
      PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
  PmfElement *sink = pmf_check_setup_element("gdkpixbufsink");
  pmf::ObjectRef<PmfBus> bus(pmf::kAdopt, pmf_bus_new());
  // Outside a pipeline the sink has no bus, so it is given one here; otherwise its error message
  // could not be read.
  pmf_element_set_bus(sink, bus.get());
  PmfPad *src = pmf_check_setup_src_pad(sink, &src_template, nullptr);
  pmf_pad_set_active(src, TRUE);
  pmf_element_set_state(sink, PMF_STATE_PLAYING);

  pmf::CapsRef caps(pmf::kAdopt,
                    pmf_caps_from_string("video/x-raw-rgb, bpp=(int)24, depth=(int)24, "
                                         "endianness=(int)4321, red_mask=(int)0x00FF0000, "
                                         "green_mask=(int)0x0000FF00, blue_mask=(int)0x000000FF, "
                                         "width=(int)10, height=(int)10, "
                                         "framerate=(fraction)0/1"));
  // Rows of 30 bytes padded to 32: 320 bytes are needed.
  PmfBuffer *frame = pmf_buffer_new_and_alloc(12 * 9);
  pmf_buffer_set_caps(frame, caps.get());
  // The buffer has 108 bytes where its caps call for 32 * 10 = 320. The push hands the frame over,
  // so it is not released here.
  EXPECT_EQ(pmf_pad_push(src, frame), PMF_FLOW_ERROR);
  // A timeout of zero is enough, since the push has returned and the error must already be queued
  // by then.
  PmfMessage *error = pmf_bus_timed_pop_filtered(bus.get(), 0, PMF_MESSAGE_ERROR);
  EXPECT_NE(error, nullptr);
  if (error)
    pmf_message_unref(error);

  pmf_element_set_state(sink, PMF_STATE_NULL);
  pmf_pad_set_active(src, FALSE);
  pmf_check_teardown_src_pad(sink);
  pmf_element_set_bus(sink, nullptr);
  // Remaining messages are dropped after the bus is detached, when no new ones can arrive from the
  // sink, and before the element itself is torn down.
  while (PmfMessage *message = pmf_bus_pop(bus.get()))
    pmf_message_unref(message);
  pmf_check_teardown_element(sink);
}

}  // namespace
}  // namespace pmf::gdkpixbuf::test
