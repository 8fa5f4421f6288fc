// "katedec": the text of Kate streams.
#include "plugins-teskor/ext/kate/pmfkatedec.h"

#include "plugins-teskor/ext/kate/kateutil.h"

#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/tag/vorbiscomment.h>

#include <cstring>
#include <type_traits>

PMF_DEBUG_CATEGORY_EXTERN(pmf_katedec_debug);
#define PMF_CAT_DEFAULT pmf_katedec_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("subtitle/x-kate; application/x-kate"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS("text/x-pango-markup"));

// The streaming thread (and state changes while no data flows).
struct PmfKateDecPrivate {
  pmf::kate::HeaderReader reader;  // counts the headers read and keeps the stream's info
  bool decoding = false;           // |decoder| is set up (the headers are read)
  kate_state decoder{};
  bool warned = false;  // a bad data packet was reported (once per stream)

  ~PmfKateDecPrivate() { stop(); }
  void stop() {
    if (decoding)
      kate_clear(&decoder);
    decoding = false;
  }
  void reset() {
    stop();
    reader.reset();
    warned = false;
  }
};

}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(PmfKateDec, pmf_kate_dec, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfKateDec, pmf_kate_dec, PmfKateDecPrivate)

namespace {

PmfKateDecPrivate *priv_of(PmfKateDec *dec) {
  return static_cast<PmfKateDecPrivate *>(pmf_kate_dec_get_instance_private(dec));
}

// The comment header's tags and the stream's language, downstream and on the bus.
void post_tags(PmfKateDec *dec, PmfBuffer *comment_header) {
  PmfTagList *tags = pmf_tag_list_from_vorbiscomment_buffer(comment_header, pmf::kate::kCommentId,
                                                            sizeof pmf::kate::kCommentId, nullptr);
  if (!tags)
    tags = pmf_tag_list_new();
  const kate_info &info = priv_of(dec)->reader.info();
  if (info.language && info.language[0])
    pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_LANGUAGE_CODE, info.language, NULL);
  pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_SUBTITLE_CODEC, "Kate", NULL);
  pmf_element_found_tags_for_pad(PMF_ELEMENT(dec), dec->srcpad, tags);
}

// One header packet; the decoder starts once all are read. Streaming thread.
PmfFlowReturn read_header(PmfKateDec *dec, PmfBuffer *header) {
  PmfKateDecPrivate *priv = priv_of(dec);
  if (priv->reader.complete())
    return PMF_FLOW_OK;  // the headers again (from the caps and in the stream)
  if (priv->reader.read(header) < 0) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL), ("a header packet is not a Kate header"));
    return PMF_FLOW_ERROR;
  }
  if (PMF_BUFFER_DATA(header)[0] == pmf::kate::kCommentHeaderType)
    post_tags(dec, header);
  if (priv->reader.complete()) {
    const int ret = kate_decode_init(&priv->decoder, const_cast<kate_info *>(&priv->reader.info()));
    if (ret < 0) {
      PMF_ELEMENT_ERROR(dec, LIBRARY, INIT, (NULL), ("libkate refused the stream: %d", ret));
      return PMF_FLOW_ERROR;
    }
    priv->decoding = true;
  }
  return PMF_FLOW_OK;
}

// The text of |event| as Pango markup (transfer full).
PmfBuffer *text_buffer(const kate_info &info, const kate_event *event) {
  // libkate passes on the markup type a stream states, which may be none of its enumeration's
  // values: read as the number it is, anything but plain text is taken as markup.
  std::underlying_type_t<kate_markup_type> markup_type;
  std::memcpy(&markup_type, &event->text_markup_type, sizeof markup_type);
  gchar *markup = markup_type == kate_markup_none
                      ? g_markup_escape_text(event->text, static_cast<gssize>(event->len))
                      : g_strndup(event->text, event->len);
  const std::size_t size = std::strlen(markup);
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(size));
  if (size > 0)  // an empty buffer has no data to copy into
    std::memcpy(PMF_BUFFER_DATA(buffer), markup, size);
  g_free(markup);
  pmf::kate::event_times(info, event, &PMF_BUFFER_TIMESTAMP(buffer), &PMF_BUFFER_DURATION(buffer));
  return buffer;
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *in) noexcept {
  auto *dec = PMF_KATE_DEC(PMF_PAD_PARENT(pad));
  PmfKateDecPrivate *priv = priv_of(dec);
  pmf::MiniObjectRef<PmfBuffer> buffer(pmf::kAdopt, in);
  if (pmf::kate::is_header(in))
    return read_header(dec, in);
  if (!priv->decoding) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL), ("Kate data before the stream's headers"));
    return PMF_FLOW_ERROR;
  }
  kate_packet packet;
  kate_packet_wrap(&packet, PMF_BUFFER_SIZE(in), PMF_BUFFER_DATA(in));
  const int ret = kate_decode_packetin(&priv->decoder, &packet);
  const kate_event *event = nullptr;
  if (ret < 0 || kate_decode_eventout(&priv->decoder, &event) < 0) {
    if (!priv->warned) {
      priv->warned = true;
      PMF_ELEMENT_WARNING(dec, STREAM, DECODE, (NULL),
                          ("dropping a Kate packet libkate refused: %d", ret));
    }
    return PMF_FLOW_OK;
  }
  if (!event || !event->text || event->len == 0)
    return PMF_FLOW_OK;
  PmfBuffer *out = text_buffer(priv->reader.info(), event);
  pmf_buffer_set_caps(out, PMF_PAD_CAPS(dec->srcpad));
  return pmf_pad_push(dec->srcpad, out);
}

// The headers in the caps are read before the stream's packets. Streaming thread.
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  auto *dec = PMF_KATE_DEC(PMF_PAD_PARENT(pad));
  for (PmfBuffer *header : pmf::kate::headers_of_caps(caps))
    if (pmf::kate::is_header(header) && read_header(dec, header) != PMF_FLOW_OK)
      return FALSE;
  pmf::CapsRef out(pmf::kAdopt, pmf_caps_from_string("text/x-pango-markup"));
  return pmf_pad_set_caps(dec->srcpad, out.get());
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *dec = PMF_KATE_DEC(PMF_PAD_PARENT(pad));
  PmfKateDecPrivate *priv = priv_of(dec);
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP && priv->decoding)
    kate_decode_seek(&priv->decoder);
  return pmf_pad_push_event(dec->srcpad, event);
}

// Application thread.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *dec = PMF_KATE_DEC(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    priv_of(dec)->reset();
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_kate_dec_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    priv_of(dec)->reset();
  return ret;
}

void finalize(GObject *object) noexcept {
  pmf_kate_dec_private_delete(PMF_KATE_DEC(object));
  G_OBJECT_CLASS(pmf_kate_dec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_kate_dec_class_init(PmfKateDecClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Kate stream text decoder",
                                       "Codec/Decoder/Subtitle", "Decodes the text of Kate streams",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_kate_dec_init(PmfKateDec *dec) {
  pmf_kate_dec_private_new(dec);
  dec->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(dec->sinkpad, chain);
  pmf_pad_set_event_function(dec->sinkpad, sink_event);
  pmf_pad_set_setcaps_function(dec->sinkpad, sink_setcaps);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->sinkpad);
  dec->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(dec->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->srcpad);
}
