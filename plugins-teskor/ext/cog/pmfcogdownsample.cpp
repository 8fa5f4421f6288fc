// "cogdownsample": 2:1 reduction of raw YUV video in both directions.
#include "plugins-teskor/ext/cog/pmfcogdownsample.h"

#include <pmf/video/video.h>

#include <initializer_list>

#include "plugins-teskor/ext/cog/cogutils.h"
#include "plugins-teskor/ext/cog/cogvirtframe.h"

// Shrinks each picture to half its width and height while keeping its format. Negotiation maps
// sizes between the pads, halving towards the source and doubling towards the sink, and the
// per-buffer callback applies the same halving to the real picture. There the input is unpacked,
// filtered horizontally, then vertically, and packed again by lazy stages that run in the final
// render. No state is kept between buffers; format and size come from each input buffer's caps.
#define PMF_CAT_DEFAULT cog_debug

namespace {

constexpr const char kTemplateCaps[] =
    "video/x-raw-yuv, format = (fourcc) { I420, YV12, YUY2, UYVY, AYUV }, "
    "width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]";

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kTemplateCaps));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kTemplateCaps));

}  // namespace

G_DEFINE_TYPE(PmfCogdownsample, pmf_cogdownsample, PMF_TYPE_BASE_TRANSFORM)

namespace {

constexpr int kHalfMax = G_MAXINT / 2;  // 1073741823

// Halves (towards the source side) or doubles one "width" or "height" value.
void transform_value(GValue *dest, const GValue *src, PmfPadDirection direction) {
  // The destination must arrive zero-filled and takes the source's type; the caller unsets it
  // afterwards.
  g_value_init(dest, G_VALUE_TYPE(src));
  if (G_VALUE_HOLDS_INT(src)) {
    // A fixed 640 on the sink gives 320 on the source side, and an odd 321 gives 160. Going back,
    // 320 gives 640, and values above 1073741823 are capped at G_MAXINT because doubling them
    // would overflow.
    const int v = g_value_get_int(src);
    g_value_set_int(dest, direction == PMF_PAD_SINK ? v / 2 : (v > kHalfMax ? G_MAXINT : 2 * v));
  } else if (PMF_VALUE_HOLDS_INT_RANGE(src)) {
    const int a = pmf_value_get_int_range_min(src), b = pmf_value_get_int_range_max(src);
    if (direction == PMF_PAD_SINK) {
      // G_MAXINT stands for "no upper limit" and is handled apart, since adding 1 to it would
      // overflow. Other bounds round up, which keeps a lower bound of 1 at 1: [1, max] becomes [1,
      // 1073741823].
      auto half = [](int x) { return x == G_MAXINT ? kHalfMax : (x + 1) / 2; };
      pmf_value_set_int_range(dest, half(a), half(b));
    } else {
      // From 1073741824 upwards doubling would exceed an int, so the bound stays at G_MAXINT: [1,
      // max] becomes [2, max].
      auto twice = [](int x) { return x >= kHalfMax + 1 ? G_MAXINT : 2 * x; };
      pmf_value_set_int_range(dest, twice(a), twice(b));
    }
  } else {
    PMF_WARNING("case not handled");
    g_value_unset(dest);
    g_value_init(dest, G_TYPE_INT);
    g_value_set_int(dest, 100);
  }
}

PmfCaps *pmf_cogdownsample_transform_caps(PmfBaseTransform *, PmfPadDirection direction,
                                          PmfCaps *caps) noexcept {
  // The given caps are not modified; sizes are replaced in a copy, and format and framerate carry
  // over unchanged.
  PmfCaps *out = pmf_caps_copy(caps);
  for (guint n = 0; n < pmf_caps_get_size(out); n++) {
    PmfStructure *structure = pmf_caps_get_structure(out, n);
    for (const char *field : {"width", "height"}) {
      // A structure without the field places no limit on that size, so it is left absent.
      const GValue *value = pmf_structure_get_value(structure, field);
      if (value == nullptr)
        continue;
      // The value read above lives inside the structure, so the result is built separately before
      // it replaces that value.
      GValue dest = G_VALUE_INIT;
      transform_value(&dest, value, direction);
      pmf_structure_set_value(structure, field, &dest);
      g_value_unset(&dest);
    }
  }
  return out;
}

// The base class sizes buffers by this, on each pad with that pad's own caps, so the output size
// follows from the halved dimensions.
gboolean pmf_cogdownsample_get_unit_size(PmfBaseTransform *, PmfCaps *caps, guint *size) noexcept {
  PmfVideoFormat format;
  int width, height;
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height))
    return FALSE;
  *size = pmf_video_format_get_size(format, width, height);
  return TRUE;
}

// Streaming thread.
PmfFlowReturn pmf_cogdownsample_transform(PmfBaseTransform *base, PmfBuffer *inbuf,
                                          PmfBuffer *outbuf) noexcept {
  PmfVideoFormat format;
  int width, height;
  if (!pmf_video_format_parse_caps(PMF_BUFFER_CAPS(inbuf), &format, &width, &height)) {
    PMF_ELEMENT_ERROR(base, CORE, NEGOTIATION, (nullptr), ("buffer without usable caps"));
    return PMF_FLOW_ERROR;
  }
  CogFrame *frame, *outframe;
  // Integer division drops an odd last column or row: 321x241 is written as 160x120, in step with
  // how fixed sizes are negotiated.
  if (!pmf::cog::wrap_buffers(PMF_ELEMENT(base), inbuf, format, width, height, outbuf, format,
                              width / 2, height / 2, &frame, &outframe)) {
    return PMF_FLOW_ERROR;
  }

  // Takes over the input frame, which is why only the chain and the output frame are released
  // below. Unpacking comes first so that the filters see separate components.
  CogFrame *vf = cog_virt_frame_new_unpack(frame);
  vf = cog_virt_frame_new_horiz_downsample(vf, 3);
  // Running after the horizontal stage, this one handles lines of half the width and so has fewer
  // samples to filter.
  vf = cog_virt_frame_new_vert_downsample(vf, 2);
  vf = pmf::cog::pack_for_format(format, vf);
  cog_virt_frame_render(vf, outframe);
  cog_frame_unref(vf);
  cog_frame_unref(outframe);
  return PMF_FLOW_OK;
}

void set_property(GObject *, guint, const GValue *, GParamSpec *) noexcept {
  // No property is registered for this class, so the handler only leaves a log entry.
  PMF_DEBUG("pmf_cogdownsample_set_property");
}

void get_property(GObject *object, guint prop_id, GValue *, GParamSpec *pspec) noexcept {
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

}  // namespace

static void pmf_cogdownsample_class_init(PmfCogdownsampleClass *klass) {
  auto *gobject_class = G_OBJECT_CLASS(klass);
  auto *element_class = PMF_ELEMENT_CLASS(klass);
  auto *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  // Both pads offer the same formats, in keeping with a caps mapping that changes only the size.
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Scale down video by factor of 2",
                                       "Filter/Effect/Video", "Scales down video by a factor of 2",
                                       "Plumora developers <dev@plumora.invalid>");
  trans_class->transform_caps = PMF_DEBUG_FUNCPTR(pmf_cogdownsample_transform_caps);
  trans_class->get_unit_size = PMF_DEBUG_FUNCPTR(pmf_cogdownsample_get_unit_size);
  trans_class->transform = PMF_DEBUG_FUNCPTR(pmf_cogdownsample_transform);
}

static void pmf_cogdownsample_init(PmfCogdownsample *) {}
