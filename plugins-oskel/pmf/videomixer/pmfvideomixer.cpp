// "videomixer": pictures of several streams laid over each other.

#include "plugins-oskel/pmf/videomixer/pmfvideomixer.h"

#include <pmf/base/pmfcollectpads.h>
#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include "plugins-oskel/pmf/videomixer/blend.h"
#include "plugins-oskel/pmf/videomixer/pmfvideomixerpad.h"

#include <algorithm>
#include <vector>

PMF_DEBUG_CATEGORY(pmf_video_mixer_debug);
#define PMF_CAT_DEFAULT pmf_video_mixer_debug

namespace {

using pmf::videomixer::Background;

#define VIDEO_MIXER_CAPS                                                                          \
  PMF_VIDEO_CAPS_YUV("AYUV")                                                                      \
  ";" PMF_VIDEO_CAPS_ARGB ";" PMF_VIDEO_CAPS_BGRA ";" PMF_VIDEO_CAPS_RGBA ";" PMF_VIDEO_CAPS_ABGR \
  ";" PMF_VIDEO_CAPS_YUV("I420") ";" PMF_VIDEO_CAPS_YUV("YV12")

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink_%d", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS(VIDEO_MIXER_CAPS));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(VIDEO_MIXER_CAPS));

enum { PROP_0, PROP_BACKGROUND };

constexpr GEnumValue kBackgrounds[] = {
    {int(Background::kChecker), "Checker pattern", "checker"},
    {int(Background::kBlack), "Black", "black"},
    {int(Background::kWhite), "White", "white"},
    {int(Background::kTransparent), "Transparent Background to enable further mixing",
     "transparent"},
    {0, nullptr, nullptr},
};

GType background_get_type() {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfVideoMixerBackground", kBackgrounds);
}

// A frame's duration when no pad gives a rate: 25 frames a second.
constexpr PmfClockTime kDefaultFrameDuration = PMF_SECOND / 25;

// The collected record of a sink pad. Collect stream lock (or the pad's setcaps, which takes
// it) for everything after |collect|.
struct PadData {
  PmfCollectData collect;
  // The frame the pad shows and the running time it ends at (NONE: open).
  PmfBuffer *current;
  PmfClockTime current_end;
  // The pad's negotiated frames.
  gint width, height, fps_n, fps_d;
};

void destroy_pad_data(PmfCollectData *data) noexcept {
  auto *pad = reinterpret_cast<PadData *>(data);
  if (pad->current)
    pmf_buffer_unref(pad->current);
  pad->current = nullptr;
}

// The output's negotiated frames.
struct Output {
  gint width = 0, height = 0, fps_n = 0, fps_d = 1;
  bool operator==(const Output &) const = default;
};

// The background and the number of the next pad, guarded by the object lock.
struct Locked {
  Background background = Background::kChecker;
  guint next_pad = 0;
};

}  // namespace

struct _PmfVideoMixerPrivate {
  PmfCollectPads *collect = nullptr;  // owned; its own locks
  PmfPad *srcpad = nullptr;

  pmf::ObjectLocked<Locked> locked;

  // The collect pads' stream lock guards the rest: the format of every pad (UNKNOWN until a
  // pad is negotiated), the output negotiated, the running time of the next output frame
  // (NONE before the first), and whether the segment went out.
  PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
  Output output;
  PmfClockTime next_time = PMF_CLOCK_TIME_NONE;
  bool segment_sent = false;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfVideoMixer, pmf_video_mixer, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfVideoMixer, pmf_video_mixer, PmfVideoMixerPrivate)

namespace {

PmfVideoMixerPrivate *priv_of(gpointer object) {
  return PMF_VIDEO_MIXER(object)->priv;
}

PadData *data_of(PmfPad *pad) {
  return static_cast<PadData *>(pmf_pad_get_element_private(pad));
}

// The collected records, in the order the pads were added. Collect stream lock.
std::vector<PadData *> pads_of(PmfCollectPads *collect) {
  std::vector<PadData *> pads;
  for (GSList *l = collect->data; l; l = l->next)
    pads.push_back(static_cast<PadData *>(l->data));
  return pads;
}

// |a| / |b| faster than |c| / |d|.
bool faster(gint a, gint b, gint c, gint d) {
  return gint64{a} * d > gint64{c} * b;
}

// The extent of the pads with frames and the fastest pad's rate. Collect stream lock.
Output output_of(const std::vector<PadData *> &pads) {
  Output out;
  for (PadData *pad : pads) {
    if (pad->width == 0)
      continue;
    const auto place = pmf::videomixer::placement_of(PMF_VIDEO_MIXER_PAD(pad->collect.pad));
    out.width = std::max<gint64>(out.width, std::max(0, place.xpos) + gint64{pad->width});
    out.height = std::max<gint64>(out.height, std::max(0, place.ypos) + gint64{pad->height});
    if (faster(pad->fps_n, pad->fps_d, out.fps_n, out.fps_d)) {
      out.fps_n = pad->fps_n;
      out.fps_d = pad->fps_d;
    }
  }
  return out;
}

// Sets the source pad's caps when the output changed. Collect stream lock.
bool negotiate(PmfVideoMixer *mixer, const Output &out) {
  PmfVideoMixerPrivate *priv = mixer->priv;
  if (out == priv->output && PMF_PAD_CAPS(priv->srcpad))
    return true;
  pmf::CapsRef caps(pmf::kAdopt, pmf_video_format_new_caps(priv->format, out.width, out.height,
                                                           out.fps_n, out.fps_d, 1, 1));
  if (!caps || !pmf_pad_set_caps(priv->srcpad, caps.get())) {
    pmf::GCharPtr text(caps ? pmf_caps_to_string(caps.get()) : g_strdup("no caps"));
    PMF_ELEMENT_ERROR(mixer, CORE, NEGOTIATION, (NULL), ("downstream refuses %s", text.get()));
    return false;
  }
  priv->output = out;
  return true;
}

// The running time of |buffer| on |pad|, NONE outside its segment or without a timestamp.
PmfClockTime running_time_of(PadData *pad, PmfBuffer *buffer) {
  if (!PMF_BUFFER_TIMESTAMP_IS_VALID(buffer))
    return PMF_CLOCK_TIME_NONE;
  if (pad->collect.segment.format != PMF_FORMAT_TIME)
    return PMF_BUFFER_TIMESTAMP(buffer);
  const gint64 t = pmf_segment_to_running_time(&pad->collect.segment, PMF_FORMAT_TIME,
                                               gint64(PMF_BUFFER_TIMESTAMP(buffer)));
  return t < 0 ? PMF_CLOCK_TIME_NONE : PmfClockTime(t);
}

// The frame each pad shows at |time|, lasting |duration|: waiting frames due by the middle of
// the output frame replace the shown ones; ended pads stop showing theirs at its end. Whether a
// waiting frame was taken. Collect stream lock.
bool take_due_frames(PmfCollectPads *collect, const std::vector<PadData *> &pads, PmfClockTime time,
                     PmfClockTime duration) {
  bool taken = false;
  for (PadData *pad : pads) {
    pmf::MiniObjectRef<PmfBuffer> waiting(pmf::kAdopt,
                                          pmf_collect_pads_peek(collect, &pad->collect));
    if (!waiting) {
      if (pad->current && PMF_CLOCK_TIME_IS_VALID(pad->current_end) && pad->current_end <= time) {
        pmf_buffer_unref(pad->current);
        pad->current = nullptr;
      }
      continue;
    }
    const PmfClockTime start = running_time_of(pad, waiting.get());
    if (PMF_CLOCK_TIME_IS_VALID(start) && start >= time + duration / 2)
      continue;
    if (pad->current)
      pmf_buffer_unref(pad->current);
    pad->current = pmf_collect_pads_pop(collect, &pad->collect);
    pad->current_end = PMF_CLOCK_TIME_IS_VALID(start) && PMF_BUFFER_DURATION_IS_VALID(pad->current)
                           ? start + PMF_BUFFER_DURATION(pad->current)
                           : PMF_CLOCK_TIME_NONE;
    taken = true;
  }
  return taken;
}

// The earliest running time among the waiting frames (NONE: none has one). Collect stream
// lock.
PmfClockTime first_waiting_time(PmfCollectPads *collect, const std::vector<PadData *> &pads) {
  PmfClockTime first = PMF_CLOCK_TIME_NONE;
  for (PadData *pad : pads) {
    pmf::MiniObjectRef<PmfBuffer> waiting(pmf::kAdopt,
                                          pmf_collect_pads_peek(collect, &pad->collect));
    const PmfClockTime t = waiting ? running_time_of(pad, waiting.get()) : PMF_CLOCK_TIME_NONE;
    if (PMF_CLOCK_TIME_IS_VALID(t) && (!PMF_CLOCK_TIME_IS_VALID(first) || t < first))
      first = t;
  }
  return PMF_CLOCK_TIME_IS_VALID(first) ? first : 0;
}

// One output frame of the shown frames over the background. Collect stream lock.
PmfBuffer *compose(PmfVideoMixer *mixer, const std::vector<PadData *> &pads) {
  PmfVideoMixerPrivate *priv = mixer->priv;
  const Output &out = priv->output;
  pmf::object_lock(mixer)->lock();
  const Background background = priv->locked.get(mixer).background;
  pmf::object_lock(mixer)->unlock();
  const guint size = guint(pmf_video_format_get_size(priv->format, out.width, out.height));
  PmfBuffer *frame = pmf_buffer_new_and_alloc(size);
  struct Stacked {
    PadData *pad;
    pmf::videomixer::Placement place;
  };
  std::vector<Stacked> stack;
  for (PadData *pad : pads)
    if (pad->current && pad->width > 0)
      stack.push_back({pad, pmf::videomixer::placement_of(PMF_VIDEO_MIXER_PAD(pad->collect.pad))});
  std::stable_sort(stack.begin(), stack.end(), [](const Stacked &a, const Stacked &b) {
    return a.place.zorder < b.place.zorder;
  });
  std::vector<pmf::videomixer::Layer> layers;
  for (const Stacked &s : stack) {
    PadData *pad = s.pad;
    if (PMF_BUFFER_SIZE(pad->current) <
        guint(pmf_video_format_get_size(priv->format, pad->width, pad->height))) {
      PMF_WARNING_OBJECT(mixer, "%s: frame of %u bytes too small", PMF_PAD_NAME(pad->collect.pad),
                         PMF_BUFFER_SIZE(pad->current));
      continue;
    }
    layers.push_back({PMF_BUFFER_DATA(pad->current), pad->width, pad->height, s.place.alpha,
                      s.place.xpos, s.place.ypos});
  }
  pmf::videomixer::compose(priv->format, layers, background, PMF_BUFFER_DATA(frame), out.width,
                           out.height);
  return frame;
}

// Called when every pad not at its end has a frame waiting. Streaming thread of the pad that
// completed the set, collect stream lock held. Output frames go out until a waiting frame is
// taken, so that its pad can bring the next.
PmfFlowReturn collected(PmfCollectPads *collect, gpointer data) noexcept {
  PmfVideoMixer *mixer = PMF_VIDEO_MIXER(data);
  PmfVideoMixerPrivate *priv = mixer->priv;
  const std::vector<PadData *> pads = pads_of(collect);
  if (collect->eospads == collect->numpads) {
    PMF_DEBUG_OBJECT(mixer, "every input ended");
    pmf_pad_push_event(priv->srcpad, pmf_event_new_eos());
    return PMF_FLOW_UNEXPECTED;
  }
  if (priv->format == PMF_VIDEO_FORMAT_UNKNOWN) {
    PMF_ELEMENT_ERROR(mixer, CORE, NEGOTIATION, (NULL), ("no format set on the inputs"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  if (!PMF_CLOCK_TIME_IS_VALID(priv->next_time))
    priv->next_time = first_waiting_time(collect, pads);
  if (!priv->segment_sent) {
    priv->segment_sent = true;
    pmf_pad_push_event(priv->srcpad,
                       pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  }
  for (;;) {
    const Output out = output_of(pads);
    if (out.width == 0 || out.height == 0) {
      PMF_ELEMENT_ERROR(mixer, CORE, NEGOTIATION, (NULL), ("no input has a picture size"));
      return PMF_FLOW_NOT_NEGOTIATED;
    }
    const PmfClockTime time = priv->next_time;
    const PmfClockTime duration =
        out.fps_n > 0 ? pmf_util_uint64_scale(PMF_SECOND, guint64(out.fps_d), guint64(out.fps_n))
                      : kDefaultFrameDuration;
    const bool taken = take_due_frames(collect, pads, time, duration);
    if (!negotiate(mixer, out))
      return PMF_FLOW_NOT_NEGOTIATED;
    PmfBuffer *frame = compose(mixer, pads);
    PMF_BUFFER_TIMESTAMP(frame) = time;
    PMF_BUFFER_DURATION(frame) = duration;
    pmf_buffer_set_caps(frame, PMF_PAD_CAPS(priv->srcpad));
    priv->next_time = time + duration;
    const PmfFlowReturn ret = pmf_pad_push(priv->srcpad, frame);
    if (ret != PMF_FLOW_OK || taken)
      return ret;
  }
}

// The format of every pad, once one is negotiated; the template's before. Any thread.
PmfCaps *sink_getcaps(PmfPad *pad) noexcept {
  PmfVideoMixer *mixer = PMF_VIDEO_MIXER(PMF_PAD_PARENT(pad));
  if (!mixer)
    return pmf_caps_copy(pmf_pad_get_pad_template_caps(pad));
  PmfVideoFormat format;
  {
    pmf::StreamGuard guard(PMF_COLLECT_PADS_GET_STREAM_LOCK(mixer->priv->collect));
    format = mixer->priv->format;
  }
  if (format == PMF_VIDEO_FORMAT_UNKNOWN)
    return pmf_caps_copy(pmf_pad_get_pad_template_caps(pad));
  return pmf_video_format_new_template_caps(&format, 1);
}

// Streaming thread of the pad.
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfVideoMixer *mixer = PMF_VIDEO_MIXER(PMF_PAD_PARENT(pad));
  PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
  gint width = 0, height = 0, fps_n = 0, fps_d = 1;
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height) ||
      !pmf::videomixer::can_mix(format))
    return FALSE;
  pmf_video_parse_caps_framerate(caps, &fps_n, &fps_d);
  PmfVideoMixerPrivate *priv = mixer->priv;
  pmf::StreamGuard guard(PMF_COLLECT_PADS_GET_STREAM_LOCK(priv->collect));
  if (priv->format != PMF_VIDEO_FORMAT_UNKNOWN && priv->format != format) {
    PMF_DEBUG_OBJECT(pad, "%" PMF_PTR_FORMAT " is not the other pads' format", caps);
    return FALSE;
  }
  priv->format = format;
  PadData *data = data_of(pad);
  data->width = width;
  data->height = height;
  data->fps_n = fps_n;
  data->fps_d = fps_d;
  return TRUE;
}

// A flush ends with the output starting afresh at the next frame. Streaming thread of the pad.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfVideoMixer *mixer = PMF_VIDEO_MIXER(PMF_PAD_PARENT(pad));
  const PmfPadEventFunction collect_event =
      reinterpret_cast<PmfPadEventFunction>(g_object_get_data(G_OBJECT(pad), "collect-event"));
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP) {
    pmf::StreamGuard guard(PMF_COLLECT_PADS_GET_STREAM_LOCK(mixer->priv->collect));
    mixer->priv->next_time = PMF_CLOCK_TIME_NONE;
    mixer->priv->segment_sent = false;
  }
  return collect_event(pad, event);
}

PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *) noexcept {
  if (templ != pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(element), "sink_%d"))
    return nullptr;
  PmfVideoMixerPrivate *priv = priv_of(element);
  pmf::object_lock(element)->lock();
  const guint number = priv->locked.get(element).next_pad++;
  pmf::object_lock(element)->unlock();
  pmf::GCharPtr name(g_strdup_printf("sink_%u", number));
  PmfPad *pad = PMF_PAD(g_object_new(PMF_TYPE_VIDEO_MIXER_PAD, "name", name.get(), "direction",
                                     PMF_PAD_SINK, "template", templ, nullptr));
  g_object_set(pad, "zorder", number, nullptr);
  pmf_pad_set_getcaps_function(pad, sink_getcaps);
  pmf_pad_set_setcaps_function(pad, sink_setcaps);
  {
    pmf::StreamGuard guard(PMF_COLLECT_PADS_GET_STREAM_LOCK(priv->collect));
    PmfCollectData *data =
        pmf_collect_pads_add_pad_full(priv->collect, pad, sizeof(PadData), destroy_pad_data);
    pmf_pad_set_element_private(pad, data);
  }
  g_object_set_data(G_OBJECT(pad), "collect-event",
                    reinterpret_cast<gpointer>(PMF_PAD_EVENTFUNC(pad)));
  pmf_pad_set_event_function(pad, sink_event);
  // A pad added while the mixer runs takes data at once.
  if (PMF_STATE(element) > PMF_STATE_READY)
    pmf_pad_set_active(pad, TRUE);
  if (!pmf_element_add_pad(element, pad)) {
    pmf::StreamGuard guard(PMF_COLLECT_PADS_GET_STREAM_LOCK(priv->collect));
    pmf_collect_pads_remove_pad(priv->collect, pad);
    pmf_object_unref(pad);
    return nullptr;
  }
  return pad;
}

void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  PmfVideoMixerPrivate *priv = priv_of(element);
  {
    pmf::StreamGuard guard(PMF_COLLECT_PADS_GET_STREAM_LOCK(priv->collect));
    pmf_collect_pads_remove_pad(priv->collect, pad);
    if (priv->collect->numpads == 0)
      priv->format = PMF_VIDEO_FORMAT_UNKNOWN;
  }
  pmf_element_remove_pad(element, pad);
}

// A seek goes to every input.
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  return pmf_pad_event_default(pad, event);
}

void reset(PmfVideoMixer *mixer) {
  PmfVideoMixerPrivate *priv = mixer->priv;
  pmf::StreamGuard guard(PMF_COLLECT_PADS_GET_STREAM_LOCK(priv->collect));
  priv->next_time = PMF_CLOCK_TIME_NONE;
  priv->segment_sent = false;
  priv->output = Output{};
  for (PadData *pad : pads_of(priv->collect))
    destroy_pad_data(&pad->collect);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfVideoMixer *mixer = PMF_VIDEO_MIXER(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    reset(mixer);
    pmf_collect_pads_start(mixer->priv->collect);
  } else if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    pmf_collect_pads_stop(mixer->priv->collect);
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_video_mixer_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(mixer);
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoMixerPrivate *priv = priv_of(object);
  switch (prop_id) {
    case PROP_BACKGROUND: {
      pmf::MutexGuard guard(pmf::object_lock(object));
      priv->locked.get(object).background = static_cast<Background>(g_value_get_enum(value));
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoMixerPrivate *priv = priv_of(object);
  switch (prop_id) {
    case PROP_BACKGROUND: {
      pmf::MutexGuard guard(pmf::object_lock(object));
      g_value_set_enum(value, int(priv->locked.get(object).background));
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfVideoMixer *mixer = PMF_VIDEO_MIXER(object);
  pmf_object_unref(mixer->priv->collect);
  pmf_video_mixer_private_delete(mixer);
  G_OBJECT_CLASS(pmf_video_mixer_parent_class)->finalize(object);
}

}  // namespace

static void pmf_video_mixer_class_init(PmfVideoMixerClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  g_object_class_install_property(
      object_class, PROP_BACKGROUND,
      g_param_spec_enum("background", "Background", "Background type", background_get_type(),
                        int(Background::kChecker),
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Video mixer", "Filter/Editor/Video",
                                       "Mix multiple video streams",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_video_mixer_init(PmfVideoMixer *mixer) {
  PmfVideoMixerPrivate *priv = pmf_video_mixer_private_new(mixer);
  mixer->priv = priv;
  priv->collect = pmf_collect_pads_new();
  pmf_collect_pads_set_function(priv->collect, collected, mixer);
  priv->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(priv->srcpad);
  pmf_pad_set_event_function(priv->srcpad, src_event);
  pmf_element_add_pad(PMF_ELEMENT(mixer), priv->srcpad);
}
