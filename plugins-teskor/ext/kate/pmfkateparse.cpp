// "kateparse": the Kate stream parser.
#include "plugins-teskor/ext/kate/pmfkateparse.h"

#include "plugins-teskor/ext/kate/kateutil.h"

#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmftagsetter.h>

#include <vector>

// Collects the header packets of a Kate stream, sends them on together, then stamps and forwards
// the data packets. chain() gives each packet to the class's parse_packet slot; the default one
// feeds headers to the reader and calls push_headers() when the set is complete, and push_data()
// for the rest. sink_event() holds serialized events back until then, so downstream gets the caps,
// the waiting events, the headers and the data in that order. A decoder runs alongside only to
// learn the events' times.
PMF_DEBUG_CATEGORY_EXTERN(pmf_kateparse_debug);
#define PMF_CAT_DEFAULT pmf_kateparse_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("subtitle/x-kate; application/x-kate"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("subtitle/x-kate; application/x-kate"));

// The streaming thread (and state changes while no data flows).
struct PmfKateParsePrivate {
  // Its info() is what the decoder is set up on and what times are worked out from, so it must
  // outlive the decoder.
  pmf::kate::HeaderReader reader;
  std::vector<pmf::MiniObjectRef<PmfBuffer>> headers;
  std::vector<pmf::MiniObjectRef<PmfEvent>> waiting_events;  // until the headers are out
  // Opens the way for data packets and serialized events; set only by push_headers().
  bool headers_sent = false;
  // A decoder of the data packets, for their events' times, once the headers are read.
  bool decoding = false;
  kate_state decoder{};

  ~PmfKateParsePrivate() { stop_decoding(); }
  void stop_decoding() {
    if (decoding)
      kate_clear(&decoder);
    decoding = false;
  }
  // The decoder goes first, as it was set up on the reader's info.
  void reset() {
    stop_decoding();
    reader.reset();
    headers.clear();
    waiting_events.clear();
    headers_sent = false;
  }
};

}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(PmfKateParse, pmf_kate_parse, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfKateParse, pmf_kate_parse, PmfKateParsePrivate)

namespace {

PmfKateParsePrivate *priv_of(PmfKateParse *parse) {
  return static_cast<PmfKateParsePrivate *>(pmf_kate_parse_get_instance_private(parse));
}

void push_waiting_events(PmfKateParse *parse) {
  // The list is moved out and emptied before anything is pushed, so no event can be sent twice.
  auto events = std::move(priv_of(parse)->waiting_events);
  priv_of(parse)->waiting_events.clear();
  for (auto &event : events)
    pmf_pad_push_event(parse->srcpad, event.release());
}

// Sends the headers with their caps, after the events that waited for them. Streaming thread.
PmfFlowReturn push_headers(PmfKateParse *parse) {
  PmfKateParsePrivate *priv = priv_of(parse);
  // Borrowed pointers; priv->headers keeps the references.
  std::vector<PmfBuffer *> headers;
  for (const auto &h : priv->headers)
    headers.push_back(h.get());
  pmf::CapsRef caps(pmf::kAdopt,
                    pmf::kate::caps_with_headers(priv->reader.info().category, headers));
  pmf_pad_set_caps(parse->srcpad, caps.get());
  priv->headers_sent = true;
  // Failure here is not fatal: push_data() then falls back on the granule positions.
  if (kate_decode_init(&priv->decoder, const_cast<kate_info *>(&priv->reader.info())) == 0)
    priv->decoding = true;
  push_waiting_events(parse);
  PmfFlowReturn ret = PMF_FLOW_OK;
  for (PmfBuffer *header : headers) {
    // The extra reference leaves the stored header in place while "out" gets the caps and is given
    // away.
    PmfBuffer *out = pmf_buffer_make_metadata_writable(pmf_buffer_ref(header));
    pmf_buffer_set_caps(out, caps.get());
    // After a failed push the other headers are only released, and ret keeps the first failure.
    if (ret == PMF_FLOW_OK)
      ret = pmf_pad_push(parse->srcpad, out);
    else
      pmf_buffer_unref(out);
  }
  return ret;
}

// Stamps a data packet with its event's times, else its granule position's, and pushes it.
// Streaming thread.
PmfFlowReturn push_data(PmfKateParse *parse, PmfBuffer *buffer) {
  PmfKateParsePrivate *priv = priv_of(parse);
  // This may return another buffer, so the old pointer must not be used again.
  buffer = pmf_buffer_make_metadata_writable(buffer);
  bool stamped = false;
  if (priv->decoding) {
    kate_packet packet;
    // The packet only points at the buffer's bytes, so there is nothing to clear afterwards.
    kate_packet_wrap(&packet, PMF_BUFFER_SIZE(buffer), PMF_BUFFER_DATA(buffer));
    const kate_event *event = nullptr;
    // A packet can be decoded and still yield no event, as the end packet does; it then takes the
    // branch below.
    if (kate_decode_packetin(&priv->decoder, &packet) >= 0 &&
        kate_decode_eventout(&priv->decoder, &event) == 0 && event) {
      pmf::kate::event_times(priv->reader.info(), event, &PMF_BUFFER_TIMESTAMP(buffer),
                             &PMF_BUFFER_DURATION(buffer));
      stamped = true;
    }
  }
  // A granule position gives one point in time and no length, hence no duration. Without a valid
  // end offset the buffer keeps the times it came with.
  if (!stamped && PMF_BUFFER_OFFSET_END_IS_VALID(buffer)) {
    PMF_BUFFER_TIMESTAMP(buffer) =
        priv->reader.granule_time(static_cast<gint64>(PMF_BUFFER_OFFSET_END(buffer)));
    PMF_BUFFER_DURATION(buffer) = PMF_CLOCK_TIME_NONE;
  }
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(parse->srcpad));
  return pmf_pad_push(parse->srcpad, buffer);
}

// The default parse_packet: headers into the caps, data packets stamped and pushed. Streaming
// thread.
PmfFlowReturn parse_packet(PmfKateParse *parse, PmfBuffer *buffer) {
  PmfKateParsePrivate *priv = priv_of(parse);
  if (!pmf::kate::is_header(buffer)) {
    if (!priv->headers_sent) {
      PMF_WARNING_OBJECT(parse, "dropping a data packet that came before the headers");
      pmf_buffer_unref(buffer);
      // The flow stays OK, so a stream joined midway goes on until its headers come.
      return PMF_FLOW_OK;
    }
    return push_data(parse, buffer);
  }
  // Headers sent again after the stream's (from caps, or a repeat) are dropped.
  if (priv->reader.complete()) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  // The packet in hand is not in the list yet, hence the + 1 in the message: after two good
  // headers it names packet 3.
  if (priv->reader.read(buffer) < 0) {
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(parse, STREAM, DECODE, (NULL),
                      ("header packet %zu is not a Kate header", priv->headers.size() + 1));
    return PMF_FLOW_ERROR;
  }
  // The list takes over the buffer. The packet that completes the set triggers push_headers(),
  // once a stream, since later headers are dropped above.
  priv->headers.emplace_back(pmf::kAdopt, buffer);
  return priv->reader.complete() ? push_headers(parse) : PMF_FLOW_OK;
}

PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *parse = PMF_KATE_PARSE(PMF_PAD_PARENT(pad));
  // Going through the class slot lets a subclass see every packet before the default handling.
  return PMF_KATE_PARSE_GET_CLASS(parse)->parse_packet(parse, buffer);
}

// Streaming thread.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *parse = PMF_KATE_PARSE(PMF_PAD_PARENT(pad));
  PmfKateParsePrivate *priv = priv_of(parse);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_START:
      return pmf_pad_push_event(parse->srcpad, event);
    case PMF_EVENT_FLUSH_STOP:
      // The decoder must drop its old position before data from the new one arrives.
      if (priv->decoding)
        kate_decode_seek(&priv->decoder);
      return pmf_pad_push_event(parse->srcpad, event);
    case PMF_EVENT_TAG:
      // The plain parser has no tag setter; PmfKateTag adds one. Either way the event then waits
      // or passes like the others.
      if (PMF_IS_TAG_SETTER(parse)) {
        PmfTagList *list = nullptr;
        pmf_event_parse_tag(event, &list);
        pmf_tag_setter_merge_tags(PMF_TAG_SETTER(parse), list,
                                  pmf_tag_setter_get_tag_merge_mode(PMF_TAG_SETTER(parse)));
      }
      break;
    case PMF_EVENT_EOS:
      // A stream that ended before its headers: what waited goes out now.
      if (!priv->headers_sent) {
        push_waiting_events(parse);
        PMF_ELEMENT_WARNING(
            parse, STREAM, DECODE, (NULL),
            ("the stream ended after %zu of its header packets", priv->headers.size()));
      }
      return pmf_pad_push_event(parse->srcpad, event);
    default:
      break;
  }
  // Returns TRUE although nothing was sent, since the event has been taken over. Events that are
  // not serialized pass at once.
  if (!priv->headers_sent && PMF_EVENT_IS_SERIALIZED(event)) {
    priv->waiting_events.emplace_back(pmf::kAdopt, event);
    return TRUE;
  }
  return pmf_pad_push_event(parse->srcpad, event);
}

// Application thread.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *parse = PMF_KATE_PARSE(element);
  // On the way up the reset comes before the parent's handler, and on the way down after it, so
  // that both run while no data flows.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    priv_of(parse)->reset();
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_kate_parse_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    priv_of(parse)->reset();
  return ret;
}

void finalize(GObject *object) noexcept {
  // The private part's destructor clears the decoder if one is still set up.
  pmf_kate_parse_private_delete(PMF_KATE_PARSE(object));
  G_OBJECT_CLASS(pmf_kate_parse_parent_class)->finalize(object);
}

}  // namespace

static void pmf_kate_parse_class_init(PmfKateParseClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  // Only the default: a subclass's class_init runs later and may replace it, keeping this one
  // within reach through its parent class.
  klass->parse_packet = parse_packet;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Kate stream parser", "Codec/Parser/Subtitle",
                                       "Parses Kate streams into headers and packets",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_kate_parse_init(PmfKateParse *parse) {
  // Must come before the pad functions are set, as they use the private part.
  pmf_kate_parse_private_new(parse);
  parse->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(parse->sinkpad, chain);
  pmf_pad_set_event_function(parse->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(parse), parse->sinkpad);
  parse->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(parse->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(parse), parse->srcpad);
}
