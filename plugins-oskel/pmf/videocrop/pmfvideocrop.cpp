// "videocrop": the rectangle of raw video that remains once its edges are cut off.

#include "plugins-oskel/pmf/videocrop/pmfvideocrop.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>
#include <pmf/video/videoregion.h>

#include <atomic>

// Cuts a rectangle out of each raw video frame and sends it on as a smaller frame of the same
// format. Setting a property stores an edge under the object lock and raises an atomic flag, which
// the streaming thread takes in before_transform. That step derives the output caps with
// transform_caps, and set_caps checks them and stores the frame sizes and the rectangle's corner.
// transform then copies the region using the stored values alone, so it depends on an earlier
// successful set_caps. A crop that leaves nothing of a frame of known size is reported as an
// element error, once per setting of the edges.
PMF_DEBUG_CATEGORY(pmf_video_crop_debug);
#define PMF_CAT_DEFAULT pmf_video_crop_debug

namespace {

using pmf::MutexGuard;

enum { PROP_0, PROP_LEFT, PROP_RIGHT, PROP_TOP, PROP_BOTTOM };

// Every format the video library lays out.
constexpr PmfVideoFormat kFormats[] = {
    PMF_VIDEO_FORMAT_I420,      PMF_VIDEO_FORMAT_YV12,      PMF_VIDEO_FORMAT_YUY2,
    PMF_VIDEO_FORMAT_UYVY,      PMF_VIDEO_FORMAT_AYUV,      PMF_VIDEO_FORMAT_RGBx,
    PMF_VIDEO_FORMAT_BGRx,      PMF_VIDEO_FORMAT_xRGB,      PMF_VIDEO_FORMAT_xBGR,
    PMF_VIDEO_FORMAT_RGBA,      PMF_VIDEO_FORMAT_BGRA,      PMF_VIDEO_FORMAT_ARGB,
    PMF_VIDEO_FORMAT_ABGR,      PMF_VIDEO_FORMAT_RGB,       PMF_VIDEO_FORMAT_BGR,
    PMF_VIDEO_FORMAT_Y41B,      PMF_VIDEO_FORMAT_Y42B,      PMF_VIDEO_FORMAT_YVYU,
    PMF_VIDEO_FORMAT_Y444,      PMF_VIDEO_FORMAT_v210,      PMF_VIDEO_FORMAT_v216,
    PMF_VIDEO_FORMAT_NV12,      PMF_VIDEO_FORMAT_NV21,      PMF_VIDEO_FORMAT_GRAY8,
    PMF_VIDEO_FORMAT_GRAY16_BE, PMF_VIDEO_FORMAT_GRAY16_LE, PMF_VIDEO_FORMAT_v308,
    PMF_VIDEO_FORMAT_Y800,      PMF_VIDEO_FORMAT_Y16,       PMF_VIDEO_FORMAT_RGB16,
    PMF_VIDEO_FORMAT_BGR16,     PMF_VIDEO_FORMAT_RGB15,     PMF_VIDEO_FORMAT_BGR15,
    PMF_VIDEO_FORMAT_UYVP,      PMF_VIDEO_FORMAT_A420,      PMF_VIDEO_FORMAT_RGB8_PALETTED,
    PMF_VIDEO_FORMAT_YUV9,      PMF_VIDEO_FORMAT_YVU9,      PMF_VIDEO_FORMAT_IYU1,
    PMF_VIDEO_FORMAT_ARGB64,    PMF_VIDEO_FORMAT_AYUV64,    PMF_VIDEO_FORMAT_r210,
};

// Pixels cut off each edge.
struct Edges {
  // The properties accept 0 to G_MAXINT, so an edge can cut but not add; the signs in
  // transform_caps rely on that.
  int left = 0, right = 0, top = 0, bottom = 0;
};

// A negotiated frame.
struct Frame {
  PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
  int width = 0, height = 0;
};

}  // namespace

// Split by thread: the edges and the two atomics are shared with whoever sets properties, while
// the frames and the corner belong to the streaming thread.
struct _PmfVideoCropPrivate {
  // Under the object lock; caps transformation reads them.
  pmf::ObjectLocked<Edges> edges;
  // Set when an edge changed: the next frame renegotiates the output.
  std::atomic<bool> changed{false};
  // Set once a crop leaving no picture was reported, cleared when an edge changes.
  std::atomic<bool> reported{false};
  // Streaming thread: the negotiated frames and the corner of the rectangle kept.
  Frame in, out;
  // Taken from the edges in set_caps together with the sizes. Later property writes do not touch
  // them until the next negotiation.
  int left = 0, top = 0;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfVideoCrop, pmf_video_crop, PMF_TYPE_VIDEO_FILTER)
PMF_DEFINE_CXX_PRIVATE(PmfVideoCrop, pmf_video_crop, PmfVideoCropPrivate)

namespace {

PmfVideoCropPrivate *priv_of(gpointer object) {
  return PMF_VIDEO_CROP(object)->priv;
}

// Returns a copy, so the lock is held for the read alone and not while caps are built or messages
// posted.
Edges edges_of(PmfBaseTransform *trans) {
  MutexGuard guard(pmf::object_lock(trans));
  return priv_of(trans)->edges.get(trans);
}

// Changes |field| by |by| pixels: a fixed size must stay at least 1; a range moves and keeps
// its sizes above 0; a list changes each of its sizes.
bool resize_field(PmfStructure *s, const char *field, gint64 by) {
  // A structure without the field sets no limit on it, so it is accepted unchanged.
  const GValue *value = pmf_structure_get_value(s, field);
  if (!value)
    return true;
  auto moved = [by](gint64 size) { return CLAMP(size + by, 1, G_MAXINT); };
  if (G_VALUE_HOLDS_INT(value)) {
    // The sum is made in 64 bits, since |by| joins two edges that may each be as large as
    // G_MAXINT. A width of 640 cut by 640 gives 0 and is refused.
    const gint64 size = g_value_get_int(value) + by;
    if (size < 1 || size > G_MAXINT)
      return false;
    pmf_structure_set(s, field, G_TYPE_INT, static_cast<gint>(size), nullptr);
    return true;
  }
  if (PMF_VALUE_HOLDS_INT_RANGE(value)) {
    const gint64 max = gint64{pmf_value_get_int_range_max(value)} + by;
    if (max < 1)
      return false;
    const gint64 min = moved(pmf_value_get_int_range_min(value)), top = moved(max);
    if (min == top)
      pmf_structure_set(s, field, G_TYPE_INT, static_cast<gint>(min), nullptr);
    else
      pmf_structure_set(s, field, PMF_TYPE_INT_RANGE, static_cast<gint>(min),
                        static_cast<gint>(top), nullptr);
    return true;
  }
  // Lists and anything else: any size may come out.
  pmf_structure_set(s, field, PMF_TYPE_INT_RANGE, 1, G_MAXINT, nullptr);
  return true;
}

// Reports, once per setting of the edges, that they leave nothing of a |width| x |height|
// frame.
void report_empty_crop(PmfBaseTransform *trans, const Edges &e, int width, int height) {
  // Caps may be transformed many times for one setting. The exchange lets the first caller through
  // and stops the rest, even if two threads arrive together.
  if (priv_of(trans)->reported.exchange(true))
    return;
  PMF_ELEMENT_ERROR(trans, CORE, NEGOTIATION, (NULL),
                    ("cropping %d x %d video by left %d, right %d, top %d and bottom %d leaves "
                     "no picture",
                     width, height, e.left, e.right, e.top, e.bottom));
}

// The sizes on the other side: the edges taken off going downstream, added going upstream.
PmfCaps *transform_caps(PmfBaseTransform *trans, PmfPadDirection direction,
                        PmfCaps *caps) noexcept {
  // ANY holds no structures to resize, and going through the loop would turn it into empty caps.
  // The caller receives its own copy, as it does from the normal path.
  if (pmf_caps_is_any(caps) || pmf_caps_is_empty(caps))
    return pmf_caps_copy(caps);
  const Edges e = edges_of(trans);
  // With left 100 and right 40, a sink width of 640 becomes 500 downstream, and a source width of
  // 500 becomes 640 upstream.
  const gint64 sign = direction == PMF_PAD_SINK ? -1 : 1;
  PmfCaps *result = pmf_caps_new_empty();
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i) {
    // The copy is this function's own until it is appended to |result|; a copy that is not
    // appended must be freed.
    PmfStructure *s = pmf_structure_copy(pmf_caps_get_structure(caps, i));
    gint width = 0, height = 0;
    if (resize_field(s, "width", sign * (gint64{e.left} + e.right)) &&
        resize_field(s, "height", sign * (gint64{e.top} + e.bottom))) {
      pmf_caps_append_structure(result, s);
      continue;
    }
    pmf_structure_free(s);
    // The sizes for the report come from the original structure, because the copy may already have
    // had its width changed and has just been freed.
    const PmfStructure *in = pmf_caps_get_structure(caps, i);
    // Limited to the downstream direction and to plain integer sizes: going upstream the edges are
    // added, so a refusal there does not mean an empty picture, and a range has no single size to
    // name.
    if (direction == PMF_PAD_SINK && pmf_structure_get_int(in, "width", &width) &&
        pmf_structure_get_int(in, "height", &height))
      report_empty_crop(trans, e, width, height);
  }
  return result;
}

bool frame_of(PmfCaps *caps, Frame *frame) {
  return pmf_video_format_parse_caps(caps, &frame->format, &frame->width, &frame->height);
}

gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *outcaps) noexcept {
  Frame in, out;
  // The region is copied without conversion, so both sides need the same format. Nothing is stored
  // until this test and the next have passed, which keeps the earlier negotiation intact after a
  // refusal.
  if (!frame_of(incaps, &in) || !frame_of(outcaps, &out) || in.format != out.format) {
    PMF_DEBUG_OBJECT(trans, "cannot crop %" PMF_PTR_FORMAT " into %" PMF_PTR_FORMAT, incaps,
                     outcaps);
    return FALSE;
  }
  const Edges e = edges_of(trans);
  // Makes sure the rectangle lies inside the input before transform reads from it. With an input
  // width of 640 and left 100, an output of 500 ends at 600 and fits, while 560 would end at 660
  // and is refused. The sum is widened because |left| may be close to G_MAXINT.
  if (gint64{e.left} + out.width > in.width || gint64{e.top} + out.height > in.height) {
    PMF_DEBUG_OBJECT(trans, "%dx%d does not hold %dx%d at %d,%d", in.width, in.height, out.width,
                     out.height, e.left, e.top);
    return FALSE;
  }
  PmfVideoCropPrivate *priv = priv_of(trans);
  priv->in = in;
  priv->out = out;
  // The right and bottom edges are not stored, as the corner and the output size already settle
  // where the rectangle ends.
  priv->left = e.left;
  priv->top = e.top;
  PMF_DEBUG_OBJECT(trans, "%dx%d cut to %dx%d at %d,%d", in.width, in.height, out.width, out.height,
                   priv->left, priv->top);
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform(PmfBaseTransform *trans, PmfBuffer *inbuf, PmfBuffer *outbuf) noexcept {
  const PmfVideoCropPrivate *priv = priv_of(trans);
  const Frame &in = priv->in, &out = priv->out;
  // The region copy is given pointers and frame sizes but no buffer lengths, so short buffers have
  // to be caught here.
  if (PMF_BUFFER_SIZE(inbuf) <
          static_cast<guint>(pmf_video_format_get_size(in.format, in.width, in.height)) ||
      PMF_BUFFER_SIZE(outbuf) <
          static_cast<guint>(pmf_video_format_get_size(out.format, out.width, out.height))) {
    PMF_ELEMENT_ERROR(trans, STREAM, FORMAT, (NULL), ("buffer smaller than a frame"));
    return PMF_FLOW_ERROR;
  }
  // A false result means the rectangle was not copied, so the flow ends with an error instead of
  // passing on an output buffer without its picture.
  if (!pmf_video_format_copy_region(in.format, PMF_BUFFER_DATA(inbuf), in.width, in.height,
                                    priv->left, priv->top, PMF_BUFFER_DATA(outbuf), out.width,
                                    out.height)) {
    PMF_ELEMENT_ERROR(trans, STREAM, FORMAT, (NULL), ("cannot crop this format"));
    return PMF_FLOW_ERROR;
  }
  return PMF_FLOW_OK;
}

// Streaming thread: after an edge changed, the output takes the size the new edges give (the
// caps of the source pad change with this frame); equal caps on both sides pass the frames
// through.
void before_transform(PmfBaseTransform *trans, PmfBuffer *) noexcept {
  // Taking the flag before reading the edges means that a write arriving during this call raises
  // it again and is handled with the next frame.
  if (!priv_of(trans)->changed.exchange(false))
    return;
  pmf::CapsRef incaps(pmf::kAdopt, pmf_pad_get_negotiated_caps(trans->sinkpad));
  pmf::CapsRef oldcaps(pmf::kAdopt, pmf_pad_get_negotiated_caps(trans->srcpad));
  // Before the first negotiation there are no caps to replace, and that negotiation will use the
  // current edges anyway.
  if (!incaps || !oldcaps)
    return;
  pmf::CapsRef outcaps(pmf::kAdopt, transform_caps(trans, PMF_PAD_SINK, incaps.get()));
  // Returns without a message of its own, since transform_caps has already reported a crop that
  // leaves no picture. The previous output caps and rectangle stay in use.
  if (pmf_caps_is_empty(outcaps.get()) || !pmf_caps_is_fixed(outcaps.get()))
    return;
  // set_caps comes first, so the source pad gets new caps only once the rectangle is known to fit
  // the input.
  if (!set_caps(trans, incaps.get(), outcaps.get()) ||
      !pmf_pad_set_caps(trans->srcpad, outcaps.get())) {
    // Puts back the output size that the source pad's unchanged caps still describe, in case
    // set_caps had stored the new one before the pad refused it.
    set_caps(trans, incaps.get(), oldcaps.get());
    return;
  }
  // Also switches passthrough off again, when edges that were zero begin to cut.
  pmf_base_transform_set_passthrough(trans, pmf_caps_is_equal(incaps.get(), outcaps.get()));
}

// Gives the setter and the getter one shared mapping from property to edge. The pointer leads into
// the lock-guarded edges, so it may be used only while the object lock is held; an unknown id
// gives nullptr.
int *edge_of(Edges &edges, guint prop_id) {
  switch (prop_id) {
    case PROP_LEFT:
      return &edges.left;
    case PROP_RIGHT:
      return &edges.right;
    case PROP_TOP:
      return &edges.top;
    case PROP_BOTTOM:
      return &edges.bottom;
    default:
      return nullptr;
  }
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoCropPrivate *priv = priv_of(object);
  {
    MutexGuard guard(pmf::object_lock(object));
    int *edge = edge_of(priv->edges.get(object), prop_id);
    if (!edge) {
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      // Leaves both flags as they were, so an unknown property neither renegotiates nor allows a
      // second report.
      return;
    }
    *edge = g_value_get_int(value);
  }
  // Cleared before |changed| is raised, so the frame that picks up the new edges can report them
  // if they leave no picture.
  priv->reported = false;
  priv->changed = true;
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoCropPrivate *priv = priv_of(object);
  MutexGuard guard(pmf::object_lock(object));
  const int *edge = edge_of(priv->edges.get(object), prop_id);
  if (!edge) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  g_value_set_int(value, *edge);
}

void finalize(GObject *object) noexcept {
  // Undoes pmf_video_crop_private_new from the instance init, and does so before the parent class
  // finalizes its own part of the object.
  pmf_video_crop_private_delete(PMF_VIDEO_CROP(object));
  G_OBJECT_CLASS(pmf_video_crop_parent_class)->finalize(object);
}

}  // namespace

static void pmf_video_crop_class_init(PmfVideoCropClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  struct Edge {
    guint id;
    const char *name, *nick, *blurb;
  };
  const Edge kEdges[] = {
      {PROP_LEFT, "left", "Left", "Pixels to crop at left"},
      {PROP_RIGHT, "right", "Right", "Pixels to crop at right"},
      {PROP_TOP, "top", "Top", "Pixels to crop at top"},
      {PROP_BOTTOM, "bottom", "Bottom", "Pixels to crop at bottom"},
  };
  // The lower bound of 0 rejects negative crops at the property. The strings are literals, so the
  // specs may keep pointers to them after this local table is gone.
  for (const Edge &e : kEdges)
    g_object_class_install_property(
        object_class, e.id, g_param_spec_int(e.name, e.nick, e.blurb, 0, G_MAXINT, 0, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  PmfCaps *caps = pmf_video_format_new_template_caps(kFormats, G_N_ELEMENTS(kFormats));
  // The source template gets an extra reference and the sink template the original one, so both
  // use the same caps and none remains to be released here.
  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, pmf_caps_ref(caps)));
  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, caps));
  pmf_element_class_set_details_simple(element_class, "Crop", "Filter/Effect/Video",
                                       "Crops video into a user-defined region",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_caps = transform_caps;
  trans_class->set_caps = set_caps;
  trans_class->transform = transform;
  trans_class->before_transform = before_transform;
  // When nothing is cut, input and output caps match and frames are handed on without a copy.
  trans_class->passthrough_on_same_caps = TRUE;
}

static void pmf_video_crop_init(PmfVideoCrop *self) {
  // Has to happen at instance creation, because the property functions and the caps code use
  // |priv| without testing it.
  self->priv = pmf_video_crop_private_new(self);
}
