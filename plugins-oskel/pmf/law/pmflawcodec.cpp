// PmfLawCodec: the pads, caps and buffers of the G.711 encoders and decoders.
#include "plugins-oskel/pmf/law/pmflawcodec.h"

#include <pmf/cxx/ref.h>

G_DEFINE_ABSTRACT_TYPE(PmfLawCodec, pmf_law_codec, PMF_TYPE_ELEMENT)

namespace {

using pmf::CapsRef;
using pmf::kAdopt;

PmfLawCodec *codec_of(PmfPad *pad) {
  return PMF_LAW_CODEC(PMF_PAD_PARENT(pad));
}

bool encodes(PmfLawCodec *codec) {
  return PMF_LAW_CODEC_GET_CLASS(codec)->encode != nullptr;
}

// Whether |pad| carries the codes (the source pad of an encoder, the sink pad of a decoder).
bool carries_codes(PmfLawCodec *codec, PmfPad *pad) {
  return (pad == codec->srcpad) == encodes(codec);
}

// Caps of |pad|'s kind with the rate and channels of |structure| where it has them.
PmfStructure *structure_for(PmfLawCodec *codec, PmfPad *pad, const PmfStructure *structure) {
  PmfStructure *result;
  if (carries_codes(codec, pad)) {
    result = pmf_structure_new_empty(PMF_LAW_CODEC_GET_CLASS(codec)->coded_media);
  } else {
    result = pmf_structure_new("audio/x-raw-int", "width", G_TYPE_INT, 16, "depth", G_TYPE_INT, 16,
                               "endianness", G_TYPE_INT, G_BYTE_ORDER, "signed", G_TYPE_BOOLEAN,
                               TRUE, nullptr);
  }
  for (const char *field : {"rate", "channels"}) {
    if (const GValue *value = pmf_structure_get_value(structure, field))
      pmf_structure_set_value(result, field, value);
  }
  return result;
}

// What |pad| can carry: its template, narrowed to the rates and channels the other side's peer
// takes. Any thread.
PmfCaps *getcaps(PmfPad *pad) noexcept {
  PmfLawCodec *codec = codec_of(pad);
  PmfPad *other = pad == codec->srcpad ? codec->sinkpad : codec->srcpad;
  const PmfCaps *templ = pmf_pad_get_pad_template_caps(pad);
  CapsRef peer(kAdopt, pmf_pad_peer_get_caps(other));
  if (!peer || pmf_caps_is_any(peer.get()))
    return pmf_caps_copy(templ);
  PmfCaps *translated = pmf_caps_new_empty();
  for (guint i = 0; i < pmf_caps_get_size(peer.get()); ++i)
    pmf_caps_append_structure(translated,
                              structure_for(codec, pad, pmf_caps_get_structure(peer.get(), i)));
  PmfCaps *result = pmf_caps_intersect(translated, templ);
  pmf_caps_unref(translated);
  return result;
}

// The other pad takes the same rate and channels. Streaming thread.
gboolean setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfLawCodec *codec = codec_of(pad);
  PmfPad *other = pad == codec->srcpad ? codec->sinkpad : codec->srcpad;
  const PmfStructure *structure = pmf_caps_get_structure(caps, 0);
  int rate, channels;
  if (!pmf_structure_get_int(structure, "rate", &rate) ||
      !pmf_structure_get_int(structure, "channels", &channels))
    return FALSE;
  CapsRef other_caps(kAdopt, pmf_caps_new_empty());
  pmf_caps_append_structure(other_caps.get(), structure_for(codec, other, structure));
  return pmf_pad_set_caps(other, other_caps.get());
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfLawCodec *codec = codec_of(pad);
  PmfLawCodecClass *klass = PMF_LAW_CODEC_GET_CLASS(codec);
  if (!PMF_PAD_CAPS(codec->srcpad)) {
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(codec, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const std::size_t samples = klass->encode ? PMF_BUFFER_SIZE(buffer) / 2 : PMF_BUFFER_SIZE(buffer);
  const guint out_size = static_cast<guint>(klass->encode ? samples : samples * 2);
  PmfBuffer *out = pmf_buffer_try_new_and_alloc(out_size);
  if (!out) {
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(codec, RESOURCE, FAILED, (nullptr), ("no memory for %u bytes", out_size));
    return PMF_FLOW_ERROR;
  }
  if (klass->encode)
    klass->encode(reinterpret_cast<const gint16 *>(PMF_BUFFER_DATA(buffer)), PMF_BUFFER_DATA(out),
                  samples);
  else
    klass->decode(PMF_BUFFER_DATA(buffer), reinterpret_cast<gint16 *>(PMF_BUFFER_DATA(out)),
                  samples);
  pmf_buffer_copy_metadata(
      out, buffer,
      static_cast<PmfBufferCopyFlags>(PMF_BUFFER_COPY_FLAGS | PMF_BUFFER_COPY_TIMESTAMPS));
  pmf_buffer_set_caps(out, PMF_PAD_CAPS(codec->srcpad));
  pmf_buffer_unref(buffer);
  return pmf_pad_push(codec->srcpad, out);
}

// The pads come from the templates of the instance's own class, which instance set-up of this
// base does not see yet.
void constructed(GObject *object) noexcept {
  G_OBJECT_CLASS(pmf_law_codec_parent_class)->constructed(object);
  PmfLawCodec *codec = PMF_LAW_CODEC(object);
  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(codec);
  codec->sinkpad =
      pmf_pad_new_from_template(pmf_element_class_get_pad_template(klass, "sink"), "sink");
  pmf_pad_set_chain_function(codec->sinkpad, chain);
  pmf_pad_set_setcaps_function(codec->sinkpad, setcaps);
  pmf_pad_set_getcaps_function(codec->sinkpad, getcaps);
  pmf_element_add_pad(PMF_ELEMENT(codec), codec->sinkpad);

  codec->srcpad =
      pmf_pad_new_from_template(pmf_element_class_get_pad_template(klass, "src"), "src");
  pmf_pad_set_getcaps_function(codec->srcpad, getcaps);
  pmf_element_add_pad(PMF_ELEMENT(codec), codec->srcpad);
}

}  // namespace

static void pmf_law_codec_class_init(PmfLawCodecClass *klass) {
  G_OBJECT_CLASS(klass)->constructed = constructed;
}

static void pmf_law_codec_init(PmfLawCodec *) {}
