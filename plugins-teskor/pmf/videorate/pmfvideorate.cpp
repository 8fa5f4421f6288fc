// "videorate": frames duplicated and dropped into the frame rate downstream asks for.

#include "plugins-teskor/pmf/videorate/pmfvideorate.h"

#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <atomic>

PMF_DEBUG_CATEGORY(pmf_video_rate_debug);
#define PMF_CAT_DEFAULT pmf_video_rate_debug

namespace {

#define VIDEO_RATE_CAPS "video/x-raw-yuv; video/x-raw-rgb; video/x-raw-gray; image/jpeg; image/png"

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(VIDEO_RATE_CAPS));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(VIDEO_RATE_CAPS));

enum { PROP_0, PROP_IN, PROP_OUT, PROP_DUPLICATE, PROP_DROP };

}  // namespace

struct _PmfVideoRatePrivate {
  // Any thread: what was counted since the element started.
  std::atomic<guint64> in{0}, out{0}, duplicate{0}, drop{0};

  // Streaming thread (set_caps, events and buffers), and start and stop while none flows:
  // the output rate (0/1: timestamps pass unchanged), the time of output frame 0 and the
  // number of the next output frame.
  gint fps_n = 0, fps_d = 1;
  PmfClockTime base = 0;
  guint64 next = 0;
  // The segment's end (NONE: open), which the last frame fills up to at EOS.
  PmfClockTime stop = PMF_CLOCK_TIME_NONE;
  // The frame held until the next one tells how long it stays nearest, and how many times
  // it went out.
  pmf::MiniObjectRef<PmfBuffer> held;
  guint64 held_pushes = 0;
  bool discont = true;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfVideoRate, pmf_video_rate, PMF_TYPE_BASE_TRANSFORM)
PMF_DEFINE_CXX_PRIVATE(PmfVideoRate, pmf_video_rate, PmfVideoRatePrivate)

namespace {

PmfVideoRatePrivate *priv_of(gpointer object) {
  return PMF_VIDEO_RATE(object)->priv;
}

// Streaming thread: output frame |n|'s time.
PmfClockTime time_of(const PmfVideoRatePrivate *priv, guint64 n) {
  return priv->base + pmf_util_uint64_scale(n, PMF_SECOND * static_cast<guint64>(priv->fps_d),
                                            static_cast<guint64>(priv->fps_n));
}

// Streaming thread: the held frame forgotten, its count settled: a frame that never went out
// was dropped, each push after its first duplicated it.
void release_held(PmfVideoRatePrivate *priv) {
  if (!priv->held)
    return;
  if (priv->held_pushes == 0)
    priv->drop.fetch_add(1, std::memory_order_relaxed);
  priv->held.reset();
  priv->held_pushes = 0;
}

// Streaming thread: everything of a segment restarted.
void reset(PmfVideoRatePrivate *priv) {
  priv->held.reset();
  priv->held_pushes = 0;
  priv->base = 0;
  priv->next = 0;
  priv->stop = PMF_CLOCK_TIME_NONE;
  priv->discont = true;
}

// Streaming thread: the held frame as output frame priv->next.
PmfFlowReturn push_held(PmfBaseTransform *trans, PmfVideoRatePrivate *priv) {
  PmfBuffer *out = pmf_buffer_make_metadata_writable(pmf_buffer_ref(priv->held.get()));
  const guint64 n = priv->next++;
  PMF_BUFFER_TIMESTAMP(out) = time_of(priv, n);
  PMF_BUFFER_DURATION(out) = time_of(priv, n + 1) - PMF_BUFFER_TIMESTAMP(out);
  PMF_BUFFER_OFFSET(out) = n;
  PMF_BUFFER_OFFSET_END(out) = n + 1;
  if (priv->discont)
    PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
  else
    PMF_BUFFER_FLAG_UNSET(out, PMF_BUFFER_FLAG_DISCONT);
  priv->discont = false;
  if (priv->held_pushes++ > 0)
    priv->duplicate.fetch_add(1, std::memory_order_relaxed);
  priv->out.fetch_add(1, std::memory_order_relaxed);
  pmf::CapsRef caps(pmf::kAdopt, pmf_pad_get_negotiated_caps(trans->srcpad));
  if (caps)
    pmf_buffer_set_caps(out, caps.get());
  return pmf_pad_push(trans->srcpad, out);
}

// Streaming thread: the held frame for every output time before |end| (NONE: once, unless it
// went out already), as at the end of a segment.
PmfFlowReturn drain(PmfBaseTransform *trans, PmfVideoRatePrivate *priv, PmfClockTime end) {
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (priv->held) {
    if (!PMF_CLOCK_TIME_IS_VALID(end))
      end = priv->held_pushes == 0 ? time_of(priv, priv->next) + 1 : 0;
    while (ret == PMF_FLOW_OK && time_of(priv, priv->next) < end)
      ret = push_held(trans, priv);
  }
  release_held(priv);
  return ret;
}

// The held frame's end: its own, or the segment's.
PmfClockTime end_of_held(const PmfVideoRatePrivate *priv) {
  if (PMF_CLOCK_TIME_IS_VALID(priv->stop))
    return priv->stop;
  const PmfBuffer *held = priv->held.get();
  if (held && PMF_BUFFER_TIMESTAMP_IS_VALID(held) && PMF_BUFFER_DURATION_IS_VALID(held))
    return PMF_BUFFER_TIMESTAMP(held) + PMF_BUFFER_DURATION(held);
  return PMF_CLOCK_TIME_NONE;
}

// Streaming thread: a new frame at |ts| ends the reign of the held one over every output time
// nearer to it than to |ts| (up to the middle, which stays with the held frame).
PmfFlowReturn take_frame(PmfBaseTransform *trans, PmfVideoRatePrivate *priv, PmfBuffer *buffer) {
  const PmfClockTime ts = PMF_BUFFER_TIMESTAMP(buffer);
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (priv->held) {
    const PmfClockTime held_ts = PMF_BUFFER_TIMESTAMP(priv->held.get());
    const PmfClockTime ends = held_ts <= ts ? held_ts + ts : 2 * held_ts;
    while (ret == PMF_FLOW_OK && 2 * time_of(priv, priv->next) <= ends)
      ret = push_held(trans, priv);
    release_held(priv);
  }
  priv->held.reset(pmf_buffer_ref(buffer));
  return ret;
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfVideoRatePrivate *priv = priv_of(trans);
  priv->in.fetch_add(1, std::memory_order_relaxed);
  if (priv->fps_n == 0)
    return PMF_FLOW_OK;  // a variable rate downstream: the frames pass as they are
  if (!PMF_BUFFER_TIMESTAMP_IS_VALID(buffer)) {
    PMF_DEBUG_OBJECT(trans, "frame without a timestamp dropped");
    priv->drop.fetch_add(1, std::memory_order_relaxed);
    return PMF_BASE_TRANSFORM_FLOW_DROPPED;
  }
  const PmfFlowReturn ret = take_frame(trans, priv, buffer);
  return ret == PMF_FLOW_OK ? PMF_BASE_TRANSFORM_FLOW_DROPPED : ret;
}

// Both directions take any rate; the rate on the other side comes first.
PmfCaps *transform_caps(PmfBaseTransform *, PmfPadDirection, PmfCaps *caps) noexcept {
  PmfCaps *result = pmf_caps_copy(caps);
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i) {
    PmfStructure *s = pmf_structure_copy(pmf_caps_get_structure(caps, i));
    pmf_structure_set(s, "framerate", PMF_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1, nullptr);
    pmf_caps_append_structure(result, s);
  }
  return result;
}

// The rate nearest to the other side's, where downstream leaves a choice.
void fixate_caps(PmfBaseTransform *, PmfPadDirection, PmfCaps *caps, PmfCaps *othercaps) noexcept {
  gint num = 0, den = 1;
  if (pmf_caps_is_empty(othercaps) ||
      !pmf_structure_get_fraction(pmf_caps_get_structure(caps, 0), "framerate", &num, &den))
    return;
  pmf_structure_fixate_field_nearest_fraction(pmf_caps_get_structure(othercaps, 0), "framerate",
                                              num, den);
}

// Streaming thread.
gboolean set_caps(PmfBaseTransform *trans, PmfCaps *, PmfCaps *outcaps) noexcept {
  gint num = 0, den = 1;
  if (!pmf_structure_get_fraction(pmf_caps_get_structure(outcaps, 0), "framerate", &num, &den) ||
      den <= 0 || num < 0)
    return FALSE;
  PmfVideoRatePrivate *priv = priv_of(trans);
  if (priv->fps_n != 0 && (num != priv->fps_n || den != priv->fps_d)) {
    // A new rate: its frame 0 is where the old rate's next frame would have been.
    priv->base = time_of(priv, priv->next);
    priv->next = 0;
  }
  priv->fps_n = num;
  priv->fps_d = den;
  PMF_DEBUG_OBJECT(trans, "output rate %d/%d", num, den);
  return TRUE;
}

// Streaming thread: a new segment puts frame 0 at its start; the end of stream and a new
// segment first fill the old one with the held frame; a flush forgets it.
gboolean sink_event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  PmfVideoRatePrivate *priv = priv_of(trans);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT: {
      gboolean update = FALSE;
      gdouble rate = 1.0, applied_rate = 1.0;
      PmfFormat format = PMF_FORMAT_UNDEFINED;
      gint64 start = 0, stop = -1, position = 0;
      pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                       &position);
      if (format != PMF_FORMAT_TIME) {
        PMF_ELEMENT_ERROR(
            trans, STREAM, FAILED, (NULL),
            ("videorate needs segments in time, not in %s", pmf_format_get_name(format)));
        return FALSE;
      }
      if (priv->fps_n != 0)
        drain(trans, priv, end_of_held(priv));
      reset(priv);
      priv->base = static_cast<PmfClockTime>(start);
      priv->stop = stop < 0 ? PMF_CLOCK_TIME_NONE : static_cast<PmfClockTime>(stop);
      break;
    }
    case PMF_EVENT_EOS:
      if (priv->fps_n != 0)
        drain(trans, priv, end_of_held(priv));
      break;
    case PMF_EVENT_FLUSH_STOP:
      reset(priv);
      break;
    default:
      break;
  }
  return PMF_BASE_TRANSFORM_CLASS(pmf_video_rate_parent_class)->event(trans, event);
}

// The held frame adds up to one input frame to the latency; the output frame's duration is the
// most it stays.
gboolean query(PmfBaseTransform *trans, PmfPadDirection direction, PmfQuery *query) noexcept {
  const gboolean answered =
      PMF_BASE_TRANSFORM_CLASS(pmf_video_rate_parent_class)->query(trans, direction, query);
  if (!answered || direction != PMF_PAD_SRC || PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
    return answered;
  gboolean live = FALSE;
  PmfClockTime min = 0, max = PMF_CLOCK_TIME_NONE;
  pmf_query_parse_latency(query, &live, &min, &max);
  pmf::CapsRef caps(pmf::kAdopt, pmf_pad_get_negotiated_caps(trans->sinkpad));
  gint num = 0, den = 1;
  if (caps &&
      pmf_structure_get_fraction(pmf_caps_get_structure(caps.get(), 0), "framerate", &num, &den) &&
      num > 0) {
    const PmfClockTime frame =
        pmf_util_uint64_scale(PMF_SECOND, static_cast<guint64>(den), static_cast<guint64>(num));
    min += frame;
    if (PMF_CLOCK_TIME_IS_VALID(max))
      max += frame;
  }
  pmf_query_set_latency(query, live, min, max);
  return TRUE;
}

gboolean start(PmfBaseTransform *trans) noexcept {
  PmfVideoRatePrivate *priv = priv_of(trans);
  reset(priv);
  priv->in = priv->out = priv->duplicate = priv->drop = 0;
  return TRUE;
}

gboolean stop(PmfBaseTransform *trans) noexcept {
  reset(priv_of(trans));
  return TRUE;
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  const PmfVideoRatePrivate *priv = priv_of(object);
  switch (prop_id) {
    case PROP_IN:
      g_value_set_uint64(value, priv->in);
      break;
    case PROP_OUT:
      g_value_set_uint64(value, priv->out);
      break;
    case PROP_DUPLICATE:
      g_value_set_uint64(value, priv->duplicate);
      break;
    case PROP_DROP:
      g_value_set_uint64(value, priv->drop);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  pmf_video_rate_private_delete(PMF_VIDEO_RATE(object));
  G_OBJECT_CLASS(pmf_video_rate_parent_class)->finalize(object);
}

}  // namespace

static void pmf_video_rate_class_init(PmfVideoRateClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_IN,
      g_param_spec_uint64("in", "In", "Number of input frames", 0, G_MAXUINT64, 0, flags));
  g_object_class_install_property(
      object_class, PROP_OUT,
      g_param_spec_uint64("out", "Out", "Number of output frames", 0, G_MAXUINT64, 0, flags));
  g_object_class_install_property(
      object_class, PROP_DUPLICATE,
      g_param_spec_uint64("duplicate", "Duplicate", "Number of duplicated frames", 0, G_MAXUINT64,
                          0, flags));
  g_object_class_install_property(
      object_class, PROP_DROP,
      g_param_spec_uint64("drop", "Drop", "Number of dropped frames", 0, G_MAXUINT64, 0, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "Video rate adjuster", "Filter/Effect/Video",
      "Drops/duplicates/adjusts timestamps on video frames to make a perfect stream",
      "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_caps = transform_caps;
  trans_class->fixate_caps = fixate_caps;
  trans_class->set_caps = set_caps;
  trans_class->start = start;
  trans_class->stop = stop;
  trans_class->event = sink_event;
  trans_class->query = query;
  trans_class->transform_ip = transform_ip;
}

static void pmf_video_rate_init(PmfVideoRate *rate) {
  rate->priv = pmf_video_rate_private_new(rate);
  pmf_base_transform_set_in_place(PMF_BASE_TRANSFORM(rate), TRUE);
}
