// The ffmpegcolorspace module's support routines: the memory routines and the static-block
// list, the codec context's defaults, the clipping table, and the pixel-format table.

#include "plugins-vellam/pmf/ffmpegcolorspace/avcodec.h"
#include "plugins-vellam/pmf/ffmpegcolorspace/pixfmt.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pmf::ffmpegcolorspace::test {
namespace {

TEST(FastRealloc, KeepsTheBlockWhileItIsLargeEnoughElseGrowsBySixteenthAndThirtyTwo) {
  unsigned int size = 100;
  void *block = av_malloc(size);
  // The block is kept only when the request is strictly below the recorded size: 99 of 100 leaves
  // it alone, while 100 of 100 already grows it.
  EXPECT_EQ(av_fast_realloc(block, &size, 99), block);
  EXPECT_EQ(size, 100u);
  // The block may move when it grows, so the returned pointer has to replace the old one.
  block = av_fast_realloc(block, &size, 100);
  ASSERT_NE(block, nullptr);
  // 100 * 17 / 16 is 106 in integer arithmetic, and 32 more make 138.
  EXPECT_EQ(size, 138u);
  std::memset(block, 1, size);  // the sanitizers see the whole new size
  av_free(block);
}

TEST(Memory, ZeroedBlocksCopiesAndFreeingThroughThePointer) {
  auto *zeros = static_cast<unsigned char *>(av_mallocz(64));
  ASSERT_NE(zeros, nullptr);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(zeros[i], 0);
  }
  // Takes the address of the pointer, so that it can reset the pointer as well as free the block.
  av_freep(&zeros);
  EXPECT_EQ(zeros, nullptr);
  // Freeing null must do nothing, and copying a null string below must give null.
  av_free(nullptr);
  char *copy = av_strdup("ffmpegcolorspace");
  EXPECT_STREQ(copy, "ffmpegcolorspace");
  av_free(copy);
  EXPECT_EQ(av_strdup(nullptr), nullptr);
}

TEST(StaticBlocks, AreZeroedAndKeptUntilFreedTogether) {
  void *blocks[40];
  for (unsigned int i = 0; i < 40; ++i) {
    blocks[i] = av_mallocz_static(8 + i);
    ASSERT_NE(blocks[i], nullptr);
    // Block i has 8 + i bytes, so index 7 + i is its last byte: zeroing that stopped short of the
    // end could show here.
    EXPECT_EQ(static_cast<unsigned char *>(blocks[i])[7 + i], 0);
  }
  // Freed, last first, with the list; the sanitizers would report any block left over.
  av_free_static();
  // The list must be usable again after it has been freed. This block needs the second
  // av_free_static() to release it.
  void *again = av_mallocz_static(16);
  EXPECT_NE(again, nullptr);
  av_free_static();
}

TEST(CodecContext, DefaultsToTwentyFiveFramesASecondAndNoSize) {
  AVCodecContext *context = avcodec_alloc_context();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->frame_rate, 25);
  EXPECT_EQ(context->frame_rate_base, 1);
  EXPECT_EQ(context->width, 0);
  EXPECT_EQ(context->height, 0);
  EXPECT_EQ(context->pix_fmt, PIX_FMT_YUV420P);
  EXPECT_EQ(context->palctrl, nullptr);
  // Makes a field differ from its default, so that the next call is seen to overwrite a context
  // already in use.
  context->width = 7;
  avcodec_get_context_defaults(context);
  EXPECT_EQ(context->width, 0);
  av_free(context);
}

TEST(CropTable, ClampsFromMinus1024To1279) {
  avcodec_init();
  avcodec_init();  // once per process
  // The table is indexed by value + kMaxNegCrop, which lets negative values be looked up: -5 gives
  // 0, 77 stays 77 and 300 gives 255.
  EXPECT_EQ(cropTbl[kMaxNegCrop - 5], 0);
  EXPECT_EQ(cropTbl[kMaxNegCrop + 300], 255);
  EXPECT_EQ(cropTbl[kMaxNegCrop + 77], 77);
  EXPECT_EQ(cropTbl[0], 0);
  EXPECT_EQ(cropTbl[kMaxNegCrop + 255], 255);
  EXPECT_EQ(cropTbl[sizeof cropTbl - 1], 255);
  // 1024 entries below zero, 256 for the values 0 to 255 and 1024 above them make 2304 one-byte
  // entries. The last index, 2303, stands for 1279.
  EXPECT_EQ(sizeof cropTbl, 2304u);
}

TEST(PixelFormats, MapToRawVideoFormatsWithJpegVariants) {
  EXPECT_EQ(video_format_of(PIX_FMT_YUV420P), PMF_VIDEO_FORMAT_I420);
  EXPECT_EQ(video_format_of(PIX_FMT_GRAY16_B), PMF_VIDEO_FORMAT_GRAY16_BE);
  EXPECT_EQ(video_format_of(PIX_FMT_MONOWHITE), PMF_VIDEO_FORMAT_UNKNOWN);
  EXPECT_EQ(video_format_of(PIX_FMT_XVMC_MPEG2_MC), PMF_VIDEO_FORMAT_UNKNOWN);
  EXPECT_EQ(pix_fmt_of(PMF_VIDEO_FORMAT_I420, nullptr), PIX_FMT_YUV420P);
  EXPECT_EQ(pix_fmt_of(PMF_VIDEO_FORMAT_I420, "jpeg"), PIX_FMT_YUVJ420P);
  // Only some formats have a JPEG variant. For the others "jpeg" is ignored and the ordinary pixel
  // format is returned.
  EXPECT_EQ(pix_fmt_of(PMF_VIDEO_FORMAT_YUY2, "jpeg"), PIX_FMT_YUV422);
  EXPECT_EQ(pix_fmt_of(PMF_VIDEO_FORMAT_RGB, "jpeg"), PIX_FMT_RGB24);
  // PIX_FMT_NB is the answer for a format without a pixel format, which the loop below relies on.
  EXPECT_EQ(pix_fmt_of(PMF_VIDEO_FORMAT_v210, nullptr), PIX_FMT_NB);
  // Every format the template offers has a pixel format.
  PmfCaps *templ = template_caps();
  EXPECT_EQ(pmf_caps_get_size(templ), 34u);
  for (guint i = 0; i < pmf_caps_get_size(templ); ++i) {
    PmfCaps *one = pmf_caps_new_empty();
    // Works on a copy of one structure at a time, so that setting the size below leaves the
    // template caps as they were.
    pmf_caps_append_structure(one, pmf_structure_copy(pmf_caps_get_structure(templ, i)));
    PmfStructure *s = pmf_caps_get_structure(one, 0);
    pmf_structure_set(s, "width", G_TYPE_INT, 8, "height", G_TYPE_INT, 8, nullptr);
    PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
    EXPECT_TRUE(pmf_video_format_parse_caps(one, &format, nullptr, nullptr)) << i;
    EXPECT_NE(pix_fmt_of(format, nullptr), PIX_FMT_NB) << i;
    pmf_caps_unref(one);
  }
  pmf_caps_unref(templ);
}

}  // namespace
}  // namespace pmf::ffmpegcolorspace::test
