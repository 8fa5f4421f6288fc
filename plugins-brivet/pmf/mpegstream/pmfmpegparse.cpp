// PmfMPEGParse: drives the start-code packetizer from the sink pad and dispatches its chunks
// to the subclass; keeps the pack clock and the output segment.
#include "plugins-brivet/pmf/mpegstream/pmfmpegparse.h"

#include <pmf/cxx/lock.h>
#include <pmf/mpegdemux/mpegdemux-pack.h>

// Input buffers go from the sink pad into the packetizer, and each chunk that comes out is handed
// by its start-code id to a class hook. Pack headers update the clock, which the base turns into
// times counted from the first pack; system headers and packets are left to the subclass. Events
// take a separate path through process_event and send_event to the source pads. The clock, the
// segment and the packetizer's cache are reset together on a flush and on entering or leaving the
// paused state, so times from before and after never mix. Source-pad queries are answered from the
// same clock and mux rate.
PmfDebugCategory *pmf_mpegparse_debug = nullptr;
#define PMF_CAT_DEFAULT pmf_mpegparse_debug

namespace {

using pmf::mpegdemux::kNoScr;

PmfElementClass *parent_class = nullptr;

PmfMPEGParse *parse_of(PmfPad *pad) {
  return PMF_MPEG_PARSE(PMF_PAD_PARENT(pad));
}

void reset(PmfMPEGParse *parse) {
  parse->first_scr = kNoScr;
  parse->current_scr = kNoScr;
  parse->mux_rate = 0;
  parse->current_ts = PMF_CLOCK_TIME_NONE;
  pmf_segment_init(&parse->current_segment, PMF_FORMAT_TIME);
  if (parse->packetize)
    pmf_mpeg_packetize_flush_cache(parse->packetize);
}

// The base's own pack-header handling: SCR and mux rate of MPEG-1 and MPEG-2 packs.
gboolean default_parse_packhead(PmfMPEGParse *parse, PmfBuffer *buffer) noexcept {
  pmf::mpegdemux::PackHeader pack;
  if (!pmf::mpegdemux::read_pack_header(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer), &pack))
    return FALSE;
  // The previous SCR is passed in so that a wrap of the 33-bit counter continues upwards instead
  // of jumping back.
  parse->current_scr = pmf::mpegdemux::unwrap_scr(pack.scr, parse->current_scr);
  // Must be set before adjust_ts runs below, because that subtracts it; the first pack thus gets
  // time 0.
  if (parse->first_scr == kNoScr) {
    parse->first_scr = parse->current_scr;
    PMF_DEBUG_OBJECT(parse, "first SCR %" G_GUINT64_FORMAT, parse->first_scr);
  }
  parse->mux_rate = pack.mux_rate;
  parse->current_ts =
      PMF_MPEG_PARSE_GET_CLASS(parse)->adjust_ts(parse, MPEGTIME_TO_PMFTIME(parse->current_scr));
  PMF_LOG_OBJECT(parse,
                 "SCR %" G_GUINT64_FORMAT ", mux rate %" G_GUINT64_FORMAT
                 " bytes/s, time %" PMF_TIME_FORMAT,
                 parse->current_scr, parse->mux_rate, PMF_TIME_ARGS(parse->current_ts));
  return TRUE;
}

// Clock time of |ts| on the output time line, where the first SCR is 0 (the first segment's
// start); times before the first SCR become 0.
PmfClockTime default_adjust_ts(PmfMPEGParse *parse, PmfClockTime ts) noexcept {
  // Before the first pack there is no origin to subtract, so the time is returned as it came, as
  // is an invalid one.
  if (!PMF_CLOCK_TIME_IS_VALID(ts) || parse->first_scr == kNoScr)
    return ts;
  const PmfClockTime first = MPEGTIME_TO_PMFTIME(parse->first_scr);
  // With a first SCR of 90000 (1 s), a stamp of 3 s becomes 2 s. The comparison is needed because
  // the type is unsigned and an earlier stamp would wrap to a huge time.
  return ts < first ? 0 : ts - first;
}

gboolean default_send_event(PmfMPEGParse *parse, PmfEvent *event) noexcept {
  gboolean sent = FALSE;
  PmfIterator *it = pmf_element_iterate_src_pads(PMF_ELEMENT(parse));
  gpointer item = nullptr;
  bool done = false;
  while (!done) {
    switch (pmf_iterator_next(it, &item)) {
      case PMF_ITERATOR_OK:
        // Each push gives away one reference, so one is added per pad; the caller's own is dropped
        // after the loop, even when there are no pads.
        pmf_event_ref(event);
        // The result is TRUE as soon as one pad accepts the event, whatever the others return.
        sent |= pmf_pad_push_event(PMF_PAD(item), event);
        pmf_object_unref(item);
        break;
      case PMF_ITERATOR_RESYNC:
        pmf_iterator_resync(it);
        break;
      default:
        done = true;
        break;
    }
  }
  pmf_iterator_free(it);
  pmf_event_unref(event);
  return sent;
}

bool has_src_pads(PmfMPEGParse *parse) {
  // The object lock guards the pad count, which may change while pads are added or removed.
  pmf::object_lock(parse)->lock();
  const bool any = PMF_ELEMENT(parse)->numsrcpads > 0;
  pmf::object_lock(parse)->unlock();
  return any;
}

gboolean default_process_event(PmfMPEGParse *parse, PmfEvent *event) noexcept {
  PmfMPEGParseClass *klass = PMF_MPEG_PARSE_GET_CLASS(parse);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT:
      // Upstream speaks bytes; the output time line is the base's own.
      pmf_event_unref(event);
      return TRUE;
    case PMF_EVENT_FLUSH_STOP:
      // Reset first, so the clock and cache hold nothing from before the flush when data flows
      // again.
      reset(parse);
      return klass->send_event(parse, event);
    case PMF_EVENT_EOS:
      // Without source pads the event would reach nobody, so the failure is posted as an element
      // error instead.
      if (!has_src_pads(parse)) {
        PMF_ELEMENT_ERROR(parse, STREAM, DEMUX, (nullptr),
                          ("no streams found before the end of the stream"));
        pmf_event_unref(event);
        return FALSE;
      }
      return klass->send_event(parse, event);
    default:
      return klass->send_event(parse, event);
  }
}

// Streaming thread.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfMPEGParse *parse = parse_of(pad);
  // The hook takes over the event, so nothing is released here.
  return PMF_MPEG_PARSE_GET_CLASS(parse)->process_event(parse, event);
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfMPEGParse *parse = parse_of(pad);
  PmfMPEGParseClass *klass = PMF_MPEG_PARSE_GET_CLASS(parse);
  // The packetizer takes over the input buffer; it must not be used after this call.
  pmf_mpeg_packetize_put(parse->packetize, buffer);
  for (;;) {
    PmfBuffer *chunk = nullptr;
    // Running out of whole chunks is the normal way to finish: the rest stays cached and upstream
    // is told to go on.
    if (pmf_mpeg_packetize_read(parse->packetize, &chunk) != PMF_FLOW_OK)
      return PMF_FLOW_OK;
    PmfFlowReturn ret = PMF_FLOW_OK;
    // The id belongs to the chunk just read and holds until the next read.
    switch (parse->packetize->id) {
      case 0xBA:
        // An unreadable header is only logged. The clock keeps its last values and the chunk still
        // goes on to send_buffer if that is set.
        if (klass->parse_packhead && !klass->parse_packhead(parse, chunk))
          PMF_DEBUG_OBJECT(parse, "pack header not read");
        break;
      case 0xBB:
        if (klass->parse_syshead && !klass->parse_syshead(parse, chunk))
          PMF_DEBUG_OBJECT(parse, "system header not read");
        break;
      case 0xB9:
        PMF_DEBUG_OBJECT(parse, "end code");
        break;
      default:
        // The flag comes from the latest pack header, as the packet header layout differs between
        // MPEG-1 and MPEG-2.
        if (parse->packetize->MPEG2) {
          if (klass->parse_pes)
            ret = klass->parse_pes(parse, chunk);
        } else if (klass->parse_packet) {
          ret = klass->parse_packet(parse, chunk);
        }
        break;
    }
    // The parse hooks only borrow the chunk. Here it is either given to send_buffer or released,
    // so it is freed once on both paths.
    if (ret == PMF_FLOW_OK && klass->send_buffer) {
      ret = klass->send_buffer(parse, chunk, parse->current_ts);
    } else {
      pmf_buffer_unref(chunk);
    }
    if (ret != PMF_FLOW_OK) {
      PMF_DEBUG_OBJECT(parse, "flow %s", pmf_flow_get_name(ret));
      return ret;
    }
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfMPEGParse *parse = PMF_MPEG_PARSE(element);
  // Going up, the reset comes before the parent's transition, ahead of any data; going down, it
  // comes after it, once streaming has stopped. Swapping either order could let the streaming
  // thread use the state while it is cleared.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    reset(parse);
  const PmfStateChangeReturn ret = parent_class->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(parse);
  return ret;
}

void finalize(GObject *object) noexcept {
  PmfMPEGParse *parse = PMF_MPEG_PARSE(object);
  pmf_mpeg_packetize_destroy(parse->packetize);
  parse->packetize = nullptr;
  // Chained up last, because the parent's finalize ends the life of the instance.
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

}  // namespace

// Abstract, so only subclasses can be instantiated. The macro also defines
// pmf_mpeg_parse_parent_class, which class_init stores for chaining up.
G_DEFINE_ABSTRACT_TYPE(PmfMPEGParse, pmf_mpeg_parse, PMF_TYPE_ELEMENT)

static void pmf_mpeg_parse_class_init(PmfMPEGParseClass *klass) {
  parent_class = PMF_ELEMENT_CLASS(pmf_mpeg_parse_parent_class);
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PMF_ELEMENT_CLASS(klass)->change_state = change_state;
  // The hooks for system headers, packets and send_buffer are left null, which chain checks for. A
  // subclass that replaces parse_packhead must call this one itself to keep the clock running.
  klass->parse_packhead = default_parse_packhead;
  klass->adjust_ts = default_adjust_ts;
  klass->send_event = default_send_event;
  klass->process_event = default_process_event;
}

static void pmf_mpeg_parse_init(PmfMPEGParse *parse) {
  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(parse);
  PmfPadTemplate *templ = pmf_element_class_get_pad_template(klass, "sink");
  // Falls back to a plain sink pad when the class has no "sink" template.
  parse->sinkpad =
      templ ? pmf_pad_new_from_template(templ, "sink") : pmf_pad_new("sink", PMF_PAD_SINK);
  pmf_pad_set_chain_function(parse->sinkpad, chain);
  pmf_pad_set_event_function(parse->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(parse), parse->sinkpad);
  parse->packetize = pmf_mpeg_packetize_new(PMF_MPEG_PACKETIZE_SYSTEM);
  reset(parse);
}

gboolean pmf_mpeg_parse_handle_src_query(PmfPad *pad, PmfQuery *query) {
  PmfElement *element = pmf_pad_get_parent_element(pad);
  if (element == nullptr)
    return FALSE;
  PmfMPEGParse *parse = PMF_MPEG_PARSE(element);
  gboolean res = FALSE;
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION: {
      PmfFormat format;
      pmf_query_parse_position(query, &format, nullptr);
      const PmfClockTime pos = parse->current_ts;
      // No position is given until a pack header has set the clock.
      if (format == PMF_FORMAT_TIME && PMF_CLOCK_TIME_IS_VALID(pos)) {
        pmf_query_set_position(query, PMF_FORMAT_TIME, static_cast<gint64>(pos));
        res = TRUE;
      }
      break;
    }
    case PMF_QUERY_DURATION: {
      PmfFormat format;
      pmf_query_parse_duration(query, &format, nullptr);
      if (format != PMF_FORMAT_TIME)
        break;
      PmfFormat bytes_format = PMF_FORMAT_BYTES;
      gint64 bytes = -1;
      const guint64 rate = parse->mux_rate;
      // The duration is an estimate that needs a known mux rate and the upstream size in bytes:
      // 1000000 bytes at 500000 bytes/s give 2 s.
      if (rate > 0 && pmf_pad_query_peer_duration(parse->sinkpad, &bytes_format, &bytes) &&
          bytes_format == PMF_FORMAT_BYTES && bytes > 0) {
        pmf_query_set_duration(query, PMF_FORMAT_TIME,
                               static_cast<gint64>(pmf_util_uint64_scale(
                                   static_cast<guint64>(bytes), PMF_SECOND, rate)));
        res = TRUE;
      }
      break;
    }
    case PMF_QUERY_SEEKING:
      // No seeking.
      break;
    default:
      res = pmf_pad_query_default(pad, query);
      break;
  }
  // Releases the reference taken with the parent element; parse and element are the same object.
  pmf_object_unref(parse);
  return res;
}

const PmfQueryType *pmf_mpeg_parse_get_src_query_types(PmfPad *) {
  // The zero entry ends the list.
  static const PmfQueryType types[] = {PMF_QUERY_POSITION, PMF_QUERY_DURATION,
                                       static_cast<PmfQueryType>(0)};
  return types;
}
