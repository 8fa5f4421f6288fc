// "gsmdec": GSM 06.10 full-rate decoder over libgsm, for plain and WAV49-packed frames.
#include "plugins-teskor/ext/gsm/pmfgsmdec.h"

#include <pmf/cxx/ref.h>

#include <array>
#include <cstring>

#include "plugins-teskor/ext/gsm/gsmframes.h"

// Created at class set-up.
PMF_DEBUG_CATEGORY(pmf_gsmdec_debug);
// Cuts incoming bytes into GSM frames and decodes each into a buffer of 160 samples. The caps come
// first: set_format chooses plain or paired frames and works out the frame duration that
// handle_buffer needs. Input then collects in the adapter, and whatever is short of a whole frame
// waits for the next buffer. The position within a pair is held twice, in wav49_second and inside
// the codec, and the two must move together; restart_pairs resets both after new caps, a
// discontinuity or a flush.
#define PMF_CAT_DEFAULT pmf_gsmdec_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("audio/x-gsm, rate = (int) 8000, channels = (int) 1; "
                                            "audio/ms-gsm, rate = (int) [1, MAX], "
                                            "channels = (int) 1"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) true, "
                    "width = (int) 16, depth = (int) 16, rate = (int) [1, MAX], "
                    "channels = (int) 1"));

}  // namespace

// Declares the parent class pointer and the static init functions at global scope, so it stands
// before the code that chains up, and the two init functions are defined outside the unnamed
// namespace.
G_DEFINE_TYPE(PmfGSMDec, pmf_gsmdec, PMF_TYPE_DECODER)

namespace {

using namespace pmf::gsm;

// The next frame is the first of a WAV49 pair, for us and for the codec.
void restart_pairs(PmfGSMDec *dec) {
  dec->wav49_second = FALSE;
  int index = 0;
  // libgsm flips this index itself with each WAV49 frame. Resetting just one side would make the
  // codec read a 33-byte first frame as a 32-byte second one, or the reverse.
  gsm_option(dec->state, GSM_OPT_FRAME_INDEX, &index);
}

// Streaming thread.
gboolean set_format(PmfDecoder *base, PmfCaps *caps) noexcept {
  PmfGSMDec *dec = PMF_GSMDEC(base);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  if (pmf_structure_has_name(s, "audio/x-gsm")) {
    dec->use_wav49 = 0;
  } else if (pmf_structure_has_name(s, "audio/ms-gsm")) {
    dec->use_wav49 = 1;
  } else {
    PMF_ERROR_OBJECT(dec, "invalid caps received");
    return FALSE;
  }
  // The rate is a divisor below, so zero has to be refused here.
  if (!pmf_structure_get_int(s, "rate", &dec->rate) || dec->rate <= 0) {
    PMF_WARNING_OBJECT(dec, "missing sample rate parameter from sink caps");
    return FALSE;
  }
  gsm_option(dec->state, GSM_OPT_WAV49, &dec->use_wav49);
  restart_pairs(dec);
  // 160 samples last 20 ms at 8000 Hz and 10 ms at 16000 Hz.
  dec->duration = pmf_util_uint64_scale(kFrameSamples, PMF_SECOND, guint64(dec->rate));

  pmf::CapsRef srccaps(
      pmf::kAdopt,
      pmf_caps_new_simple("audio/x-raw-int", "endianness", G_TYPE_INT, G_BYTE_ORDER, "signed",
                          G_TYPE_BOOLEAN, TRUE, "width", G_TYPE_INT, 16, "depth", G_TYPE_INT, 16,
                          "rate", G_TYPE_INT, dec->rate, "channels", G_TYPE_INT, 1, nullptr));
  return pmf_decoder_set_src_caps(base, srccaps.get());
}

// Streaming thread.
PmfFlowReturn handle_buffer(PmfDecoder *base, PmfBuffer *buf) noexcept {
  PmfGSMDec *dec = PMF_GSMDEC(base);
  // Bytes from before the gap cannot be joined to those after it. Sample offsets restart at 0, and
  // output has no timestamp until an input buffer brings a valid one.
  if (PMF_BUFFER_IS_DISCONT(buf)) {
    pmf_adapter_clear(dec->adapter);
    dec->next_ts = PMF_CLOCK_TIME_NONE;
    dec->next_of = 0;
    restart_pairs(dec);
  }
  PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buf);
  pmf_adapter_push(dec->adapter, buf);

  PmfFlowReturn ret = PMF_FLOW_OK;
  // A WAV49 pair may be split between input buffers: the frame size follows the pairs.
  guint frame_size = dec->use_wav49 && dec->wav49_second ? kWav49SecondFrameBytes : kFrameBytes;
  std::array<gsm_byte, kFrameBytes> frame;
  // If 50 bytes of WAV49 data arrive at the start of a pair, 33 are decoded and 17 stay queued.
  // The next call then starts with a frame size of 32 and needs 15 more bytes.
  while (pmf_adapter_available(dec->adapter) >= frame_size) {
    PmfBuffer *out = pmf_buffer_new_and_alloc(kFrameSampleBytes);
    if (PMF_CLOCK_TIME_IS_VALID(timestamp)) {
      PMF_BUFFER_TIMESTAMP(out) = timestamp;
      dec->next_ts = timestamp + dec->duration;
      // The input's timestamp serves one frame; later frames of the same buffer count on from it
      // by the frame duration.
      timestamp = PMF_CLOCK_TIME_NONE;
    } else {
      PMF_BUFFER_TIMESTAMP(out) = dec->next_ts;
      // An unknown time stays unknown: adding a duration to the NONE value would make it look like
      // a real time.
      if (PMF_CLOCK_TIME_IS_VALID(dec->next_ts))
        dec->next_ts += dec->duration;
    }
    PMF_BUFFER_DURATION(out) = dec->duration;
    // After a discontinuity the first frame covers offsets 0 to 160 and the second 160 to 320. An
    // offset of -1 is not advanced.
    PMF_BUFFER_OFFSET(out) = guint64(dec->next_of);
    if (dec->next_of != -1)
      dec->next_of += kFrameSamples;
    PMF_BUFFER_OFFSET_END(out) = guint64(dec->next_of);

    pmf_adapter_copy(dec->adapter, frame.data(), 0, frame_size);
    std::array<gsm_signal, kFrameSamples> samples;
    const bool decoded = gsm_decode(dec->state, frame.data(), samples.data()) >= 0;
    // The frame is dropped from the adapter even when decoding failed, or the loop would meet the
    // same bytes again. Time and offset have already moved on, so a skipped frame leaves a gap of
    // 160 samples and later frames keep their places.
    pmf_adapter_flush(dec->adapter, frame_size);
    if (!decoded) {
      PMF_WARNING_OBJECT(dec, "tried to decode an invalid frame, skipping");
      pmf_buffer_unref(out);
    } else {
      std::memcpy(PMF_BUFFER_DATA(out), samples.data(), kFrameSampleBytes);
      PMF_LOG_OBJECT(dec, "Pushing buffer of size %d ts %" PMF_TIME_FORMAT, PMF_BUFFER_SIZE(out),
                     PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(out)));
      ret = pmf_decoder_push(base, out);
    }
    if (dec->use_wav49) {
      // Flipped for skipped frames too, since their bytes were consumed as well.
      dec->wav49_second = !dec->wav49_second;
      frame_size = dec->wav49_second ? kWav49SecondFrameBytes : kFrameBytes;
    }
  }
  return ret;
}

// Streaming thread: what was queued before the flush is gone, and the next frame starts a pair.
void flush(PmfDecoder *base) noexcept {
  PmfGSMDec *dec = PMF_GSMDEC(base);
  pmf_adapter_clear(dec->adapter);
  restart_pairs(dec);
}

void finalize(GObject *object) noexcept {
  PmfGSMDec *dec = PMF_GSMDEC(object);
  g_object_unref(dec->adapter);
  gsm_destroy(dec->state);
  G_OBJECT_CLASS(pmf_gsmdec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_gsmdec_class_init(PmfGSMDecClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_gsmdec_debug, "gsmdec", 0, "GSM Decoder");
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfDecoderClass *decoder_class = PMF_DECODER_CLASS(klass);
  decoder_class->set_format = set_format;
  decoder_class->handle_buffer = handle_buffer;
  decoder_class->flush = flush;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "GSM audio decoder", "Codec/Decoder/Audio",
                                       "Decodes GSM encoded audio",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_gsmdec_init(PmfGSMDec *dec) {
  // The source pad offers the template's rates whatever was negotiated, and leaves
  // conversions to upstream.
  PmfPad *srcpad = PMF_DECODER_SRC_PAD(dec);
  pmf_pad_set_getcaps_function(srcpad, nullptr);
  pmf_pad_set_query_function(srcpad, nullptr);
  pmf_pad_set_query_type_function(srcpad, nullptr);
  dec->state = gsm_create();
  dec->use_wav49 = 0;
  dec->next_of = 0;
  // Zero rather than NONE: if the first buffer has neither a timestamp nor the discontinuity flag,
  // output is stamped from 0.
  dec->next_ts = 0;
  dec->adapter = pmf_adapter_new();
  dec->rate = 0;
  dec->duration = 0;
  dec->wav49_second = FALSE;
}
