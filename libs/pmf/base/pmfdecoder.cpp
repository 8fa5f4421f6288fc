// PmfDecoder: coded data in, decoded data out, through a subclass. At a negative rate the
// output of each chunk upstream sends is kept and sent out last first.
#include <pmf/base/pmfdecoder.h>

#include <pmf/base/pmfreversegather.h>
#include <pmf/cxx/ref.h>

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/base/pmfcodec_private.h>

PMF_DEBUG_CATEGORY_STATIC(decoder_debug);
#define PMF_CAT_DEFAULT decoder_debug

namespace {

struct PmfDecoderPrivate {
  pmf::detail::CodecLatency latency;
  // Reverse playback: the output of the chunk being decoded. Streaming thread.
  pmf::ReverseGather gather;
};

PMF_BASE_CLASS_PRIVATE(PmfDecoder, pmf_decoder, PmfDecoderPrivate)

PmfElementClass *parent_class = nullptr;
using Calls = pmf::detail::CodecCalls<PmfDecoder, PmfDecoderClass>;

PmfDecoderClass *class_of(PmfDecoder *dec) {
  return PMF_DECODER_GET_CLASS(dec);
}

PmfDecoderPrivate *priv_of(PmfDecoder *dec) {
  return static_cast<PmfDecoderPrivate *>(pmf_decoder_get_instance_private(dec));
}

// What the decoder knows of the stream goes; the rate of the clock stays with the format.
void restart(PmfDecoder *dec) {
  priv_of(dec)->gather.clear();
  pmf_segment_init(&dec->segment, PMF_FORMAT_UNDEFINED);
  pmf_codec_clock_reset(&dec->clock);
  pmf_decode_error_run_reset(&dec->errors);
}

// Streaming thread for serialized events, the sink pad's stream lock held; flush starts come
// from any thread.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  pmf::ObjectRef<PmfDecoder> dec(pmf::kAdopt, PMF_DECODER(pmf_pad_get_parent_element(pad)));
  if (!dec) {
    pmf_event_unref(event);
    return FALSE;
  }
  PmfDecoderClass *klass = class_of(dec.get());
  if (klass->sink_event && klass->sink_event(dec.get(), event)) {
    pmf_event_unref(event);
    return TRUE;
  }
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT:
      if (klass->check_segment && !klass->check_segment(dec.get(), event)) {
        pmf_event_unref(event);
        return FALSE;
      }
      // What the segment before gave goes out before it ends.
      priv_of(dec.get())->gather.push_all(dec->srcpad);
      pmf::detail::apply_new_segment(&dec->segment, event);
      if (klass->new_segment) {
        gboolean update = FALSE;
        pmf_event_parse_new_segment(event, &update, nullptr, nullptr, nullptr, nullptr, nullptr);
        klass->new_segment(dec.get(), update);
      }
      break;
    case PMF_EVENT_EOS:
      if (klass->drain)
        klass->drain(dec.get());
      priv_of(dec.get())->gather.push_all(dec->srcpad);
      break;
    case PMF_EVENT_FLUSH_STOP:
      restart(dec.get());
      if (klass->flush)
        klass->flush(dec.get());
      break;
    default:
      break;
  }
  return pmf_pad_push_event(dec->srcpad, event);
}

// The sink pad's chain: in reverse playback a discontinuous buffer starts the chunk before in
// time, and the output of the one decoded (with what the subclass still held of it) goes out
// first. Streaming thread, the sink pad's
// stream lock held.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *dec = PMF_DECODER(PMF_PAD_PARENT(pad));
  PmfDecoderPrivate *priv = priv_of(dec);
  if (dec->segment.rate < 0.0 && PMF_BUFFER_IS_DISCONT(buffer)) {
    PmfFlowReturn ret = PMF_FLOW_OK;
    if (class_of(dec)->finish_chunk)
      ret = class_of(dec)->finish_chunk(dec);
    if (ret == PMF_FLOW_OK && !priv->gather.empty())
      ret = priv->gather.push_all(dec->srcpad);
    if (ret != PMF_FLOW_OK) {
      pmf_buffer_unref(buffer);
      return ret;
    }
  }
  return Calls::chain(pad, buffer);
}

// The base class's answer. Any thread.
gboolean default_src_query(PmfDecoder *dec, PmfQuery *query) noexcept {
  return pmf_decoder_src_query(dec->srcpad, query, dec->sinkpad, &dec->units,
                               priv_of(dec)->latency.get());
}

// Any thread.
gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  pmf::ObjectRef<PmfDecoder> dec(pmf::kAdopt, PMF_DECODER(pmf_pad_get_parent_element(pad)));
  if (!dec)
    return FALSE;
  return class_of(dec.get())->src_query(dec.get(), query);
}

bool start(PmfElement *element) {
  auto *dec = PMF_DECODER(element);
  restart(dec);
  pmf_codec_clock_init(&dec->clock);
  pmf_decoder_units_set(&dec->units, element, 0, 1, 0);
  return Calls::start(dec);
}

// After PAUSED to READY, the pads inactive: the output kept for reverse playback goes.
bool stop(PmfElement *element) {
  priv_of(PMF_DECODER(element))->gather.clear();
  return Calls::stop(element);
}

// Application thread.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  return pmf::detail::change_state_around(element, transition, parent_class, start, stop);
}

void finalize(GObject *object) noexcept {
  pmf_decoder_private_delete(PMF_DECODER(object));
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

void class_init(gpointer g_class, gpointer) noexcept {
  parent_class = PMF_ELEMENT_CLASS(g_type_class_peek_parent(g_class));
  g_type_class_adjust_private_offset(g_class, &PmfDecoder_private_offset);
  G_OBJECT_CLASS(g_class)->finalize = finalize;
  PMF_ELEMENT_CLASS(g_class)->change_state = change_state;
  PMF_DECODER_CLASS(g_class)->src_query = default_src_query;
  if (!decoder_debug)
    PMF_DEBUG_CATEGORY_INIT(decoder_debug, "decoder", 0, "Decoder base class");
}

void instance_init(GTypeInstance *instance, gpointer g_class) noexcept {
  auto *dec = PMF_DECODER(instance);
  pmf_decoder_private_new(dec);
  pmf_segment_init(&dec->segment, PMF_FORMAT_UNDEFINED);
  pmf_codec_clock_init(&dec->clock);
  pmf_decode_error_run_init(&dec->errors, PMF_DECODE_ERROR_RUN_DEFAULT_MAX);
  dec->units = PmfDecoderUnits{0, 1, 0};
  if (!pmf::detail::add_codec_pads(PMF_ELEMENT(dec), PMF_ELEMENT_CLASS(g_class),
                                   {Calls::setcaps, nullptr, chain, sink_event, src_query},
                                   &dec->sinkpad, &dec->srcpad))
    return;
  pmf_pad_set_query_type_function(dec->srcpad, pmf_decoder_src_query_types);
}

}  // namespace

GType pmf_decoder_get_type(void) {
  static gsize type_id = 0;
  return pmf::detail::register_abstract_element(
      &type_id, "PmfDecoder", sizeof(PmfDecoderClass), class_init, sizeof(PmfDecoder),
      instance_init, &PmfDecoder_private_offset, sizeof(PmfDecoderPrivate));
}

void pmf_decoder_set_output_units(PmfDecoder *dec, gint rate_n, gint rate_d, gint64 unit_size) {
  g_return_if_fail(PMF_IS_DECODER(dec));
  pmf_decoder_units_set(&dec->units, PMF_ELEMENT(dec), rate_n, rate_d, unit_size);
  pmf_codec_clock_set_rate(&dec->clock, rate_n, rate_d);
}

gboolean pmf_decoder_convert(PmfDecoder *dec, PmfFormat from, gint64 value, PmfFormat to,
                             gint64 *result) {
  g_return_val_if_fail(PMF_IS_DECODER(dec), FALSE);
  PmfDecoderUnits units;
  {
    pmf::MutexGuard guard(pmf::object_lock(dec));
    units = dec->units;
  }
  return pmf_decoder_units_convert(&units, from, value, to, result);
}

void pmf_decoder_set_latency(PmfDecoder *dec, PmfClockTime latency) {
  g_return_if_fail(PMF_IS_DECODER(dec));
  priv_of(dec)->latency.set(PMF_ELEMENT(dec), latency);
}

PmfClockTime pmf_decoder_get_latency(PmfDecoder *dec) {
  g_return_val_if_fail(PMF_IS_DECODER(dec), 0);
  return priv_of(dec)->latency.get();
}

gboolean pmf_decoder_set_src_caps(PmfDecoder *dec, PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_DECODER(dec), FALSE);
  return pmf::detail::set_src_caps_once(dec->srcpad, caps);
}

PmfFlowReturn pmf_decoder_push(PmfDecoder *dec, PmfBuffer *buffer) {
  g_return_val_if_fail(PMF_IS_DECODER(dec), PMF_FLOW_ERROR);
  if (dec->segment.rate < 0.0) {
    buffer = pmf_buffer_make_metadata_writable(buffer);
    if (PMF_BUFFER_CAPS(buffer) == nullptr)
      pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(dec->srcpad));
    priv_of(dec)->gather.add(buffer);
    return PMF_FLOW_OK;
  }
  return pmf::detail::push_with_src_caps(dec->srcpad, buffer);
}

PmfFlowReturn pmf_decoder_finish_buffer(PmfDecoder *dec, PmfBuffer *buffer, guint64 units) {
  g_return_val_if_fail(PMF_IS_DECODER(dec), PMF_FLOW_ERROR);
  pmf_codec_clock_stamp(&dec->clock, buffer, units);
  pmf_decode_error_run_reset(&dec->errors);
  return pmf_decoder_push(dec, buffer);
}
