// PmfEncoder: raw data in, coded data out, through a subclass.
#include <pmf/base/pmfencoder.h>

#include <pmf/cxx/ref.h>

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/base/pmfcodec_private.h>

// Stands between the pads and a subclass: pad calls are forwarded to the subclass's class
// functions, and what it encodes leaves through the push function below. Sink events go to the
// subclass first, then through the base handling, then downstream. Source queries go through the
// class's src_query, whose default adds the stored latency to upstream's. State changes wrap the
// parent class's with the subclass's start and stop. The latency is the only state kept in the
// private part, which is created with the instance and deleted in finalize.
PMF_DEBUG_CATEGORY_STATIC(encoder_debug);
#define PMF_CAT_DEFAULT encoder_debug

namespace {

struct PmfEncoderPrivate {
  pmf::detail::CodecLatency latency;
};

PMF_BASE_CLASS_PRIVATE(PmfEncoder, pmf_encoder, PmfEncoderPrivate)

PmfElementClass *parent_class = nullptr;
using Calls = pmf::detail::CodecCalls<PmfEncoder, PmfEncoderClass>;

PmfEncoderClass *class_of(PmfEncoder *enc) {
  return PMF_ENCODER_GET_CLASS(enc);
}

PmfEncoderPrivate *priv_of(PmfEncoder *enc) {
  return static_cast<PmfEncoderPrivate *>(pmf_encoder_get_instance_private(enc));
}

// Any thread.
PmfCaps *sink_getcaps(PmfPad *pad) noexcept {
  // The parent lookup returns a reference, which the adopting wrapper drops on every return path.
  pmf::ObjectRef<PmfEncoder> enc(pmf::kAdopt, PMF_ENCODER(pmf_pad_get_parent_element(pad)));
  if (enc && class_of(enc.get())->getcaps)
    if (PmfCaps *caps = class_of(enc.get())->getcaps(enc.get()))
      return caps;
  // Also reached when the subclass returns NULL. The caller owns what it gets, so the pad's
  // template caps are copied.
  return pmf_caps_copy(pmf_pad_get_pad_template_caps(pad));
}

// The tags of the tag |event| join the ones the application gave, under its merge mode.
void merge_tags(PmfTagSetter *setter, PmfEvent *event) {
  PmfTagList *list = nullptr;
  pmf_event_parse_tag(event, &list);
  pmf_tag_setter_merge_tags(setter, list, pmf_tag_setter_get_tag_merge_mode(setter));
}

// Streaming thread (serialized events, with the sink pad's stream lock held).
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  pmf::ObjectRef<PmfEncoder> enc(pmf::kAdopt, PMF_ENCODER(pmf_pad_get_parent_element(pad)));
  if (!enc) {
    // The handler owns the event, so with no element to pass it on it has to be released here.
    pmf_event_unref(event);
    return FALSE;
  }
  PmfEncoderClass *klass = class_of(enc.get());
  // A taken event skips everything below: an end of stream taken here is neither drained nor sent
  // downstream by the base class.
  if (klass->sink_event && klass->sink_event(enc.get(), event)) {
    pmf_event_unref(event);
    return TRUE;
  }
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      // Drained before the event is pushed, so the last coded buffers still go out ahead of the
      // end of stream.
      if (klass->drain)
        klass->drain(enc.get());
      break;
    case PMF_EVENT_FLUSH_STOP:
      if (klass->flush)
        klass->flush(enc.get());
      break;
    case PMF_EVENT_TAG:
      if (PMF_IS_TAG_SETTER(enc.get()))
        merge_tags(PMF_TAG_SETTER(enc.get()), event);
      break;
    default:
      break;
  }
  // Pushing hands over the event's reference, so there is no unref on this path.
  return pmf_pad_push_event(enc->srcpad, event);
}

// The base class's answer. Any thread.
gboolean default_src_query(PmfEncoder *enc, PmfQuery *query) noexcept {
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
    return pmf_pad_query_default(enc->srcpad, query);
  return pmf::detail::answer_latency(enc->sinkpad, query, priv_of(enc)->latency.get());
}

// Any thread.
gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  pmf::ObjectRef<PmfEncoder> enc(pmf::kAdopt, PMF_ENCODER(pmf_pad_get_parent_element(pad)));
  if (!enc)
    return FALSE;
  // Not tested for NULL: class_init installs a default that subclasses inherit.
  return class_of(enc.get())->src_query(enc.get(), query);
}

bool start(PmfElement *element) {
  return Calls::start(PMF_ENCODER(element));
}

// Application thread.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  return pmf::detail::change_state_around(element, transition, parent_class, start, Calls::stop);
}

void finalize(GObject *object) noexcept {
  // Deleted before chaining up, while the instance is still whole.
  pmf_encoder_private_delete(PMF_ENCODER(object));
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

void class_init(gpointer g_class, gpointer) noexcept {
  parent_class = PMF_ELEMENT_CLASS(g_type_class_peek_parent(g_class));
  // Turns the offset recorded at registration into the real one; priv_of depends on it, so it
  // comes before any instance exists.
  g_type_class_adjust_private_offset(g_class, &PmfEncoder_private_offset);
  G_OBJECT_CLASS(g_class)->finalize = finalize;
  PMF_ELEMENT_CLASS(g_class)->change_state = change_state;
  PMF_ENCODER_CLASS(g_class)->src_query = default_src_query;
  if (!encoder_debug)
    PMF_DEBUG_CATEGORY_INIT(encoder_debug, "encoder", 0, "Encoder base class");
}

void instance_init(GTypeInstance *instance, gpointer g_class) noexcept {
  auto *enc = PMF_ENCODER(instance);
  // Made before the pads, whose query handler reads the latency from it.
  pmf_encoder_private_new(enc);
  pmf::detail::add_codec_pads(PMF_ELEMENT(enc), PMF_ELEMENT_CLASS(g_class),
                              {Calls::setcaps, sink_getcaps, Calls::chain, sink_event, src_query},
                              &enc->sinkpad, &enc->srcpad);
}

}  // namespace

GType pmf_encoder_get_type(void) {
  static gsize type_id = 0;
  return pmf::detail::register_abstract_element(
      &type_id, "PmfEncoder", sizeof(PmfEncoderClass), class_init, sizeof(PmfEncoder),
      instance_init, &PmfEncoder_private_offset, sizeof(PmfEncoderPrivate));
}

void pmf_encoder_set_latency(PmfEncoder *enc, PmfClockTime latency) {
  g_return_if_fail(PMF_IS_ENCODER(enc));
  priv_of(enc)->latency.set(PMF_ELEMENT(enc), latency);
}

PmfClockTime pmf_encoder_get_latency(PmfEncoder *enc) {
  g_return_val_if_fail(PMF_IS_ENCODER(enc), 0);
  return priv_of(enc)->latency.get();
}

gboolean pmf_encoder_set_src_caps(PmfEncoder *enc, PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_ENCODER(enc), FALSE);
  return pmf::detail::set_src_caps_once(enc->srcpad, caps);
}

PmfFlowReturn pmf_encoder_push(PmfEncoder *enc, PmfBuffer *buffer) {
  g_return_val_if_fail(PMF_IS_ENCODER(enc), PMF_FLOW_ERROR);
  return pmf::detail::push_with_src_caps(enc->srcpad, buffer);
}
