// Fuzz target: PNG data through the cog logo decoder, then the decoded logo's colour and alpha
// converted to a 4:2:0 layout as the logo overlay does.

#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/ext/cog/cogpng.h"
#include "plugins-teskor/ext/cog/cogvirtframe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  const char *error = nullptr;
  CogFrame *argb = pmf::cog::cog_frame_new_from_png(data, size, &error);
  PMF_FUZZ_CHECK((argb == nullptr) == (error != nullptr));
  if (argb == nullptr)
    return 0;
  PMF_FUZZ_CHECK(argb->format == COG_FRAME_FORMAT_ARGB);
  PMF_FUZZ_CHECK(static_cast<guint64>(argb->width) * argb->height <= pmf::cog::kMaxPngPixels);
  CogFrame *colour = cog_virt_frame_new_unpack(cog_frame_ref(argb));
  colour = cog_virt_frame_new_color_matrix_RGB_to_YCbCr(colour, COG_COLOR_MATRIX_SDTV);
  colour = cog_virt_frame_new_subsample(colour, COG_FRAME_FORMAT_U8_420, COG_CHROMA_SITE_MPEG2, 2);
  CogFrame *dest =
      cog_frame_new_and_alloc(nullptr, COG_FRAME_FORMAT_U8_420, argb->width, argb->height);
  cog_virt_frame_render(colour, dest);
  cog_frame_unref(dest);
  cog_frame_unref(colour);
  cog_frame_unref(argb);
  return 0;
}
