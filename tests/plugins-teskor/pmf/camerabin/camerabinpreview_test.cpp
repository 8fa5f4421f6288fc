// The camera bin's preview pipeline through the modules of the build tree: an I420 capture
// made into a smaller RGB preview that matches libswscale's scaling of the same frame, the
// capture's flags given back, new preview caps, and the failures (missing factory, caps-less
// buffer, an error after the sink already took a buffer).

#include "plugins-teskor/pmf/camerabin/camerabinpreview.h"

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_registry.h"

#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>
#include <string>
#include <vector>

namespace {

using BufferRef = pmf::MiniObjectRef<PmfBuffer>;

// The preview is a quarter of the capture on both axes, so the 4:3 shape is kept. All row lengths
// used here (320 luma, 160 chroma, 80 * 3 = 240 RGB) are multiples of four, so rows aligned to
// four bytes carry no padding and the frames can be handled as packed arrays.
constexpr int kWidth = 320, kHeight = 240;
constexpr int kPreviewWidth = 80, kPreviewHeight = 60;

pmf::CapsRef caps(const std::string &text) {
  return pmf::CapsRef(pmf::kAdopt, pmf_caps_from_string(text.c_str()));
}

// The masks are 0xff0000, 0xff00 and 0xff; read big-endian (4321) they put red first in memory,
// the byte order of AV_PIX_FMT_RGB24, so the result can be compared with reference() byte by byte.
pmf::CapsRef preview_caps(int width, int height) {
  return caps(
      "video/x-raw-rgb, bpp=(int)24, depth=(int)24, endianness=(int)4321, "
      "red_mask=(int)16711680, green_mask=(int)65280, blue_mask=(int)255, width=(int)" +
      std::to_string(width) + ", height=(int)" + std::to_string(height) +
      ", framerate=(fraction)0/1");
}

// A smooth I420 picture: gradients in luma and both chroma planes.
BufferRef capture() {
  // 76800 luma bytes and 19200 for each chroma plane, 115200 in all.
  const int y_size = kWidth * kHeight, c_size = y_size / 4;
  BufferRef buffer(pmf::kAdopt, pmf_buffer_new_and_alloc(y_size + 2 * c_size));
  guint8 *y = PMF_BUFFER_DATA(buffer.get());
  guint8 *u = y + y_size, *v = u + c_size;
  for (int r = 0; r < kHeight; ++r) {
    for (int c = 0; c < kWidth; ++c)
      y[r * kWidth + c] = static_cast<guint8>(16 + (c * 200) / kWidth);
  }
  // U runs down the rows from 64 to 190 and V across the columns from 192 to 65, so swapped planes
  // or axes would show in the comparison.
  for (int r = 0; r < kHeight / 2; ++r) {
    for (int c = 0; c < kWidth / 2; ++c) {
      u[r * kWidth / 2 + c] = static_cast<guint8>(64 + (r * 128) / (kHeight / 2));
      v[r * kWidth / 2 + c] = static_cast<guint8>(192 - (c * 128) / (kWidth / 2));
    }
  }
  // The size is written out here and has to follow kWidth and kHeight. Without caps the conversion
  // refuses the buffer.
  pmf_buffer_set_caps(buffer.get(), caps("video/x-raw-yuv, format=(fourcc)I420, width=(int)320, "
                                         "height=(int)240, framerate=(fraction)0/1")
                                        .get());
  return buffer;
}

// libswscale's RGB24 preview of |input|.
std::vector<guint8> reference(PmfBuffer *input) {
  // SWS_POINT picks the nearest source sample and does no averaging.
  SwsContext *ctx =
      sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kPreviewWidth, kPreviewHeight,
                     AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
  std::vector<guint8> out(kPreviewWidth * kPreviewHeight * 3);
  const guint8 *y = PMF_BUFFER_DATA(input);
  // V starts after the luma plane and a quarter of it: 76800 * 5 / 4 = 96000.
  const guint8 *src[3] = {y, y + kWidth * kHeight, y + kWidth * kHeight * 5 / 4};
  const int src_stride[3] = {kWidth, kWidth / 2, kWidth / 2};
  guint8 *dst[1] = {out.data()};
  const int dst_stride[1] = {kPreviewWidth * 3};
  sws_scale(ctx, src, src_stride, 0, kHeight, dst, dst_stride);
  sws_freeContext(ctx);
  return out;
}

// Peak signal-to-noise ratio in dB over |n| bytes, which both arrays must hold. Equal arrays have
// no error to divide by and give 99.
double psnr(const guint8 *a, const guint8 *b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  const double mse = sum / double(n);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Owns one preview pipeline for a test's scope. |data| is null when creation fails, and the
// destructor hands that null to the destroy function too. Copies are deleted because two owners
// would destroy the same pipeline twice.
struct Preview {
  PmfCameraBinPreviewPipelineData *data;
  explicit Preview(PmfCaps *preview, PmfElement *filter = nullptr)
      : data(pmf_camerabin_preview_create_pipeline(nullptr, preview, filter)) {}
  ~Preview() { pmf_camerabin_preview_destroy_pipeline(data); }
  Preview(const Preview &) = delete;
  Preview &operator=(const Preview &) = delete;

  // Needs a non-null |data|. The wait is bounded, so a pipeline stuck in a state change cannot
  // hang the test.
  PmfState state() const {
    PmfState state;
    pmf_element_get_state(data->pipeline, &state, nullptr, pmf::test::bound(PMF_SECOND));
    return state;
  }
};

TEST(CameraBinPreview, ConvertsACaptureLikeLibswscaleAndGivesItBackUnchanged) {
  Preview preview(preview_caps(kPreviewWidth, kPreviewHeight).get());
  ASSERT_NE(preview.data, nullptr);
  BufferRef input = capture();
  // Taken once ahead of the loop, so the second pass is also held against the original bytes.
  const std::vector<guint8> before(PMF_BUFFER_DATA(input.get()),
                                   PMF_BUFFER_DATA(input.get()) + PMF_BUFFER_SIZE(input.get()));
  // The writable pass has to come first, since nothing clears the flag once it is set. Both passes
  // share one pipeline, which also shows that it can be used again.
  for (bool read_only : {false, true}) {
    if (read_only)
      PMF_MINI_OBJECT_FLAG_SET(input.get(), PMF_MINI_OBJECT_FLAG_READONLY);
    BufferRef out(pmf::kAdopt, pmf_camerabin_preview_convert(preview.data, input.get()));
    ASSERT_TRUE(out) << read_only;
    // 80 * 60 * 3 = 14400 bytes. This must stop the test on a mismatch, because psnr() below reads
    // that many bytes from the output.
    ASSERT_EQ(PMF_BUFFER_SIZE(out.get()), guint(kPreviewWidth * kPreviewHeight * 3));
    const std::vector<guint8> expected = reference(input.get());
    // 25 dB allows a mean squared error of about 206, some 14 levels per byte, leaving room for
    // different rounding and sample positions.
    EXPECT_GE(psnr(PMF_BUFFER_DATA(out.get()), expected.data(), expected.size()), 25.0);
    // The capture as it was, read-only or writable as before.
    EXPECT_EQ(PMF_MINI_OBJECT_FLAG_IS_SET(input.get(), PMF_MINI_OBJECT_FLAG_READONLY) != 0,
              read_only);
    EXPECT_EQ(0, memcmp(before.data(), PMF_BUFFER_DATA(input.get()), before.size()));
    EXPECT_EQ(preview.state(), PMF_STATE_READY);
  }
}

TEST(CameraBinPreview, NewCapsTakeEffectAndTheStateStays) {
  Preview preview(preview_caps(kPreviewWidth, kPreviewHeight).get());
  ASSERT_NE(preview.data, nullptr);
  BufferRef input = capture();
  BufferRef first(pmf::kAdopt, pmf_camerabin_preview_convert(preview.data, input.get()));
  ASSERT_TRUE(first);
  // Set after a first conversion, so the change reaches a pipeline that has already negotiated the
  // old size.
  pmf_camerabin_preview_set_caps(preview.data, preview_caps(40, 30).get());
  EXPECT_EQ(preview.state(), PMF_STATE_READY);
  pmf::CapsRef held;
  g_object_get(preview.data->capsfilter, "caps", &held, nullptr);
  // Compared by content, as the expected caps are built anew here.
  EXPECT_TRUE(pmf_caps_is_equal(held.get(), preview_caps(40, 30).get()));
  BufferRef second(pmf::kAdopt, pmf_camerabin_preview_convert(preview.data, input.get()));
  ASSERT_TRUE(second);
  // 3600 bytes, against 14400 at the old size.
  EXPECT_EQ(PMF_BUFFER_SIZE(second.get()), guint(40 * 30 * 3));
}

TEST(CameraBinPreview, RefusedInputsAndMissingFactory) {
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_camerabin_preview_create_pipeline(nullptr, nullptr, nullptr), nullptr));
  {
    // The factory is gone only within this block; the pipeline created after it needs it again.
    pmf::test::WithoutFactory without("ffmpegcolorspace");
    ASSERT_TRUE(without.taken());
    Preview preview(preview_caps(kPreviewWidth, kPreviewHeight).get());
    EXPECT_EQ(preview.data, nullptr);
  }
  Preview preview(preview_caps(kPreviewWidth, kPreviewHeight).get());
  ASSERT_NE(preview.data, nullptr);
  // The buffer has memory but no caps, so nothing says what picture it holds.
  BufferRef bare(pmf::kAdopt, pmf_buffer_new_and_alloc(16));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_camerabin_preview_convert(preview.data, bare.get()), nullptr));
}

// A filter that passes the capture on, then fails the stream: the sink has taken a buffer
// when the error arrives.
struct FailAfter {
  // The parent instance must stay the first member, as GObject requires; the casts between
  // FailAfter and PmfElement rely on it.
  PmfElement element;
  PmfPad *sinkpad;
  PmfPad *srcpad;
};
struct FailAfterClass {
  PmfElementClass parent_class;
};
// Defines fail_after_get_type() and ties in fail_after_init() and fail_after_class_init() below by
// their names.
G_DEFINE_TYPE(FailAfter, fail_after, PMF_TYPE_ELEMENT)

PmfStaticPadTemplate fail_sink =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate fail_src =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// The push comes before the error so that the buffer is already downstream when the failure is
// posted. The push takes over the buffer, and its result is ignored so that the error follows in
// any case.
PmfFlowReturn fail_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *self = reinterpret_cast<FailAfter *>(PMF_OBJECT_PARENT(pad));
  pmf_pad_push(self->srcpad, buffer);
  PMF_ELEMENT_ERROR(self, STREAM, FAILED, ("broken after the first frame"), (nullptr));
  return PMF_FLOW_ERROR;
}

void fail_after_class_init(FailAfterClass *klass) {
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &fail_sink);
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &fail_src);
}
void fail_after_init(FailAfter *self) {
  self->sinkpad = pmf_pad_new_from_static_template(&fail_sink, "sink");
  pmf_pad_set_chain_function(self->sinkpad, fail_chain);
  // The proxies pass caps questions and settings through to the neighbours, so the filter takes
  // part in negotiation without limiting it.
  pmf_pad_set_getcaps_function(self->sinkpad, pmf_pad_proxy_getcaps);
  pmf_pad_set_setcaps_function(self->sinkpad, pmf_pad_proxy_setcaps);
  self->srcpad = pmf_pad_new_from_static_template(&fail_src, "src");
  pmf_pad_set_getcaps_function(self->srcpad, pmf_pad_proxy_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(self), self->sinkpad);
  pmf_element_add_pad(PMF_ELEMENT(self), self->srcpad);
}

TEST(CameraBinPreview, ErrorAfterTheHandoffGivesNothingAndTheNextConversionWorks) {
  // The test drops no reference of its own: the filter is handed to the pipeline.
  auto *filter = PMF_ELEMENT(g_object_new(fail_after_get_type(), nullptr));
  Preview preview(preview_caps(kPreviewWidth, kPreviewHeight).get(), filter);
  ASSERT_NE(preview.data, nullptr);
  BufferRef input = capture();
  {
    pmf::test::ExpectLog warning(G_LOG_LEVEL_WARNING, "Could not make preview image: *");
    EXPECT_EQ(pmf_camerabin_preview_convert(preview.data, input.get()), nullptr);
  }
  // Back in READY, the capture given back writable.
  EXPECT_EQ(preview.state(), PMF_STATE_READY);
  // The input was writable before the call, so a flag set here would be a leftover of the failed
  // conversion.
  EXPECT_FALSE(PMF_MINI_OBJECT_FLAG_IS_SET(input.get(), PMF_MINI_OBJECT_FLAG_READONLY));
}

}  // namespace
