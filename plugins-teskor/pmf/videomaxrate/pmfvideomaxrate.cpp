// "videomaxrate": drops frames down to the negotiated output rate.

#include "plugins-teskor/pmf/videomaxrate/pmfvideomaxrate.h"

#include <algorithm>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_video_max_rate_debug);
#define PMF_CAT_DEFAULT pmf_video_max_rate_debug

namespace {

// Frames are judged by their timestamps alone and their contents are not read, so compressed
// images can be listed beside raw video.
#define PMF_VIDEO_MAX_RATE_CAPS \
  "video/x-raw-yuv; video/x-raw-rgb; video/x-raw-gray;image/jpeg; image/png"

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEO_MAX_RATE_CAPS));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEO_MAX_RATE_CAPS));

enum { PROP_0, PROP_AVERAGE_PERIOD };

constexpr guint64 kDefaultAveragePeriod = PMF_SECOND;

}  // namespace

// Stands outside the anonymous namespace because the get_type function it defines needs external
// linkage. It also declares the static class_init and init functions defined below and the
// parent_class pointer that sink_event uses.
G_DEFINE_TYPE(PmfVideoMaxRate, pmf_video_max_rate, PMF_TYPE_BASE_TRANSFORM)

namespace {

void reset(PmfVideoMaxRate *rate) {
  // With no last timestamp the next timed frame passes unconditionally; an average of 0 means that
  // no interval has been measured yet.
  rate->last_ts = PMF_CLOCK_TIME_NONE;
  rate->average = 0;
}

PmfCaps *transform_caps(PmfBaseTransform *, PmfPadDirection, PmfCaps *caps) noexcept {
  g_return_val_if_fail(PMF_CAPS_IS_SIMPLE(caps), nullptr);
  PmfCaps *result = pmf_caps_copy(caps);
  PmfStructure *s = pmf_structure_copy(pmf_caps_get_structure(caps, 0));
  // The untouched structure stays first and the one with an open rate follows, so 30/1 offers 30/1
  // and then any rate. The range is the same for both directions; the actual choice is left to
  // fixate_caps.
  pmf_structure_set(s, "framerate", PMF_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1, nullptr);
  pmf_caps_append_structure(result, s);
  return result;
}

void fixate_caps(PmfBaseTransform *, PmfPadDirection, PmfCaps *caps, PmfCaps *othercaps) noexcept {
  gint num, den;
  if (!pmf_structure_get_fraction(pmf_caps_get_structure(caps, 0), "framerate", &num, &den))
    return;
  // Aims for the rate already fixed on the other side: 25/1 stays 25/1 if the range allows it, so
  // frames are dropped only when the peer asks for a lower rate.
  pmf_structure_fixate_field_nearest_fraction(pmf_caps_get_structure(othercaps, 0), "framerate",
                                              num, den);
}

gboolean set_caps(PmfBaseTransform *trans, PmfCaps *, PmfCaps *outcaps) noexcept {
  PmfVideoMaxRate *rate = PMF_VIDEO_MAX_RATE(trans);
  gint num, den;
  if (!pmf_structure_get_fraction(pmf_caps_get_structure(outcaps, 0), "framerate", &num, &den))
    return FALSE;
  // The shortest spacing wanted between output frames: 10/1 gives 100000000 ns. A rate of 0/1 has
  // no spacing, and the 0 stored for it makes transform_ip pass every frame.
  rate->wanted_diff =
      num > 0 ? static_cast<gint64>(pmf_util_uint64_scale_int(PMF_SECOND, den, num)) : 0;
  // The old average was measured against the previous spacing and would misjudge the new one.
  reset(rate);
  return TRUE;
}

gboolean start(PmfBaseTransform *trans) noexcept {
  reset(PMF_VIDEO_MAX_RATE(trans));
  return TRUE;
}

// Streaming thread.
gboolean sink_event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  // Timestamps may jump at either event, so an interval measured across it would say nothing about
  // the frame rate.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP ||
      PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT)
    reset(PMF_VIDEO_MAX_RATE(trans));
  return PMF_BASE_TRANSFORM_CLASS(pmf_video_max_rate_parent_class)->event(trans, event);
}

// Any thread, takes the object lock.
guint64 average_period_of(PmfVideoMaxRate *rate) {
  pmf::MutexGuard guard(pmf::object_lock(rate));
  return rate->average_period;
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfVideoMaxRate *rate = PMF_VIDEO_MAX_RATE(trans);
  const PmfClockTime ts = PMF_BUFFER_TIMESTAMP(buffer);
  // An untimed frame passes without touching last_ts, so the next interval still runs from the
  // last timed frame that passed.
  if (ts == PMF_CLOCK_TIME_NONE || rate->wanted_diff == 0)
    return PMF_FLOW_OK;

  if (rate->last_ts != PMF_CLOCK_TIME_NONE) {
    const gint64 diff = static_cast<gint64>(ts - rate->last_ts);
    // A frame is dropped only if it comes too soon and the average spacing is also too short. Once
    // the average reaches the wanted spacing, an early frame may pass to make up for earlier gaps.
    // Dropping leaves last_ts alone, so the interval grows until a frame passes: at 10/1, frames
    // 50 ms apart give 50 ms (dropped), then 100 ms (passed).
    if (diff < rate->wanted_diff && rate->average < rate->wanted_diff)
      return PMF_BASE_TRANSFORM_FLOW_DROPPED;
    if (rate->average == 0) {
      rate->average = diff;
    } else {
      // Read once, so that the weight and both scalings agree even if the property changes
      // meanwhile.
      const guint64 period = average_period_of(rate);
      // The weight of the new interval: the output interval over the period, and the whole
      // of it when the period is not longer than one interval.
      const guint64 weight = std::min(static_cast<guint64>(rate->wanted_diff), period);
      // With 100 ms wanted, a period of 1 s, an average of 120 ms and a new interval of 50 ms,
      // this gives 120 x 0.9 + 50 x 0.1 = 113 ms. As the weight is at most the period, the
      // subtraction cannot wrap.
      rate->average = static_cast<gint64>(
          pmf_util_uint64_scale_round(static_cast<guint64>(rate->average), period - weight,
                                      period) +
          pmf_util_uint64_scale_round(static_cast<guint64>(diff), weight, period));
    }
  }
  rate->last_ts = ts;
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoMaxRate *rate = PMF_VIDEO_MAX_RATE(object);
  switch (prop_id) {
    case PROP_AVERAGE_PERIOD: {
      pmf::MutexGuard guard(pmf::object_lock(rate));
      rate->average_period = g_value_get_uint64(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoMaxRate *rate = PMF_VIDEO_MAX_RATE(object);
  switch (prop_id) {
    case PROP_AVERAGE_PERIOD: {
      pmf::MutexGuard guard(pmf::object_lock(rate));
      g_value_set_uint64(value, rate->average_period);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_video_max_rate_class_init(PmfVideoMaxRateClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  // The minimum of 1 matters: the period is the divisor in transform_ip's average.
  g_object_class_install_property(
      object_class, PROP_AVERAGE_PERIOD,
      g_param_spec_uint64("average-period", "Period over which to average",
                          "Period over which to average the framerate (in ns)", 1, G_MAXINT64,
                          kDefaultAveragePeriod,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Video maximum rate adjuster",
                                       "Filter/Effect/Video", "Drops extra frames",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_caps = transform_caps;
  trans_class->fixate_caps = fixate_caps;
  trans_class->set_caps = set_caps;
  trans_class->start = start;
  trans_class->event = sink_event;
  trans_class->transform_ip = transform_ip;
}

static void pmf_video_max_rate_init(PmfVideoMaxRate *rate) PMF_NO_THREAD_SAFETY_ANALYSIS {
  rate->wanted_diff = 0;
  // Written without the object lock, as no other thread can hold the instance during its
  // construction.
  rate->average_period = kDefaultAveragePeriod;
  reset(rate);
  pmf_base_transform_set_gap_aware(PMF_BASE_TRANSFORM(rate), TRUE);
  // Input and output caps may differ in frame rate although the data stays the same; in-place mode
  // sends such buffers through transform_ip too.
  pmf_base_transform_set_in_place(PMF_BASE_TRANSFORM(rate), TRUE);
}
