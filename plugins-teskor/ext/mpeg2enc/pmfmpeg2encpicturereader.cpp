// The picture reader of "mpeg2enc".
#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2encpicturereader.h"

#include <pmf/cxx/tracedlock.h>
#include <pmf/video/video.h>
#include <encoderparams.hh>
#include <imageplanes.hh>
#include <mpeg2encoptions.hh>

#include <cstring>

#define PMF_CAT_DEFAULT pmf_mpeg2enc_debug

namespace pmf::mpeg2enc {

// Source offsets and row distances come from the video library, because rows in the buffer may be
// padded beyond the visible width. Each plane is checked by itself, so a short U plane does not
// stop V from being tried.
bool copy_i420_frame(const guint8 *frame, gsize size, int width, int height,
                     const PlaneTarget &target) {
  bool whole = true;
  for (int component = 0; component < 3; ++component) {
    const gsize offset = gsize(
        pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, component, width, height));
    const gsize stride =
        gsize(pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_I420, component, width));
    // U and V are halved in both directions: 720x576 has 360x288 chroma samples.
    const int columns = component == 0 ? width : width >> 1;
    const int rows = component == 0 ? height : height >> 1;
    for (int row = 0; row < rows; ++row) {
      const gsize start = offset + gsize(row) * stride;
      // The first test must come first: the sizes are unsigned, so with start beyond size the
      // subtraction would wrap to a huge value and the row would pass. With size 100, start 96 and
      // 8 columns, only 4 bytes remain and the plane ends here.
      if (start > size || size - start < gsize(columns)) {
        whole = false;
        break;
      }
      std::memcpy(target.data[component] + gsize(row) * gsize(target.stride[component]),
                  frame + start, gsize(columns));
    }
  }
  return whole;
}

}  // namespace pmf::mpeg2enc

PmfMpeg2EncPictureReader::PmfMpeg2EncPictureReader(PmfElement *element_, PmfCaps *caps_,
                                                   EncoderParams *params)
    : PictureReader(*params),
      element(PMF_ELEMENT(pmf_object_ref(element_))),
      caps(pmf_caps_ref(caps_)) {}

PmfMpeg2EncPictureReader::~PmfMpeg2EncPictureReader() {
  // The library's reader frees the frames it still buffers, not those it keeps for reuse.
  for (ImagePlanes *frame : unused)
    delete frame;
  // The base destructor runs after this body, so the list must not keep pointers to the frames
  // just deleted.
  unused.clear();
  pmf_caps_unref(caps);
  pmf_object_unref(element);
}

void PmfMpeg2EncPictureReader::StreamPictureParams(MPEG2EncInVidParams &strm) {
  const PmfStructure *structure = pmf_caps_get_structure(caps, 0);
  gint width = -1, height = -1;
  if (!pmf_structure_get_int(structure, "width", &width))
    width = -1;
  if (!pmf_structure_get_int(structure, "height", &height))
    height = -1;
  strm.horizontal_size = width;
  strm.vertical_size = height;

  // The library wants an index into the MPEG frame rate table, not a ratio: 25/1 becomes 3.
  // Without a fraction in the caps the code is 0, which names no rate.
  const GValue *framerate = pmf_structure_get_value(structure, "framerate");
  if (framerate && PMF_VALUE_HOLDS_FRACTION(framerate)) {
    y4m_ratio_t rate = {pmf_value_get_fraction_numerator(framerate),
                        pmf_value_get_fraction_denominator(framerate)};
    strm.frame_rate_code = mpeg_framerate_code(rate);
  } else {
    strm.frame_rate_code = 0;
  }
  strm.interlacing_code = Y4M_ILACE_NONE;

  // Pixels count as square unless the caps say otherwise. MPEG-2 codes the shape of the displayed
  // picture, so the size is needed too: 720x576 at 16/15 is 768:576, that is 4:3.
  y4m_ratio_t par = {1, 1};
  const GValue *aspect = pmf_structure_get_value(structure, "pixel-aspect-ratio");
  if (aspect && PMF_VALUE_HOLDS_FRACTION(aspect)) {
    par.n = pmf_value_get_fraction_numerator(aspect);
    par.d = pmf_value_get_fraction_denominator(aspect);
  }
  strm.aspect_ratio_code = mpeg_guess_mpeg_aspect_code(2, par, width, height);
  PMF_DEBUG_OBJECT(element, "Guessing aspect ratio code for PAR %d/%d yielded: %d", par.n, par.d,
                   strm.aspect_ratio_code);
}

bool PmfMpeg2EncPictureReader::LoadFrame(ImagePlanes &image) {
  auto *enc = PMF_MPEG2ENC(element);
  pmf::TracedLock lock(&enc->tlock, pmf_mpeg2enc_debug, enc);
  while (!enc->buffer) {
    // End of input counts only while the slot is empty, so a buffer handed over before it is still
    // encoded.
    if (enc->eos)
      return true;
    lock.wait(&enc->cond);
  }

  // The buffer is laid out as its caps say; the library's frame is of the encoder's size.
  const PmfStructure *structure = pmf_caps_get_structure(caps, 0);
  gint width = 0, height = 0;
  pmf_structure_get_int(structure, "width", &width);
  pmf_structure_get_int(structure, "height", &height);
  width = MIN(width, int(encparams.horizontal_size));
  height = MIN(height, int(encparams.vertical_size));
  // Rows in the library's frame are its physical widths apart, which can exceed the picture width;
  // U and V share one distance.
  const pmf::mpeg2enc::PlaneTarget target = {
      {image.Plane(0), image.Plane(1), image.Plane(2)},
      {encparams.phy_width, encparams.phy_chrom_width, encparams.phy_chrom_width}};
  if (!pmf::mpeg2enc::copy_i420_frame(PMF_BUFFER_DATA(enc->buffer), PMF_BUFFER_SIZE(enc->buffer),
                                      width, height, target))
    PMF_WARNING_OBJECT(enc, "frame of %u bytes is too short for %dx%d I420",
                       PMF_BUFFER_SIZE(enc->buffer), width, height);

  // The slot's reference ends here. It is emptied before the signal and under the lock, so a
  // thread waiting for room finds it free when it wakes.
  pmf_buffer_unref(enc->buffer);
  enc->buffer = nullptr;
  lock.signal(&enc->cond);
  return false;
}
