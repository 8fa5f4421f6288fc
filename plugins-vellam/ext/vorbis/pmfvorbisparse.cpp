// "vorbisparse": the Vorbis stream parser.
#include "plugins-vellam/ext/vorbis/pmfvorbisparse.h"

#include <pmf/pmftagsetter.h>

#include <vector>

#include "plugins-vellam/ext/vorbis/vorbiscommon.h"

// Turns a run of Vorbis packets into a stream with caps and timestamps. The chain function passes
// each packet to the class's parse_packet slot, whose default counts packets and keeps the first
// three as headers. The third one triggers push_headers, which sets the source caps, then releases
// the waiting events, then the headers. Later packets go to push_audio, which works from the
// granule position and block size of the packet before, so packets must come in stream order. A
// flush forgets those two values; reset() also forgets the headers and the packet count.
PMF_DEBUG_CATEGORY(pmf_vorbisparse_debug);
#define PMF_CAT_DEFAULT pmf_vorbisparse_debug

namespace {

PmfStaticPadTemplate sink_factory = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS("audio/x-vorbis"));
PmfStaticPadTemplate src_factory =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-vorbis"));

constexpr guint kHeaderCount = 3;

// |packetno| counts from 1, libvorbis from 0: packet 1 becomes number 0 with b_o_s set, without
// which libvorbis refuses the identification header. The result points into the buffer's data, so
// it must not outlive the buffer.
ogg_packet packet_of(PmfBuffer *buffer, guint packetno) {
  ogg_packet op{};
  op.packet = PMF_BUFFER_DATA(buffer);
  op.bytes = long(PMF_BUFFER_SIZE(buffer));
  op.b_o_s = packetno == 1;
  op.packetno = ogg_int64_t(packetno) - 1;
  op.granulepos = -1;
  return op;
}

// The pointers are nulled because this runs again on the same object: reset() may be followed by
// another reset() or by finalize.
void free_lists(PmfVorbisParse *parse) {
  g_list_free_full(parse->streamheader, [](gpointer b) { pmf_buffer_unref(PMF_BUFFER(b)); });
  parse->streamheader = nullptr;
  g_list_free_full(parse->event_queue, [](gpointer e) { pmf_event_unref(PMF_EVENT(e)); });
  parse->event_queue = nullptr;
  g_list_free_full(parse->buffer_queue, [](gpointer b) { pmf_buffer_unref(PMF_BUFFER(b)); });
  parse->buffer_queue = nullptr;
}

void reset(PmfVorbisParse *parse) {
  free_lists(parse);
  // Clearing frees what libvorbis allocated while reading headers. It has to precede the init
  // calls, which overwrite the structs without freeing anything.
  vorbis_comment_clear(&parse->vc);
  vorbis_info_clear(&parse->vi);
  vorbis_info_init(&parse->vi);
  vorbis_comment_init(&parse->vc);
  parse->packetno = 0;
  parse->streamheader_sent = FALSE;
  parse->prev_granulepos = -1;
  parse->prev_blocksize = 0;
  parse->sample_rate = 0;
}

}  // namespace

G_DEFINE_TYPE(PmfVorbisParse, pmf_vorbis_parse, PMF_TYPE_ELEMENT)

namespace {

// Sends the headers with their caps, then the events that waited for them. Streaming thread.
PmfFlowReturn push_headers(PmfVorbisParse *parse) {
  std::vector<PmfBuffer *> headers;
  // Borrowed pointers: the references stay with the streamheader list, which outlives this call.
  for (GList *l = parse->streamheader; l; l = l->next)
    headers.push_back(PMF_BUFFER(l->data));
  PmfCaps *caps = pmf::vorbis::caps_with_headers(gint(parse->vi.rate), parse->vi.channels, headers);
  pmf_pad_set_caps(parse->srcpad, caps);
  parse->streamheader_sent = TRUE;

  // Events were prepended as they came, so reversing restores arrival order.
  GList *events = g_list_reverse(parse->event_queue);
  parse->event_queue = nullptr;
  // A new segment waits for the caps; the other events keep their order.
  for (GList *l = events; l; l = l->next)
    pmf_pad_push_event(parse->srcpad, PMF_EVENT(l->data));
  g_list_free(events);

  PmfFlowReturn ret = PMF_FLOW_OK;
  for (PmfBuffer *header : headers) {
    // Headers keep the times and offsets they came with.
    PmfBuffer *out = pmf_buffer_make_metadata_writable(pmf_buffer_ref(header));
    pmf_buffer_set_caps(out, caps);
    // After a failed push the remaining headers are released unsent, and the first failure is what
    // the caller gets.
    if (ret == PMF_FLOW_OK)
      ret = pmf_pad_push(parse->srcpad, out);
    else
      pmf_buffer_unref(out);
  }
  pmf_caps_unref(caps);
  return ret;
}

// Stamps an audio packet from granule positions and pushes it. Streaming thread.
PmfFlowReturn push_audio(PmfVorbisParse *parse, PmfBuffer *buffer) {
  ogg_packet op = packet_of(buffer, parse->packetno);
  // Audio packets have the lowest bit of their first byte clear, header packets (types 1, 3 and 5)
  // have it set. An empty packet is refused before its first byte is read.
  const long blocksize = PMF_BUFFER_SIZE(buffer) > 0 && (PMF_BUFFER_DATA(buffer)[0] & 1) == 0
                             ? vorbis_packet_blocksize(&parse->vi, &op)
                             : -1;
  // A dropped packet is no flow error, and it leaves the previous block size and granule position
  // alone, so the next packet is timed as if it had not come.
  if (blocksize <= 0) {
    PMF_WARNING_OBJECT(parse, "dropping a packet that is no audio packet of this stream");
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  // Neighbouring blocks overlap, so a packet completes a quarter of the sum of both block sizes:
  // 256 followed by 2048 gives (256 + 2048) / 4 = 576 samples. The first packet after the start or
  // a flush has nothing to overlap with and completes none.
  gint64 samples = parse->prev_blocksize ? (parse->prev_blocksize + blocksize) / 4 : 0;
  parse->prev_blocksize = gint32(blocksize);
  gint64 granule;
  if (PMF_BUFFER_OFFSET_END_IS_VALID(buffer) && gint64(PMF_BUFFER_OFFSET_END(buffer)) >= 0) {
    granule = gint64(PMF_BUFFER_OFFSET_END(buffer));
    // The last packet may end before its block does.
    if (parse->prev_granulepos >= 0)
      samples = CLAMP(granule - parse->prev_granulepos, 0, samples);
  } else {
    // Without an end offset the count runs on from the previous packet; the -1 of a fresh start
    // counts as 0.
    granule = MAX(parse->prev_granulepos, 0) + samples;
  }
  parse->prev_granulepos = granule;
  const gint rate = gint(parse->sample_rate);
  buffer = pmf_buffer_make_metadata_writable(buffer);
  const gint64 start = MAX(granule - samples, 0);
  PMF_BUFFER_TIMESTAMP(buffer) = pmf::vorbis::samples_to_time(start, rate);
  // The difference of two converted positions, rather than a converted sample count, makes the end
  // of this buffer equal the start of the next when positions run on, with no rounding error
  // building up.
  PMF_BUFFER_DURATION(buffer) =
      pmf::vorbis::samples_to_time(granule, rate) - PMF_BUFFER_TIMESTAMP(buffer);
  PMF_BUFFER_OFFSET(buffer) = guint64(start);
  PMF_BUFFER_OFFSET_END(buffer) = guint64(granule);
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(parse->srcpad));
  return pmf_pad_push(parse->srcpad, buffer);
}

// The default parse_packet: headers into the caps, audio stamped and pushed. Streaming thread.
PmfFlowReturn pmf_vorbis_parse_parse_packet(PmfVorbisParse *parse, PmfBuffer *buffer) {
  // Counted before the checks, so the three headers are packets 1 to 3 and packet 4 is the first
  // audio packet.
  parse->packetno++;
  if (parse->packetno > kHeaderCount)
    return push_audio(parse, buffer);

  ogg_packet op = packet_of(buffer, parse->packetno);
  if (vorbis_synthesis_headerin(&parse->vi, &parse->vc, &op) < 0) {
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(parse, STREAM, DECODE, (NULL),
                      ("packet %u is not a Vorbis header packet", parse->packetno));
    return PMF_FLOW_ERROR;
  }
  // The list takes over the caller's reference; free_lists() drops it.
  parse->streamheader = g_list_append(parse->streamheader, buffer);
  if (parse->packetno < kHeaderCount)
    return PMF_FLOW_OK;
  // The rate is taken over only once all three headers have parsed; push_audio, which needs it,
  // runs only for later packets.
  parse->sample_rate = guint32(parse->vi.rate);
  return push_headers(parse);
}

// Streaming thread.
PmfFlowReturn pmf_vorbis_parse_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *parse = PMF_VORBIS_PARSE(PMF_PAD_PARENT(pad));
  // Dispatching through the class lets a subclass see and replace a packet before it is counted or
  // parsed.
  return PMF_VORBIS_PARSE_GET_CLASS(parse)->parse_packet(parse, buffer);
}

// Streaming thread.
gboolean pmf_vorbis_parse_sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *parse = PMF_VORBIS_PARSE(PMF_PAD_PARENT(pad));
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_START:
      return pmf_pad_push_event(parse->srcpad, event);
    case PMF_EVENT_FLUSH_STOP:
      // Data after a flush need not continue what came before, so overlap and position start
      // afresh. The packet count stays: the headers are not expected again.
      parse->prev_granulepos = -1;
      parse->prev_blocksize = 0;
      return pmf_pad_push_event(parse->srcpad, event);
    case PMF_EVENT_TAG:
      if (PMF_IS_TAG_SETTER(parse)) {
        PmfTagList *list = nullptr;
        pmf_event_parse_tag(event, &list);
        pmf_tag_setter_merge_tags(PMF_TAG_SETTER(parse), list,
                                  pmf_tag_setter_get_tag_merge_mode(PMF_TAG_SETTER(parse)));
      }
      // Merged or not, the tag event itself goes on like other events below.
      break;
    case PMF_EVENT_EOS:
      // A stream that ended before its headers: what waited goes out now.
      if (!parse->streamheader_sent) {
        // EOS must come last, so the queue is emptied ahead of it. No caps have been set in this
        // case.
        GList *events = g_list_reverse(parse->event_queue);
        parse->event_queue = nullptr;
        for (GList *l = events; l; l = l->next)
          pmf_pad_push_event(parse->srcpad, PMF_EVENT(l->data));
        g_list_free(events);
      }
      return pmf_pad_push_event(parse->srcpad, event);
    default:
      break;
  }
  // Only serialized events wait, as their place relative to the data matters; others pass at once.
  if (!parse->streamheader_sent && PMF_EVENT_IS_SERIALIZED(event)) {
    parse->event_queue = g_list_prepend(parse->event_queue, event);
    return TRUE;
  }
  return pmf_pad_push_event(parse->srcpad, event);
}

// Application thread.
PmfStateChangeReturn pmf_vorbis_parse_change_state(PmfElement *element,
                                                   PmfStateChange transition) noexcept {
  auto *parse = PMF_VORBIS_PARSE(element);
  // Resetting before the parent's handler on the way up and after it on the way down keeps reset()
  // away from fields the streaming thread is using.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    reset(parse);
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_vorbis_parse_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(parse);
  return ret;
}

void pmf_vorbis_parse_finalize(GObject *object) {
  auto *parse = PMF_VORBIS_PARSE(object);
  free_lists(parse);
  vorbis_comment_clear(&parse->vc);
  vorbis_info_clear(&parse->vi);
  G_OBJECT_CLASS(pmf_vorbis_parse_parent_class)->finalize(object);
}

}  // namespace

static void pmf_vorbis_parse_class_init(PmfVorbisParseClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = pmf_vorbis_parse_finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf_vorbis_parse_change_state;
  klass->parse_packet = pmf_vorbis_parse_parse_packet;
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_set_details_simple(element_class, "VorbisParse", "Codec/Parser/Audio",
                                       "parse raw vorbis streams",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_vorbis_parse_init(PmfVorbisParse *parse) {
  parse->sinkpad = pmf_pad_new_from_static_template(&sink_factory, "sink");
  pmf_pad_set_chain_function(parse->sinkpad, pmf_vorbis_parse_chain);
  pmf_pad_set_event_function(parse->sinkpad, pmf_vorbis_parse_sink_event);
  pmf_element_add_pad(PMF_ELEMENT(parse), parse->sinkpad);

  parse->srcpad = pmf_pad_new_from_static_template(&src_factory, "src");
  // The caps come from the stream's own headers in push_headers, not from negotiation.
  pmf_pad_use_fixed_caps(parse->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(parse), parse->srcpad);

  // reset() and finalize clear these structs, so they must be valid from construction on, even if
  // no packet ever arrives.
  vorbis_info_init(&parse->vi);
  vorbis_comment_init(&parse->vc);
  parse->prev_granulepos = -1;
}
