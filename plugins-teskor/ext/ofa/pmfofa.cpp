// "ofa": a MusicIP fingerprint of the first 135 seconds of passing audio.
#include "plugins-teskor/ext/ofa/pmfofa.h"

#include <pmf/cxx/lock.h>

#include <ofa1/ofa.h>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_ofa_debug);
#define PMF_CAT_DEFAULT pmf_ofa_debug

namespace {

// Both byte orders are accepted because libofa is told which one it gets. Rates below kLowestRate
// also pass here; create_fingerprint turns them away.
#define OFA_CAPS                                                                           \
  "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, 2 ], "                  \
  "endianness = (int) { LITTLE_ENDIAN, BIG_ENDIAN }, width = (int) { 16 }, depth = (int) " \
  "{ 16 }, signed = (boolean) true"

enum { PROP_0, PROP_FINGERPRINT };

// How much audio the fingerprint is made from at most.
constexpr PmfClockTime kPrintLength = 135 * PMF_SECOND;
// libofa makes nothing of less than a second, and loops without end on audio below 8000 Hz.
constexpr PmfClockTime kShortest = PMF_SECOND;
constexpr int kLowestRate = 8000;

}  // namespace

G_DEFINE_TYPE(PmfOFA, pmf_ofa, PMF_TYPE_AUDIO_FILTER)

namespace {

using pmf::MutexGuard;

// The fingerprint of what is queued, published; collecting stops. Streaming thread.
void create_fingerprint(PmfOFA *ofa) {
  const PmfRingBufferSpec &format = PMF_AUDIO_FILTER_CAST(ofa)->format;
  // Cleared before any early return, so a failed attempt is not repeated with every further
  // buffer. A flush or a new segment sets it again.
  ofa->record = FALSE;
  const guint bytes = pmf_adapter_available(ofa->adapter);
  if (bytes == 0) {
    PMF_WARNING_OBJECT(ofa, "No data to take fingerprint from");
    return;
  }
  // Samples are 2 bytes wide, so 5292000 bytes of 44100 Hz stereo are 1323000 frames, or 30 s.
  const PmfClockTime length =
      pmf_util_uint64_scale_int(bytes / (2 * format.channels), PMF_SECOND, format.rate);
  if (length < kShortest || format.rate < kLowestRate) {
    PMF_WARNING_OBJECT(ofa,
                       "Failed to generate fingerprint: %" PMF_TIME_FORMAT
                       " at %d Hz is "
                       "too little for libofa",
                       PMF_TIME_ARGS(length), format.rate);
    // Collecting has stopped, so the rejected audio would otherwise sit in memory until the next
    // segment.
    pmf_adapter_clear(ofa->adapter);
    return;
  }
  // Takes everything as one buffer, since libofa wants the samples in one piece, and leaves the
  // adapter empty.
  PmfBuffer *audio = pmf_adapter_take_buffer(ofa->adapter, bytes);
  // The size is counted in 16 bit samples over both channels, not in frames: the 30 s of stereo
  // above are 2646000. The string returned is not freed here; the element keeps its own copy.
  const char *print =
      ofa_create_print(PMF_BUFFER_DATA(audio), format.bigend ? OFA_BIG_ENDIAN : OFA_LITTLE_ENDIAN,
                       bytes / 2, format.rate, format.channels == 2);
  pmf_buffer_unref(audio);
  if (!print) {
    PMF_WARNING_OBJECT(ofa, "Failed to generate fingerprint");
    return;
  }
  PMF_INFO_OBJECT(ofa, "Generated fingerprint: %s", print);
  {
    // Covers the field only. The notification below must run without the lock, because a handler
    // that reads the property enters get_property, which takes it.
    MutexGuard guard(pmf::object_lock(ofa));
    g_free(ofa->fingerprint);
    ofa->fingerprint = g_strdup(print);
  }
  pmf_element_found_tags(PMF_ELEMENT(ofa),
                         pmf_tag_list_new_full(PMF_TAG_OFA_FINGERPRINT, print, nullptr));
  g_object_notify(G_OBJECT(ofa), "fingerprint");
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfOFA *ofa = PMF_OFA(trans);
  const PmfRingBufferSpec &format = PMF_AUDIO_FILTER_CAST(trans)->format;
  // Without a negotiated format the divisions by channels and rate below would be divisions by
  // zero.
  g_return_val_if_fail(format.rate > 0 && format.channels > 0, PMF_FLOW_NOT_NEGOTIATED);
  // After an attempt, successful or not, audio just passes through.
  if (!ofa->record)
    return PMF_FLOW_OK;
  // The buffer itself goes on downstream, so a copy is queued.
  pmf_adapter_push(ofa->adapter, pmf_buffer_copy(buffer));
  const guint64 frames = pmf_adapter_available(ofa->adapter) / (2 * format.channels);
  // The limit is reached at 5953500 frames for 44100 Hz, 23814000 bytes in stereo. The buffer that
  // crosses it is kept whole, so slightly more than 135 s may be used.
  const PmfClockTime queued = pmf_util_uint64_scale_int_round(frames, PMF_SECOND, format.rate);
  bool have;
  {
    MutexGuard guard(pmf::object_lock(ofa));
    have = ofa->fingerprint != nullptr;
  }
  if (queued >= kPrintLength && !have)
    create_fingerprint(ofa);
  return PMF_FLOW_OK;
}

// Streaming thread. Every event goes on.
gboolean event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  PmfOFA *ofa = PMF_OFA(trans);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_STOP:
    case PMF_EVENT_NEWSEGMENT: {
      PMF_DEBUG_OBJECT(ofa, "Got %s event, clearing buffer", PMF_EVENT_TYPE_NAME(event));
      // What follows a flush or a new segment need not continue the queued audio, so the samples
      // and the old fingerprint are both dropped and collecting starts afresh.
      pmf_adapter_clear(ofa->adapter);
      {
        MutexGuard guard(pmf::object_lock(ofa));
        g_free(ofa->fingerprint);
        ofa->fingerprint = nullptr;
      }
      ofa->record = TRUE;
      break;
    }
    case PMF_EVENT_EOS: {
      bool have;
      {
        MutexGuard guard(pmf::object_lock(ofa));
        have = ofa->fingerprint != nullptr;
      }
      // A stream that ends before kPrintLength gets its fingerprint from what there is. Checking
      // record avoids a second try after a failed one.
      if (!have && ofa->record)
        create_fingerprint(ofa);
      break;
    }
    default:
      break;
  }
  return TRUE;
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfOFA *ofa = PMF_OFA(object);
  switch (prop_id) {
    case PROP_FINGERPRINT: {
      MutexGuard guard(pmf::object_lock(ofa));
      // The string is copied under the lock, as the streaming thread may free it at a new segment.
      g_value_set_string(value, ofa->fingerprint);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfOFA *ofa = PMF_OFA(object);
  // Audio still queued goes with the adapter.
  g_object_unref(ofa->adapter);
  g_free(ofa->fingerprint);
  G_OBJECT_CLASS(pmf_ofa_parent_class)->finalize(object);
}

}  // namespace

static void pmf_ofa_class_init(PmfOFAClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  g_object_class_install_property(
      object_class, PROP_FINGERPRINT,
      g_param_spec_string("fingerprint", "Resulting fingerprint", "Resulting fingerprint", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  PmfCaps *caps = pmf_caps_from_string(OFA_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  pmf_caps_unref(caps);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "OFA",
                                       "MusicIP Fingerprinting element",
                                       "Find a music fingerprint using MusicIP's libofa",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_ip = transform_ip;
  trans_class->event = event;
  // The element only reads the audio, so buffers can pass through unchanged.
  trans_class->passthrough_on_same_caps = TRUE;
}

static void pmf_ofa_init(PmfOFA *ofa) PMF_NO_THREAD_SAFETY_ANALYSIS {
  ofa->adapter = pmf_adapter_new();
  ofa->fingerprint = nullptr;
  // Collecting starts with the first buffer and does not wait for an event to switch it on.
  ofa->record = TRUE;
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(ofa), TRUE);
}
