// The line-based deinterlacing methods over synthetic fields: their class facts, the two line
// kernels, the first field of a stream (no previous field), a current field with its previous
// one for each method and every format (packed, planar, NV12 and NV21), the NV12 and NV21
// slots, and the formats and sizes a method takes.
#include "plugins-oskel/pmf/deinterlace/pmfdeinterlacelinemethods.h"
#include "plugins-oskel/pmf/deinterlace/deinterlace_lines.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pmf::deinterlace::test {
namespace {

using MethodRef = pmf::ObjectRef<PmfDeinterlaceMethod>;
using BufferRef = pmf::MiniObjectRef<PmfBuffer>;

MethodRef make_method(GType type) {
  return MethodRef(pmf::kAdopt,
                   PMF_DEINTERLACE_METHOD(pmf_object_ref_sink(g_object_new(type, nullptr))));
}

struct MethodFacts {
  GType (*get_type)();
  const char *name;
  const char *nick;
  guint fields_required;
  guint latency;
};

const MethodFacts kMethods[] = {
    {pmf_deinterlace_method_weave_get_type, "Weave", "weave", 2, 1},
    {pmf_deinterlace_method_weave_bff_get_type, "Progressive: Bottom Field First", "weavebff", 2,
     1},
    {pmf_deinterlace_method_vfir_get_type, "Blur Vertical", "vfir", 2, 1},
    {pmf_deinterlace_method_linear_get_type, "Television: Full resolution", "linear", 1, 0},
    {pmf_deinterlace_method_scaler_bob_get_type, "Double lines", "scalerbob", 2, 1},
};

TEST(DeinterlaceMethods, ClassesCarryTheirNamesAndCounts) {
  for (const MethodFacts &facts : kMethods) {
    SCOPED_TRACE(facts.nick);
    const GType type = facts.get_type();
    EXPECT_EQ(g_type_parent(type), PMF_TYPE_DEINTERLACE_SIMPLE_METHOD);
    EXPECT_EQ(facts.get_type(), type);  // registered once
    MethodRef method = make_method(type);
    auto *klass = PMF_DEINTERLACE_METHOD_GET_CLASS(method.get());
    EXPECT_STREQ(klass->name, facts.name);
    EXPECT_STREQ(klass->nick, facts.nick);
    EXPECT_EQ(pmf_deinterlace_method_get_fields_required(method.get()), facts.fields_required);
    EXPECT_EQ(pmf_deinterlace_method_get_latency(method.get()), facts.latency);
  }
}

TEST(DeinterlaceLines, LinearRoundsHalvesUp) {
  const guint8 a[] = {0, 1, 0, 255, 100, 7};
  const guint8 b[] = {0, 2, 255, 255, 101, 8};
  guint8 out[6];
  deinterlace_line_linear(out, a, b, 6);
  EXPECT_EQ(std::vector<guint8>(out, out + 6), (std::vector<guint8>{0, 2, 128, 255, 101, 8}));
}

TEST(DeinterlaceLines, VfirWeighsFiveLinesAndClamps) {
  // Columns: a ramp, flat grey, a dark centre line under bright neighbours (clamped high),
  // bright outer lines over dark inner ones (clamped low), rounding at .5.
  const guint8 l1[] = {10, 128, 0, 255, 0};
  const guint8 l2[] = {20, 128, 255, 0, 1};
  const guint8 l3[] = {30, 128, 255, 0, 0};
  const guint8 l4[] = {40, 128, 255, 0, 0};
  const guint8 l5[] = {50, 128, 0, 255, 0};
  guint8 out[5];
  deinterlace_line_vfir(out, l1, l2, l3, l4, l5, 5);
  EXPECT_EQ(std::vector<guint8>(out, out + 5), (std::vector<guint8>{30, 128, 255, 0, 1}));
}

// A frame of |format| whose every byte tells its frame, plane and row: frame * 64 + plane * 16
// + row (rows beyond 15 wrap), plus the column's low bit so that lines are not flat.
struct Layout {
  int offset, height, stride;
};

std::vector<Layout> planes_of(PmfDeinterlaceMethod *m) {
  switch (m->format) {
    case PMF_VIDEO_FORMAT_I420:
    case PMF_VIDEO_FORMAT_YV12:
    case PMF_VIDEO_FORMAT_Y444:
    case PMF_VIDEO_FORMAT_Y42B:
    case PMF_VIDEO_FORMAT_Y41B: {
      std::vector<Layout> planes;
      for (int c = 0; c < 3; ++c)
        planes.push_back({m->offset[c], m->height[c], m->row_stride[c]});
      std::sort(planes.begin(), planes.end(),
                [](const Layout &a, const Layout &b) { return a.offset < b.offset; });
      return planes;
    }
    case PMF_VIDEO_FORMAT_NV12:
    case PMF_VIDEO_FORMAT_NV21:
      return {{0, m->height[0], m->row_stride[0]},
              {std::min(m->offset[1], m->offset[2]), m->height[1], m->row_stride[1]}};
    default:
      return {{0, m->frame_height, m->row_stride[0]}};
  }
}

BufferRef make_frame(PmfDeinterlaceMethod *m, int frame) {
  const int size = pmf_video_format_get_size(m->format, m->frame_width, m->frame_height);
  BufferRef buffer(pmf::kAdopt, pmf_buffer_new_and_alloc(guint(size)));
  const std::vector<Layout> planes = planes_of(m);
  guint8 *data = PMF_BUFFER_DATA(buffer.get());
  for (std::size_t p = 0; p < planes.size(); ++p)
    for (int y = 0; y < planes[p].height; ++y)
      for (int x = 0; x < planes[p].stride; ++x)
        data[planes[p].offset + y * planes[p].stride + x] =
            guint8(frame * 64 + int(p) * 16 + (y & 15) + (x & 1) * 128);
  return buffer;
}

// The row |d| rows from |y| in a plane of |height| rows: mirrored back over |y| at the edges,
// else the row of the same parity nearest to the edge (a plane of one row has only row 0).
int row(int y, int d, int height) {
  for (int r : {y + d, y - d})
    if (r >= 0 && r < height)
      return r;
  const int r = y + d < 0 ? ((y + d) & 1) : height - 1 - (((height - 1) ^ (y + d)) & 1);
  return std::clamp(r, 0, height - 1);
}

// What |nick| writes at a missing row |y| of a plane, reading the current frame |cur| and the
// previous field's frame |prev| (NULL on the first field).
void expected_line(const std::string &nick, guint8 *out, const guint8 *cur, const guint8 *prev,
                   int y, int height, int stride) {
  auto line = [&](const guint8 *frame, int d) { return frame + row(y, d, height) * stride; };
  if (nick == "weave") {
    memcpy(out, prev ? line(prev, 0) : line(cur, -1), stride);
  } else if (nick == "weavebff") {
    memcpy(out, prev ? line(prev, 0) : line(cur, 1), stride);
  } else if (nick == "vfir" && prev) {
    for (int x = 0; x < stride; ++x)
      out[x] = guint8(std::clamp((-line(prev, -2)[x] + 4 * line(cur, -1)[x] + 2 * line(prev, 0)[x] +
                                  4 * line(cur, 1)[x] - line(prev, 2)[x] + 4) >>
                                     3,
                                 0, 255));
  } else if (nick == "vfir" || nick == "linear") {
    for (int x = 0; x < stride; ++x)
      out[x] = guint8((line(cur, -1)[x] + line(cur, 1)[x] + 1) >> 1);
  } else {  // scalerbob
    memcpy(out, line(cur, -1), stride);
  }
}

struct FrameCase {
  PmfVideoFormat format;
  int width, height;
  bool bottom;         // the current field
  bool with_previous;  // the field before it is in the history
};

std::string frame_case_name(const FrameCase &c) {
  return std::to_string(int(c.format)) + "_" + std::to_string(c.width) + "x" +
         std::to_string(c.height) + (c.bottom ? "_bottom" : "_top") +
         (c.with_previous ? "_previous" : "_first");
}

class DeinterlaceFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(DeinterlaceFrames, EveryMethodCopiesItsFieldAndFillsTheOtherLines) {
  const FrameCase &c = GetParam();
  for (const MethodFacts &facts : kMethods) {
    SCOPED_TRACE(facts.nick);
    MethodRef method = make_method(facts.get_type());
    ASSERT_TRUE(pmf_deinterlace_method_supported(facts.get_type(), c.format, c.width, c.height));
    pmf_deinterlace_method_setup(method.get(), c.format, c.width, c.height);
    ASSERT_NE(method->deinterlace_frame, nullptr);

    BufferRef previous = make_frame(method.get(), 1);
    BufferRef current = make_frame(method.get(), 2);
    std::vector<PmfDeinterlaceField> history;
    if (c.with_previous)
      history.push_back({previous.get(), !c.bottom});
    history.push_back({current.get(), c.bottom});
    BufferRef out(pmf::kAdopt, pmf_buffer_new_and_alloc(PMF_BUFFER_SIZE(current.get())));
    memset(PMF_BUFFER_DATA(out.get()), 0xAA, PMF_BUFFER_SIZE(out.get()));
    method->deinterlace_frame(method.get(), history.data(), guint(history.size()), out.get(),
                              int(history.size()) - 1);

    for (const Layout &plane : planes_of(method.get())) {
      std::vector<guint8> want(plane.stride);
      for (int y = 0; y < plane.height; ++y) {
        SCOPED_TRACE("plane at " + std::to_string(plane.offset) + ", row " + std::to_string(y));
        const guint8 *cur = PMF_BUFFER_DATA(current.get()) + plane.offset;
        if ((y & 1) == int(c.bottom))
          memcpy(want.data(), cur + y * plane.stride, plane.stride);
        else
          expected_line(facts.nick, want.data(), cur,
                        c.with_previous ? PMF_BUFFER_DATA(previous.get()) + plane.offset : nullptr,
                        y, plane.height, plane.stride);
        const guint8 *got = PMF_BUFFER_DATA(out.get()) + plane.offset + y * plane.stride;
        ASSERT_EQ(std::vector<guint8>(got, got + plane.stride), want);
      }
    }
  }
}

std::vector<FrameCase> frame_cases() {
  const PmfVideoFormat formats[] = {
      PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_YVYU, PMF_VIDEO_FORMAT_UYVY, PMF_VIDEO_FORMAT_I420,
      PMF_VIDEO_FORMAT_YV12, PMF_VIDEO_FORMAT_Y444, PMF_VIDEO_FORMAT_Y42B, PMF_VIDEO_FORMAT_Y41B,
      PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_NV12, PMF_VIDEO_FORMAT_NV21, PMF_VIDEO_FORMAT_ARGB,
      PMF_VIDEO_FORMAT_ABGR, PMF_VIDEO_FORMAT_RGBA, PMF_VIDEO_FORMAT_BGRA, PMF_VIDEO_FORMAT_RGB,
      PMF_VIDEO_FORMAT_BGR};
  std::vector<FrameCase> cases;
  for (PmfVideoFormat format : formats) {
    cases.push_back({format, 8, 8, false, true});
    cases.push_back({format, 8, 8, true, true});
  }
  // Odd sizes, edges mirrored, the first field of a stream.
  for (PmfVideoFormat format :
       {PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_NV21, PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_RGB})
    for (bool bottom : {false, true})
      for (bool previous : {false, true})
        cases.push_back({format, 7, 5, bottom, previous});
  cases.push_back({PMF_VIDEO_FORMAT_Y444, 3, 2, true, true});
  cases.push_back({PMF_VIDEO_FORMAT_Y444, 3, 2, false, false});
  cases.push_back({PMF_VIDEO_FORMAT_I420, 5, 6, false, true});  // chroma of 3 rows
  cases.push_back({PMF_VIDEO_FORMAT_I420, 4, 2, true, true});   // chroma of 1 row
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, DeinterlaceFrames, ::testing::ValuesIn(frame_cases()),
                         [](const auto &param_info) { return frame_case_name(param_info.param); });

// The first field of a stream, by hand: weave repeats the line above, its bottom-field-first
// twin the line below, blur and linear average the two.
TEST(DeinterlaceMethods, FirstFieldFillsFromItsOwnLines) {
  const struct {
    GType (*get_type)();
    guint8 row1;
  } cases[] = {
      {pmf_deinterlace_method_weave_get_type, 10},
      {pmf_deinterlace_method_weave_bff_get_type, 30},
      {pmf_deinterlace_method_vfir_get_type, 20},
      {pmf_deinterlace_method_linear_get_type, 20},
      {pmf_deinterlace_method_scaler_bob_get_type, 10},
  };
  for (const auto &c : cases) {
    MethodRef method = make_method(c.get_type());
    SCOPED_TRACE(PMF_DEINTERLACE_METHOD_GET_CLASS(method.get())->nick);
    pmf_deinterlace_method_setup(method.get(), PMF_VIDEO_FORMAT_Y444, 4, 4);
    // Top field rows 0 and 2 hold 10 and 30; rows 1 and 3 are the other field's (99).
    BufferRef frame(pmf::kAdopt, pmf_buffer_new_and_alloc(3 * 16));
    guint8 *d = PMF_BUFFER_DATA(frame.get());
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < 4; ++y)
        memset(d + p * 16 + y * 4, y == 0 ? 10 : y == 2 ? 30 : 99, 4);
    const PmfDeinterlaceField field = {frame.get(), FALSE};
    BufferRef out(pmf::kAdopt, pmf_buffer_new_and_alloc(3 * 16));
    method->deinterlace_frame(method.get(), &field, 1, out.get(), 0);
    const guint8 *o = PMF_BUFFER_DATA(out.get());
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(o[p * 16 + 0], 10);
      EXPECT_EQ(o[p * 16 + 4], c.row1);
      EXPECT_EQ(o[p * 16 + 8], 30);
    }
  }
}

TEST(DeinterlaceMethods, Nv12AndNv21UseTheirOwnSlots) {
  for (const MethodFacts &facts : kMethods) {
    SCOPED_TRACE(facts.nick);
    MethodRef method = make_method(facts.get_type());
    auto *simple = PMF_DEINTERLACE_SIMPLE_METHOD(method.get());
    auto *klass = PMF_DEINTERLACE_SIMPLE_METHOD_GET_CLASS(simple);
    pmf_deinterlace_method_setup(method.get(), PMF_VIDEO_FORMAT_NV12, 8, 4);
    EXPECT_EQ(simple->interpolate_scanline_packed, klass->interpolate_scanline_nv12);
    EXPECT_EQ(simple->copy_scanline_packed, klass->copy_scanline_nv12);
    EXPECT_EQ(simple->interpolate_scanline_planar[0], klass->interpolate_scanline_planar_y);
    pmf_deinterlace_method_setup(method.get(), PMF_VIDEO_FORMAT_NV21, 8, 4);
    EXPECT_EQ(simple->interpolate_scanline_packed, klass->interpolate_scanline_nv21);
    EXPECT_EQ(simple->copy_scanline_packed, klass->copy_scanline_nv21);
  }
}

TEST(DeinterlaceMethods, SupportTheListedFormatsOfTwoLinesOrMore) {
  const GType type = pmf_deinterlace_method_linear_get_type();
  EXPECT_TRUE(pmf_deinterlace_method_supported(type, PMF_VIDEO_FORMAT_Y41B, 1, 2));
  EXPECT_FALSE(pmf_deinterlace_method_supported(type, PMF_VIDEO_FORMAT_YUY2, 4, 1));
  EXPECT_FALSE(pmf_deinterlace_method_supported(type, PMF_VIDEO_FORMAT_GRAY8, 4, 4));
  EXPECT_FALSE(pmf_deinterlace_method_supported(type, PMF_VIDEO_FORMAT_v210, 4, 4));
  EXPECT_FALSE(pmf_deinterlace_method_supported(type, PMF_VIDEO_FORMAT_RGBx, 4, 4));
  MethodRef method = make_method(type);
  pmf_deinterlace_method_setup(method.get(), PMF_VIDEO_FORMAT_GRAY8, 4, 4);
  EXPECT_EQ(method->deinterlace_frame, nullptr);
}

}  // namespace
}  // namespace pmf::deinterlace::test
