// PmfBaseRTPDepayload: checked RTP packets in, stamped output out.

#include <pmf/rtp/pmfbasertpdepayload.h>

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/rtp/pmfrtpbuffer.h>

// Checks incoming RTP packets, hands them to the subclass's process and pushes what it returns.
// sink_chain first updates the sequence state and cur_time, because pmf_base_rtp_depayload_push
// reads them to stamp output, also when process calls it directly. RTP times are widened to 64
// bits so that they keep counting across wraps. need_newsegment links the event and push paths: a
// forwarded time segment clears it, and otherwise the first push sends a segment of its own. Start
// and flush both return this state to its beginning.
PMF_DEBUG_CATEGORY_STATIC(basertpdepayload_debug);
#define PMF_CAT_DEFAULT basertpdepayload_debug

namespace {

PmfElementClass *parent_class = nullptr;

// One full cycle of the 32-bit RTP time; kWrap - 1 masks the low 32 bits.
constexpr guint64 kWrap = G_GUINT64_CONSTANT(1) << 32;

PmfBaseRTPDepayload *depayload_of(PmfPad *pad) {
  return PMF_BASE_RTP_DEPAYLOAD(PMF_PAD_PARENT(pad));
}

// Forgets the packets seen: the next one starts afresh, as a discontinuity.
void reset_sequence(PmfBaseRTPDepayload *filter) {
  filter->have_seq = FALSE;
  filter->last_seq = 0;
  // The first packet after a reset has no predecessor to compare with, so the discontinuity is set
  // by hand. The clock rate is not touched and outlives a flush.
  filter->discont = TRUE;
  filter->have_base = FALSE;
  filter->base_rtptime = 0;
  filter->ext_rtptime = 0;
  filter->cur_time = PMF_CLOCK_TIME_NONE;
  filter->out_discont = FALSE;
}

// The 32-bit RTP time |rtptime| extended to 64 bits next to the last one, across wraps.
guint64 extend_rtptime(PmfBaseRTPDepayload *filter, guint32 rtptime) {
  if (!filter->have_base) {
    filter->have_base = TRUE;
    // Room below for packets that come a little before the first.
    filter->base_rtptime = kWrap + rtptime;
    filter->ext_rtptime = filter->base_rtptime;
    return filter->ext_rtptime;
  }
  const guint64 last = filter->ext_rtptime;
  // Joins the new low half to the last high half, then moves one cycle if that lands more than
  // half a cycle away. After 0x1FFFFFFF0, the time 0x10 first gives 0x100000010 and is raised to
  // 0x200000010, 32 ticks later. A late 0xFFFFFFF0 after that goes back to 0x1FFFFFFF0.
  guint64 ext = (last & ~(kWrap - 1)) | rtptime;
  if (ext + kWrap / 2 < last)
    ext += kWrap;
  else if (ext > last + kWrap / 2 && ext >= kWrap)
    ext -= kWrap;
  // A late packet also becomes the reference, so the next time is placed relative to it.
  filter->ext_rtptime = ext;
  return ext;
}

// The time of packet |in|: its own, or its RTP time since the first packet.
PmfClockTime packet_time(PmfBaseRTPDepayload *filter, PmfBuffer *in) {
  // This runs even when the packet has its own time, so that wraps are still followed if later
  // packets come without one.
  const guint64 ext = extend_rtptime(filter, pmf_rtp_buffer_get_timestamp(in));
  if (PMF_CLOCK_TIME_IS_VALID(PMF_BUFFER_TIMESTAMP(in)))
    return PMF_BUFFER_TIMESTAMP(in);
  // With no clock rate there is no time to give. A packet older than the first gets 0, as the
  // unsigned subtraction below would wrap.
  if (filter->clock_rate == 0 || ext < filter->base_rtptime)
    return filter->clock_rate == 0 ? PMF_CLOCK_TIME_NONE : 0;
  // At 90000 Hz, 180000 ticks after the first packet give 2 seconds.
  return pmf_util_uint64_scale_int(ext - filter->base_rtptime, PMF_SECOND,
                                   gint(filter->clock_rate));
}

gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfBaseRTPDepayload *filter = depayload_of(pad);
  PmfBaseRTPDepayloadClass *klass = PMF_BASE_RTP_DEPAYLOAD_GET_CLASS(filter);
  // Empty caps have no first structure to read. A missing or non-positive rate leaves the earlier
  // clock rate in force.
  if (pmf_caps_get_size(caps) > 0) {
    gint rate = 0;
    if (pmf_structure_get_int(pmf_caps_get_structure(caps, 0), "clock-rate", &rate) && rate > 0)
      filter->clock_rate = guint32(rate);
  }
  // The hook runs after the rate is stored, so a subclass can see it or replace it.
  return klass->set_caps ? klass->set_caps(filter, caps) : TRUE;
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfBaseRTPDepayload *filter = depayload_of(pad);
  PmfBaseRTPDepayloadClass *klass = PMF_BASE_RTP_DEPAYLOAD_GET_CLASS(filter);
  // A subclass with this hook takes over entirely: the flush reset and segment tracking below do
  // not run for it.
  if (klass->handle_event)
    return klass->handle_event(filter, event);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_STOP:
      pmf_segment_init(&filter->segment, PMF_FORMAT_UNDEFINED);
      // Makes the next output send a fresh time segment, unless one arrives from upstream first.
      filter->need_newsegment = TRUE;
      reset_sequence(filter);
      break;
    case PMF_EVENT_NEWSEGMENT: {
      gboolean update;
      gdouble rate;
      PmfFormat format;
      gint64 start, stop, position;
      pmf_event_parse_new_segment(event, &update, &rate, &format, &start, &stop, &position);
      // need_newsegment is left as it is here, so if no time segment has been passed on, the push
      // function still makes one. TRUE reports the event as handled.
      if (format != PMF_FORMAT_TIME) {
        // The output's times are its own: a time segment from 0 goes first.
        PMF_DEBUG_OBJECT(filter, "dropping segment in format %s", pmf_format_get_name(format));
        pmf_event_unref(event);
        return TRUE;
      }
      pmf::detail::apply_new_segment(&filter->segment, event);
      // The event itself is forwarded below, so the push function must not add another segment.
      filter->need_newsegment = FALSE;
      break;
    }
    default:
      break;
  }
  return pmf_pad_push_event(filter->srcpad, event);
}

// Owns |in| and releases it on the invalid path and at the end; process merely borrows it.
PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *in) noexcept {
  PmfBaseRTPDepayload *filter = depayload_of(pad);
  PmfBaseRTPDepayloadClass *klass = PMF_BASE_RTP_DEPAYLOAD_GET_CLASS(filter);
  // Returning OK keeps the stream running. The check precedes the sequence update, so a bad packet
  // does not disturb last_seq.
  if (!pmf_rtp_buffer_validate(in)) {
    PMF_ELEMENT_WARNING(filter, STREAM, DECODE, (NULL), ("Received invalid RTP payload, dropping"));
    pmf_buffer_unref(in);
    return PMF_FLOW_OK;
  }
  const guint16 seq = pmf_rtp_buffer_get_seq(in);
  // The cast makes 0 follow 65535; without it the sum would be 65536 and each wrap would look like
  // a gap. Repeated and reordered packets count as gaps too.
  if (filter->have_seq && seq != guint16(filter->last_seq + 1)) {
    PMF_DEBUG_OBJECT(filter, "sequence gap: %u after %u", seq, filter->last_seq);
    filter->discont = TRUE;
  }
  filter->have_seq = TRUE;
  filter->last_seq = seq;
  if (filter->discont && !PMF_BUFFER_IS_DISCONT(in)) {
    in = pmf_buffer_make_metadata_writable(in);
    PMF_BUFFER_FLAG_SET(in, PMF_BUFFER_FLAG_DISCONT);
  }
  filter->discont = FALSE;
  // The mark is kept until something is pushed, so a gap is not lost when process returns nothing
  // for this packet.
  filter->out_discont = filter->out_discont || PMF_BUFFER_IS_DISCONT(in);
  // Must be set before process runs, as a subclass may push output from inside it.
  filter->cur_time = packet_time(filter, in);

  PmfFlowReturn ret = PMF_FLOW_OK;
  if (!klass->process) {
    PMF_ELEMENT_ERROR(filter, STREAM, NOT_IMPLEMENTED, (NULL),
                      ("The subclass does not have a process method"));
    ret = PMF_FLOW_ERROR;
  } else if (PmfBuffer *out = klass->process(filter, in)) {
    ret = pmf_base_rtp_depayload_push(filter, out);
  }
  pmf_buffer_unref(in);
  return ret;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfBaseRTPDepayload *filter = PMF_BASE_RTP_DEPAYLOAD(element);
  // State is reset before the parent's handler runs, so packets of the new run do not meet old
  // sequence numbers.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    pmf_segment_init(&filter->segment, PMF_FORMAT_UNDEFINED);
    filter->need_newsegment = TRUE;
    reset_sequence(filter);
  }
  return parent_class->change_state(element, transition);
}

void class_init(gpointer g_class, gpointer) noexcept {
  parent_class = PMF_ELEMENT_CLASS(g_type_class_peek_parent(g_class));
  PMF_DEBUG_CATEGORY_INIT(basertpdepayload_debug, "basertpdepayload", 0,
                          "Base class for RTP Depayloaders");
  // The subclass hooks are not filled in here; set_caps and handle_event are optional, while a
  // missing process is an error at the first valid packet.
  PMF_ELEMENT_CLASS(g_class)->change_state = change_state;
}

void instance_init(GTypeInstance *instance, gpointer g_class) noexcept {
  PmfBaseRTPDepayload *filter = PMF_BASE_RTP_DEPAYLOAD(instance);
  PmfElement *element = PMF_ELEMENT(instance);
  // |g_class| is the class of the type being created, so the pad templates are those of the
  // concrete subclass.
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(g_class);
  filter->sinkpad = pmf::detail::add_templated_pad(element, element_class, "sink");
  filter->srcpad = pmf::detail::add_templated_pad(element, element_class, "src");
  // Either pad may be NULL, so both are checked before they are set up.
  if (filter->sinkpad) {
    pmf_pad_set_setcaps_function(filter->sinkpad, sink_setcaps);
    pmf_pad_set_event_function(filter->sinkpad, sink_event);
    pmf_pad_set_chain_function(filter->sinkpad, sink_chain);
  }
  if (filter->srcpad)
    pmf_pad_use_fixed_caps(filter->srcpad);
  filter->clock_rate = 0;
  filter->need_newsegment = TRUE;
  pmf_segment_init(&filter->segment, PMF_FORMAT_UNDEFINED);
  reset_sequence(filter);
}

}  // namespace

GType pmf_base_rtp_depayload_get_type(void) {
  static gsize type_id = 0;
  return pmf::detail::register_abstract_element(&type_id, "PmfBaseRTPDepayload",
                                                sizeof(PmfBaseRTPDepayloadClass), class_init,
                                                sizeof(PmfBaseRTPDepayload), instance_init);
}

// Takes over |out_buf|. Metadata is made writable first because the time, flag and caps may all be
// changed below.
PmfFlowReturn pmf_base_rtp_depayload_push(PmfBaseRTPDepayload *filter, PmfBuffer *out_buf) {
  g_return_val_if_fail(PMF_IS_BASE_RTP_DEPAYLOAD(filter), PMF_FLOW_ERROR);
  out_buf = pmf_buffer_make_metadata_writable(out_buf);
  // A time set by the subclass wins; several outputs without one from the same packet share its
  // time.
  if (!PMF_CLOCK_TIME_IS_VALID(PMF_BUFFER_TIMESTAMP(out_buf)))
    PMF_BUFFER_TIMESTAMP(out_buf) = filter->cur_time;
  // Only the first output after a gap carries the flag.
  if (filter->out_discont) {
    PMF_BUFFER_FLAG_SET(out_buf, PMF_BUFFER_FLAG_DISCONT);
    filter->out_discont = FALSE;
  }
  if (!PMF_BUFFER_CAPS(out_buf))
    if (PmfCaps *caps = PMF_PAD_CAPS(filter->srcpad))
      pmf_buffer_set_caps(out_buf, caps);
  // The segment must reach the pad before the buffer. It runs from 0 with no end, and the flag is
  // cleared so that it is sent once.
  if (filter->need_newsegment) {
    filter->need_newsegment = FALSE;
    pmf_segment_init(&filter->segment, PMF_FORMAT_TIME);
    pmf_pad_push_event(filter->srcpad,
                       pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  }
  PMF_LOG_OBJECT(filter, "pushing %u bytes at %" PMF_TIME_FORMAT, PMF_BUFFER_SIZE(out_buf),
                 PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(out_buf)));
  return pmf_pad_push(filter->srcpad, out_buf);
}
