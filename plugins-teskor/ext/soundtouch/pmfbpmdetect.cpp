// "bpmdetect": tempo estimation through libsoundtouch, the audio passing through.

#include "plugins-teskor/ext/soundtouch/pmfbpmdetect.h"

#include <soundtouch/BPMDetect.h>

#include <cmath>
#include <memory>
#include <new>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_bpm_detect_debug);
// Feeds each buffer of float audio to a libsoundtouch detector and sends a tempo tag once the
// estimate holds still. setup creates the detector for the negotiated format, transform_ip feeds
// it and compares successive estimates, and event sends a last estimate at end of stream or starts
// over after a flush. They share the private struct, whose previous and sent values decide when a
// tag goes out. stop drops the detector, so setup has to run again before more data.
#define PMF_CAT_DEFAULT pmf_bpm_detect_debug

namespace {

#define BPM_DETECT_CAPS                                                        \
  "audio/x-raw-float, rate = (int) [ 8000, MAX ], channels = (int) [ 1, 2 ], " \
  "endianness = (int) BYTE_ORDER, width = (int) 32"

// How close two estimates are to count as the same tempo.
constexpr double kSettledWithin = 1.0;

}  // namespace

// Lives in memory that GObject allocates, so init constructs it in place and finalize destroys it
// by hand.
struct _PmfBPMDetectPrivate {
  // Streaming thread: the detector for the current caps (none before), the previous estimate
  // and the tempo last sent (0: none).
  std::unique_ptr<soundtouch::BPMDetect> detector;
  double previous = 0.0;
  double sent = 0.0;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfBPMDetect, pmf_bpm_detect, PMF_TYPE_AUDIO_FILTER)

namespace {

PmfBPMDetectPrivate *priv_of(gpointer object) {
  return PMF_BPM_DETECT(object)->priv;
}

// A new detector for |format| (none without one); the estimates start afresh.
void restart(PmfBPMDetectPrivate *priv, const PmfRingBufferSpec *format) {
  // Without a usable format the pointer stays empty, and transform_ip then refuses data.
  priv->detector.reset();
  if (format && format->rate > 0 && format->channels > 0)
    priv->detector = std::make_unique<soundtouch::BPMDetect>(format->channels, format->rate);
  // Zero keeps a first estimate from counting as settled: 120 is not within 1 of 0, so a second
  // estimate near it is needed.
  priv->previous = 0.0;
  priv->sent = 0.0;
}

// Sends |bpm| downstream and to the bus. Streaming thread.
void send_tempo(PmfBaseTransform *trans, double bpm) {
  PmfBPMDetectPrivate *priv = priv_of(trans);
  // Recorded so that transform_ip can hold back later estimates within 1 of this one.
  priv->sent = bpm;
  PMF_INFO_OBJECT(trans, "tempo %.2f beats per minute", bpm);
  PmfTagList *tags = pmf_tag_list_new();
  pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE_ALL, PMF_TAG_BEATS_PER_MINUTE, bpm, nullptr);
  pmf_element_found_tags_for_pad(PMF_ELEMENT(trans), trans->srcpad, tags);
}

gboolean setup(PmfAudioFilter *filter, PmfRingBufferSpec *format) noexcept {
  // inputSamples reads the buffer as 32-bit floats, so any other sample format has to be turned
  // down here.
  if (format->type != PMF_BUFTYPE_FLOAT || format->width != 32 || format->channels < 1 ||
      format->channels > 2)
    return FALSE;
  restart(priv_of(filter), format);
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfBPMDetectPrivate *priv = priv_of(trans);
  const PmfRingBufferSpec &format = PMF_AUDIO_FILTER_CAST(trans)->format;
  if (!priv->detector || format.bytes_per_sample <= 0) {
    PMF_ELEMENT_ERROR(trans, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // bytes_per_sample spans all channels here: stereo floats take 8 bytes, so 4096 bytes make 512
  // frames.
  const int frames =
      static_cast<int>(PMF_BUFFER_SIZE(buffer) / static_cast<guint>(format.bytes_per_sample));
  priv->detector->inputSamples(reinterpret_cast<const float *>(PMF_BUFFER_DATA(buffer)), frames);
  const double bpm = priv->detector->getBpm();
  // Estimates of 120.0 and then 120.4 settle, and 120.4 is sent. A following 120.9 settles too but
  // lies only 0.5 from the sent value, so it stays quiet; 121.5 after that is 1.1 away and is
  // sent.
  const bool settled = bpm > 0.0 && std::fabs(bpm - priv->previous) < kSettledWithin;
  priv->previous = bpm;
  if (settled && std::fabs(bpm - priv->sent) >= kSettledWithin)
    send_tempo(trans, bpm);
  return PMF_FLOW_OK;
}

// Streaming thread (serialized events).
gboolean event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  PmfBPMDetectPrivate *priv = priv_of(trans);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      if (priv->detector) {
        // No later estimate can confirm this one, so it goes out without the settling test, even
        // if it equals the last one sent.
        const double bpm = priv->detector->getBpm();
        if (bpm > 0.0)
          send_tempo(trans, bpm);
      }
      break;
    case PMF_EVENT_FLUSH_STOP:
      restart(priv, &PMF_AUDIO_FILTER_CAST(trans)->format);
      break;
    default:
      break;
  }
  // The parent handles the event last, after the final tag has been sent.
  return PMF_BASE_TRANSFORM_CLASS(pmf_bpm_detect_parent_class)->event(trans, event);
}

gboolean stop(PmfBaseTransform *trans) noexcept {
  restart(priv_of(trans), nullptr);
  return TRUE;
}

void finalize(GObject *object) noexcept {
  // GObject releases the private memory but runs no C++ destructor; without this call the detector
  // would leak. It has to precede the parent's finalize, after which the instance is gone.
  priv_of(object)->~PmfBPMDetectPrivate();
  G_OBJECT_CLASS(pmf_bpm_detect_parent_class)->finalize(object);
}

}  // namespace

static void pmf_bpm_detect_class_init(PmfBPMDetectClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;

  PmfCaps *caps = pmf_caps_from_string(BPM_DETECT_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  pmf_caps_unref(caps);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "BPM Detector",
                                       "Filter/Analyzer/Audio", "Detect the BPM of an audio stream",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->passthrough_on_same_caps = TRUE;
  trans_class->transform_ip = transform_ip;
  trans_class->event = event;
  trans_class->stop = stop;
  PMF_AUDIO_FILTER_CLASS(klass)->setup = setup;
}

static void pmf_bpm_detect_init(PmfBPMDetect *self) {
  self->priv = static_cast<PmfBPMDetectPrivate *>(pmf_bpm_detect_get_instance_private(self));
  // The private memory arrives as raw zeroed bytes, so the unique_ptr and the defaults need a
  // constructor run before any other method touches them.
  new (self->priv) PmfBPMDetectPrivate();
  // transform_ip only reads the samples, so the input buffer can go on as the output.
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(self), TRUE);
}
