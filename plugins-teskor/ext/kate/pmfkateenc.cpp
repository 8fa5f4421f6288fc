// "kateenc": text into Kate streams.
#include "plugins-teskor/ext/kate/pmfkateenc.h"

#include "plugins-teskor/ext/kate/kateutil.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmftagsetter.h>
#include <pmf/tag/vorbiscomment.h>

#include <cstring>
#include <string>
#include <vector>

// Encodes text buffers into Kate packets through libkate. The first buffer makes chain() call
// start(), which copies the properties, sets up the encoder and pushes the headers; after that
// each text becomes one event, sent by push_packet(). sink_event() merges tags into the tag setter
// and, at end of stream, has finish() send the end packet before the event goes on. Tags and
// properties count only up to start(), since the headers are written once. stop() frees the
// encoder and makes the element ready for another start().
PMF_DEBUG_CATEGORY_EXTERN(pmf_kateenc_debug);
#define PMF_CAT_DEFAULT pmf_kateenc_debug

namespace {

// Both input forms share this pad; sink_setcaps() notes which one is coming.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("text/plain; text/x-pango-markup"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("subtitle/x-kate; application/x-kate"));

// PROP_0 takes up the number 0, which GObject does not accept as a property id.
enum {
  PROP_0,
  PROP_LANGUAGE,
  PROP_CATEGORY,
};

// Serves as both the initial value in Locked and the default in the property's spec, so the two
// cannot drift apart.
constexpr char kDefaultCategory[] = "SUB";
// How long an event lasts whose buffer has no duration.
constexpr PmfClockTime kDefaultEventDuration = 2 * PMF_SECOND;
// Granules a second (libkate's time resolution) and the longest event the granule positions
// allow for, in seconds.
constexpr kate_float kGranuleResolution = 0.001;
constexpr kate_float kMaxEventLength = 1000;

struct PmfKateEncPrivate {
  // Under the object lock.
  struct Locked {
    std::string language;
    std::string category = kDefaultCategory;
  };
  // Call get() only with the object lock held, as start(), set_property() and get_property() do.
  pmf::ObjectLocked<Locked> locked;
  // The rest: streaming thread (and state changes while no data flows).
  bool markup = false;   // the input is Pango markup
  bool started = false;  // the encoder is set up and its headers went out
  // Keeps a second end-of-stream event from making a second end packet.
  bool finished = false;
  kate_info info{};
  kate_state encoder{};
  // The latest end of the events so far: the start of a text without timestamp, and the time of
  // the end packet.
  PmfClockTime last_end = 0;
  pmf::CapsRef caps;  // of the stream out

  ~PmfKateEncPrivate() { stop(); }
  // May run more than once: the change to READY calls it and so does the destructor, and "started"
  // guards the libkate structures. The encoder is cleared before the info because it was set up on
  // that info. "markup" is left as it is, since it belongs to the caps of the input.
  void stop() {
    if (started) {
      kate_clear(&encoder);
      kate_info_clear(&info);
    }
    started = false;
    finished = false;
    last_end = 0;
    caps.reset();
  }
};

}  // namespace

// The tag setter interface is what makes the PMF_TAG_SETTER casts in fill_comments() and
// sink_event() valid.
G_DEFINE_TYPE_WITH_CODE(PmfKateEnc, pmf_kate_enc, PMF_TYPE_ELEMENT,
                        G_ADD_PRIVATE(PmfKateEnc)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_TAG_SETTER, nullptr))
PMF_DEFINE_CXX_PRIVATE(PmfKateEnc, pmf_kate_enc, PmfKateEncPrivate)

namespace {

PmfKateEncPrivate *priv_of(gpointer enc) {
  return static_cast<PmfKateEncPrivate *>(pmf_kate_enc_get_instance_private(PMF_KATE_ENC(enc)));
}

// A buffer holding |packet|'s bytes.
PmfBuffer *buffer_of(const kate_packet &packet) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(packet.nbytes));
  // The bytes are copied, so the caller can clear the packet as soon as it has the buffer.
  std::memcpy(PMF_BUFFER_DATA(buffer), packet.data, packet.nbytes);
  return buffer;
}

// The comment header's fields: the tags of the tag setter (with those of tag events merged).
void fill_comments(PmfKateEnc *enc, kate_comment *comment) {
  const PmfTagList *tags = pmf_tag_setter_get_tag_list(PMF_TAG_SETTER(enc));
  // Without tags, the comment header gets no fields from here.
  if (!tags)
    return;
  // The tag library writes the fields; libkate takes them one by one.
  pmf::MiniObjectRef<PmfBuffer> record(
      pmf::kAdopt, pmf_tag_list_to_vorbiscomment_buffer(tags, nullptr, 0, nullptr));
  const guint8 *data = PMF_BUFFER_DATA(record.get());
  const gsize size = PMF_BUFFER_SIZE(record.get());
  // The record opens with a 4-byte little-endian length and the vendor string, which is skipped.
  // With a vendor of 10 bytes the field count is at offset 14 and the first field's length at 18.
  gsize pos = 4 + PMF_READ_UINT32_LE(data);
  const guint32 count = PMF_READ_UINT32_LE(data + pos);
  pos += 4;
  // Each field is a 4-byte length and that many bytes. The loop condition keeps the length inside
  // the record, and a field longer than what remains ends the loop. As pos is at most size there,
  // size - pos cannot wrap.
  for (guint32 i = 0; i < count && pos + 4 <= size; ++i) {
    const guint32 length = PMF_READ_UINT32_LE(data + pos);
    pos += 4;
    if (length > size - pos)
      break;
    kate_comment_add_length(comment, reinterpret_cast<const char *>(data + pos), length);
    pos += length;
  }
}

// Sets up the encoder and sends the headers with their caps. Streaming thread.
PmfFlowReturn start(PmfKateEnc *enc) {
  PmfKateEncPrivate *priv = priv_of(enc);
  std::string language, category;
  {
    // The strings are copied so that the lock is not held during the libkate calls and the pushes.
    pmf::MutexGuard guard(pmf::object_lock(enc));
    language = priv->locked.get(enc).language;
    category = priv->locked.get(enc).category;
  }
  kate_info_init(&priv->info);
  kate_info_set_granule_encoding(&priv->info, kGranuleResolution, kMaxEventLength, kMaxEventLength);
  int ret = kate_info_set_language(&priv->info, language.c_str());
  // The category is tried only after the language was accepted, so ret keeps the first failure.
  if (ret == 0)
    ret = kate_info_set_category(&priv->info, category.c_str());
  if (ret < 0) {
    // "started" is still false, so stop() would not free the info; it has to be cleared here, and
    // again below if the encoder set-up fails.
    kate_info_clear(&priv->info);
    PMF_ELEMENT_ERROR(enc, LIBRARY, SETTINGS, (NULL),
                      ("libkate refused language \"%s\" or category \"%s\": %d", language.c_str(),
                       category.c_str(), ret));
    return PMF_FLOW_ERROR;
  }
  ret = kate_encode_init(&priv->encoder, &priv->info);
  if (ret < 0) {
    kate_info_clear(&priv->info);
    PMF_ELEMENT_ERROR(enc, LIBRARY, INIT, (NULL), ("libkate encoder set-up failed: %d", ret));
    return PMF_FLOW_ERROR;
  }
  // Set before the headers are made: from here on stop() frees the encoder and the info, whatever
  // fails below.
  priv->started = true;

  kate_comment comment;
  kate_comment_init(&comment);
  fill_comments(enc, &comment);
  std::vector<pmf::MiniObjectRef<PmfBuffer>> headers;
  kate_packet packet;
  // Zero means one more header packet; a positive result ends the headers and a negative one is an
  // error.
  while ((ret = kate_encode_headers(&priv->encoder, &comment, &packet)) == 0) {
    PmfBuffer *header = buffer_of(packet);
    kate_packet_clear(&packet);
    // Headers have granule position 0; data packets get the encoder's position in push_packet().
    PMF_BUFFER_OFFSET_END(header) = 0;
    headers.emplace_back(pmf::kAdopt, header);
  }
  // Cleared before ret is looked at, so that the failure path frees it too.
  kate_comment_clear(&comment);
  if (ret < 0) {
    PMF_ELEMENT_ERROR(enc, STREAM, ENCODE, (NULL), ("libkate made no headers: %d", ret));
    return PMF_FLOW_ERROR;
  }
  // Borrowed pointers; "headers" keeps the references. The caps need the whole set of headers, so
  // nothing is pushed until all have been made.
  std::vector<PmfBuffer *> plain;
  for (const auto &h : headers)
    plain.push_back(h.get());
  priv->caps.reset(pmf::kate::caps_with_headers(category.c_str(), plain));
  if (!pmf_pad_set_caps(enc->srcpad, priv->caps.get())) {
    PMF_ELEMENT_ERROR(enc, CORE, NEGOTIATION, (NULL), ("downstream refused the Kate caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  for (auto &header : headers) {
    pmf_buffer_set_caps(header.get(), priv->caps.get());
    // The push takes over the reference. If it fails, the headers not yet sent are freed with the
    // vector.
    const PmfFlowReturn flow = pmf_pad_push(enc->srcpad, header.release());
    if (flow != PMF_FLOW_OK)
      return flow;
  }
  return PMF_FLOW_OK;
}

// Pushes |packet| stamped from |start| to |end| with the encoder's granule position.
PmfFlowReturn push_packet(PmfKateEnc *enc, const kate_packet &packet, PmfClockTime start,
                          PmfClockTime end) {
  PmfKateEncPrivate *priv = priv_of(enc);
  PmfBuffer *buffer = buffer_of(packet);
  PMF_BUFFER_TIMESTAMP(buffer) = start;
  PMF_BUFFER_DURATION(buffer) = end - start;
  // The position is that of the packet encoded last, so this must run before anything else is
  // encoded.
  PMF_BUFFER_OFFSET_END(buffer) = static_cast<guint64>(kate_encode_get_granule(&priv->encoder));
  pmf_buffer_set_caps(buffer, priv->caps.get());
  return pmf_pad_push(enc->srcpad, buffer);
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *in) noexcept {
  auto *enc = PMF_KATE_ENC(PMF_PAD_PARENT(pad));
  PmfKateEncPrivate *priv = priv_of(enc);
  // Owns the input from here, so every return below drops it.
  pmf::MiniObjectRef<PmfBuffer> buffer(pmf::kAdopt, in);
  // Comes before the check for empty text, so even an empty first buffer sends the headers.
  if (!priv->started)
    if (PmfFlowReturn ret = start(enc); ret != PMF_FLOW_OK)
      return ret;
  // Texts may end in zero bytes.
  gsize size = PMF_BUFFER_SIZE(in);
  const char *text = reinterpret_cast<const char *>(PMF_BUFFER_DATA(in));
  // "Hi" followed by two zero bytes goes from size 4 to 2; a buffer of nothing but zeros comes to
  // 0 and makes no event.
  while (size > 0 && text[size - 1] == '\0')
    --size;
  if (size == 0)
    return PMF_FLOW_OK;
  // Checked ahead of the encoder. A bad text costs only its own event: the flow stays OK and
  // last_end does not move.
  if (kate_text_validate(kate_utf8, text, size) < 0) {
    PMF_ELEMENT_WARNING(enc, STREAM, ENCODE, (NULL), ("dropping text that is not UTF-8"));
    return PMF_FLOW_OK;
  }
  // A text without timestamp follows the latest end. With last_end at 5 s and no duration either,
  // the event runs from 5 s to 7 s.
  const PmfClockTime start =
      PMF_BUFFER_TIMESTAMP_IS_VALID(in) ? PMF_BUFFER_TIMESTAMP(in) : priv->last_end;
  const PmfClockTime end =
      start + (PMF_BUFFER_DURATION_IS_VALID(in) ? PMF_BUFFER_DURATION(in) : kDefaultEventDuration);
  // Per event: libkate's headers do not carry a stream-wide markup type.
  kate_encode_set_markup_type(&priv->encoder, priv->markup ? kate_markup_simple : kate_markup_none);
  kate_packet packet;
  const int ret =
      kate_encode_text_raw_times(&priv->encoder, pmf::kate::time_to_granules(priv->info, start),
                                 pmf::kate::time_to_granules(priv->info, end), text, size, &packet);
  if (ret < 0) {
    // Out of order or too long for the granule positions.
    PMF_ELEMENT_WARNING(
        enc, STREAM, ENCODE, (NULL),
        ("libkate refused the text from %" PMF_TIME_FORMAT " to %" PMF_TIME_FORMAT ": %d",
         PMF_TIME_ARGS(start), PMF_TIME_ARGS(end), ret));
    return PMF_FLOW_OK;
  }
  // A short event inside a longer one must not move the end back: after 0 to 10 s and then 2 to 4
  // s it stays at 10 s.
  priv->last_end = MAX(priv->last_end, end);
  // The result is kept so that the packet can be cleared before returning.
  const PmfFlowReturn flow = push_packet(enc, packet, start, end);
  kate_packet_clear(&packet);
  return flow;
}

// The stream's end packet. Streaming thread.
void finish(PmfKateEnc *enc) {
  PmfKateEncPrivate *priv = priv_of(enc);
  // A stream that ends without any text still gets its headers and an end packet.
  if (!priv->started && start(enc) != PMF_FLOW_OK)
    return;
  if (priv->finished)
    return;
  priv->finished = true;
  kate_packet packet;
  if (kate_encode_finish(&priv->encoder, -1, &packet) < 0)
    return;
  // Start and end are the same, which gives a duration of 0. The flow result is not needed, as the
  // end-of-stream event follows in any case.
  push_packet(enc, packet, priv->last_end, priv->last_end);
  kate_packet_clear(&packet);
}

gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  auto *enc = PMF_KATE_ENC(PMF_PAD_PARENT(pad));
  // chain() hands this to libkate for each event, so new caps in mid-stream take effect with the
  // next text.
  priv_of(enc)->markup =
      pmf_structure_has_name(pmf_caps_get_structure(caps, 0), "text/x-pango-markup");
  return TRUE;
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *enc = PMF_KATE_ENC(PMF_PAD_PARENT(pad));
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_TAG: {
      PmfTagList *list = nullptr;
      pmf_event_parse_tag(event, &list);
      // Only tags merged before start() reach the comment header. The event itself still goes
      // downstream below.
      pmf_tag_setter_merge_tags(PMF_TAG_SETTER(enc), list,
                                pmf_tag_setter_get_tag_merge_mode(PMF_TAG_SETTER(enc)));
      break;
    }
    case PMF_EVENT_EOS:
      // The end packet has to leave before the event, because no data may follow an end of stream.
      finish(enc);
      break;
    default:
      break;
  }
  return pmf_pad_push_event(enc->srcpad, event);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // The parent class goes first, so that stop() frees the encoder only once data no longer flows.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_kate_enc_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    priv_of(element)->stop();
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfKateEncPrivate *priv = priv_of(object);
  pmf::MutexGuard guard(pmf::object_lock(object));
  const char *text = nullptr;
  switch (prop_id) {
    case PROP_LANGUAGE:
      // The value may be NULL, which std::string cannot take; it is stored as an empty string. A
      // change after start() waits for the next stream.
      text = g_value_get_string(value);
      priv->locked.get(object).language = text ? text : "";
      break;
    case PROP_CATEGORY:
      text = g_value_get_string(value);
      priv->locked.get(object).category = text ? text : "";
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfKateEncPrivate *priv = priv_of(object);
  pmf::MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_LANGUAGE:
      // GLib copies the string into the value, so it stays valid after the lock is released.
      g_value_set_string(value, priv->locked.get(object).language.c_str());
      break;
    case PROP_CATEGORY:
      g_value_set_string(value, priv->locked.get(object).category.c_str());
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // Deleting the private part runs stop() through its destructor, while the object still exists;
  // the parent's finalize comes last.
  pmf_kate_enc_private_delete(PMF_KATE_ENC(object));
  G_OBJECT_CLASS(pmf_kate_enc_parent_class)->finalize(object);
}

}  // namespace

static void pmf_kate_enc_class_init(PmfKateEncClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // The defaults here only describe the properties; the real initial values are those in Locked,
  // so the two must agree.
  g_object_class_install_property(
      gobject_class, PROP_LANGUAGE,
      g_param_spec_string("language", "Language",
                          "The language of the stream (e.g. \"fr\" or \"fr_FR\" for French)", "",
                          flags));
  g_object_class_install_property(
      gobject_class, PROP_CATEGORY,
      g_param_spec_string("category", "Category", "The category of the stream", kDefaultCategory,
                          flags));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Kate stream encoder",
                                       "Codec/Encoder/Subtitle", "Encodes text into Kate streams",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_kate_enc_init(PmfKateEnc *enc) {
  // Comes before the pads, whose functions rely on the private part.
  pmf_kate_enc_private_new(enc);
  enc->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(enc->sinkpad, chain);
  pmf_pad_set_event_function(enc->sinkpad, sink_event);
  pmf_pad_set_setcaps_function(enc->sinkpad, sink_setcaps);
  pmf_element_add_pad(PMF_ELEMENT(enc), enc->sinkpad);
  enc->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  // The caps of this pad are those start() sets, not ones worked out with the peer.
  pmf_pad_use_fixed_caps(enc->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(enc), enc->srcpad);
}
