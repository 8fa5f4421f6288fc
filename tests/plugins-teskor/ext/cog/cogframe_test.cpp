// Cog frames: the plane geometry of every wrap (within the video library's frame at odd sizes),
// allocation with and without a border, reference counting with the free callback, conversion,
// field splitting, sub-plane views, and the wrap of framework buffers (kept alive by the frame,
// refused when too short).
#include <pmf/pmf.h>
#include <pmf/video/video.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "plugins-teskor/ext/cog/cogmse_sum.h"
#include "plugins-teskor/ext/cog/cogutils.h"
#include "tests/plugins-teskor/ext/cog/cog_fixture.h"
#include "tests/support/pmf_test_log.h"

namespace pmf::cog::test {
namespace {

using WrapFunc = CogFrame *(*)(void *, int, int);

// The width and height of a component are compared even where it is unused, and are 0 there. Its
// stride and offset are compared only when the offset is not negative.
struct PlaneCase {
  const char *name;
  WrapFunc wrap;
  int width, height;
  CogFrameFormat format;
  // stride, width, height and byte offset from the data of each component (-1: unused).
  int stride[3], cwidth[3], cheight[3], offset[3];
};

// Strides and plane sizes are rounded up. For I420 at 5x3, luma lines take 8 bytes and luma counts
// as 4 lines, so the next plane starts at 32; its 2 lines of 4 bytes put the last one at 40. YV12
// has the same planes with the two chroma offsets exchanged. A v210 line grows in steps of 128
// bytes for 48 samples, hence 128 at widths 1 and 48 but 256 at 49.
const PlaneCase kPlaneCases[] = {
    {"I420_5x3",
     cog_frame_new_from_data_I420,
     5,
     3,
     COG_FRAME_FORMAT_U8_420,
     {8, 4, 4},
     {5, 3, 3},
     {3, 2, 2},
     {0, 32, 40}},
    {"YV12_5x3",
     cog_frame_new_from_data_YV12,
     5,
     3,
     COG_FRAME_FORMAT_U8_420,
     {8, 4, 4},
     {5, 3, 3},
     {3, 2, 2},
     {0, 40, 32}},
    {"Y42B_5x3",
     cog_frame_new_from_data_Y42B,
     5,
     3,
     COG_FRAME_FORMAT_U8_422,
     {8, 4, 4},
     {5, 3, 3},
     {3, 3, 3},
     {0, 24, 36}},
    {"Y444_17x3",
     cog_frame_new_from_data_Y444,
     17,
     3,
     COG_FRAME_FORMAT_U8_444,
     {20, 20, 20},
     {17, 17, 17},
     {3, 3, 3},
     {0, 60, 120}},
    {"YUY2_5x2",
     cog_frame_new_from_data_YUY2,
     5,
     2,
     COG_FRAME_FORMAT_YUYV,
     {12, -1, -1},
     {5, 0, 0},
     {2, 0, 0},
     {0, -1, -1}},
    {"UYVY_4x2",
     cog_frame_new_from_data_UYVY,
     4,
     2,
     COG_FRAME_FORMAT_UYVY,
     {8, -1, -1},
     {4, 0, 0},
     {2, 0, 0},
     {0, -1, -1}},
    {"AYUV_3x2",
     cog_frame_new_from_data_AYUV,
     3,
     2,
     COG_FRAME_FORMAT_AYUV,
     {12, -1, -1},
     {3, 0, 0},
     {2, 0, 0},
     {0, -1, -1}},
    {"v216_3x2",
     cog_frame_new_from_data_v216,
     3,
     2,
     COG_FRAME_FORMAT_v216,
     {16, -1, -1},
     {3, 0, 0},
     {2, 0, 0},
     {0, -1, -1}},
    {"v210_1x2",
     cog_frame_new_from_data_v210,
     1,
     2,
     COG_FRAME_FORMAT_v210,
     {128, -1, -1},
     {1, 0, 0},
     {2, 0, 0},
     {0, -1, -1}},
    {"v210_48x2",
     cog_frame_new_from_data_v210,
     48,
     2,
     COG_FRAME_FORMAT_v210,
     {128, -1, -1},
     {48, 0, 0},
     {2, 0, 0},
     {0, -1, -1}},
    {"v210_49x2",
     cog_frame_new_from_data_v210,
     49,
     2,
     COG_FRAME_FORMAT_v210,
     {256, -1, -1},
     {49, 0, 0},
     {2, 0, 0},
     {0, -1, -1}},
    {"RGB_5x2",
     cog_frame_new_from_data_RGB,
     5,
     2,
     COG_FRAME_FORMAT_RGB,
     {16, -1, -1},
     {5, 0, 0},
     {2, 0, 0},
     {0, -1, -1}},
    {"BGRA_3x2",
     cog_frame_new_from_data_BGRA,
     3,
     2,
     COG_FRAME_FORMAT_BGRA,
     {12, -1, -1},
     {3, 0, 0},
     {2, 0, 0},
     {0, -1, -1}},
    {"xBGR_3x2",
     cog_frame_new_from_data_xBGR,
     3,
     2,
     COG_FRAME_FORMAT_xBGR,
     {12, -1, -1},
     {3, 0, 0},
     {2, 0, 0},
     {0, -1, -1}},
};

class WrapGeometry : public ::testing::TestWithParam<PlaneCase> {};

TEST_P(WrapGeometry, PlanesLieWhereTheLayoutPutsThem) {
  const PlaneCase &pc = GetParam();
  // The vector is declared before the frame and so outlives it. The frame only points into this
  // memory.
  std::vector<std::uint8_t> memory(4096);
  FramePtr frame(pc.wrap(memory.data(), pc.width, pc.height));
  EXPECT_EQ(frame->format, pc.format);
  EXPECT_EQ(frame->width, pc.width);
  EXPECT_EQ(frame->height, pc.height);
  // A wrapped frame owns no block of its own, which an empty first region shows.
  EXPECT_EQ(frame->regions[0], nullptr);
  for (int c = 0; c < 3; c++) {
    SCOPED_TRACE(c);
    const CogFrameData &comp = frame->components[c];
    EXPECT_EQ(comp.width, pc.cwidth[c]);
    EXPECT_EQ(comp.height, pc.cheight[c]);
    // Unused components of packed formats have no meaningful pointer or stride, so the comparison
    // stops after their size.
    if (pc.offset[c] < 0)
      continue;
    EXPECT_EQ(comp.stride, pc.stride[c]);
    EXPECT_EQ(static_cast<std::uint8_t *>(comp.data) - memory.data(), pc.offset[c]);
  }
  const CogFrameData &luma = frame->components[0];
  EXPECT_EQ(luma.length, luma.stride * pc.height);
  // For planar formats the format value itself carries the subsampling: bit 0 is the horizontal
  // chroma shift and bit 1 the vertical one. Packed formats do not follow this, so they are left
  // out.
  if (!COG_FRAME_IS_PACKED(pc.format)) {
    EXPECT_EQ(frame->components[1].h_shift, pc.format & 1);
    EXPECT_EQ(frame->components[1].v_shift, (pc.format >> 1) & 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, WrapGeometry, ::testing::ValuesIn(kPlaneCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// Every wrap over memory of the video library's size for its format: each plane's lines end
// within the memory and no two planes overlap, at odd widths and heights.
TEST(WrapGeometry, EveryPlaneLiesWithinTheVideoLibrarysFrame) {
  const std::pair<WrapFunc, PmfVideoFormat> wraps[] = {
      {cog_frame_new_from_data_I420, PMF_VIDEO_FORMAT_I420},
      {cog_frame_new_from_data_YV12, PMF_VIDEO_FORMAT_YV12},
      {cog_frame_new_from_data_Y42B, PMF_VIDEO_FORMAT_Y42B},
      {cog_frame_new_from_data_Y444, PMF_VIDEO_FORMAT_Y444},
      {cog_frame_new_from_data_YUY2, PMF_VIDEO_FORMAT_YUY2},
      {cog_frame_new_from_data_UYVY, PMF_VIDEO_FORMAT_UYVY},
      {cog_frame_new_from_data_AYUV, PMF_VIDEO_FORMAT_AYUV},
      {cog_frame_new_from_data_v216, PMF_VIDEO_FORMAT_v216},
      {cog_frame_new_from_data_v210, PMF_VIDEO_FORMAT_v210},
      {cog_frame_new_from_data_RGB, PMF_VIDEO_FORMAT_RGB},
      {cog_frame_new_from_data_RGBx, PMF_VIDEO_FORMAT_RGBx},
      {cog_frame_new_from_data_xRGB, PMF_VIDEO_FORMAT_xRGB},
      {cog_frame_new_from_data_BGRx, PMF_VIDEO_FORMAT_BGRx},
      {cog_frame_new_from_data_xBGR, PMF_VIDEO_FORMAT_xBGR},
      {cog_frame_new_from_data_RGBA, PMF_VIDEO_FORMAT_RGBA},
      {cog_frame_new_from_data_ARGB, PMF_VIDEO_FORMAT_ARGB},
      {cog_frame_new_from_data_BGRA, PMF_VIDEO_FORMAT_BGRA},
      {cog_frame_new_from_data_ABGR, PMF_VIDEO_FORMAT_ABGR},
  };
  for (const auto &[wrap, video_format] : wraps) {
    // The sizes cover a single pixel, both dimensions odd, and an odd height with an even width,
    // where only the rounding of the lines matters.
    for (auto [w, h] :
         {std::pair{1, 1}, std::pair{17, 3}, std::pair{321, 241}, std::pair{320, 241}}) {
      SCOPED_TRACE(::testing::Message() << video_format << " " << w << "x" << h);
      const auto size = static_cast<std::ptrdiff_t>(pmf_video_format_get_size(video_format, w, h));
      std::vector<std::uint8_t> memory(static_cast<size_t>(size));
      FramePtr frame(wrap(memory.data(), w, h));
      std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> spans;
      const int planes = COG_FRAME_IS_PACKED(frame->format) ? 1 : 3;
      for (int c = 0; c < planes; c++) {
        const CogFrameData &comp = frame->components[c];
        const std::ptrdiff_t start = static_cast<std::uint8_t *>(comp.data) - memory.data();
        // A packed line fills its stride; a planar line holds one byte a sample.
        const int line = planes == 1 ? comp.stride : comp.width;
        // The last line counts only up to its final sample, not to the end of its stride. Luma of
        // I420 at 17x3 has a stride of 20 and so ends at 2 * 20 + 17 = 57.
        const std::ptrdiff_t end =
            start + static_cast<std::ptrdiff_t>(comp.height - 1) * comp.stride + line;
        EXPECT_GE(start, 0) << c;
        EXPECT_LE(end, size) << c;
        spans.emplace_back(start, end);
      }
      // Component order is not memory order, since YV12 stores component 2 before component 1.
      // Once sorted by start, comparing each span with its neighbour is enough to rule out any
      // overlap.
      std::sort(spans.begin(), spans.end());
      for (size_t k = 1; k < spans.size(); k++)
        EXPECT_LE(spans[k - 1].second, spans[k].first);
    }
  }
}

TEST(CogFrameAlloc, PlanarBorderAndPackedLayouts) {
  // The last argument is the border in samples, added on all four sides of every plane. Samples of
  // this format take two bytes.
  FramePtr frame(cog_frame_new_and_alloc_extended(nullptr, COG_FRAME_FORMAT_S16_420, 5, 3, 2));
  ASSERT_NE(frame, nullptr);
  const auto *block = static_cast<std::uint8_t *>(frame->regions[0]);
  // Luma: (2 * (5 + 4) + 3) & ~3 = 20 bytes a line, 7 lines; chroma 3 x 2 samples.
  EXPECT_EQ(frame->components[0].stride, 20);
  EXPECT_EQ(frame->components[0].length, 140);
  // The data pointer skips the border: two lines of 20 bytes and two samples of 2 bytes, 44 bytes
  // in all.
  EXPECT_EQ(static_cast<std::uint8_t *>(frame->components[0].data) - block, 2 * (20 + 2));
  // Chroma gets the full border of 2 as well, not a halved one: (2 * (3 + 4) + 3) & ~3 = 16 bytes
  // a line, and 2 + 4 = 6 lines.
  EXPECT_EQ(frame->components[1].stride, 16);
  EXPECT_EQ(frame->components[1].width, 3);
  EXPECT_EQ(frame->components[1].height, 2);
  EXPECT_EQ(frame->components[1].length, 16 * 6);
  EXPECT_EQ(static_cast<std::uint8_t *>(frame->components[1].data) - block, 140 + 2 * (16 + 2));
  EXPECT_EQ(static_cast<std::uint8_t *>(frame->components[2].data) - block,
            140 + 96 + 2 * (16 + 2));
  EXPECT_EQ(frame->extension, 2);

  // Two pixels share one chroma pair here, so 5 pixels take the room of 6, at 2 bytes each. AYUV
  // below needs no such rounding: 5 * 4 = 20.
  FramePtr yuyv(cog_frame_new_and_alloc(nullptr, COG_FRAME_FORMAT_YUYV, 5, 2));
  EXPECT_EQ(yuyv->components[0].stride, 12);
  EXPECT_EQ(yuyv->components[1].height, 0);
  FramePtr ayuv(cog_frame_new_and_alloc(nullptr, COG_FRAME_FORMAT_AYUV, 5, 2));
  EXPECT_EQ(ayuv->components[0].stride, 20);

  // A clone takes over the format but not the border of its model, so code that reads outside the
  // picture cannot rely on a clone.
  FramePtr clone(cog_frame_clone(nullptr, frame.get()));
  EXPECT_EQ(clone->format, COG_FRAME_FORMAT_S16_420);
  EXPECT_EQ(clone->extension, 0);
}

TEST(CogFrameAlloc, BadArgumentsGiveNull) {
  // Each bad call has to report a critical and still return null. Zero is refused for either
  // dimension, and a border is refused for a packed format.
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(cog_frame_new_and_alloc(nullptr, COG_FRAME_FORMAT_U8_420, 0, 4), nullptr));
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(cog_frame_new_and_alloc(nullptr, COG_FRAME_FORMAT_U8_420, 4, 0), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(
      cog_frame_new_and_alloc_extended(nullptr, COG_FRAME_FORMAT_YUYV, 4, 4, 1), nullptr));
}

struct FreeRecord {
  int calls = 0;
  CogFrame *frame = nullptr;
  void *priv = nullptr;
};
// Shared by the callback and the test, and therefore reset at the start of the test that counts
// calls.
FreeRecord free_record;

void record_free(CogFrame *frame, void *priv) {
  free_record.calls++;
  free_record.frame = frame;
  free_record.priv = priv;
}

TEST(CogFrameRefcount, FreeCallbackRunsOnceAtTheLastUnref) {
  free_record = {};
  int token = 0;
  CogFrame *frame = cog_frame_new();
  cog_frame_set_free_callback(frame, record_free, &token);
  // The count goes from 1 to 2 and back to 1, so the first unref must not run the callback and the
  // frame may still be read. Only the second unref ends it.
  cog_frame_ref(frame);
  cog_frame_unref(frame);
  EXPECT_EQ(free_record.calls, 0);
  EXPECT_EQ(frame->refcount, 1);
  cog_frame_unref(frame);
  EXPECT_EQ(free_record.calls, 1);
  // Only the address is compared. After the last unref the frame must not be dereferenced any
  // more.
  EXPECT_EQ(free_record.frame, frame);
  EXPECT_EQ(free_record.priv, &token);

  // A zeroed frame has a reference count of 0. Releasing it must be reported and go no further, as
  // this one lives on the stack.
  CogFrame stale = {};
  PMF_EXPECT_CRITICAL(cog_frame_unref(&stale));
}

TEST(CogFrameConvert, PlanarToPackedAndBack) {
  // 4:2:0 to YUY2: luma copied, chroma lines averaged in pairs (2 taps), then packed.
  FramePtr src = planar_frame(COG_FRAME_FORMAT_U8_420, 4, 4, [](int c, int x, int y) {
    // The first chroma plane varies only by line and the second only by column, so vertical
    // averaging shows up in the first and misplaced columns in the second.
    return c == 0 ? 10 * y + x : (c == 1 ? 100 + 20 * y : 200 + x);
  });
  FramePtr yuyv(cog_frame_new_and_alloc(nullptr, COG_FRAME_FORMAT_YUYV, 4, 4));
  cog_frame_convert(yuyv.get(), src.get());
  const auto *p = static_cast<std::uint8_t *>(yuyv->components[0].data);
  const int stride = yuyv->components[0].stride;
  // Line 1 is between chroma lines 0 and 1: U (100 + 120 + 1) / 2 = 110.
  const std::vector<int> line1(p + stride, p + 2 * stride);
  EXPECT_EQ(line1, (std::vector<int>{10, 110, 11, 200, 12, 110, 13, 201}));
  const std::vector<int> line3(p + 3 * stride, p + 4 * stride);
  EXPECT_EQ(line3, (std::vector<int>{30, 120, 31, 200, 32, 120, 33, 201}));

  // And back to 4:2:0 planes: chroma lines averaged pairwise.
  FramePtr back(cog_frame_new_and_alloc(nullptr, COG_FRAME_FORMAT_U8_420, 4, 4));
  cog_frame_convert(back.get(), yuyv.get());
  EXPECT_EQ(line_of(back.get(), 0, 2), (std::vector<int>{20, 21, 22, 23}));
  EXPECT_EQ(line_of(back.get(), 1, 0), (std::vector<int>{105, 105}));
  EXPECT_EQ(line_of(back.get(), 2, 1), (std::vector<int>{200, 201}));
}

TEST(CogFrameConvert, CropsAndExtendsToTheDestinationSize) {
  FramePtr src = planar_frame(COG_FRAME_FORMAT_U8_444, 3, 2,
                              [](int c, int x, int y) { return 50 * c + 10 * y + x; });
  FramePtr big(cog_frame_new_and_alloc(nullptr, COG_FRAME_FORMAT_U8_444, 5, 4));
  cog_frame_convert(big.get(), src.get());
  EXPECT_EQ(line_of(big.get(), 0, 0), (std::vector<int>{0, 1, 2, 2, 2}));
  EXPECT_EQ(line_of(big.get(), 2, 3), (std::vector<int>{110, 111, 112, 112, 112}));

  FramePtr small(cog_frame_new_and_alloc(nullptr, COG_FRAME_FORMAT_U8_444, 2, 1));
  // Cropping keeps the top left corner, so component 1 starts with its own first samples, 50 and
  // 51.
  cog_frame_convert(small.get(), big.get());
  EXPECT_EQ(line_of(small.get(), 1, 0), (std::vector<int>{50, 51}));

  FramePtr dup(cog_frame_dup(src.get()));
  EXPECT_EQ(line_of(dup.get(), 1, 1), (std::vector<int>{60, 61, 62}));
  PMF_EXPECT_CRITICAL(cog_frame_convert(nullptr, src.get()));
}

TEST(CogFrameFields, SplitsEvenAndOddLines) {
  FramePtr src = planar_frame(COG_FRAME_FORMAT_U8_444, 2, 4,
                              [](int c, int x, int y) { return 100 * c + 10 * y + x; });
  FramePtr top(cog_frame_new_and_alloc(nullptr, COG_FRAME_FORMAT_U8_444, 2, 2));
  FramePtr bottom(cog_frame_new_and_alloc(nullptr, COG_FRAME_FORMAT_U8_444, 2, 2));
  cog_frame_split_fields(top.get(), bottom.get(), src.get());
  EXPECT_EQ(line_of(top.get(), 0, 1), (std::vector<int>{20, 21}));
  EXPECT_EQ(line_of(bottom.get(), 0, 0), (std::vector<int>{10, 11}));
  EXPECT_EQ(line_of(bottom.get(), 2, 1), (std::vector<int>{230, 231}));
  // The split must not keep or drop a reference to its source.
  EXPECT_EQ(src->refcount, 1);

  FramePtr odd = planar_frame(COG_FRAME_FORMAT_U8_444, 2, 3, [](int, int, int) { return 7; });
  // The top frame is filled with a known value first, so that the refused split can be shown to
  // have written nothing there.
  fill_planar(top.get(), [](int, int, int) { return 1; });
  PMF_EXPECT_CRITICAL(cog_frame_split_fields(top.get(), bottom.get(), odd.get()));
  EXPECT_EQ(line_of(top.get(), 0, 0), (std::vector<int>{1, 1}));
}

TEST(CogFrameSubdata, ViewsStartAtTheGivenSample) {
  FramePtr frame = planar_frame(COG_FRAME_FORMAT_U8_420, 8, 6,
                                [](int c, int x, int y) { return 50 * c + 10 * y + x; });
  CogFrameData fd;
  // The arguments are component, x and y. The sample is 10 * 2 + 3 = 23, and the view keeps what
  // remains to the right and below: 8 - 3 columns and 6 - 2 lines.
  cog_frame_get_subdata(frame.get(), &fd, 0, 3, 2);
  EXPECT_EQ(*static_cast<std::uint8_t *>(fd.data), 23);
  EXPECT_EQ(fd.width, 5);
  EXPECT_EQ(fd.height, 4);
  // Component 1 is 4 x 3 samples, so x = 9 lies beyond its lines. The width stops at 0 instead of
  // turning negative, while the height is still 3 - 1 = 2.
  cog_frame_get_subdata(frame.get(), &fd, 1, 9, 1);
  EXPECT_EQ(fd.width, 0);
  EXPECT_EQ(fd.height, 2);
  EXPECT_EQ(fd.h_shift, 1);

  FramePtr deep(cog_frame_new_and_alloc(nullptr, COG_FRAME_FORMAT_S16_444, 4, 4));
  // The 99 is a marker: a refused call for 16-bit samples has to leave the caller's struct as it
  // was.
  fd.width = 99;
  PMF_EXPECT_CRITICAL(cog_frame_get_subdata(deep.get(), &fd, 0, 0, 0));
  EXPECT_EQ(fd.width, 99);
}

TEST(CogBufferWrap, BufferLivesAsLongAsTheChain) {
  const int size = pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, 16, 8);
  PmfBuffer *buf = pmf_buffer_new_and_alloc(size);
  std::memset(PMF_BUFFER_DATA(buf), 77, size);
  // The wrap takes over one reference. The extra one taken here keeps the buffer readable, so that
  // its count can be followed after the chain has gone.
  pmf_mini_object_ref(PMF_MINI_OBJECT_CAST(buf));
  CogFrame *frame = pmf_cog_buffer_wrap(buf, PMF_VIDEO_FORMAT_I420, 16, 8);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->components[0].data, PMF_BUFFER_DATA(buf));
  // Each stage takes over the frame it is given, so the variable is simply replaced and only the
  // last stage has to be released.
  CogFrame *chain =
      cog_virt_frame_new_subsample(frame, COG_FRAME_FORMAT_U8_444, COG_CHROMA_SITE_MPEG2, 2);
  chain = cog_virt_frame_new_horiz_resample(chain, 8, 2);
  chain = cog_virt_frame_new_pack_AYUV(chain);
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(buf), 2);
  FramePtr out = realize(chain);
  // Realizing the chain also releases it, down to the wrapped frame, and that gives back the
  // buffer's reference. Only the test's own one is left.
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(buf), 1);
  EXPECT_EQ(static_cast<std::uint8_t *>(out->components[0].data)[1], 77);
  pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(buf));
}

TEST(CogBufferWrap, ShortBufferIsRefusedLongerIsWrapped) {
  const int size = pmf_video_format_get_size(PMF_VIDEO_FORMAT_YUY2, 6, 4);
  PmfBuffer *buf = pmf_buffer_new_and_alloc(size - 1);
  pmf_mini_object_ref(PMF_MINI_OBJECT_CAST(buf));
  // A refusal uses up the caller's reference too: the count drops from 2 to 1 although no frame
  // was made. Callers must not release the buffer again after a null result.
  EXPECT_EQ(pmf_cog_buffer_wrap(buf, PMF_VIDEO_FORMAT_YUY2, 6, 4), nullptr);
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(buf), 1);
  pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(buf));

  buf = pmf_buffer_new_and_alloc(size + 16);
  // No extra reference is taken this time, so the buffer belongs to the frame alone and must not
  // be touched after the unref below. Its stride follows from the width, 6 * 2 = 12, and not from
  // the larger size.
  CogFrame *frame = pmf_cog_buffer_wrap(buf, PMF_VIDEO_FORMAT_YUY2, 6, 4);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->components[0].stride, 12);
  cog_frame_unref(frame);
}

// Data that does not start 4-byte aligned (a sub-buffer) is converted through an aligned copy
// that goes back into the buffer.
TEST(CogBufferWrap, MisalignedDataIsWorkedOnInPlace) {
  const int size = pmf_video_format_get_size(PMF_VIDEO_FORMAT_YUY2, 64, 2);
  PmfBuffer *parent = pmf_buffer_new_and_alloc(size + 1);
  // Starting one byte into the parent is what makes the data misaligned. The parent's reference is
  // dropped right after, so the sub-buffer has to keep that memory alive.
  PmfBuffer *buf = pmf_buffer_create_sub(parent, 1, size);
  pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(parent));
  for (int k = 0; k < size; k++)
    PMF_BUFFER_DATA(buf)[k] = static_cast<guint8>(k);
  pmf_mini_object_ref(PMF_MINI_OBJECT_CAST(buf));
  CogFrame *frame = pmf_cog_buffer_wrap(buf, PMF_VIDEO_FORMAT_YUY2, 64, 2);
  ASSERT_NE(frame, nullptr);
  // The unpacking stage takes over a reference. A second one is passed in because the frame is
  // needed again as the render target.
  FramePtr planes = realize(cog_virt_frame_new_unpack(cog_frame_ref(frame)));
  EXPECT_EQ(line_of(planes.get(), 0, 1)[3], (128 + 6) & 255);
  EXPECT_EQ(line_of(planes.get(), 1, 0)[2], 9);
  // Rendering into the frame writes the buffer: swap luma and chroma bytes by packing UYVY
  // planes into the YUY2 layout.
  fill_planar(planes.get(),
              [](int c, int x, int) { return c == 0 ? 1 : (c == 1 ? 2 : 3 + x % 2); });
  FramePtr chain(cog_virt_frame_new_pack_YUY2(cog_frame_ref(planes.get())));
  cog_virt_frame_render(chain.get(), frame);
  // The buffer is inspected only once the frame is gone, so the checks do not depend on whether
  // the copy goes back while rendering or on release.
  cog_frame_unref(frame);
  EXPECT_EQ(PMF_BUFFER_DATA(buf)[0], 1);
  EXPECT_EQ(PMF_BUFFER_DATA(buf)[1], 2);
  // Byte 7 is the V of the second pixel pair, chroma column 1, which was filled with 3 + 1 % 2 =
  // 4.
  EXPECT_EQ(PMF_BUFFER_DATA(buf)[7], 4);
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(buf), 1);
  pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(buf));
}

TEST(CogSquaredError, SumsEveryLineOfEqualPlanes) {
  // An odd width and height give chroma planes of 19 x 5, so lines of two different lengths are
  // summed, neither a multiple of 8.
  FramePtr a = planar_frame(COG_FRAME_FORMAT_U8_420, 37, 9,
                            [](int c, int x, int y) { return (x * 31 + y * 17 + c) % 256; });
  FramePtr b = planar_frame(COG_FRAME_FORMAT_U8_420, 37, 9,
                            [](int c, int x, int y) { return (x * 7 + y * 3 + 5 * c) % 256; });
  for (int c = 0; c < 3; c++) {
    double want = 0;
    const CogFrameData &pa = a->components[c];
    for (int y = 0; y < pa.height; y++) {
      const auto la = line_of(a.get(), c, y), lb = line_of(b.get(), c, y);
      for (size_t x = 0; x < la.size(); x++)
        want += (la[x] - lb[x]) * (la[x] - lb[x]);
    }
    // Exact equality is fair here: the sums are whole numbers far below the point where a double
    // loses integers.
    EXPECT_EQ(pmf::cog::cog_frame_component_squared_error(&a->components[c], &b->components[c]),
              want)
        << c;
  }
  // Luma and chroma of a 4:2:0 frame differ in size, so this pair is refused with a critical and a
  // result of 0.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(
      pmf::cog::cog_frame_component_squared_error(&a->components[0], &b->components[1]), 0.0));
}

}  // namespace
}  // namespace pmf::cog::test
