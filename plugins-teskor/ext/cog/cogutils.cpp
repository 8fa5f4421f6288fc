// Cog frames over framework buffers.
#include "plugins-teskor/ext/cog/cogutils.h"

#include <cstring>

#include "plugins-teskor/ext/cog/cogvirtframe.h"

PMF_DEBUG_CATEGORY(cog_debug);
#define PMF_CAT_DEFAULT cog_debug

// Free callback of a frame laid directly over a buffer: |priv| is that buffer, and this drops the
// reference that pmf_cog_buffer_wrap took over.
void pmf_cog_frame_free(CogFrame *, void *priv) {
  pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(priv));
}

namespace {

// A frame over an aligned copy of a buffer whose data does not start 4-byte aligned (the line
// kernels load 2- and 4-byte elements aligned): the copy goes back into the buffer when the
// frame is freed, so that frames rendered into stay in place.
struct AlignedCopy {
  // The reference taken over by the wrap; it keeps the destination of the final copy alive.
  PmfBuffer *buf;
  void *copy;
  // Bytes of the picture layout, which may be fewer than the buffer holds; bytes beyond it are not
  // touched.
  gsize size;
};

void free_aligned_copy(CogFrame *, void *priv) {
  auto *copy = static_cast<AlignedCopy *>(priv);
  // The copy back has to come before the unref, which may release the buffer's memory.
  std::memcpy(PMF_BUFFER_DATA(copy->buf), copy->copy, copy->size);
  g_free(copy->copy);
  pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(copy->buf));
  g_free(copy);
}

}  // namespace

CogFrame *pmf_cog_buffer_wrap(PmfBuffer *buf, PmfVideoFormat format, int width, int height) {
  const int size = pmf_video_format_get_size(format, width, height);
  const guint actual = PMF_BUFFER_SIZE(buf);
  // Testing size <= 0 first also makes the cast to unsigned meaningful, as a negative size would
  // turn into a huge one.
  if (size <= 0 || actual < static_cast<guint>(size)) {
    // Reading or writing the layout would run past the buffer's memory.
    PMF_ERROR("size incorrect, expected %d, got %u: buffer too small, not wrapped", size, actual);
    // The reference is consumed on failure too, so the caller has nothing to release in either
    // case.
    pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(buf));
    return nullptr;
  }
  // A buffer that is too long is logged but still wrapped; the layout uses its first |size| bytes.
  if (actual != static_cast<guint>(size)) {
    PMF_ERROR("size incorrect, expected %d, got %u", size, actual);
  }

  void *data = PMF_BUFFER_DATA(buf);
  AlignedCopy *copy = nullptr;
  // The low two address bits are zero only at multiples of 4; an address ending in 2, for example,
  // takes the copy path.
  if (reinterpret_cast<guintptr>(data) & 3) {
    copy = g_new(AlignedCopy, 1);
    copy->buf = buf;
    copy->size = static_cast<gsize>(size);
    copy->copy = g_memdup2(data, copy->size);
    data = copy->copy;
  }
  CogFrame *frame;
  // Each case builds a frame that merely borrows |data|. Ownership of the buffer or the copy is
  // attached after the switch, by the free callback. A format not listed here is a programming
  // error and hits the assertion.
  switch (format) {
    case PMF_VIDEO_FORMAT_I420:
      frame = cog_frame_new_from_data_I420(data, width, height);
      break;
    case PMF_VIDEO_FORMAT_YV12:
      frame = cog_frame_new_from_data_YV12(data, width, height);
      break;
    case PMF_VIDEO_FORMAT_YUY2:
      frame = cog_frame_new_from_data_YUY2(data, width, height);
      break;
    case PMF_VIDEO_FORMAT_UYVY:
      frame = cog_frame_new_from_data_UYVY(data, width, height);
      break;
    case PMF_VIDEO_FORMAT_AYUV:
      frame = cog_frame_new_from_data_AYUV(data, width, height);
      break;
    case PMF_VIDEO_FORMAT_RGBx:
      frame = cog_frame_new_from_data_RGBx(data, width, height);
      break;
    case PMF_VIDEO_FORMAT_BGRx:
      frame = cog_frame_new_from_data_BGRx(data, width, height);
      break;
    case PMF_VIDEO_FORMAT_xRGB:
      frame = cog_frame_new_from_data_xRGB(data, width, height);
      break;
    case PMF_VIDEO_FORMAT_xBGR:
      frame = cog_frame_new_from_data_xBGR(data, width, height);
      break;
    case PMF_VIDEO_FORMAT_RGBA:
      frame = cog_frame_new_from_data_RGBA(data, width, height);
      break;
    case PMF_VIDEO_FORMAT_BGRA:
      frame = cog_frame_new_from_data_BGRA(data, width, height);
      break;
    case PMF_VIDEO_FORMAT_ARGB:
      frame = cog_frame_new_from_data_ARGB(data, width, height);
      break;
    case PMF_VIDEO_FORMAT_ABGR:
      frame = cog_frame_new_from_data_ABGR(data, width, height);
      break;
    case PMF_VIDEO_FORMAT_Y42B:
      frame = cog_frame_new_from_data_Y42B(data, width, height);
      break;
    case PMF_VIDEO_FORMAT_Y444:
      frame = cog_frame_new_from_data_Y444(data, width, height);
      break;
    case PMF_VIDEO_FORMAT_v210:
      frame = cog_frame_new_from_data_v210(data, width, height);
      break;
    case PMF_VIDEO_FORMAT_v216:
      frame = cog_frame_new_from_data_v216(data, width, height);
      break;
    default:
      g_assert_not_reached();
  }
  // Exactly one callback is set, and each drops the buffer reference once; the copy's callback
  // also writes the pixels back and frees the copy.
  if (copy != nullptr)
    cog_frame_set_free_callback(frame, free_aligned_copy, copy);
  else
    cog_frame_set_free_callback(frame, pmf_cog_frame_free, buf);
  return frame;
}

// No conversion happens here, so |vf| must already have the planar layout that the pack stage
// reads: chroma halved horizontally for YUY2, UYVY, v210 and v216, full-size components for the
// four-byte formats.
CogFrame *pmf::cog::pack_for_format(PmfVideoFormat format, CogFrame *vf) {
  switch (format) {
    case PMF_VIDEO_FORMAT_YUY2:
      return cog_virt_frame_new_pack_YUY2(vf);
    case PMF_VIDEO_FORMAT_UYVY:
      return cog_virt_frame_new_pack_UYVY(vf);
    case PMF_VIDEO_FORMAT_AYUV:
      return cog_virt_frame_new_pack_AYUV(vf);
    case PMF_VIDEO_FORMAT_RGBx:
      return cog_virt_frame_new_pack_RGBx(vf);
    case PMF_VIDEO_FORMAT_BGRx:
      return cog_virt_frame_new_pack_BGRx(vf);
    case PMF_VIDEO_FORMAT_xRGB:
      return cog_virt_frame_new_pack_xRGB(vf);
    case PMF_VIDEO_FORMAT_xBGR:
      return cog_virt_frame_new_pack_xBGR(vf);
    case PMF_VIDEO_FORMAT_RGBA:
      return cog_virt_frame_new_pack_RGBA(vf);
    case PMF_VIDEO_FORMAT_BGRA:
      return cog_virt_frame_new_pack_BGRA(vf);
    case PMF_VIDEO_FORMAT_ARGB:
      return cog_virt_frame_new_pack_ARGB(vf);
    case PMF_VIDEO_FORMAT_ABGR:
      return cog_virt_frame_new_pack_ABGR(vf);
    case PMF_VIDEO_FORMAT_v210:
      return cog_virt_frame_new_pack_v210(vf);
    case PMF_VIDEO_FORMAT_v216:
      return cog_virt_frame_new_pack_v216(vf);
    default:
      return vf;
  }
}

bool pmf::cog::wrap_buffers(PmfElement *element, PmfBuffer *inbuf, PmfVideoFormat in_format,
                            int in_width, int in_height, PmfBuffer *outbuf,
                            PmfVideoFormat out_format, int out_width, int out_height,
                            CogFrame **in_frame, CogFrame **out_frame) {
  // Each wrap consumes a reference whether it succeeds or not, so one is added first and the
  // caller's own reference stays untouched.
  pmf_mini_object_ref(PMF_MINI_OBJECT_CAST(inbuf));
  *in_frame = pmf_cog_buffer_wrap(inbuf, in_format, in_width, in_height);
  pmf_mini_object_ref(PMF_MINI_OBJECT_CAST(outbuf));
  *out_frame = pmf_cog_buffer_wrap(outbuf, out_format, out_width, out_height);
  if (*in_frame != nullptr && *out_frame != nullptr)
    return true;
  // If one wrap succeeded, releasing its frame runs the free callback, which gives back the
  // reference added above.
  if (*in_frame != nullptr)
    cog_frame_unref(*in_frame);
  if (*out_frame != nullptr)
    cog_frame_unref(*out_frame);
  *in_frame = *out_frame = nullptr;
  // The buffer sizes can still be read here because the caller's references outlive the failed
  // wraps.
  PMF_ELEMENT_ERROR(element, STREAM, FORMAT, (nullptr),
                    ("buffers of %u and %u bytes too small for a %dx%d and a %dx%d picture",
                     PMF_BUFFER_SIZE(inbuf), PMF_BUFFER_SIZE(outbuf), in_width, in_height,
                     out_width, out_height));
  return false;
}
