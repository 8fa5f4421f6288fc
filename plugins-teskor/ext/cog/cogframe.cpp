// Cog frames: allocation, wrapping of picture memory in each layout, reference counting,
// conversion through a chain of virtual frames, field splitting and sub-plane views.
#include "plugins-teskor/ext/cog/cogframe.h"

#include <pmf/pmf.h>
#include <pmf/video/video.h>

#include "plugins-teskor/ext/cog/cogvirtframe.h"

namespace {

// The video library's format of each packed cog code: the library lays their lines out.
struct PackedLayout {
  CogFrameFormat cog;
  PmfVideoFormat video;
};

// Allocation and wrapping both look formats up here, which keeps their line sizes equal. A packed
// code without a row cannot be allocated, because its line size comes out as 0.
constexpr PackedLayout kPackedLayouts[] = {
    {COG_FRAME_FORMAT_YUYV, PMF_VIDEO_FORMAT_YUY2}, {COG_FRAME_FORMAT_UYVY, PMF_VIDEO_FORMAT_UYVY},
    {COG_FRAME_FORMAT_AYUV, PMF_VIDEO_FORMAT_AYUV}, {COG_FRAME_FORMAT_RGB, PMF_VIDEO_FORMAT_RGB},
    {COG_FRAME_FORMAT_v216, PMF_VIDEO_FORMAT_v216}, {COG_FRAME_FORMAT_v210, PMF_VIDEO_FORMAT_v210},
    {COG_FRAME_FORMAT_RGBx, PMF_VIDEO_FORMAT_RGBx}, {COG_FRAME_FORMAT_xRGB, PMF_VIDEO_FORMAT_xRGB},
    {COG_FRAME_FORMAT_BGRx, PMF_VIDEO_FORMAT_BGRx}, {COG_FRAME_FORMAT_xBGR, PMF_VIDEO_FORMAT_xBGR},
    {COG_FRAME_FORMAT_RGBA, PMF_VIDEO_FORMAT_RGBA}, {COG_FRAME_FORMAT_ARGB, PMF_VIDEO_FORMAT_ARGB},
    {COG_FRAME_FORMAT_BGRA, PMF_VIDEO_FORMAT_BGRA}, {COG_FRAME_FORMAT_ABGR, PMF_VIDEO_FORMAT_ABGR},
};

// The video library's format of a packed cog code; UNKNOWN for planar and unknown codes.
PmfVideoFormat packed_video_format(int format) {
  for (const PackedLayout &layout : kPackedLayouts) {
    if (layout.cog == format)
      return layout.video;
  }
  return PMF_VIDEO_FORMAT_UNKNOWN;
}

// Adding 3 and clearing the two low bits gives the next multiple of four: 9 becomes 12 and 8 stays
// 8.
int round_up_4(int x) {
  return (x + 3) & ~3;
}

// Only describes memory and takes no ownership of it; what gets released is decided by the frame's
// regions and free callback. The shifts tell how far a plane is reduced against luma, so luma and
// packed data have 0.
void set_plane(CogFrameData *comp, CogFrameFormat format, void *data, int stride, int width,
               int height, int length, int h_shift, int v_shift) {
  comp->format = format;
  comp->data = data;
  comp->stride = stride;
  comp->width = width;
  comp->height = height;
  comp->length = length;
  comp->h_shift = h_shift;
  comp->v_shift = v_shift;
}

// Components 1 and 2 keep the null data from cog_frame_new, which cog_frame_split_fields tests
// for. The regions stay null as well, so the last unref does not free the caller's memory.
CogFrame *new_packed(void *data, int width, int height, int stride, CogFrameFormat format) {
  CogFrame *frame = cog_frame_new();
  frame->format = format;
  frame->width = width;
  frame->height = height;
  set_plane(&frame->components[0], format, data, stride, width, height, stride * height, 0, 0);
  return frame;
}

// A frame over picture memory laid out as the video library lays out |video_format|: every
// plane at the library's offset, with its row stride and size, so that a wrapped buffer of the
// library's size holds every line. Packed codes have one plane, planar ones Y, U and V.
CogFrame *new_from_layout(void *data, PmfVideoFormat video_format, CogFrameFormat format, int width,
                          int height) {
  if (COG_FRAME_IS_PACKED(format)) {
    return new_packed(data, width, height, pmf_video_format_get_row_stride(video_format, 0, width),
                      format);
  }
  CogFrame *frame = cog_frame_new();
  frame->format = format;
  frame->width = width;
  frame->height = height;
  auto *bytes = static_cast<guint8 *>(data);
  // Components are numbered Y, U, V whatever their order in memory. In YV12 the V plane comes
  // before U, and only the offsets differ from I420, so both can share one cog format.
  for (int c = 0; c < 3; c++) {
    const int stride = pmf_video_format_get_row_stride(video_format, c, width);
    const int rows = pmf_video_format_get_component_height(video_format, c, height);
    set_plane(&frame->components[c], format,
              bytes + pmf_video_format_get_component_offset(video_format, c, width, height), stride,
              pmf_video_format_get_component_width(video_format, c, width), rows, stride * rows,
              c == 0 ? 0 : COG_FRAME_FORMAT_H_SHIFT(format),
              c == 0 ? 0 : COG_FRAME_FORMAT_V_SHIFT(format));
  }
  return frame;
}

}  // namespace

// Bytes per sample of a planar format. 0 stands for a depth without a known size, which the
// allocator refuses.
int pmf::cog::sample_size(int format) {
  switch (COG_FRAME_FORMAT_DEPTH(format)) {
    case COG_FRAME_FORMAT_DEPTH_U8:
      return 1;
    case COG_FRAME_FORMAT_DEPTH_S16:
      return 2;
    case COG_FRAME_FORMAT_DEPTH_S32:
      return 4;
    default:
      return 0;
  }
}

// Planar and unknown codes give 0 instead of an error, leaving the caller to decide.
int pmf::cog::packed_line_size(int format, int width) {
  const PmfVideoFormat video_format = packed_video_format(format);
  return video_format == PMF_VIDEO_FORMAT_UNKNOWN
             ? 0
             : pmf_video_format_get_row_stride(video_format, 0, width);
}

// The zero fill matters: cog_frame_unref tests the callback and the virtual frame links for null
// and passes the regions to g_free. The caller holds the one reference.
CogFrame *cog_frame_new(void) {
  auto *frame = g_new0(CogFrame, 1);
  frame->refcount = 1;
  return frame;
}

CogFrame *cog_frame_new_and_alloc(CogMemoryDomain *domain, CogFrameFormat format, int width,
                                  int height) {
  return cog_frame_new_and_alloc_extended(domain, format, width, height, 0);
}

// A planar frame keeps its three planes in one block owned by regions[0], with a border of
// extension samples on every side of each plane. The domain is only recorded here, as the memory
// comes from g_malloc and starts uninitialised. Refused arguments give nullptr before anything is
// allocated.
CogFrame *cog_frame_new_and_alloc_extended(CogMemoryDomain *domain, CogFrameFormat format,
                                           int width, int height, int extension) {
  g_return_val_if_fail(width > 0, nullptr);
  g_return_val_if_fail(height > 0, nullptr);

  if (COG_FRAME_IS_PACKED(format)) {
    g_return_val_if_fail(extension == 0, nullptr);
    // Every packed layout, with the line size of its wrapper.
    const int stride = pmf::cog::packed_line_size(format, width);
    if (stride == 0)
      g_return_val_if_reached(nullptr);
    CogFrame *frame = cog_frame_new();
    frame->domain = domain;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // regions[0] owns the block, while the component's data pointer is just a view of it.
    frame->regions[0] = g_malloc(static_cast<gsize>(stride) * height);
    set_plane(&frame->components[0], format, frame->regions[0], stride, width, height,
              stride * height, 0, 0);
    return frame;
  }

  const int b = pmf::cog::sample_size(format);
  if (b == 0 || COG_FRAME_FORMAT_DEPTH(format) == 0xc)
    g_return_val_if_reached(nullptr);

  CogFrame *frame = cog_frame_new();
  frame->domain = domain;
  frame->format = format;
  frame->width = width;
  frame->height = height;
  frame->extension = extension;
  const int h_shift = COG_FRAME_FORMAT_H_SHIFT(format);
  const int v_shift = COG_FRAME_FORMAT_V_SHIFT(format);
  // Rounds up so that an odd last column or row still has chroma: width 5 with a shift of 1 gives
  // (5 + 1) >> 1 = 3. A shift of 0 leaves the size as it is.
  const int cw = (width + (1 << h_shift) - 1) >> h_shift;
  const int ch = (height + (1 << v_shift) - 1) >> v_shift;
  const int e = extension;
  int strides[3], lengths[3];
  for (int c = 0; c < 3; c++) {
    const int w = c == 0 ? width : cw, h = c == 0 ? height : ch;
    // The border counts on both sides: 8-bit samples with w = 5 and e = 2 need 9 bytes, rounded up
    // to a stride of 12. The length likewise includes e rows above and e below.
    strides[c] = round_up_4(b * (w + 2 * e));
    lengths[c] = strides[c] * (h + 2 * e);
  }
  auto *block =
      static_cast<guint8 *>(g_malloc(static_cast<gsize>(lengths[0]) + lengths[1] + lengths[2]));
  frame->regions[0] = block;
  gsize offset = 0;
  for (int c = 0; c < 3; c++) {
    const int w = c == 0 ? width : cw, h = c == 0 ? height : ch;
    // data points at the first picture sample, past e border rows and e border samples: with
    // stride 12, e = 2 and one byte per sample that is 2 x 13 = 26 bytes in. So only regions[0]
    // may be freed, never a component's data.
    set_plane(&frame->components[c], format, block + offset + e * (strides[c] + b), strides[c], w,
              h, lengths[c], c == 0 ? 0 : h_shift, c == 0 ? 0 : v_shift);
    offset += lengths[c];
  }
  return frame;
}

// Copies format and size only. The pixels are uninitialised, and an extended frame's border is not
// carried over; cog_frame_dup copies the picture too.
CogFrame *cog_frame_clone(CogMemoryDomain *domain, CogFrame *frame) {
  return cog_frame_new_and_alloc(domain, frame->format, frame->width, frame->height);
}

// Returns its argument so that a reference can be taken and handed on in one expression. Each call
// needs a matching cog_frame_unref.
CogFrame *cog_frame_ref(CogFrame *frame) {
  frame->refcount++;
  return frame;
}

void cog_frame_unref(CogFrame *frame) {
  g_return_if_fail(frame->refcount > 0);
  frame->refcount--;
  if (frame->refcount > 0)
    return;
  // The callback runs first, while the frame and its components are still intact for it to look
  // at.
  if (frame->free != nullptr)
    frame->free(frame, frame->priv);
  // Wrapped frames have null regions here, which g_free ignores.
  for (void *region : frame->regions)
    g_free(region);
  // A virtual frame holds references to its inputs, so releasing the last link of a chain works
  // back through the others down to the source.
  if (frame->virt_frame1 != nullptr)
    cog_frame_unref(frame->virt_frame1);
  if (frame->virt_frame2 != nullptr)
    cog_frame_unref(frame->virt_frame2);
  g_free(frame->virt_priv);
  g_free(frame);
}

// Runs once, at the last unref, and replaces an earlier callback. The wrappers below set none, so
// without this call the caller must release the picture memory itself, after the frame is done
// with it.
void cog_frame_set_free_callback(CogFrame *frame, CogFrameFreeFunc free_func, void *priv) {
  frame->free = free_func;
  frame->priv = priv;
}

// Like the other wrappers, it does not copy: data must outlive the frame and be as large as the
// library's layout for this size.
CogFrame *cog_frame_new_from_data_I420(void *data, int width, int height) {
  return new_from_layout(data, PMF_VIDEO_FORMAT_I420, COG_FRAME_FORMAT_U8_420, width, height);
}

// The frame has the same format code as one from I420, so later code handles both alike and finds
// U and V through the component pointers.
CogFrame *cog_frame_new_from_data_YV12(void *data, int width, int height) {
  return new_from_layout(data, PMF_VIDEO_FORMAT_YV12, COG_FRAME_FORMAT_U8_420, width, height);
}

CogFrame *cog_frame_new_from_data_Y42B(void *data, int width, int height) {
  return new_from_layout(data, PMF_VIDEO_FORMAT_Y42B, COG_FRAME_FORMAT_U8_422, width, height);
}

CogFrame *cog_frame_new_from_data_Y444(void *data, int width, int height) {
  return new_from_layout(data, PMF_VIDEO_FORMAT_Y444, COG_FRAME_FORMAT_U8_444, width, height);
}

CogFrame *cog_frame_new_from_data_YUY2(void *data, int width, int height) {
  return new_from_layout(data, PMF_VIDEO_FORMAT_YUY2, COG_FRAME_FORMAT_YUYV, width, height);
}

CogFrame *cog_frame_new_from_data_UYVY(void *data, int width, int height) {
  return new_from_layout(data, PMF_VIDEO_FORMAT_UYVY, COG_FRAME_FORMAT_UYVY, width, height);
}

// For lines that are not spaced as the library would space them: the stride, in bytes, is taken as
// given.
CogFrame *cog_frame_new_from_data_UYVY_full(void *data, int width, int height, int stride) {
  return new_packed(data, width, height, stride, COG_FRAME_FORMAT_UYVY);
}

CogFrame *cog_frame_new_from_data_AYUV(void *data, int width, int height) {
  return new_from_layout(data, PMF_VIDEO_FORMAT_AYUV, COG_FRAME_FORMAT_AYUV, width, height);
}

CogFrame *cog_frame_new_from_data_v216(void *data, int width, int height) {
  return new_from_layout(data, PMF_VIDEO_FORMAT_v216, COG_FRAME_FORMAT_v216, width, height);
}

CogFrame *cog_frame_new_from_data_v210(void *data, int width, int height) {
  return new_from_layout(data, PMF_VIDEO_FORMAT_v210, COG_FRAME_FORMAT_v210, width, height);
}

CogFrame *cog_frame_new_from_data_RGB(void *data, int width, int height) {
  return new_from_layout(data, PMF_VIDEO_FORMAT_RGB, COG_FRAME_FORMAT_RGB, width, height);
}

// The lookup accepts any packed code in the table, while a planar one fails the check and gives
// nullptr.
CogFrame *cog_frame_new_from_data_RGB32(void *data, int width, int height, CogFrameFormat format) {
  const PmfVideoFormat video_format = packed_video_format(format);
  g_return_val_if_fail(video_format != PMF_VIDEO_FORMAT_UNKNOWN, nullptr);
  return new_from_layout(data, video_format, format, width, height);
}

// The name is pasted into both the function and the format constant, so the two cannot disagree:
// RGBx defines cog_frame_new_from_data_RGBx with COG_FRAME_FORMAT_RGBx.
#define COG_DEFINE_RGB32_WRAP(name)                                                     \
  CogFrame *cog_frame_new_from_data_##name(void *data, int width, int height) {         \
    return cog_frame_new_from_data_RGB32(data, width, height, COG_FRAME_FORMAT_##name); \
  }
COG_DEFINE_RGB32_WRAP(RGBx)
COG_DEFINE_RGB32_WRAP(xRGB)
COG_DEFINE_RGB32_WRAP(BGRx)
COG_DEFINE_RGB32_WRAP(xBGR)
COG_DEFINE_RGB32_WRAP(RGBA)
COG_DEFINE_RGB32_WRAP(ARGB)
COG_DEFINE_RGB32_WRAP(BGRA)
COG_DEFINE_RGB32_WRAP(ABGR)
#undef COG_DEFINE_RGB32_WRAP

void cog_frame_convert(CogFrame *dest, CogFrame *src) {
  g_return_if_fail(dest != nullptr);
  g_return_if_fail(src != nullptr);

  // The planar format the chain must reach before packing. YUYV and UYVY share chroma between two
  // pixels, so they are packed from 4:2:2, and AYUV from 4:4:4; other destinations are aimed at
  // directly.
  int dest_format;
  switch (dest->format) {
    case COG_FRAME_FORMAT_YUYV:
    case COG_FRAME_FORMAT_UYVY:
      dest_format = COG_FRAME_FORMAT_U8_422;
      break;
    case COG_FRAME_FORMAT_AYUV:
      dest_format = COG_FRAME_FORMAT_U8_444;
      break;
    default:
      dest_format = dest->format;
      break;
  }

  // This extra reference belongs to the chain, so unreffing the chain's last frame leaves the
  // caller's own reference to src alone.
  cog_frame_ref(src);
  CogFrame *frame = cog_virt_frame_new_unpack(src);
  PMF_DEBUG("unpack %p", frame);
  if (frame == nullptr)
    return;

  if (COG_FRAME_FORMAT_DEPTH(dest_format) != COG_FRAME_FORMAT_DEPTH(frame->format)) {
    if (COG_FRAME_FORMAT_DEPTH(dest_format) == COG_FRAME_FORMAT_DEPTH_U8) {
      frame = cog_virt_frame_new_convert_u8(frame);
      PMF_DEBUG("convert_u8 %p", frame);
    } else if (COG_FRAME_FORMAT_DEPTH(dest_format) == COG_FRAME_FORMAT_DEPTH_S16) {
      frame = cog_virt_frame_new_convert_s16(frame);
      PMF_DEBUG("convert_s16 %p", frame);
    }
  }

  // The two low bits are compared as the chroma layout. YUY2 to AYUV goes from 4:2:2 to 4:4:4 and
  // needs this step; YUY2 to UYVY does not.
  if ((dest_format & 3) != (frame->format & 3)) {
    frame = cog_virt_frame_new_subsample(frame, static_cast<CogFrameFormat>(dest_format),
                                         COG_CHROMA_SITE_MPEG2, 2);
    PMF_DEBUG("subsample %p", frame);
    if (frame == nullptr)
      return;
  }

  // Packing has to follow the depth and chroma steps, since each packer expects planar input in
  // the layout chosen above.
  switch (dest->format) {
    case COG_FRAME_FORMAT_YUYV:
      frame = cog_virt_frame_new_pack_YUY2(frame);
      PMF_DEBUG("pack_YUY2 %p", frame);
      break;
    case COG_FRAME_FORMAT_UYVY:
      frame = cog_virt_frame_new_pack_UYVY(frame);
      PMF_DEBUG("pack_UYVY %p", frame);
      break;
    case COG_FRAME_FORMAT_AYUV:
      frame = cog_virt_frame_new_pack_AYUV(frame);
      PMF_DEBUG("pack_AYUV %p", frame);
      break;
    default:
      break;
  }

  // Each dimension is cropped on its own, and a shortfall in the other is made up by the next
  // step: 720 x 480 into 640 x 576 is cropped to 640 x 480, then extended to 640 x 576.
  if (dest->width < frame->width || dest->height < frame->height) {
    PMF_DEBUG("crop %d %d to %d %d", frame->width, frame->height, dest->width, dest->height);
    frame = cog_virt_frame_new_crop(frame, MIN(dest->width, frame->width),
                                    MIN(dest->height, frame->height));
    PMF_DEBUG("crop %p", frame);
  }
  if (src->width < dest->width || src->height < dest->height) {
    frame = cog_virt_frame_new_edgeextend(frame, dest->width, dest->height);
    PMF_DEBUG("edgeextend %p", frame);
  }

  if (frame == nullptr)
    return;
  // Writes the chain's result into dest. The unref after it drops the chain and the reference
  // taken on src, while dest stays the caller's.
  cog_virt_frame_render(frame, dest);
  cog_frame_unref(frame);
}

CogFrame *cog_frame_dup(CogFrame *frame) {
  return cog_frame_dup_extended(frame, 0);
}

// Unlike cog_frame_clone, this also brings the pixels over, by converting between two frames of
// equal format and size. A refused allocation is passed on as nullptr.
CogFrame *cog_frame_dup_extended(CogFrame *frame, int extension) {
  CogFrame *dup = cog_frame_new_and_alloc_extended(frame->domain, frame->format, frame->width,
                                                   frame->height, extension);
  if (dup != nullptr)
    cog_frame_convert(dup, frame);
  return dup;
}

// Even lines go to dest1 and odd lines to dest2. No pixels are moved to separate them: a doubled
// stride over half the lines makes each field look like a picture of its own, 288 lines out of
// 576.
void cog_frame_split_fields(CogFrame *dest1, CogFrame *dest2, CogFrame *src) {
  g_return_if_fail((src->height & 1) == 0);
  // This frame lives on the stack, so its count must not reach zero in cog_frame_unref, which
  // would g_free it. Starting at 1 leaves room for the reference that cog_frame_convert takes and
  // gives back.
  CogFrame copy = *src;
  // The copy shares src's planes and must not release anything of src's.
  copy.refcount = 1;
  copy.free = nullptr;
  copy.regions[0] = copy.regions[1] = copy.regions[2] = nullptr;
  copy.virt_frame1 = copy.virt_frame2 = nullptr;
  copy.virt_priv = nullptr;
  for (auto &comp : copy.components) {
    comp.stride *= 2;
    comp.height /= 2;
  }
  copy.height = src->height / 2;
  cog_frame_convert(dest1, &copy);
  for (int c = 0; c < 3; c++) {
    if (copy.components[c].data != nullptr) {
      copy.components[c].data =
          static_cast<guint8 *>(copy.components[c].data) + src->components[c].stride;
    }
  }
  cog_frame_convert(dest2, &copy);
}

// Makes a borrowed view from (x, y) to the component's bottom right corner, without taking a
// reference, so the frame must outlive fd. The position is in the component's own samples: (16, 8)
// in 4:2:0 chroma is (32, 16) in luma. Only 8-bit depth is accepted because x is added as a byte
// count.
void cog_frame_get_subdata(CogFrame *frame, CogFrameData *fd, int component, int x, int y) {
  CogFrameData *comp = &frame->components[component];
  g_return_if_fail(COG_FRAME_FORMAT_DEPTH(comp->format) == COG_FRAME_FORMAT_DEPTH_U8);
  fd->format = comp->format;
  fd->data = static_cast<guint8 *>(comp->data) + static_cast<gssize>(comp->stride) * y + x;
  fd->stride = comp->stride;
  // A position beyond the edge gives a size of 0, not a negative one; the data pointer is not
  // clamped, so check the size before reading.
  fd->width = MAX(0, comp->width - x);
  fd->height = MAX(0, comp->height - y);
  fd->h_shift = comp->h_shift;
  fd->v_shift = comp->v_shift;
}
