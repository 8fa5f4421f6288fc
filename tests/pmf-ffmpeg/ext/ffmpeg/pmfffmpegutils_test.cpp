// The ffmpeg module's utilities: the pixel-format table, plane layouts and sizes of pictures,
// aligned buffers, the thread count, sample depths and codec long names; and the module's record.
#include <gtest/gtest.h>

#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegutils.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_log.h"

namespace pmf::ffmpeg::test {
namespace {

// Checks the module's helper functions by calling them directly, mostly against tables of expected
// values, without building a pipeline. The suite's setup runs once before the fixture's tests and
// prepares the shared debug category and the pixel-format table, so those tests can run in any
// order. Lookup, layout and size are tested with NV12 as the format that has to be refused. The
// module's record is read from the default registry by a plain test, which needs nothing from the
// fixture.
class FFmpegUtils : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The category is a global shared with the module's code, so one that is already set up is
    // kept.
    if (!pmf_ffmpeg_debug)
      PMF_DEBUG_CATEGORY_INIT(pmf_ffmpeg_debug, "ffmpeg", 0, "FFmpeg elements");
    pmf_ffmpeg_init_pix_fmt_info();
  }
};

TEST_F(FFmpegUtils, DescribesEachFormatOfTheTable) {
  // The shifts are powers of two: 2 and 2 for yuv410p mean chroma at a quarter of the width and of
  // the height. The color value is 0 in the RGB and palette rows, 1 for gray and mono, 2 for YUV
  // and 3 for YUVJ. Depth counts the bits of one channel, hence 5 for rgb565. Some names are the
  // table's own and not libavutil's, such as "rgba32" for BGRA.
  const struct {
    AVPixelFormat format;
    const char *name;
    int channels, color, pixel, alpha, xs, ys, depth;
  } rows[] = {
      {AV_PIX_FMT_YUV420P, "yuv420p", 3, 2, 0, 0, 1, 1, 8},
      {AV_PIX_FMT_YUYV422, "yuv422", 1, 2, 1, 0, 1, 0, 8},
      {AV_PIX_FMT_RGB24, "rgb24", 3, 0, 1, 0, 0, 0, 8},
      {AV_PIX_FMT_BGR24, "bgr24", 3, 0, 1, 0, 0, 0, 8},
      {AV_PIX_FMT_YUV422P, "yuv422p", 3, 2, 0, 0, 1, 0, 8},
      {AV_PIX_FMT_YUV444P, "yuv444p", 3, 2, 0, 0, 0, 0, 8},
      {AV_PIX_FMT_YUV410P, "yuv410p", 3, 2, 0, 0, 2, 2, 8},
      {AV_PIX_FMT_YUV411P, "yuv411p", 3, 2, 0, 0, 2, 0, 8},
      {AV_PIX_FMT_GRAY8, "gray", 1, 1, 0, 0, 0, 0, 8},
      {AV_PIX_FMT_MONOWHITE, "monow", 1, 1, 0, 0, 0, 0, 1},
      {AV_PIX_FMT_MONOBLACK, "monob", 1, 1, 0, 0, 0, 0, 1},
      {AV_PIX_FMT_PAL8, "pal8", 4, 0, 2, 1, 0, 0, 8},
      {AV_PIX_FMT_YUVJ420P, "yuvj420p", 3, 3, 0, 0, 1, 1, 8},
      {AV_PIX_FMT_YUVJ422P, "yuvj422p", 3, 3, 0, 0, 1, 0, 8},
      {AV_PIX_FMT_YUVJ444P, "yuvj444p", 3, 3, 0, 0, 0, 0, 8},
      {AV_PIX_FMT_BGRA, "rgba32", 4, 0, 1, 1, 0, 0, 8},
      {AV_PIX_FMT_YUVA420P, "yuva420p", 4, 2, 0, 1, 1, 1, 8},
      {AV_PIX_FMT_RGB565LE, "rgb565", 3, 0, 1, 0, 0, 0, 5},
      {AV_PIX_FMT_RGB555LE, "rgb555", 4, 0, 1, 1, 0, 0, 5},
  };
  for (const auto &row : rows) {
    const PixFmtInfo *info = pmf_ffmpeg_get_pix_fmt_info(row.format);
    // A missing entry has to end the test here, because the checks below read through the pointer.
    ASSERT_NE(info, nullptr) << row.name;
    EXPECT_STREQ(info->name, row.name);
    EXPECT_EQ(info->nb_channels, row.channels) << row.name;
    EXPECT_EQ(info->color_type, row.color) << row.name;
    EXPECT_EQ(info->pixel_type, row.pixel) << row.name;
    EXPECT_EQ(info->is_alpha, row.alpha) << row.name;
    EXPECT_EQ(info->x_chroma_shift, row.xs) << row.name;
    EXPECT_EQ(info->y_chroma_shift, row.ys) << row.name;
    EXPECT_EQ(info->depth, row.depth) << row.name;
  }
  EXPECT_EQ(pmf_ffmpeg_get_pix_fmt_info(AV_PIX_FMT_NV12), nullptr);
}

TEST_F(FFmpegUtils, LaysOutPicturesInRowsPaddedToFourBytes) {
  // Sizes are first rounded up to whole chroma blocks, then each row to four bytes. For I420 at
  // 321x241 the luma is 322 wide and 242 high, so its stride is 324; chroma rows of 161 bytes take
  // 164, and there are 121 of them. PAL8 puts its palette of 256 four-byte entries after the
  // indices: 8 * 2 = 16, then 1024 more.
  const struct {
    const char *name;
    AVPixelFormat format;
    int width, height;
    int offsets[4];  // -1: no plane
    int strides[4];  // 0: not set
    int size;
  } rows[] = {
      {"I420 320x240",
       AV_PIX_FMT_YUV420P,
       320,
       240,
       {0, 76800, 96000, -1},
       {320, 160, 160, 0},
       115200},
      {"I420 321x241",
       AV_PIX_FMT_YUV420P,
       321,
       241,
       {0, 324 * 242, 324 * 242 + 164 * 121, -1},
       {324, 164, 164, 0},
       324 * 242 + 2 * 164 * 121},
      {"YUV410 17x9",
       AV_PIX_FMT_YUV410P,
       17,
       9,
       {0, 20 * 12, 20 * 12 + 8 * 3, -1},
       {20, 8, 8, 0},
       20 * 12 + 2 * 8 * 3},
      {"YUV422 7x3", AV_PIX_FMT_YUV422P, 7, 3, {0, 24, 36, -1}, {8, 4, 4, 0}, 48},
      {"YUVA420 10x4", AV_PIX_FMT_YUVA420P, 10, 4, {0, 48, 64, 80}, {12, 8, 8, 12}, 128},
      {"RGB24 5x2", AV_PIX_FMT_RGB24, 5, 2, {0, -1, -1, -1}, {16, 0, 0, 0}, 32},
      {"YUYV 5x2", AV_PIX_FMT_YUYV422, 5, 2, {0, -1, -1, -1}, {12, 0, 0, 0}, 24},
      {"UYVY 6x2", AV_PIX_FMT_UYVY422, 6, 2, {0, -1, -1, -1}, {12, 0, 0, 0}, 24},
      {"RGB565 3x1", AV_PIX_FMT_RGB565LE, 3, 1, {0, -1, -1, -1}, {8, 0, 0, 0}, 8},
      {"GRAY 5x3", AV_PIX_FMT_GRAY8, 5, 3, {0, -1, -1, -1}, {8, 0, 0, 0}, 24},
      {"MONOW 9x2", AV_PIX_FMT_MONOWHITE, 9, 2, {0, -1, -1, -1}, {4, 0, 0, 0}, 8},
      {"BGRA 5x2", AV_PIX_FMT_BGRA, 5, 2, {0, -1, -1, -1}, {20, 0, 0, 0}, 40},
      {"PAL8 5x2", AV_PIX_FMT_PAL8, 5, 2, {0, 16, -1, -1}, {8, 4, 0, 0}, 16 + 1024},
      {"UYYVYY411 8x2", AV_PIX_FMT_UYYVYY411, 8, 2, {0, -1, -1, -1}, {12, 0, 0, 0}, 24},
  };
  // Static, as a megabyte is much for the stack; the largest row needs 118096 bytes.
  static guint8 memory[1 << 20];
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    PmfAVPicture picture;
    memset(&picture, 0, sizeof picture);
    EXPECT_EQ(pmf_ffmpeg_avpicture_fill(&picture, memory, row.format, row.width, row.height),
              row.size);
    // Callers may allocate by this size and then lay out the picture with the fill, so the two
    // must agree.
    EXPECT_EQ(pmf_ffmpeg_avpicture_get_size(row.format, row.width, row.height), row.size);
    for (int p = 0; p < 4; p++) {
      if (row.offsets[p] < 0) {
        EXPECT_EQ(picture.data[p], nullptr) << p;
      } else {
        EXPECT_EQ(picture.data[p], memory + row.offsets[p]) << p;
      }
      // A 0 in the row skips the check, so nothing is claimed about the stride of an unused plane.
      if (row.strides[p]) {
        EXPECT_EQ(picture.linesize[p], row.strides[p]) << p;
      }
    }
  }
}

TEST_F(FFmpegUtils, RefusesAFormatOutsideTheListLeavingTheStrides) {
  // Starts with values the call could not produce by chance, so that a cleared field can be told
  // from an untouched one: after the refusal the pointers are null while the strides are still 77.
  PmfAVPicture picture;
  guint8 memory[16];
  for (int p = 0; p < 4; p++) {
    picture.data[p] = memory;
    picture.linesize[p] = 77;
  }
  EXPECT_EQ(pmf_ffmpeg_avpicture_fill(&picture, memory, AV_PIX_FMT_NV12, 16, 16), -1);
  for (int p = 0; p < 4; p++) {
    EXPECT_EQ(picture.data[p], nullptr);
    EXPECT_EQ(picture.linesize[p], 77);
  }
  EXPECT_EQ(pmf_ffmpeg_avpicture_get_size(AV_PIX_FMT_NV12, 16, 16), -1);
}

TEST_F(FFmpegUtils, GivesSampleDepthsAndRefusesOthers) {
  // Depths are in bytes, not bits.
  const struct {
    AVSampleFormat format;
    int depth;
  } rows[] = {{AV_SAMPLE_FMT_U8, 1},
              {AV_SAMPLE_FMT_S16, 2},
              {AV_SAMPLE_FMT_S32, 4},
              {AV_SAMPLE_FMT_FLT, 4},
              {AV_SAMPLE_FMT_DBL, 8}};
  for (const auto &row : rows)
    EXPECT_EQ(av_smp_format_depth(row.format), row.depth) << row.format;
  // Planar float is refused although its samples are as wide as those of packed float, which gives
  // 4.
  EXPECT_EQ(av_smp_format_depth(AV_SAMPLE_FMT_FLTP), -1);
}

TEST_F(FFmpegUtils, MakesBuffersFromTheAlignedAllocator) {
  PmfCaps *caps = pmf_caps_from_string("video/x-raw-yuv");
  PmfBuffer *buffer = new_aligned_buffer(1000, caps);
  EXPECT_EQ(PMF_BUFFER_SIZE(buffer), 1000u);
  EXPECT_EQ(GPOINTER_TO_SIZE(PMF_BUFFER_DATA(buffer)) % 16, 0u);
  // Memory from libavutil's allocator must go back through av_free, so the buffer has to carry
  // that function instead of the default one.
  EXPECT_EQ(PMF_BUFFER_FREE_FUNC(buffer), GFreeFunc(av_free));
  EXPECT_TRUE(pmf_caps_is_equal(PMF_BUFFER_CAPS(buffer), caps));
  // Writes to every byte, so that an allocation shorter than the stated size can show up under a
  // memory checker.
  memset(PMF_BUFFER_DATA(buffer), 0xAB, 1000);
  pmf_buffer_unref(buffer);
  PmfBuffer *bare = new_aligned_buffer(10, nullptr);
  EXPECT_EQ(PMF_BUFFER_CAPS(bare), nullptr);
  pmf_buffer_unref(bare);
  // The test still owns its reference here: making the buffer did not take it over.
  pmf_caps_unref(caps);
}

TEST_F(FFmpegUtils, UsesEveryProcessorAndAtLeastOneThread) {
  // sysconf returns -1 when it cannot tell the number of processors; that and 0 both give one
  // thread.
  const struct {
    long processors;
    int threads;
  } rows[] = {{-1, 1}, {0, 1}, {1, 1}, {8, 8}};
  for (const auto &row : rows)
    EXPECT_EQ(pmf_ffmpeg_threads_for_processors(row.processors), row.threads) << row.processors;
  // Counts the configured processors, not just those online at the moment.
  EXPECT_EQ(pmf_ffmpeg_auto_max_threads(), gint(sysconf(_SC_NPROCESSORS_CONF)));
  EXPECT_EQ(pmf_ffmpeg_auto_max_threads(), pmf_ffmpeg_auto_max_threads());
}

TEST_F(FFmpegUtils, NamesCodecsByTheirDecoderOrEncoder) {
  // The expected text is taken from the linked libavcodec, so a changed wording there does not
  // break the test.
  EXPECT_STREQ(pmf_ffmpeg_get_codecid_longname(AV_CODEC_ID_H264),
               avcodec_find_decoder(AV_CODEC_ID_H264)->long_name);
  EXPECT_STREQ(pmf_ffmpeg_get_codecid_longname(AV_CODEC_ID_PNG),
               "PNG (Portable Network Graphics) image");
  // No codec has this id, so there is no name to give, and the result is null instead of an empty
  // string.
  EXPECT_EQ(pmf_ffmpeg_get_codecid_longname(AV_CODEC_ID_NONE), nullptr);
}

TEST(FFmpegModule, HasItsRecord) {
  PmfPlugin *plugin = pmf_registry_find_plugin(pmf_registry_get_default(), "ffmpeg");
  ASSERT_NE(plugin, nullptr);
  EXPECT_STREQ(pmf_plugin_get_version(plugin), "0.10.13.1");
  EXPECT_STREQ(pmf_plugin_get_license(plugin), "LGPL");
  // The registry lookup returned a reference that the caller has to drop.
  pmf_object_unref(plugin);
}

}  // namespace
}  // namespace pmf::ffmpeg::test
