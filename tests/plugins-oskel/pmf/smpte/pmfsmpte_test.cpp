// smpte between test pads: two I420 streams pushed from two threads are mixed through the
// bar wipes (1, left to right, and 2, top down), plain and inverted, with and without a
// border, against the masks the registry draws here; the transition spans "duration" at the
// stream's frame rate and ends on the second stream; inputs of two sizes are refused; the
// output ends with the first input to end.
#include <gtest/gtest.h>

#include <pmf/video/video.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "libs/pmf/check/pmfcheck.h"
#include "plugins-oskel/pmf/smpte/pmfmask.h"
#include "tests/support/pmf_case_name.h"

namespace pmf::smpte::test {
namespace {

using Bytes = std::vector<guint8>;

constexpr PmfVideoFormat kI420 = PMF_VIDEO_FORMAT_I420;

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// The element with test pads on "sink1", "sink2" and "src", in PLAYING.
class Wipe {
 public:
  explicit Wipe(const char *properties) {
    element_ = pmf_check_setup_element("smpte");
    if (properties && *properties) {
      // name=value pairs separated by spaces, as a pipeline description gives them
      gchar **pairs = g_strsplit(properties, " ", -1);
      for (gchar **p = pairs; *p; ++p) {
        gchar **kv = g_strsplit(*p, "=", 2);
        GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element_), kv[0]);
        GValue value = G_VALUE_INIT;
        g_value_init(&value, spec->value_type);
        EXPECT_TRUE(pmf_value_deserialize(&value, kv[1])) << *p;
        g_object_set_property(G_OBJECT(element_), kv[0], &value);
        g_value_unset(&value);
        g_strfreev(kv);
      }
      g_strfreev(pairs);
    }
    bus_ = pmf_bus_new();
    pmf_element_set_bus(element_, bus_);
    src1_ = pmf_check_setup_src_pad_by_name(element_, &src_template, "sink1");
    src2_ = pmf_check_setup_src_pad_by_name(element_, &src_template, "sink2");
    sink_ = pmf_check_setup_sink_pad(element_, &sink_template, nullptr);
    pmf_pad_set_active(src1_, TRUE);
    pmf_pad_set_active(src2_, TRUE);
    pmf_pad_set_active(sink_, TRUE);
    EXPECT_EQ(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  }
  ~Wipe() {
    pmf_check_drop_buffers();
    pmf_pad_set_active(src1_, FALSE);
    pmf_pad_set_active(src2_, FALSE);
    pmf_pad_set_active(sink_, FALSE);
    pmf_check_teardown_pad_by_name(element_, "sink1");
    pmf_check_teardown_pad_by_name(element_, "sink2");
    pmf_check_teardown_sink_pad(element_);
    pmf_element_set_bus(element_, nullptr);
    while (PmfMessage *message = pmf_bus_pop(bus_))
      pmf_message_unref(message);
    pmf_check_teardown_element(element_);
    pmf_object_unref(bus_);
  }

  // Pushes |first| into "sink1" and |second| into "sink2" from two threads, each followed by
  // the end of the stream; the flow results of the last pushes.
  std::pair<PmfFlowReturn, PmfFlowReturn> run(const std::vector<Bytes> &first,
                                              const std::vector<Bytes> &second, PmfCaps *caps1,
                                              PmfCaps *caps2) {
    PmfFlowReturn r1 = PMF_FLOW_OK, r2 = PMF_FLOW_OK;
    auto feed = [](PmfPad *pad, const std::vector<Bytes> &frames, PmfCaps *caps,
                   PmfFlowReturn *ret) {
      pmf_pad_push_event(pad, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
      for (std::size_t i = 0; i < frames.size() && *ret == PMF_FLOW_OK; ++i) {
        PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(frames[i].size()));
        memcpy(PMF_BUFFER_DATA(buffer), frames[i].data(), frames[i].size());
        PMF_BUFFER_TIMESTAMP(buffer) = i * PMF_SECOND / 10;
        pmf_buffer_set_caps(buffer, caps);
        *ret = pmf_pad_push(pad, buffer);
      }
      pmf_pad_push_event(pad, pmf_event_new_eos());
    };
    std::thread t1(feed, src1_, std::cref(first), caps1, &r1);
    std::thread t2(feed, src2_, std::cref(second), caps2, &r2);
    t1.join();
    t2.join();
    return {r1, r2};
  }

  PmfBus *bus() const { return bus_; }

 private:
  PmfElement *element_;
  PmfBus *bus_;
  PmfPad *src1_, *src2_, *sink_;
};

PmfCaps *i420_caps(int width, int height) {
  return pmf_video_format_new_caps(kI420, width, height, 10, 1, 1, 1);
}

// A frame whose samples vary with the position and |seed|.
Bytes frame(int width, int height, int seed) {
  Bytes out(std::size_t(pmf_video_format_get_size(kI420, width, height)));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = guint8((i * 7 + std::size_t(seed) * 31) % 251);
  return out;
}

struct WipeCase {
  const char *name;
  const char *properties;
  gint type;
  gint depth;
  gboolean invert;
  gint border;
  int width, height;
};

const WipeCase kCases[] = {
    {"bar_lr", "type=1", 1, 16, FALSE, 0, 24, 12},
    {"bar_tb", "type=bar-wipe-tb", 2, 16, FALSE, 0, 16, 18},
    {"bar_lr_inverted_odd_size", "type=1 invert=true depth=8", 1, 8, TRUE, 0, 21, 11},
    {"bar_tb_border", "type=2 border=20000", 2, 16, FALSE, 20000, 16, 18},
    {"bar_lr_border_depth_4", "type=1 border=5 depth=4", 1, 4, FALSE, 5, 24, 12},
};

// The share of the first frame in a sample of mask value |v| at |position| of |end|, worked
// out in floating point: the threshold sweeps from -border - 1 to 2^depth.
double first_share(double v, int position, int end, int depth, int border) {
  const double threshold =
      std::floor(double(position) * ((1 << depth) + border + 1) / end) - border - 1;
  if (border == 0)
    return v > threshold ? 1.0 : 0.0;
  return std::clamp((v - threshold) / border, 0.0, 1.0);
}

class SmpteWipe : public ::testing::TestWithParam<WipeCase> {};

TEST_P(SmpteWipe, MixesTheInputsThroughTheMask) {
  const WipeCase &c = GetParam();
  // 1 s at 10 frames a second: positions 0 to 10, then two frames past the end.
  constexpr int kEnd = 10, kFrames = 13;
  std::vector<Bytes> first, second;
  for (int i = 0; i < kFrames; ++i) {
    first.push_back(frame(c.width, c.height, i));
    second.push_back(frame(c.width, c.height, 100 + i));
  }
  PmfCaps *caps = i420_caps(c.width, c.height);
  {
    Wipe wipe(c.properties);
    const auto results = wipe.run(first, second, caps, caps);
    EXPECT_EQ(results.first, PMF_FLOW_OK);
    EXPECT_EQ(results.second, PMF_FLOW_OK);
    ASSERT_EQ(g_list_length(buffers), guint(kFrames));
    _pmf_mask_init();
    PmfMask *mask = pmf_mask_factory_new(c.type, c.invert, c.depth, c.width, c.height);
    ASSERT_NE(mask, nullptr);
    int i = 0;
    for (GList *l = buffers; l; l = l->next, ++i) {
      PmfBuffer *out = PMF_BUFFER(l->data);
      ASSERT_EQ(PMF_BUFFER_SIZE(out), first[i].size());
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out), i * PMF_SECOND / 10);
      const int position = std::min(i, kEnd);
      for (int comp = 0; comp < 3; ++comp) {
        const int step = comp == 0 ? 1 : 2;
        const int stride = pmf_video_format_get_row_stride(kI420, comp, c.width);
        const int offset = pmf_video_format_get_component_offset(kI420, comp, c.width, c.height);
        for (int y = 0; y < pmf_video_format_get_component_height(kI420, comp, c.height); ++y) {
          for (int x = 0; x < pmf_video_format_get_component_width(kI420, comp, c.width); ++x) {
            const std::size_t at = std::size_t(offset + y * stride + x);
            const double v = mask->data[(y * step) * c.width + x * step];
            const double share = first_share(v, position, kEnd, c.depth, c.border);
            const double want = share * first[i][at] + (1 - share) * second[i][at];
            ASSERT_LE(std::abs(PMF_BUFFER_DATA(out)[at] - want), 0.51)
                << "frame " << i << " component " << comp << " at " << x << "," << y;
            // The transition starts on the first input and ends on the second.
            if (position == 0) {
              ASSERT_EQ(PMF_BUFFER_DATA(out)[at], first[i][at]);
            }
            if (position == kEnd) {
              ASSERT_EQ(PMF_BUFFER_DATA(out)[at], second[i][at]);
            }
          }
        }
      }
    }
    pmf_mask_destroy(mask);
  }
  pmf_caps_unref(caps);
}

INSTANTIATE_TEST_SUITE_P(Wipes, SmpteWipe, ::testing::ValuesIn(kCases), pmf::test::CaseName());

TEST(Smpte, EndsWithTheShorterInput) {
  std::vector<Bytes> first(3, frame(8, 8, 1)), second(5, frame(8, 8, 2));
  PmfCaps *caps = i420_caps(8, 8);
  {
    Wipe wipe("");
    const auto results = wipe.run(first, second, caps, caps);
    EXPECT_EQ(results.first, PMF_FLOW_OK);
    EXPECT_EQ(g_list_length(buffers), 3u);
  }
  pmf_caps_unref(caps);
}

TEST(Smpte, RefusesInputsOfTwoSizes) {
  std::vector<Bytes> first(2, frame(8, 8, 1)), second(2, frame(16, 8, 2));
  PmfCaps *caps1 = i420_caps(8, 8), *caps2 = i420_caps(16, 8);
  {
    Wipe wipe("");
    const auto results = wipe.run(first, second, caps1, caps2);
    EXPECT_TRUE(results.first == PMF_FLOW_NOT_NEGOTIATED ||
                results.second == PMF_FLOW_NOT_NEGOTIATED);
  }
  pmf_caps_unref(caps1);
  pmf_caps_unref(caps2);
}

}  // namespace
}  // namespace pmf::smpte::test
