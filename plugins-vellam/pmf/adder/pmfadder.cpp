// "adder": raw audio streams mixed into one.

#include "plugins-vellam/pmf/adder/pmfadder.h"

#include "plugins-vellam/pmf/adder/mix.h"

#include <pmf/cxx/lock.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_adder_debug);
#define PMF_CAT_DEFAULT pmf_adder_debug

namespace {

#define ADDER_CAPS                                                                             \
  "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "                    \
  "endianness = (int) BYTE_ORDER, width = (int) 32, depth = (int) 32, "                        \
  "signed = (boolean) true; "                                                                  \
  "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "                    \
  "endianness = (int) BYTE_ORDER, width = (int) 16, depth = (int) 16, "                        \
  "signed = (boolean) true; "                                                                  \
  "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "                    \
  "endianness = (int) BYTE_ORDER, width = (int) 8, depth = (int) 8, signed = (boolean) true; " \
  "audio/x-raw-float, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "                  \
  "endianness = (int) BYTE_ORDER, width = (int) { 32, 64 }"

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(ADDER_CAPS));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink%d", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS(ADDER_CAPS));

}  // namespace

// The pad counter and the negotiated format.
struct AdderFormat {
  gint padcount = 0;
  PmfCaps *caps = nullptr;
  pmf::adder::SampleType type = pmf::adder::SampleType::kS16;
  gint rate = 0;
  gint bytes_per_frame = 0;
};

struct _PmfAdderPrivate {
  // Guarded by the object lock.
  pmf::ObjectLocked<AdderFormat> format;

  // The collect pads' stream lock guards the output stream: whether a new segment goes out
  // before the next buffer, its rate, and the output position (frames since the segment's
  // base time, which is the first input's time; reverse segments count down from it).
  bool segment_pending PMF_GUARDED_BY_OWNER(PMF_COLLECT_PADS_GET_STREAM_LOCK) = true;
  gdouble segment_rate PMF_GUARDED_BY_OWNER(PMF_COLLECT_PADS_GET_STREAM_LOCK) = 1.0;
  PmfClockTime base PMF_GUARDED_BY_OWNER(PMF_COLLECT_PADS_GET_STREAM_LOCK) = PMF_CLOCK_TIME_NONE;
  guint64 frames PMF_GUARDED_BY_OWNER(PMF_COLLECT_PADS_GET_STREAM_LOCK) = 0;

  // Atomic: a flush start went downstream and its flush stop has not yet; a flushing seek is
  // being sent upstream. The collect pads' event function of every sink pad (the same for
  // all).
  gint flushing_downstream = 0;
  gint seeking = 0;
  std::atomic<PmfPadEventFunction> collect_event{nullptr};
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfAdder, pmf_adder, PMF_TYPE_ELEMENT)

namespace {

using pmf::MutexGuard;

PmfAdder *adder_of(PmfPad *pad) {
  return PMF_ADDER(PMF_PAD_PARENT(pad));
}

// The negotiated caps, else what downstream takes of the template. Any thread.
PmfCaps *sink_getcaps(PmfPad *pad) noexcept {
  PmfAdder *self = adder_of(pad);
  {
    MutexGuard guard(pmf::object_lock(self));
    if (const PmfCaps *caps = self->priv->format.get(self).caps)
      return pmf_caps_copy(caps);
  }
  const PmfCaps *templ = pmf_pad_get_pad_template_caps(pad);
  PmfCaps *peer = pmf_pad_peer_get_caps(self->srcpad);
  if (!peer)
    return pmf_caps_copy(templ);
  PmfCaps *result = pmf_caps_intersect(peer, templ);
  pmf_caps_unref(peer);
  return result;
}

PmfCaps *src_getcaps(PmfPad *pad) noexcept {
  PmfAdder *self = adder_of(pad);
  MutexGuard guard(pmf::object_lock(self));
  const PmfCaps *caps = self->priv->format.get(self).caps;
  return pmf_caps_copy(caps ? caps : pmf_pad_get_pad_template_caps(pad));
}

// The first caps fix the format of every pad; later ones must equal them. Any thread.
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfAdder *self = adder_of(pad);
  const PmfStructure *structure = pmf_caps_get_structure(caps, 0);
  const bool is_float = pmf_structure_has_name(structure, "audio/x-raw-float");
  gint width = 0, rate = 0, channels = 0;
  pmf::adder::SampleType type;
  if (!pmf_structure_get_int(structure, "width", &width) ||
      !pmf_structure_get_int(structure, "rate", &rate) ||
      !pmf_structure_get_int(structure, "channels", &channels) ||
      !pmf::adder::sample_type_for(is_float, width, &type) || rate <= 0 || channels <= 0)
    return FALSE;
  {
    MutexGuard guard(pmf::object_lock(self));
    AdderFormat &format = self->priv->format.get(self);
    if (format.caps) {
      const bool same = pmf_caps_is_equal(format.caps, caps);
      if (!same)
        PMF_WARNING_OBJECT(self,
                           "pad %s offers %" PMF_PTR_FORMAT ", other pads have %" PMF_PTR_FORMAT,
                           PMF_PAD_NAME(pad), caps, format.caps);
      return same;
    }
    format.caps = pmf_caps_ref(caps);
    format.type = type;
    format.rate = rate;
    format.bytes_per_frame = channels * width / 8;
  }
  return pmf_pad_set_caps(self->srcpad, caps);
}

// Pushes the new segment the output begins with, taken from the first pad that has one, and
// sets the output's base time from the first input buffer. Streaming thread, stream lock.
void start_segment(PmfAdder *self, PmfCollectPads *pads) {
  PmfAdderPrivate *priv = self->priv;
  PmfSegment segment;
  pmf_segment_init(&segment, PMF_FORMAT_TIME);
  PmfClockTime first_time = PMF_CLOCK_TIME_NONE;
  for (GSList *item = pads->data; item; item = item->next) {
    auto *data = static_cast<PmfCollectData *>(item->data);
    if (data->segment.format != PMF_FORMAT_TIME)
      continue;
    segment = data->segment;
    if (PmfBuffer *buffer = pmf_collect_pads_peek(pads, data)) {
      first_time = PMF_BUFFER_TIMESTAMP(buffer);
      if (segment.rate < 0 && PMF_CLOCK_TIME_IS_VALID(first_time) &&
          PMF_BUFFER_DURATION_IS_VALID(buffer))
        first_time += PMF_BUFFER_DURATION(buffer);
      pmf_buffer_unref(buffer);
    }
    break;
  }
  priv->segment_rate = segment.rate;
  priv->base = PMF_CLOCK_TIME_IS_VALID(first_time)
                   ? first_time
                   : static_cast<PmfClockTime>(segment.rate < 0 && segment.stop >= 0
                                                   ? segment.stop
                                                   : std::max<gint64>(segment.start, 0));
  priv->frames = 0;
  priv->segment_pending = false;
  PMF_DEBUG_OBJECT(self, "new segment at rate %g from %" PMF_TIME_FORMAT, segment.rate,
                   PMF_TIME_ARGS(priv->base));
  pmf_pad_push_event(self->srcpad, pmf_event_new_new_segment_full(
                                       FALSE, segment.rate, segment.applied_rate, PMF_FORMAT_TIME,
                                       segment.start, segment.stop, segment.time));
}

// Stamps |buffer| as the next |frames| output frames. Streaming thread, stream lock.
void stamp(PmfAdderPrivate *priv, PmfBuffer *buffer, guint64 frames, gint rate) {
  const PmfClockTime from = pmf_util_uint64_scale_int(priv->frames, PMF_SECOND, rate);
  const PmfClockTime to = pmf_util_uint64_scale_int(priv->frames + frames, PMF_SECOND, rate);
  PMF_BUFFER_DURATION(buffer) = to - from;
  if (!PMF_CLOCK_TIME_IS_VALID(priv->base))
    PMF_BUFFER_TIMESTAMP(buffer) = PMF_CLOCK_TIME_NONE;
  else if (priv->segment_rate >= 0)
    PMF_BUFFER_TIMESTAMP(buffer) = priv->base + from;
  else
    PMF_BUFFER_TIMESTAMP(buffer) = priv->base > to ? priv->base - to : 0;
  PMF_BUFFER_OFFSET(buffer) = priv->frames;
  PMF_BUFFER_OFFSET_END(buffer) = priv->frames + frames;
  priv->frames += frames;
}

// Mixes what every pad has into one buffer. Streaming thread of the pad that completed the
// set, stream lock held.
PmfFlowReturn collected(PmfCollectPads *pads, gpointer user_data) noexcept {
  auto *self = static_cast<PmfAdder *>(user_data);
  PmfAdderPrivate *priv = self->priv;
  const guint available = pmf_collect_pads_available(pads);
  if (available == 0) {
    PMF_DEBUG_OBJECT(self, "every pad has ended");
    pmf_pad_push_event(self->srcpad, pmf_event_new_eos());
    return PMF_FLOW_UNEXPECTED;
  }
  pmf::adder::SampleType type;
  gint rate, bytes_per_frame;
  PmfCaps *caps;
  {
    MutexGuard guard(pmf::object_lock(self));
    const AdderFormat &format = priv->format.get(self);
    type = format.type;
    rate = format.rate;
    bytes_per_frame = format.bytes_per_frame;
    caps = format.caps ? pmf_caps_ref(format.caps) : nullptr;
  }
  if (!caps || bytes_per_frame <= 0) {
    PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  if (priv->segment_pending)
    start_segment(self, pads);
  const guint size =
      available / static_cast<guint>(bytes_per_frame) * static_cast<guint>(bytes_per_frame);
  PmfBuffer *out = pmf_buffer_try_new_and_alloc(size);
  if (!out) {
    pmf_caps_unref(caps);
    PMF_ELEMENT_ERROR(self, RESOURCE, FAILED, (nullptr), ("no memory for %u bytes", size));
    return PMF_FLOW_ERROR;
  }
  // Silence of signed integers and floats is all zero bytes.
  std::memset(PMF_BUFFER_DATA(out), 0, size);
  for (GSList *item = pads->data; item; item = item->next) {
    auto *data = static_cast<PmfCollectData *>(item->data);
    guint8 *bytes = nullptr;
    const guint got = pmf_collect_pads_read(pads, data, &bytes, size);
    if (got > 0) {
      pmf::adder::mix_into(type, PMF_BUFFER_DATA(out), bytes, got);
      pmf_collect_pads_flush(pads, data, got);
    }
  }
  stamp(priv, out, size / static_cast<guint>(bytes_per_frame), rate);
  pmf_buffer_set_caps(out, caps);
  pmf_caps_unref(caps);
  return pmf_pad_push(self->srcpad, out);
}

// Flushes go downstream once however many sink pads flush. A flush start that comes with
// the adder's own seek is dropped: the seek flushed every pad already, and a pad whose source
// has restarted must not be flushed again. Streaming threads of the pads.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfAdder *self = adder_of(pad);
  PmfAdderPrivate *priv = self->priv;
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_START &&
      (g_atomic_int_get(&priv->seeking) ||
       !g_atomic_int_compare_and_exchange(&priv->flushing_downstream, 0, 1))) {
    pmf_event_unref(event);
    return TRUE;
  }
  return priv->collect_event.load(std::memory_order_relaxed)(pad, event);
}

// The flush stop of the first sink pad goes on; those of the others are dropped. A new
// segment follows every flush. Any thread pushing on "src".
gboolean src_event_probe(PmfPad *, PmfEvent *event, gpointer user_data) noexcept {
  auto *self = static_cast<PmfAdder *>(user_data);
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_FLUSH_STOP)
    return TRUE;
  return g_atomic_int_compare_and_exchange(&self->priv->flushing_downstream, 1, 0);
}

// Sends |event| (transfer full) upstream through every sink pad; whether all took it.
gboolean send_to_sink_pads(PmfAdder *self, PmfEvent *event) {
  GList *pads;
  {
    MutexGuard guard(pmf::object_lock(self));
    pads = g_list_copy(PMF_ELEMENT(self)->sinkpads);
    for (GList *l = pads; l; l = l->next)
      pmf_object_ref(l->data);
  }
  gboolean result = TRUE;
  for (GList *l = pads; l; l = l->next) {
    if (!pmf_pad_push_event(PMF_PAD(l->data), pmf_event_ref(event)))
      result = FALSE;
    pmf_object_unref(l->data);
  }
  g_list_free(pads);
  pmf_event_unref(event);
  return result;
}

// A seek goes to every sink pad; a flushing one first flushes downstream, once. Any thread.
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfAdder *self = adder_of(pad);
  PmfAdderPrivate *priv = self->priv;
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_SEEK) {
    PmfSeekFlags flags;
    pmf_event_parse_seek(event, nullptr, nullptr, &flags, nullptr, nullptr, nullptr, nullptr);
    const bool flush = flags & PMF_SEEK_FLAG_FLUSH;
    if (flush) {
      g_atomic_int_set(&priv->seeking, 1);
      if (g_atomic_int_compare_and_exchange(&priv->flushing_downstream, 0, 1))
        pmf_pad_push_event(self->srcpad, pmf_event_new_flush_start());
      pmf_collect_pads_set_flushing(self->collect, TRUE);
    }
    PMF_COLLECT_PADS_STREAM_LOCK(self->collect);
    priv->segment_pending = true;
    PMF_COLLECT_PADS_STREAM_UNLOCK(self->collect);
    const gboolean sent = send_to_sink_pads(self, event);
    if (flush)
      g_atomic_int_set(&priv->seeking, 0);
    return sent;
  }
  return send_to_sink_pads(self, event);
}

PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *) noexcept {
  PmfAdder *self = PMF_ADDER(element);
  if (PMF_PAD_TEMPLATE_DIRECTION(templ) != PMF_PAD_SINK) {
    g_warning("adder: request pad that is not a sink pad");
    return nullptr;
  }
  gint number;
  {
    MutexGuard guard(pmf::object_lock(self));
    number = self->priv->format.get(self).padcount++;
  }
  gchar *name = g_strdup_printf("sink%d", number);
  PmfPad *pad = pmf_pad_new_from_template(templ, name);
  g_free(name);
  pmf_pad_set_getcaps_function(pad, sink_getcaps);
  pmf_pad_set_setcaps_function(pad, sink_setcaps);
  pmf_collect_pads_add_pad(self->collect, pad, sizeof(PmfCollectData));
  self->priv->collect_event.store(PMF_PAD_EVENTFUNC(pad), std::memory_order_relaxed);
  pmf_pad_set_event_function(pad, sink_event);
  // A pad requested while the adder runs takes data at once.
  if (PMF_STATE(element) >= PMF_STATE_PAUSED || PMF_STATE_PENDING(element) >= PMF_STATE_PAUSED)
    pmf_pad_set_active(pad, TRUE);
  if (!pmf_element_add_pad(element, pad)) {
    pmf_collect_pads_remove_pad(self->collect, pad);
    pmf_object_unref(pad);
    return nullptr;
  }
  PMF_DEBUG_OBJECT(self, "made pad %s", PMF_PAD_NAME(pad));
  return pad;
}

void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  PmfAdder *self = PMF_ADDER(element);
  PMF_DEBUG_OBJECT(self, "releasing pad %s", PMF_PAD_NAME(pad));
  pmf_collect_pads_remove_pad(self->collect, pad);
  pmf_element_remove_pad(element, pad);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfAdder *self = PMF_ADDER(element);
  PmfAdderPrivate *priv = self->priv;
  switch (transition) {
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
      PMF_COLLECT_PADS_STREAM_LOCK(self->collect);
      priv->segment_pending = true;
      priv->frames = 0;
      PMF_COLLECT_PADS_STREAM_UNLOCK(self->collect);
      g_atomic_int_set(&priv->flushing_downstream, 0);
      pmf_collect_pads_start(self->collect);
      break;
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      // Before the pads go down, so that waiting pushes are released.
      pmf_collect_pads_stop(self->collect);
      break;
    default:
      break;
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_adder_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    MutexGuard guard(pmf::object_lock(self));
    AdderFormat &format = priv->format.get(self);
    if (format.caps)
      pmf_caps_unref(format.caps);
    format.caps = nullptr;
  }
  return ret;
}

void finalize(GObject *object) noexcept {
  PmfAdder *self = PMF_ADDER(object);
  if (PmfCaps *caps = self->priv->format.unshared().caps)
    pmf_caps_unref(caps);
  pmf_object_unref(self->collect);
  self->priv->~PmfAdderPrivate();
  G_OBJECT_CLASS(pmf_adder_parent_class)->finalize(object);
}

}  // namespace

static void pmf_adder_class_init(PmfAdderClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Adder", "Generic/Audio",
                                       "Add N audio channels together",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_adder_init(PmfAdder *self) {
  self->priv = static_cast<PmfAdderPrivate *>(pmf_adder_get_instance_private(self));
  new (self->priv) PmfAdderPrivate();

  self->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getcaps_function(self->srcpad, src_getcaps);
  pmf_pad_set_event_function(self->srcpad, src_event);
  pmf_pad_add_event_probe(self->srcpad, G_CALLBACK(src_event_probe), self);
  pmf_element_add_pad(PMF_ELEMENT(self), self->srcpad);

  self->collect = pmf_collect_pads_new();
  pmf_collect_pads_set_function(self->collect, collected, self);
}
