// "gsmenc": GSM 06.10 full-rate encoder over libgsm.
#include "plugins-teskor/ext/gsm/pmfgsmenc.h"

#include <pmf/cxx/ref.h>

#include <array>
#include <cstring>

#include "plugins-teskor/ext/gsm/gsmframes.h"

// Created at class set-up.
PMF_DEBUG_CATEGORY(pmf_gsmenc_debug);
// Collects raw samples in an adapter and encodes each full 160 of them into one 33-byte frame.
// Timestamps come from a running clock: start, flush and a discontinuity set need_time_base, and
// the next input buffer then sets next_ts, which grows by 20 ms per frame. Timestamps of other
// input buffers are not used. Samples short of a frame stay queued for the next buffer.
#define PMF_CAT_DEFAULT pmf_gsmenc_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) true, "
                    "width = (int) 16, depth = (int) 16, rate = (int) 8000, channels = (int) 1"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("audio/x-gsm, rate = (int) 8000, channels = (int) 1"));

}  // namespace

G_DEFINE_TYPE(PmfGSMEnc, pmf_gsmenc, PMF_TYPE_ENCODER)

namespace {

using namespace pmf::gsm;

// Streaming thread.
gboolean set_format(PmfEncoder *base, PmfCaps *) noexcept {
  // The input caps are ignored because the sink template allows a single format. The source
  // template is just as fixed, so a copy of its caps can be set on the pad as they are; the
  // reference object owns that copy.
  pmf::CapsRef caps(pmf::kAdopt,
                    pmf_caps_copy(pmf_pad_get_pad_template_caps(PMF_ENCODER_SRC_PAD(base))));
  pmf_pad_set_caps(PMF_ENCODER_SRC_PAD(base), caps.get());
  return TRUE;
}

// Streaming thread.
PmfFlowReturn handle_buffer(PmfEncoder *base, PmfBuffer *buf) noexcept {
  PmfGSMEnc *enc = PMF_GSMENC(base);
  // Leftover samples from before the gap must not share a frame with those after it, and the clock
  // has to be taken anew from this buffer.
  if (PMF_BUFFER_IS_DISCONT(buf)) {
    pmf_adapter_clear(enc->adapter);
    enc->need_time_base = TRUE;
  }
  if (enc->need_time_base) {
    // Frames are stamped from the first input after start, a flush or a discontinuity on.
    enc->next_ts = PMF_BUFFER_TIMESTAMP_IS_VALID(buf) ? PMF_BUFFER_TIMESTAMP(buf) : 0;
    enc->need_time_base = FALSE;
  }
  pmf_adapter_push(enc->adapter, buf);

  PmfFlowReturn ret = PMF_FLOW_OK;
  // Fetched once per input buffer and put on each frame below, since frames go straight to the
  // pad.
  pmf::CapsRef caps(pmf::kAdopt, pmf_pad_get_negotiated_caps(PMF_ENCODER_SRC_PAD(enc)));
  std::array<gsm_signal, kFrameSamples> samples;
  // A frame takes 320 bytes: with 1000 queued, three frames are made and 40 bytes remain. If the
  // clock stood at 1 s, they are stamped 1.00, 1.02 and 1.04 s.
  while (pmf_adapter_available(enc->adapter) >= kFrameSampleBytes) {
    PmfBuffer *out = pmf_buffer_new_and_alloc(kFrameBytes);
    PMF_BUFFER_TIMESTAMP(out) = enc->next_ts;
    PMF_BUFFER_DURATION(out) = kFrameDuration;
    enc->next_ts += kFrameDuration;
    // The copy leaves the bytes in the adapter, so the flush after encoding is what removes them.
    // Copying into an array of samples also gives the codec correctly aligned input.
    pmf_adapter_copy(enc->adapter, reinterpret_cast<guint8 *>(samples.data()), 0,
                     kFrameSampleBytes);
    gsm_encode(enc->state, samples.data(), PMF_BUFFER_DATA(out));
    pmf_adapter_flush(enc->adapter, kFrameSampleBytes);
    pmf_buffer_set_caps(out, caps.get());
    PMF_LOG_OBJECT(enc, "Pushing buffer of size %d", PMF_BUFFER_SIZE(out));
    ret = pmf_pad_push(PMF_ENCODER_SRC_PAD(enc), out);
  }
  return ret;
}

// Streaming thread: after a flush, what was queued is gone and time starts again.
void flush(PmfEncoder *base) noexcept {
  PmfGSMEnc *enc = PMF_GSMENC(base);
  pmf_adapter_clear(enc->adapter);
  enc->need_time_base = TRUE;
}

// Application thread, before the pads activate.
gboolean start(PmfEncoder *base) noexcept {
  PMF_GSMENC(base)->need_time_base = TRUE;
  return TRUE;
}

void finalize(GObject *object) noexcept {
  PmfGSMEnc *enc = PMF_GSMENC(object);
  // Releases the adapter and codec made at instance set-up, before the parent's finalize ends the
  // object.
  g_object_unref(enc->adapter);
  gsm_destroy(enc->state);
  G_OBJECT_CLASS(pmf_gsmenc_parent_class)->finalize(object);
}

}  // namespace

static void pmf_gsmenc_class_init(PmfGSMEncClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_gsmenc_debug, "gsmenc", 0, "GSM Encoder");
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  PmfEncoderClass *encoder_class = PMF_ENCODER_CLASS(klass);
  encoder_class->start = start;
  encoder_class->set_format = set_format;
  encoder_class->handle_buffer = handle_buffer;
  encoder_class->flush = flush;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "GSM audio encoder", "Codec/Encoder/Audio",
                                       "Encodes GSM audio",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_gsmenc_init(PmfGSMEnc *enc) {
  enc->adapter = pmf_adapter_new();
  enc->state = gsm_create();
  // gsm_option takes its value through a pointer, hence the variable. With WAV49 off each encoded
  // frame has 33 bytes, the size handle_buffer allocates.
  int wav49 = 0;
  gsm_option(enc->state, GSM_OPT_WAV49, &wav49);
  enc->next_ts = 0;
  enc->need_time_base = TRUE;
}
