// "cogcolorconvert": colour correction of BT.601 video for a display with other primaries.
#include "plugins-teskor/ext/cog/pmfcogcolorconvert.h"

#include <cstring>

#include "plugins-teskor/ext/cog/cogcolortable.h"
#include "plugins-teskor/ext/cog/cogutils.h"
#include "plugins-teskor/ext/cog/cogvirtframe.h"

// Corrects each picture in its own buffer by looking up every (Y, Cb, Cr) triple in a precomputed
// table. The caps callback stores format and size, which the per-buffer callback needs, so caps
// must arrive first. That callback links lazy stages: unpack, bring chroma to full resolution,
// look up, reduce chroma again, pack. Nothing is computed until the render into a scratch frame,
// whose lines are then copied back.
#define PMF_CAT_DEFAULT cog_debug

namespace {

constexpr const char kTemplateCaps[] =
    "video/x-raw-yuv, format = (fourcc) {I420,YUY2,UYVY,AYUV}, width = (int) [ 1, max ], "
    "height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]";

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kTemplateCaps));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kTemplateCaps));

// One output component's share of the table: 256 * 256 * 256 entries of one byte, so the three
// components start at 0, 16777216 and 33554432.
constexpr gsize kPlane = 1u << 24;

// Render callback for one line of one component. Each output component depends on all three
// inputs, so all three source lines are fetched whichever component is asked for. With (16, 128,
// 128) the index is 16 * 65536 + 128 * 256 + 128 = 1081472 within the component's plane.
void color_transform(CogFrame *frame, void *dest, int component, int i) {
  const auto *table = static_cast<const guint8 *>(frame->virt_priv2) + component * kPlane;
  const auto *y = static_cast<const guint8 *>(cog_virt_frame_get_line(frame->virt_frame1, 0, i));
  const auto *u = static_cast<const guint8 *>(cog_virt_frame_get_line(frame->virt_frame1, 1, i));
  const auto *v = static_cast<const guint8 *>(cog_virt_frame_get_line(frame->virt_frame1, 2, i));
  auto *d = static_cast<guint8 *>(dest);
  for (int x = 0; x < frame->width; x++)
    d[x] = table[y[x] * 65536 + u[x] * 256 + v[x]];
}

CogFrame *cog_virt_frame_new_color_transform(CogFrame *frame) {
  // The lookup needs a Cb and a Cr sample for every Y, and 8-bit values to stay inside the table,
  // so 8-bit 4:4:4 is the one accepted layout.
  if (frame->format != COG_FRAME_FORMAT_U8_444) {
    cog_frame_unref(frame);
    g_return_val_if_fail(frame->format == COG_FRAME_FORMAT_U8_444, nullptr);
  }
  CogFrame *virt_frame =
      cog_frame_new_virtual(nullptr, COG_FRAME_FORMAT_U8_444, frame->width, frame->height);
  // The caller's reference moves into the new frame, so it is not dropped here.
  virt_frame->virt_frame1 = frame;
  virt_frame->render_line = color_transform;
  // The cast only fits the untyped field: the table is shared by all frames and must not be
  // written through it.
  virt_frame->virt_priv2 = const_cast<guint8 *>(pmf::cog::get_color_transform_table());
  return virt_frame;
}

// Copies every line of every plane of |src| into |dest| of the same format and size.
void copy_frame(CogFrame *dest, CogFrame *src) {
  for (int c = 0; c < 3; c++) {
    const CogFrameData &s = src->components[c];
    const CogFrameData &d = dest->components[c];
    // The two strides may differ in padding, so the shorter one bounds the copy and neither row is
    // overrun.
    const int bytes = MIN(s.stride, d.stride);
    for (int i = 0; i < d.height; i++)
      std::memcpy(COG_FRAME_DATA_GET_LINE(&d, i), COG_FRAME_DATA_GET_LINE(&s, i), bytes);
  }
}

}  // namespace

G_DEFINE_TYPE(PmfColorconvert, pmf_colorconvert, PMF_TYPE_BASE_TRANSFORM)

namespace {

// Only the input caps are read, because the picture is rewritten in place and keeps its format and
// size.
gboolean pmf_colorconvert_set_caps(PmfBaseTransform *base, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfColorconvert *cc = PMF_COLORCONVERT(base);
  pmf_video_format_parse_caps(incaps, &cc->format, &cc->width, &cc->height);
  return TRUE;
}

// Streaming thread. Every output sample comes from the pixel's original (Y, Cb, Cr): the chain
// renders into a scratch frame that is then copied back into the buffer.
PmfFlowReturn pmf_colorconvert_transform_ip(PmfBaseTransform *base, PmfBuffer *buf) noexcept {
  PmfColorconvert *cc = PMF_COLORCONVERT(base);
  pmf_mini_object_ref(PMF_MINI_OBJECT_CAST(buf));
  CogFrame *frame = pmf_cog_buffer_wrap(buf, cc->format, cc->width, cc->height);
  if (frame == nullptr) {
    PMF_ELEMENT_ERROR(cc, STREAM, FORMAT, (nullptr),
                      ("buffer of %u bytes too small for a %dx%d picture", PMF_BUFFER_SIZE(buf),
                       cc->width, cc->height));
    return PMF_FLOW_ERROR;
  }
  // The unpack stage consumes a reference, yet the frame is needed again as the target of the
  // copy, hence the additional one.
  CogFrame *vf = cog_virt_frame_new_unpack(cog_frame_ref(frame));
  vf = cog_virt_frame_new_subsample(vf, COG_FRAME_FORMAT_U8_444, COG_CHROMA_SITE_MPEG2, 2);
  vf = cog_virt_frame_new_color_transform(vf);
  // Chroma returns to the layout the packer needs; AYUV falls to the default because it is 4:4:4
  // already.
  switch (cc->format) {
    case PMF_VIDEO_FORMAT_YUY2:
    case PMF_VIDEO_FORMAT_UYVY:
      vf = cog_virt_frame_new_subsample(vf, COG_FRAME_FORMAT_U8_422, COG_CHROMA_SITE_MPEG2, 2);
      break;
    case PMF_VIDEO_FORMAT_I420:
      vf = cog_virt_frame_new_subsample(vf, COG_FRAME_FORMAT_U8_420, COG_CHROMA_SITE_MPEG2, 2);
      break;
    default:
      break;
  }
  vf = pmf::cog::pack_for_format(cc->format, vf);
  CogFrame *scratch = cog_frame_new_and_alloc(nullptr, frame->format, frame->width, frame->height);
  cog_virt_frame_render(vf, scratch);
  // Must follow the render: the chain pulls its source lines from this frame on demand, so earlier
  // writes would feed corrected samples back in.
  copy_frame(frame, scratch);
  cog_frame_unref(scratch);
  cog_frame_unref(vf);
  cog_frame_unref(frame);
  return PMF_FLOW_OK;
}

void set_property(GObject *, guint, const GValue *, GParamSpec *) noexcept {
  PMF_DEBUG("pmf_colorconvert_set_property");
}

void get_property(GObject *object, guint prop_id, GValue *, GParamSpec *pspec) noexcept {
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void finalize(GObject *object) noexcept {
  // GObject zero-fills instances and g_free accepts NULL, so an unset pointer needs no test.
  // Chaining up comes last, while the instance is still valid.
  g_free(PMF_COLORCONVERT(object)->location);
  G_OBJECT_CLASS(pmf_colorconvert_parent_class)->finalize(object);
}

}  // namespace

static void pmf_colorconvert_class_init(PmfColorconvertClass *klass) {
  auto *gobject_class = G_OBJECT_CLASS(klass);
  auto *element_class = PMF_ELEMENT_CLASS(klass);
  auto *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Convert colorspace", "Filter/Effect/Video",
                                       "Convert between SDTV and HDTV colorspace",
                                       "Plumora developers <dev@plumora.invalid>");
  // With just an in-place callback installed, no separate output buffer is filled. The property
  // handlers are set, but no property is registered for them.
  trans_class->set_caps = PMF_DEBUG_FUNCPTR(pmf_colorconvert_set_caps);
  trans_class->transform_ip = PMF_DEBUG_FUNCPTR(pmf_colorconvert_transform_ip);
}

static void pmf_colorconvert_init(PmfColorconvert *) {}
