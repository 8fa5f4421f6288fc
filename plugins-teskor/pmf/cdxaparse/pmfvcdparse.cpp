// "vcdparse": strips the raw sectors of a Video CD track down to the MPEG program stream.
#include "plugins-teskor/pmf/cdxaparse/pmfvcdparse.h"

#include "plugins-teskor/pmf/cdxaparse/vcdsector.h"

#include <pmf/cxx/lock.h>

// Incoming buffers of any size are gathered in an adapter, from which the chain function cuts
// whole sectors at their sync patterns and pushes the payloads. The two offset functions map
// positions between the raw and the stripped stream: segments and query results go through the one
// towards the output, seeks through its inverse. The adapter exists only between the change from
// READY to PAUSED and the change back, and the chain function refuses data without it.
PMF_DEBUG_CATEGORY(pmf_vcd_parse_debug);
#define PMF_CAT_DEFAULT pmf_vcd_parse_debug

using pmf::cdxaparse::kPayloadOffset;
using pmf::cdxaparse::kPayloadSize;
using pmf::cdxaparse::kSectorSize;
using pmf::cdxaparse::kSyncSize;

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-vcd"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("video/mpeg, systemstream = (boolean) TRUE"));

}  // namespace

G_DEFINE_TYPE(PmfVcdParse, pmf_vcd_parse, PMF_TYPE_ELEMENT)

gint64 pmf_vcd_parse_get_out_offset(gint64 in_offset) {
  // -1 stands for an unset position and passes quietly; other negative values are returned
  // unchanged too, but with a warning.
  if (in_offset == -1)
    return -1;
  if (in_offset < 0) {
    PMF_WARNING("unexpected/invalid in_offset %" G_GINT64_FORMAT, in_offset);
    return in_offset;
  }
  // Whole sectors count 2324 each, and the rest counts only as far as it reaches into the payload.
  // Raw position 2400 is sector 1, rest 48, so 2324 + 24 = 2348. A rest within the first 24 bytes
  // adds 0, and one in the last 4 bytes adds the full 2324.
  const gint64 sector = in_offset / kSectorSize;
  const gint64 rest = in_offset % kSectorSize;
  gint64 payload = 0;
  if (rest >= kPayloadOffset + kPayloadSize)
    payload = kPayloadSize;
  else if (rest > gint64(kPayloadOffset))
    payload = rest - kPayloadOffset;
  return sector * kPayloadSize + payload;
}

gint64 pmf_vcd_parse_get_in_offset(gint64 out_offset) {
  if (out_offset == -1)
    return -1;
  if (out_offset < 0) {
    PMF_WARNING("unexpected/invalid out_offset %" G_GINT64_FORMAT, out_offset);
    return out_offset;
  }
  // The inverse: 2348 is payload 1, rest 24, so 2352 + 24 + 24 = 2400. A rest of 0 maps to the
  // sector's start rather than to its payload, so that data read from there begins with the sync
  // pattern. Mapping the result back gives |out_offset| again.
  const gint64 sector = out_offset / kPayloadSize;
  const gint64 rest = out_offset % kPayloadSize;
  return sector * kSectorSize + (rest != 0 ? rest + kPayloadOffset : 0);
}

namespace {

// Streaming thread.
PmfFlowReturn pmf_vcd_parse_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfVcdParse *vcd = PMF_VCD_PARSE(PMF_PAD_PARENT(pad));
  // The chain function owns the buffer, so it has to release it when there is no adapter to take
  // it.
  if (!vcd->adapter) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_WRONG_STATE;
  }
  pmf_adapter_push(vcd->adapter, buffer);
  // One call may push several sectors or none, depending on how much has gathered; an incomplete
  // sector waits for later buffers.
  while (pmf_adapter_available(vcd->adapter) >= kSectorSize) {
    const guint8 *data = pmf_adapter_peek(vcd->adapter, kSectorSize);
    const gint sync = pmf::cdxaparse::find_sync(data, kSectorSize, kSectorSize - kSyncSize);
    if (sync < 0) {
      // The last 12 bytes stay: a pattern starting in them is found on the next round.
      pmf_adapter_flush(vcd->adapter, kSectorSize - kSyncSize);
      continue;
    }
    PMF_LOG_OBJECT(vcd, "sync offset = %d", sync);
    // Dropping the bytes before the sync can leave less than a sector. The sync then stays at the
    // front, and the next call finds it at 0.
    pmf_adapter_flush(vcd->adapter, guint(sync));
    if (pmf_adapter_available(vcd->adapter) < kSectorSize) {
      PMF_LOG_OBJECT(vcd, "not enough data in adapter, waiting for more");
      break;
    }
    // The three steps use up exactly one sector: 24 bytes dropped, 2324 taken, 4 dropped. The next
    // round therefore starts where the next sync is due.
    pmf_adapter_flush(vcd->adapter, kPayloadOffset);
    PmfBuffer *payload = pmf_adapter_take_buffer(vcd->adapter, kPayloadSize);
    pmf_adapter_flush(vcd->adapter, kSectorSize - kPayloadOffset - kPayloadSize);
    // The fields below may be written only on metadata that is not shared. Offset and time are
    // cleared because values from the raw buffers would not describe the stripped payload.
    payload = pmf_buffer_make_metadata_writable(payload);
    PMF_BUFFER_OFFSET(payload) = PMF_BUFFER_OFFSET_NONE;
    PMF_BUFFER_TIMESTAMP(payload) = PMF_CLOCK_TIME_NONE;
    pmf_buffer_set_caps(payload, PMF_PAD_CAPS(vcd->srcpad));
    const PmfFlowReturn ret = pmf_pad_push(vcd->srcpad, payload);
    // The failed payload is already out of the adapter; the bytes after it stay there until a
    // later call or a flush.
    if (ret != PMF_FLOW_OK) {
      PMF_DEBUG_OBJECT(vcd, "flow: %s", pmf_flow_get_name(ret));
      return ret;
    }
  }
  return PMF_FLOW_OK;
}

gboolean pmf_vcd_parse_sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfVcdParse *vcd = PMF_VCD_PARSE(PMF_PAD_PARENT(pad));
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_START: {
      // Any thread: the flush goes on first, so that a chain call blocked downstream returns;
      // then the queued bytes go, once no chain call uses them.
      const gboolean res = pmf_pad_event_default(pad, event);
      pmf::StreamGuard stream(PMF_PAD_GET_STREAM_LOCK(pad));
      if (vcd->adapter)
        pmf_adapter_clear(vcd->adapter);
      // The event was already forwarded above, so this case must not reach the common forwarding
      // at the end.
      return res;
    }
    case PMF_EVENT_NEWSEGMENT: {
      gboolean update;
      gdouble rate, applied_rate;
      PmfFormat format;
      gint64 start, stop, position;
      pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                       &position);
      // The segment bounds arrive in raw bytes and leave in payload bytes: a start of 4704 becomes
      // 4648, and an open stop of -1 stays open. The old event is released, and its replacement
      // takes the common way out.
      if (format == PMF_FORMAT_BYTES) {
        pmf_event_unref(event);
        event = pmf_event_new_new_segment_full(update, rate, applied_rate, PMF_FORMAT_BYTES,
                                               pmf_vcd_parse_get_out_offset(start),
                                               pmf_vcd_parse_get_out_offset(stop), position);
      } else {
        PMF_WARNING_OBJECT(vcd, "newsegment event in non-byte format");
      }
      break;
    }
    default:
      break;
  }
  return pmf_pad_event_default(pad, event);
}

gboolean pmf_vcd_parse_src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfVcdParse *vcd = PMF_VCD_PARSE(PMF_PAD_PARENT(pad));
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_SEEK) {
    gdouble rate;
    PmfFormat format;
    PmfSeekFlags flags;
    PmfSeekType start_type, stop_type;
    gint64 start, stop;
    pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    // A seek travels from downstream to upstream, so its bounds are mapped the other way: 4648
    // becomes 4704. A bound of type NONE carries no position and is left as it is.
    if (format == PMF_FORMAT_BYTES) {
      if (start_type != PMF_SEEK_TYPE_NONE)
        start = pmf_vcd_parse_get_in_offset(start);
      if (stop_type != PMF_SEEK_TYPE_NONE)
        stop = pmf_vcd_parse_get_in_offset(stop);
      pmf_event_unref(event);
      event = pmf_event_new_seek(rate, PMF_FORMAT_BYTES, flags, start_type, start, stop_type, stop);
    } else {
      PMF_WARNING_OBJECT(vcd, "seek event in non-byte format");
    }
  }
  return pmf_pad_event_default(pad, event);
}

gboolean pmf_vcd_parse_src_query(PmfPad *pad, PmfQuery *query) noexcept {
  const PmfQueryType type = PMF_QUERY_TYPE(query);
  if (type != PMF_QUERY_POSITION && type != PMF_QUERY_DURATION)
    return pmf_pad_query_default(pad, query);
  // The default handler has to answer first, since its value in raw bytes is what gets translated.
  // An answer in another format is reported as a failure.
  if (!pmf_pad_query_default(pad, query))
    return FALSE;
  PmfFormat format;
  gint64 value;
  if (type == PMF_QUERY_POSITION) {
    pmf_query_parse_position(query, &format, &value);
    if (format != PMF_FORMAT_BYTES)
      return FALSE;
    pmf_query_set_position(query, format, pmf_vcd_parse_get_out_offset(value));
  } else {
    pmf_query_parse_duration(query, &format, &value);
    if (format != PMF_FORMAT_BYTES)
      return FALSE;
    // A raw size of 235200 bytes, 100 sectors, is reported as 232400.
    pmf_query_set_duration(query, format, pmf_vcd_parse_get_out_offset(value));
  }
  return TRUE;
}

// Clearing the pointer makes repeated calls harmless, as both downward state changes and dispose
// come through here.
void release_adapter(PmfVcdParse *vcd) {
  if (vcd->adapter) {
    g_object_unref(vcd->adapter);
    vcd->adapter = NULL;
  }
}

PmfStateChangeReturn pmf_vcd_parse_change_state(PmfElement *element,
                                                PmfStateChange transition) noexcept {
  PmfVcdParse *vcd = PMF_VCD_PARSE(element);
  // The adapter is made before the parent class handles the step, so it is there when data starts
  // to flow, and released only after the parent class is done with the way down.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED && !vcd->adapter)
    vcd->adapter = pmf_adapter_new();
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_vcd_parse_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY ||
      transition == PMF_STATE_CHANGE_READY_TO_NULL)
    release_adapter(vcd);
  return ret;
}

// GObject may run dispose more than once, which release_adapter allows for.
void pmf_vcd_parse_dispose(GObject *object) noexcept {
  release_adapter(PMF_VCD_PARSE(object));
  G_OBJECT_CLASS(pmf_vcd_parse_parent_class)->dispose(object);
}

}  // namespace

static void pmf_vcd_parse_class_init(PmfVcdParseClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = pmf_vcd_parse_dispose;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf_vcd_parse_change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "(S)VCD stream parser", "Codec/Parser",
                                       "Strip (S)VCD stream from its sync headers",
                                       "Plumora developers");
}

static void pmf_vcd_parse_init(PmfVcdParse *vcd) {
  vcd->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(vcd->sinkpad, pmf_vcd_parse_chain);
  pmf_pad_set_event_function(vcd->sinkpad, pmf_vcd_parse_sink_event);
  pmf_element_add_pad(PMF_ELEMENT(vcd), vcd->sinkpad);
  vcd->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_event_function(vcd->srcpad, pmf_vcd_parse_src_event);
  pmf_pad_set_query_function(vcd->srcpad, pmf_vcd_parse_src_query);
  pmf_pad_use_fixed_caps(vcd->srcpad);
  // The template describes a single fixed format, so a copy of it serves as the pad's caps, which
  // the chain function puts on each payload.
  PmfCaps *caps = pmf_caps_copy(pmf_pad_get_pad_template_caps(vcd->srcpad));
  pmf_pad_set_caps(vcd->srcpad, caps);
  pmf_caps_unref(caps);
  pmf_element_add_pad(PMF_ELEMENT(vcd), vcd->srcpad);
  vcd->adapter = NULL;
}
