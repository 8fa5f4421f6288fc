// "shapewipe": a wipe transition shaped by a gray mask, written into the video's alpha.

#include "plugins-oskel/pmf/shapewipe/pmfshapewipe.h"

#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include "plugins-oskel/pmf/shapewipe/wipe.h"

PMF_DEBUG_CATEGORY(pmf_shape_wipe_debug);
#define PMF_CAT_DEFAULT pmf_shape_wipe_debug

namespace {

#define SHAPE_WIPE_VIDEO_CAPS \
  PMF_VIDEO_CAPS_YUV("AYUV")  \
  ";" PMF_VIDEO_CAPS_ARGB ";" PMF_VIDEO_CAPS_BGRA ";" PMF_VIDEO_CAPS_RGBA ";" PMF_VIDEO_CAPS_ABGR

PmfStaticPadTemplate video_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "video_sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(SHAPE_WIPE_VIDEO_CAPS));
PmfStaticPadTemplate mask_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "mask_sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS(PMF_VIDEO_CAPS_GRAY8 ";" PMF_VIDEO_CAPS_GRAY16("BYTE_ORDER")));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS(SHAPE_WIPE_VIDEO_CAPS));

enum { PROP_0, PROP_POSITION, PROP_BORDER };

constexpr gfloat kDefaultPosition = 0.0f;
constexpr gfloat kDefaultBorder = 0.0f;

// A negotiated picture: its format (GRAY8 or a GRAY16 for masks) and size.
struct Picture {
  PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
  int width = 0, height = 0;
};

}  // namespace

struct _PmfShapeWipePrivate {
  PmfPad *video_sink = nullptr, *mask_sink = nullptr, *src = nullptr;

  // The object lock guards the wipe's position and border.
  gfloat position = kDefaultPosition, border = kDefaultBorder;

  // |lock| guards the mask, the pictures negotiated and the flushing flag; |cond| tells a
  // waiting video frame that a mask came or a flush began.
  pmf::Mutex lock;
  GCond cond;
  pmf::MiniObjectRef<PmfBuffer> mask PMF_GUARDED_BY(lock);
  Picture mask_picture PMF_GUARDED_BY(lock);
  Picture video_picture PMF_GUARDED_BY(lock);
  bool flushing PMF_GUARDED_BY(lock) = false;

  // The video streaming thread: the segment of the video.
  PmfSegment segment;

  _PmfShapeWipePrivate() { g_cond_init(&cond); }
  ~_PmfShapeWipePrivate() { g_cond_clear(&cond); }
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfShapeWipe, pmf_shape_wipe, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfShapeWipe, pmf_shape_wipe, PmfShapeWipePrivate)

namespace {

PmfShapeWipePrivate *priv_of(gpointer object) {
  return PMF_SHAPE_WIPE(object)->priv;
}

PmfShapeWipe *wipe_of(PmfPad *pad) {
  return PMF_SHAPE_WIPE(PMF_PAD_PARENT(pad));
}

// Wakes a waiting video frame and refuses frames (|on|), or takes them again.
void set_flushing(PmfShapeWipePrivate *priv, bool on) {
  pmf::MutexGuard guard(&priv->lock);
  priv->flushing = on;
  g_cond_broadcast(&priv->cond);
}

// The video's caps also leave on "src". Video streaming thread.
gboolean video_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfShapeWipePrivate *priv = priv_of(wipe_of(pad));
  Picture picture;
  if (!pmf_video_format_parse_caps(caps, &picture.format, &picture.width, &picture.height) ||
      !pmf_video_format_has_alpha(picture.format))
    return FALSE;
  if (!pmf_pad_set_caps(priv->src, caps))
    return FALSE;
  pmf::MutexGuard guard(&priv->lock);
  priv->video_picture = picture;
  return TRUE;
}

// Mask streaming thread.
gboolean mask_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfShapeWipePrivate *priv = priv_of(wipe_of(pad));
  Picture picture;
  if (!pmf_video_format_parse_caps(caps, &picture.format, &picture.width, &picture.height))
    return FALSE;
  pmf::MutexGuard guard(&priv->lock);
  priv->mask_picture = picture;
  return TRUE;
}

// Sets the sizes of every structure of |caps| to |picture|'s, when it has one.
PmfCaps *with_size_of(PmfCaps *caps, const Picture &picture) {
  if (picture.width > 0)
    for (guint i = 0; i < pmf_caps_get_size(caps); ++i)
      pmf_structure_set(pmf_caps_get_structure(caps, i), "width", G_TYPE_INT, picture.width,
                        "height", G_TYPE_INT, picture.height, nullptr);
  return caps;
}

// "src" and "video_sink" take what the other side's peer takes, within the template, at the
// mask's size once a mask is negotiated. Any thread.
PmfCaps *proxy_getcaps(PmfPad *pad) noexcept {
  PmfShapeWipePrivate *priv = priv_of(wipe_of(pad));
  PmfPad *other = pad == priv->src ? priv->video_sink : priv->src;
  const PmfCaps *templ = pmf_pad_get_pad_template_caps(pad);
  Picture mask;
  {
    pmf::MutexGuard guard(&priv->lock);
    mask = priv->mask_picture;
  }
  pmf::CapsRef peer(pmf::kAdopt, pmf_pad_peer_get_caps(other));
  PmfCaps *caps = peer ? pmf_caps_intersect(peer.get(), templ) : pmf_caps_copy(templ);
  if (mask.width == 0)
    return caps;
  pmf::CapsRef sized(pmf::kAdopt, with_size_of(pmf_caps_copy(templ), mask));
  PmfCaps *result = pmf_caps_intersect(caps, sized.get());
  pmf_caps_unref(caps);
  return result;
}

// The size the video will have before it is negotiated: the one its upstream offers, when
// that is a single size. Any thread.
Picture offered_video_size(PmfShapeWipePrivate *priv) {
  pmf::CapsRef offered(pmf::kAdopt, pmf_pad_peer_get_caps(priv->video_sink));
  Picture size;
  for (guint i = 0; offered && i < pmf_caps_get_size(offered.get()); ++i) {
    const PmfStructure *s = pmf_caps_get_structure(offered.get(), i);
    gint width, height;
    if (!pmf_structure_get_int(s, "width", &width) ||
        !pmf_structure_get_int(s, "height", &height) ||
        (i > 0 && (width != size.width || height != size.height)))
      return {};
    size.width = width;
    size.height = height;
  }
  return size;
}

// Masks of the video's size: the negotiated one, or before that the one the video's upstream
// is bound to, so that a mask negotiated first does not fix the video to the mask's own size.
// Any thread.
PmfCaps *mask_getcaps(PmfPad *pad) noexcept {
  PmfShapeWipePrivate *priv = priv_of(wipe_of(pad));
  Picture video;
  {
    pmf::MutexGuard guard(&priv->lock);
    video = priv->video_picture;
  }
  if (video.width == 0)
    video = offered_video_size(priv);
  return with_size_of(pmf_caps_copy(pmf_pad_get_pad_template_caps(pad)), video);
}

// Waits for a mask; the mask and the pictures, or no mask when a flush came first. Video
// streaming thread.
struct WipeInput {
  pmf::MiniObjectRef<PmfBuffer> mask;
  Picture mask_picture, video_picture;
};
WipeInput wait_for_mask(PmfShapeWipePrivate *priv) {
  pmf::MutexLock lock(&priv->lock);
  while (!priv->mask && !priv->flushing) {
    PMF_LOG("waiting for a mask");
    g_cond_wait(&priv->cond, lock.native());
  }
  WipeInput input;
  if (priv->flushing)
    return input;
  input.mask.reset(pmf_buffer_ref(priv->mask.get()));
  input.mask_picture = priv->mask_picture;
  input.video_picture = priv->video_picture;
  return input;
}

// Brings "position" to the frame's stream time. Video streaming thread.
void sync_to(PmfShapeWipe *wipe, PmfBuffer *buffer) {
  if (!PMF_BUFFER_TIMESTAMP_IS_VALID(buffer))
    return;
  const gint64 stream_time = pmf_segment_to_stream_time(
      &wipe->priv->segment, PMF_FORMAT_TIME, static_cast<gint64>(PMF_BUFFER_TIMESTAMP(buffer)));
  if (stream_time >= 0)
    pmf_object_sync_values(G_OBJECT(wipe), static_cast<PmfClockTime>(stream_time));
}

// Video streaming thread.
PmfFlowReturn video_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfShapeWipe *wipe = wipe_of(pad);
  PmfShapeWipePrivate *priv = wipe->priv;
  pmf::MiniObjectRef<PmfBuffer> frame(pmf::kAdopt, buffer);
  sync_to(wipe, frame.get());
  const WipeInput input = wait_for_mask(priv);
  if (!input.mask)
    return PMF_FLOW_WRONG_STATE;
  const Picture &video = input.video_picture, &mask = input.mask_picture;
  if (video.format == PMF_VIDEO_FORMAT_UNKNOWN) {
    PMF_ELEMENT_ERROR(wipe, CORE, NEGOTIATION, (NULL), ("video without a format"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  if (mask.width != video.width || mask.height != video.height) {
    PMF_ELEMENT_ERROR(wipe, CORE, NEGOTIATION, (NULL),
                      ("the mask is %d x %d, the video %d x %d", mask.width, mask.height,
                       video.width, video.height));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const guint size = guint(pmf_video_format_get_size(video.format, video.width, video.height));
  if (PMF_BUFFER_SIZE(frame.get()) < size ||
      PMF_BUFFER_SIZE(input.mask.get()) <
          guint(pmf_video_format_get_size(mask.format, mask.width, mask.height))) {
    PMF_ELEMENT_ERROR(wipe, STREAM, FORMAT, (NULL), ("frame or mask smaller than its caps say"));
    return PMF_FLOW_ERROR;
  }
  gfloat position, border;
  {
    pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(wipe));
    position = priv->position;
    border = priv->border;
  }
  PmfBuffer *out = pmf_buffer_new_and_alloc(size);
  pmf_buffer_copy_metadata(
      out, frame.get(),
      static_cast<PmfBufferCopyFlags>(PMF_BUFFER_COPY_FLAGS | PMF_BUFFER_COPY_TIMESTAMPS));
  pmf::shapewipe::wipe(video.format, PMF_BUFFER_DATA(frame.get()), PMF_BUFFER_DATA(out),
                       video.width, video.height, PMF_BUFFER_DATA(input.mask.get()),
                       mask.format == PMF_VIDEO_FORMAT_GRAY8 ? 8 : 16, position, border);
  pmf_buffer_set_caps(out, PMF_PAD_CAPS(priv->src));
  return pmf_pad_push(priv->src, out);
}

// The newest mask replaces the one in use. Mask streaming thread.
PmfFlowReturn mask_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfShapeWipePrivate *priv = priv_of(wipe_of(pad));
  pmf::MutexGuard guard(&priv->lock);
  if (priv->mask_picture.format == PMF_VIDEO_FORMAT_UNKNOWN) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  priv->mask.reset(buffer);
  g_cond_broadcast(&priv->cond);
  return PMF_FLOW_OK;
}

// Video streaming thread (serialized events) or any thread (flush-start).
gboolean video_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfShapeWipePrivate *priv = priv_of(wipe_of(pad));
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_START:
      set_flushing(priv, true);
      break;
    case PMF_EVENT_FLUSH_STOP:
      set_flushing(priv, false);
      pmf_segment_init(&priv->segment, PMF_FORMAT_TIME);
      break;
    case PMF_EVENT_NEWSEGMENT: {
      gboolean update;
      gdouble rate, applied_rate;
      PmfFormat format;
      gint64 start, stop, position;
      pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                       &position);
      pmf_segment_set_newsegment_full(&priv->segment, update, rate, applied_rate, format, start,
                                      stop, position);
      break;
    }
    default:
      break;
  }
  return pmf_pad_push_event(priv->src, event);
}

// The mask's events stay here; a flush forgets the mask. Mask streaming thread.
gboolean mask_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfShapeWipePrivate *priv = priv_of(wipe_of(pad));
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP) {
    pmf::MutexGuard guard(&priv->lock);
    priv->mask.reset();
  }
  pmf_event_unref(event);
  return TRUE;
}

// Upstream events and queries go to the video. Any thread.
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  return pmf_pad_push_event(priv_of(wipe_of(pad))->video_sink, event);
}

gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  return pmf_pad_peer_query(priv_of(wipe_of(pad))->video_sink, query);
}

void reset(PmfShapeWipePrivate *priv) {
  pmf::MutexGuard guard(&priv->lock);
  priv->mask.reset();
  priv->mask_picture = Picture{};
  priv->video_picture = Picture{};
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfShapeWipePrivate *priv = priv_of(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    reset(priv);
    pmf_segment_init(&priv->segment, PMF_FORMAT_TIME);
    set_flushing(priv, false);
  } else if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    // A frame waiting for its mask holds the video pad's stream lock: let it go first.
    set_flushing(priv, true);
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_shape_wipe_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(priv);
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfShapeWipePrivate *priv = priv_of(object);
  pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(object));
  switch (prop_id) {
    case PROP_POSITION:
      priv->position = g_value_get_float(value);
      break;
    case PROP_BORDER:
      priv->border = g_value_get_float(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfShapeWipePrivate *priv = priv_of(object);
  pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(object));
  switch (prop_id) {
    case PROP_POSITION:
      g_value_set_float(value, priv->position);
      break;
    case PROP_BORDER:
      g_value_set_float(value, priv->border);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  pmf_shape_wipe_private_delete(PMF_SHAPE_WIPE(object));
  G_OBJECT_CLASS(pmf_shape_wipe_parent_class)->finalize(object);
}

}  // namespace

static void pmf_shape_wipe_class_init(PmfShapeWipeClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  g_object_class_install_property(
      object_class, PROP_POSITION,
      g_param_spec_float("position", "Position", "Position of the mask", 0.0f, 1.0f,
                         kDefaultPosition,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | PMF_PARAM_CONTROLLABLE |
                                                  G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_BORDER,
      g_param_spec_float("border", "Border", "Border of the mask", 0.0f, 1.0f, kDefaultBorder,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &video_sink_template);
  pmf_element_class_add_static_pad_template(element_class, &mask_sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "Shape Wipe transition filter", "Filter/Editor/Video",
      "Adds a shape wipe transition to a video stream", "Plumora developers <dev@plumora.invalid>");
}

static void pmf_shape_wipe_init(PmfShapeWipe *wipe) {
  PmfShapeWipePrivate *priv = pmf_shape_wipe_private_new(wipe);
  wipe->priv = priv;
  pmf_segment_init(&priv->segment, PMF_FORMAT_TIME);

  priv->video_sink = pmf_pad_new_from_static_template(&video_sink_template, "video_sink");
  pmf_pad_set_chain_function(priv->video_sink, video_chain);
  pmf_pad_set_event_function(priv->video_sink, video_event);
  pmf_pad_set_setcaps_function(priv->video_sink, video_setcaps);
  pmf_pad_set_getcaps_function(priv->video_sink, proxy_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(wipe), priv->video_sink);

  priv->mask_sink = pmf_pad_new_from_static_template(&mask_sink_template, "mask_sink");
  pmf_pad_set_chain_function(priv->mask_sink, mask_chain);
  pmf_pad_set_event_function(priv->mask_sink, mask_event);
  pmf_pad_set_setcaps_function(priv->mask_sink, mask_setcaps);
  pmf_pad_set_getcaps_function(priv->mask_sink, mask_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(wipe), priv->mask_sink);

  priv->src = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_event_function(priv->src, src_event);
  pmf_pad_set_query_function(priv->src, src_query);
  pmf_pad_set_getcaps_function(priv->src, proxy_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(wipe), priv->src);
}
