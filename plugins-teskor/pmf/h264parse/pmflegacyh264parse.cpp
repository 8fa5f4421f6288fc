// legacyh264parse: cuts an H.264 stream into NAL units or access units, times them and
// describes them in the source caps. Output framing and pushing live in
// pmflegacyh264parseoutput.cpp, reverse playback in pmflegacyh264parsereverse.cpp.
#include "plugins-teskor/pmf/h264parse/pmflegacyh264parse.h"

#include <cstring>

#include <pmf/base/pmfbytecursor.h>

#include "plugins-teskor/pmf/h264parse/pmflegacyh264parse_private.h"
#include "plugins-teskor/pmf/h264parse/startcodeindex.h"

namespace {

// Turns queued H.264 bytes into timed output buffers. chain puts input in h->adapter, and
// process_queue cuts a unit from it, decodes it into h->nal and passes it to push_nal. That
// returns the unit at once or gathers units in picture_adapter until an access unit is complete;
// finish_output then times, flags and pushes the result. Parameter sets also reach
// update_src_caps, which rebuilds the source caps. For byte streams start_codes indexes the bytes
// in h->adapter, so the two must be fed, advanced and cleared together. A segment rate of zero or
// below goes through chain_reverse instead.
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-h264"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-h264"));

enum { PROP_0, PROP_SPLIT_PACKETIZED, PROP_ACCESS_UNIT, PROP_CONFIG_INTERVAL, PROP_OUTPUT_FORMAT };

constexpr gboolean kDefaultSplitPacketized = FALSE;
constexpr gboolean kDefaultAccessUnit = FALSE;
constexpr guint kDefaultConfigInterval = 0;
constexpr PmfH264ParseFormat kDefaultOutputFormat = PMF_H264_PARSE_FORMAT_INPUT;

const GEnumValue kFormatValues[] = {{PMF_H264_PARSE_FORMAT_SAMPLE, "AVC Sample Format", "sample"},
                                    {PMF_H264_PARSE_FORMAT_BYTE, "Bytestream Format", "byte"},
                                    {PMF_H264_PARSE_FORMAT_INPUT, "Input Format", "input"},
                                    {0, NULL, NULL}};

}  // namespace

GType pmf_h264_parse_format_get_type(void) {
  // Zero means not registered yet. g_once_init_enter lets one thread do the registration while
  // others wait, and GLib keeps using kFormatValues afterwards, so that table must stay static.
  static gsize type = 0;
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, g_enum_register_static("PmfH264ParseFormat", kFormatValues));
  return type;
}

// G_DEFINE_TYPE builds the struct names it needs from its first argument, so these aliases tie
// them to the PmfH264Parse records. The macro also defines pmf_legacy_h264_parse_parent_class,
// which change_state and finalize use to call the parent.
typedef PmfH264Parse PmfLegacyH264Parse;
typedef PmfH264ParseClass PmfLegacyH264ParseClass;
G_DEFINE_TYPE(PmfLegacyH264Parse, pmf_legacy_h264_parse, PMF_TYPE_ELEMENT)

namespace pmf::h264parse {

namespace {

PmfH264Parse *parse_of(PmfPad *pad) {
  return PMF_LEGACY_H264_PARSE(PMF_PAD_PARENT(pad));
}

// Slice headers are read from at most this many bytes of their unit; their fields come first.
constexpr guint kSliceHeaderBytes = 64;

StartCodeIndex &start_codes(PmfH264Parse *h) {
  return *static_cast<StartCodeIndex *>(h->start_codes);
}

// Empties the input queue and its start-code index.
void clear_input(PmfH264Parse *h) {
  // Index offsets count from the head of the adapter, so emptying one without the other would make
  // find return positions of bytes that are gone.
  pmf_adapter_clear(h->adapter);
  start_codes(h).clear();
}

// Drops the first |n| bytes of the input queue.
void flush_input(PmfH264Parse *h, guint n) {
  pmf_adapter_flush(h->adapter, n);
  start_codes(h).advance(n);
}

void unref_buffer(gpointer buffer) {
  pmf_buffer_unref(PMF_BUFFER(buffer));
}
void unref_event(gpointer event) {
  pmf_event_unref(PMF_EVENT(event));
}

// Empties the byte queues and the reverse-playback queues.
void clear_queues(PmfH264Parse *h) {
  clear_reverse(h);
  clear_input(h);
  pmf_adapter_clear(h->picture_adapter);
  h->have_i_frame = FALSE;
  h->picture_start = FALSE;
}

// Brings the per-stream state back to its start and frees what it owns. It leaves the byte queues
// alone, which is why change_state and finalize call clear_queues first.
void reset(PmfH264Parse *h) {
  pmf_h264_nal_state_reset(&h->nal);
  h->last_outbuf_dts = PMF_CLOCK_TIME_NONE;
  h->cur_duration = 0;
  g_list_free_full(h->codec_nals, unref_buffer);
  h->codec_nals = NULL;
  h->picture_start = FALSE;
  // -1 stands for no IDR slice in the access unit being gathered; 0 is a real offset.
  h->idr_offset = -1;
  if (h->pending_segment)
    pmf_event_unref(h->pending_segment);
  h->pending_segment = NULL;
  g_list_free_full(h->pending_events, unref_event);
  h->pending_events = NULL;
  g_list_free_full(h->delayed, unref_buffer);
  h->delayed = NULL;
  h->n_delayed = 0;
  if (h->src_caps)
    pmf_caps_unref(h->src_caps);
  h->src_caps = NULL;
}

// T(x): |ticks| clock ticks of the SPS in nanoseconds.
PmfClockTime ticks_to_time(const PmfH264Sps *sps, guint64 ticks) {
  // With num_units_in_tick 1 and time_scale 50, 2 ticks give 2 * 1 s / 50 = 40 ms. The time scale
  // must not be zero; set_timestamp checks that before it calls here.
  return pmf_util_uint64_scale(ticks * sps->num_units_in_tick, PMF_SECOND, sps->time_scale);
}

// The duration of the picture just sliced, in clock ticks.
guint64 picture_ticks(PmfH264Parse *h, const PmfH264Sps *sps) {
  // A field lasts one tick and a frame two. The SEI value is used only when the SPS announces it
  // and a message has arrived; otherwise the slice header's field_pic_flag decides.
  guint8 pic_struct = h->nal.sei_pic_struct;
  if (!sps->pic_struct_present_flag || pic_struct == PMF_H264_SEI_PIC_STRUCT_NONE)
    return h->nal.field_pic_flag ? 1 : 2;
  switch (pic_struct) {
    case SEI_PIC_STRUCT_FRAME:
      return 2;
    case SEI_PIC_STRUCT_TOP_FIELD:
    case SEI_PIC_STRUCT_BOTTOM_FIELD:
      return 1;
    case SEI_PIC_STRUCT_TOP_BOTTOM:
    case SEI_PIC_STRUCT_BOTTOM_TOP:
      return 2;
    case SEI_PIC_STRUCT_TOP_BOTTOM_TOP:
    // Three fields are shown because the first one is repeated, so the picture lasts three ticks
    // instead of two.
    case SEI_PIC_STRUCT_BOTTOM_TOP_BOTTOM:
      return 3;
    case SEI_PIC_STRUCT_FRAME_DOUBLING:
      return 4;
    case SEI_PIC_STRUCT_FRAME_TRIPLING:
      return 6;
    // Reached by values above 8, except 255, which was handled before the switch.
    default:
      PMF_DEBUG_OBJECT(h, "h264parse->sei_pic_struct of unknown value %d. Not parsed", pic_struct);
      return 1;
  }
}

// Gives |outbuf| its timestamp: the input's where it has one for this picture, else worked
// out from the stream's timing.
void set_timestamp(PmfH264Parse *h, PmfBuffer *outbuf, PmfClockTime ts, bool frame,
                   gboolean start) {
  // An input time counts for one picture only. If two pictures are both given 100 ms, the first
  // takes it and stores it in last_outbuf_dts; the second finds 100 <= 100 and has its time worked
  // out instead.
  if (PMF_CLOCK_TIME_IS_VALID(ts) && PMF_CLOCK_TIME_IS_VALID(h->last_outbuf_dts) &&
      ts <= h->last_outbuf_dts)
    ts = PMF_CLOCK_TIME_NONE;

  // Only a buffer that starts a picture moves the stream timing on. Further slices of the same
  // picture and units without a slice take the short path at the end.
  if (frame && start) {
    const PmfH264Sps *sps = h->nal.sps;
    if (!sps) {
      PMF_WARNING_OBJECT(h, "referred SPS invalid");
    } else if (!sps->timing_info_present_flag) {
      PMF_WARNING_OBJECT(h, "unable to compute timestamp: timing info not present");
    } else if (sps->time_scale == 0) {
      PMF_WARNING_OBJECT(h,
                         "unable to compute timestamp: time_scale = 0 (this is forbidden in "
                         "spec; bitstream probably contains error)");
    } else {
      guint64 ticks = picture_ticks(h, sps);
      PmfClockTime dts;
      if (!PMF_CLOCK_TIME_IS_VALID(h->nal.ts_trn_nb)) {
        if (PMF_CLOCK_TIME_IS_VALID(ts)) {
          dts = ts;
          h->last_outbuf_dts = ts;
        } else {
          // cur_duration still holds the length of the previous picture here, so it must be read
          // before it is overwritten below. With a previous time of 1 s and 2 ticks of 20 ms, this
          // picture gets 1.04 s. The first picture of a stream without any time starts at 0.
          dts = PMF_CLOCK_TIME_IS_VALID(h->nal.dts)
                    ? h->nal.dts + ticks_to_time(sps, h->cur_duration)
                    : 0;
        }
      } else if (PMF_CLOCK_TIME_IS_VALID(ts)) {
        PmfClockTime delay = ticks_to_time(sps, h->nal.sei_cpb_removal_delay);
        // A picture that opens a buffering period is itself the new base. For another picture the
        // base is worked back from its input time: 500 ms with a removal delay of 200 ms gives 300
        // ms. The comparison keeps the unsigned subtraction from wrapping when the delay is
        // larger.
        if (h->nal.buffering_period_pending)
          h->nal.ts_trn_nb = ts;
        else
          h->nal.ts_trn_nb = ts > delay ? ts - delay : 0;
        dts = ts;
        h->last_outbuf_dts = ts;
      } else {
        // The time is computed from the old base before the base is replaced. With a base of 1 s
        // and a delay of 400 ms the picture gets 1.4 s, and if it opens a period, 1.4 s then
        // becomes the base.
        dts = h->nal.ts_trn_nb + ticks_to_time(sps, h->nal.sei_cpb_removal_delay);
        if (h->nal.buffering_period_pending)
          h->nal.ts_trn_nb = dts;
      }
      h->nal.buffering_period_pending = FALSE;
      h->nal.dts = dts;
      h->cur_duration = ticks;
      PMF_BUFFER_TIMESTAMP(outbuf) = dts;
      return;
    }
    PMF_BUFFER_TIMESTAMP(outbuf) = ts;
    return;
  }
  PMF_BUFFER_TIMESTAMP(outbuf) = ts;
  // last_outbuf_dts is left unchanged on purpose of order: a parameter set or SEI unit may carry
  // the same input time as the slice behind it, and that slice must still be able to use it.
  // Without an input time the unit repeats the last known one.
  if (PMF_CLOCK_TIME_IS_VALID(ts))
    h->nal.dts = ts;
  else
    PMF_BUFFER_TIMESTAMP(outbuf) = h->nal.dts;
}

// Calls |fn|(header, size) for every NAL unit of a length-prefixed sample of |size| bytes with
// |prefix|-byte lengths; a length past the end is cut to what is there.
template <typename Fn>
void walk_sample(const guint8 *data, guint size, guint prefix, Fn &&fn) {
  guint offset = 0;
  // offset never passes size, because len is cut to rest, so the unsigned subtraction cannot wrap.
  // Inside the loop at least one byte follows the prefix, so |fn| can always read a header byte.
  while (size - offset > prefix) {
    guint len = 0;
    for (guint i = 0; i < prefix; i++)
      len = (len << 8) | data[offset + i];
    guint rest = size - offset - prefix;
    // A zero length also takes all that is left, which ends the walk. With 4-byte prefixes and 12
    // bytes, a first length of 3 puts the next prefix at offset 7 and leaves one byte for the
    // second unit, whatever its length says.
    if (len == 0 || len > rest)
      len = rest;
    fn(data + offset + prefix, len);
    offset += prefix + len;
  }
}

// What the last unit taken said about its picture.
struct UnitKind {
  // Both stay false for a unit that is no slice or whose slice header does not decode. A whole
  // sample can set both, and finish_output then treats it as a delta unit.
  bool got_frame = false;  // an I slice
  bool delta = false;      // a P or B slice
};

// Decodes the unit whose header byte is at |header| with |size| bytes queued behind it.
UnitKind examine_unit(PmfH264Parse *h, const guint8 *header, guint size) {
  UnitKind kind;
  guint type = PMF_H264_NAL_TYPE(header[0]);
  PmfNalBs bs;
  // |size| leaves out the header byte, so callers pass the unit length minus one; it may be 0, in
  // which case the reader yields zeros.
  pmf_nal_bs_init(&bs, header + 1, size);
  switch (type) {
    case NAL_SLICE:
    case NAL_SLICE_DPA:
    case NAL_SLICE_DPB:
    case NAL_SLICE_DPC:
    case NAL_SLICE_IDR:
      // slice_type is looked at only after a successful decode; after a failure it could still be
      // that of an earlier slice.
      if (pmf_nal_decode_slice_header(&h->nal, &bs)) {
        if (pmf_h264_slice_type_is_i(h->nal.slice_type)) {
          PMF_DEBUG_OBJECT(h, "we have an I slice");
          kind.got_frame = true;
        } else if (pmf_h264_slice_type_is_p(h->nal.slice_type)) {
          PMF_DEBUG_OBJECT(h, "we have a P slice");
          kind.delta = true;
        } else if (pmf_h264_slice_type_is_b(h->nal.slice_type)) {
          PMF_DEBUG_OBJECT(h, "we have a B slice");
          kind.delta = true;
        }
      }
      break;
    case NAL_SEI:
      // The removal delay and pic_struct read here are used later, when set_timestamp times the
      // picture this message precedes.
      pmf_nal_decode_sei(&h->nal, &bs);
      break;
    case NAL_SPS:
      // This fills the decoded fields, while push_nal later stores the raw unit. The decode has to
      // come first, because push_nal calls update_src_caps, which reads the size and timing found
      // here.
      pmf_nal_decode_sps(&h->nal, &bs);
      break;
    case NAL_PPS:
      pmf_nal_decode_pps(&h->nal, &bs);
      break;
    default:
      PMF_DEBUG_OBJECT(h, "NAL of nal_type = %d encountered but not parsed", gint(type));
      break;
  }
  return kind;
}

// Times, flags and pushes one gathered output buffer.
PmfFlowReturn finish_output(PmfH264Parse *h, PmfBuffer *outbuf, PmfClockTime ts, UnitKind kind,
                            gboolean start) {
  set_timestamp(h, outbuf, ts, kind.got_frame || kind.delta, start);
  // The flag goes on the first buffer sent after a gap. While h->discont is set, process_queue
  // also keeps checking that the byte stream begins at a start code.
  if (h->discont) {
    PMF_BUFFER_FLAG_SET(outbuf, PMF_BUFFER_FLAG_DISCONT);
    h->discont = FALSE;
  }
  // The flag is set or cleared explicitly, so the result does not depend on flags the buffer
  // already had.
  if (kind.delta)
    PMF_BUFFER_FLAG_SET(outbuf, PMF_BUFFER_FLAG_DELTA_UNIT);
  else
    PMF_BUFFER_FLAG_UNSET(outbuf, PMF_BUFFER_FLAG_DELTA_UNIT);
  return push_buffer(h, outbuf);
}

// Cuts the input queue into units and pushes what gathering gives. With |draining| (end of
// stream) the last unit is taken without waiting for the next one, and an unfinished access
// unit is sent.
PmfFlowReturn process_queue(PmfH264Parse *h, bool draining) {
  // Declared outside the loop because the access unit sent at the end of the stream is flagged
  // from the last unit taken.
  UnitKind kind;
  while (true) {
    guint avail = pmf_adapter_available(h->adapter);
    // A unit needs its prefix, a header byte and one more byte, so 6 bytes with a 4-byte prefix.
    // Fewer bytes stay queued for the next call unless the stream is ending.
    if (avail < h->nal_length_size + 2) {
      if (draining && avail > 0) {
        PMF_DEBUG_OBJECT(h, "dropping %u bytes left at end of stream", avail);
        flush_input(h, avail);
      }
      break;
    }
    guint header_pos, unit_size;

    if (h->packetized) {
      const guint8 *data = pmf_adapter_peek(h->adapter, avail);
      guint nalu_size = 0;
      for (guint i = 0; i < h->nal_length_size; i++)
        nalu_size = (nalu_size << 8) | data[i];
      guint rest = avail - h->nal_length_size;
      // A length below 2 is never waited for, as more input would not mend it. With 4-byte
      // prefixes, 100 bytes queued and a length of 200, split mode waits for 104 more bytes, but
      // at the end of the stream it takes the 96 it has. rest is at least 2 here because of the
      // check at the top of the loop.
      if (nalu_size < 2 || nalu_size > rest) {
        if (!h->split_packetized || draining || nalu_size < 2) {
          PMF_DEBUG_OBJECT(h, "fixing invalid NALU size to %u", rest);
          nalu_size = rest;
        } else {
          // Split mode waits for the rest of the unit.
          break;
        }
      }
      header_pos = h->nal_length_size;
      // Without splitting, the whole queue is taken, so chain's call after each push passes the
      // sample on undivided and the first length only serves the check above.
      unit_size = h->split_packetized ? h->nal_length_size + nalu_size : avail;
      if (!h->split_packetized) {
        // A whole sample: every unit in it counts, not only a leading delimiter or SEI.
        kind = UnitKind();
        // walk_sample gives at least one byte per unit, so len - 1 cannot wrap.
        walk_sample(data, unit_size, h->nal_length_size, [&](const guint8 *header, guint len) {
          UnitKind k = examine_unit(h, header, len - 1);
          kind.got_frame = kind.got_frame || k.got_frame;
          kind.delta = kind.delta || k.delta;
        });
      } else {
        kind = examine_unit(h, data + header_pos, unit_size - header_pos - 1);
      }
    } else {
      const guint8 *head = pmf_adapter_peek(h->adapter, 3);
      if (h->discont && !(head[0] == 0 && head[1] == 0 && head[2] == 1)) {
        gssize found = start_codes(h).find(0, false);
        if (found < 0) {
          // The last two bytes stay because they may be the 00 00 of a start code whose 01 comes
          // with the next buffer.
          flush_input(h, avail - 2);
          return PMF_FLOW_OK;
        }
        // Keep a 00 in front, so that a 4-byte start code stays whole.
        if (found > 0) {
          guint8 before = 0xff;
          pmf_adapter_copy(h->adapter, &before, guint(found - 1), 1);
          if (before == 0)
            found--;
        }
        PMF_DEBUG_OBJECT(h, "re-sync found startcode at %d", gint(found));
        // After a flush the loop starts over, since avail and head describe the old queue. For 7F
        // 00 00 00 01 the code is found at 2, the 00 before it moves that to 1, and one byte is
        // dropped. For 00 00 00 01 the result is 0, and the unit is cut without a flush.
        if (found > 0) {
          flush_input(h, guint(found));
          continue;
        }
      }
      // The unit's own start code is found at offset 0 when it is 00 00 01 and at offset 1 when it
      // is 00 00 00 01. Searching from 2 passes over either form and still catches a code right
      // behind the first.
      header_pos = head[2] == 1 ? 3 : 4;
      // The next unit begins at a start code with at least its header byte queued.
      gssize next = start_codes(h).find(2, true);
      if (next < 0) {
        // A byte stream gives no lengths, so the end of a unit is known only once the next start
        // code has arrived. The newest unit therefore stays queued until more input or the end of
        // the stream.
        if (!draining)
          return PMF_FLOW_OK;
        next = avail;
      } else {
        guint8 before = 0xff;
        pmf_adapter_copy(h->adapter, &before, guint(next - 1), 1);
        // A 00 before the code belongs to the next unit's 4-byte form: with the code at 20 and 00
        // at 19, this unit is 19 bytes long.
        if (before == 0)
          next--;
      }
      unit_size = guint(next);
      // Two start codes in a row enclose no header byte: 00 00 01 00 00 01 gives unit_size 3 and
      // header_pos 3. unit_size is at least 1 here, so the flush always moves the loop forward.
      if (unit_size <= header_pos) {
        PMF_WARNING_OBJECT_RATELIMITED(h, "dropping %u bytes without a NAL unit", unit_size);
        flush_input(h, unit_size);
        continue;
      }
      // Parameter sets and SEI are read whole, slice headers from their first bytes.
      guint8 header = 0;
      pmf_adapter_copy(h->adapter, &header, header_pos, 1);
      // A 50000-byte slice with a 4-byte start code is peeked for 4 + 1 + 64 = 69 bytes, so large
      // slices need not be made contiguous just to read their header.
      guint len = unit_size;
      if (PMF_H264_NAL_IS_SLICE(PMF_H264_NAL_TYPE(header)))
        len = MIN(unit_size, header_pos + 1 + kSliceHeaderBytes);
      const guint8 *data = pmf_adapter_peek(h->adapter, len);
      kind = examine_unit(h, data + header_pos, len - header_pos - 1);
    }

    // The time belongs to the bytes at the head of the queue, so it has to be read before they are
    // taken.
    PmfClockTime ts = pmf_adapter_prev_timestamp(h->adapter, NULL);
    PmfBuffer *unit = pmf_adapter_take_buffer(h->adapter, unit_size);
    // Taking the buffer bypasses flush_input, so the index has to be moved on here to stay in step
    // with the adapter.
    start_codes(h).advance(unit_size);
    // Six bytes cover the longest prefix (4), the header and the first payload byte, which is what
    // push_nal needs to tell whether the next unit starts a picture.
    guint8 next_bytes[6];
    const guint8 *next = NULL;
    if (pmf_adapter_available(h->adapter) >= sizeof next_bytes) {
      pmf_adapter_copy(h->adapter, next_bytes, 0, sizeof next_bytes);
      next = next_bytes;
    }
    gboolean start = FALSE;
    PmfBuffer *outbuf = push_nal(h, unit, next, next ? sizeof next_bytes : 0, &start);
    // NULL means the unit was dropped or is being gathered in picture_adapter; neither is an
    // error.
    if (!outbuf)
      continue;
    PmfFlowReturn ret = finish_output(h, outbuf, ts, kind, start);
    // An error ends the loop at once; units not yet cut stay queued and the result goes back to
    // the caller of chain.
    if (ret != PMF_FLOW_OK)
      return ret;
  }

  if (draining && h->merge && pmf_adapter_available(h->picture_adapter) > 0) {
    // The last access unit of the stream: nothing follows to complete it.
    guint size = pmf_adapter_available(h->picture_adapter);
    PmfClockTime ts = pmf_adapter_prev_timestamp(h->picture_adapter, NULL);
    PmfBuffer *outbuf = pmf_adapter_take_buffer(h->picture_adapter, size);
    // finish_output writes the timestamp and flags, which needs metadata that nobody else shares.
    outbuf = pmf_buffer_make_metadata_writable(outbuf);
    h->picture_start = FALSE;
    return finish_output(h, outbuf, ts, kind, TRUE);
  }
  return PMF_FLOW_OK;
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfH264Parse *h = parse_of(pad);
  if (h->segment.rate <= 0.0)
    return chain_reverse(h, PMF_BUFFER_IS_DISCONT(buffer), buffer);

  // Data came without caps, so it is taken as a byte stream. The prefix is 4 because push_nal
  // widens shorter start codes to that size.
  if (!h->src_caps) {
    h->src_caps = pmf_caps_new_simple("video/x-h264", NULL, NULL);
    h->packetized = FALSE;
    h->nal_length_size = 4;
  }
  // Bytes from before a gap cannot be joined to those after it. h->discont then makes
  // process_queue look for a start code before it cuts the next unit.
  if (PMF_BUFFER_IS_DISCONT(buffer)) {
    clear_input(h);
    h->discont = TRUE;
  }
  // The index has to read the bytes before the push, which hands the buffer over to the adapter.
  if (!h->packetized)
    start_codes(h).feed(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  pmf_adapter_push(h->adapter, buffer);
  return process_queue(h, false);
}

// Streaming thread.
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfH264Parse *h = parse_of(pad);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  // Kept as the last known values, so that update_src_caps touches the size and rate fields only
  // when the SPS says something different.
  pmf_structure_get_int(s, "width", &h->width);
  pmf_structure_get_int(s, "height", &h->height);
  pmf_structure_get_fraction(s, "framerate", &h->fps_num, &h->fps_den);

  const GValue *value = pmf_structure_get_value(s, "codec_data");
  if (value && G_VALUE_HOLDS(value, PMF_TYPE_BUFFER)) {
    PMF_DEBUG_OBJECT(h, "have packetized h264");
    h->packetized = TRUE;
    PmfBuffer *codec_data = pmf_value_get_buffer(value);
    guint nal_length_size = 4;
    GList *copies = NULL;
    // Byte-stream caps carry no codec_data, so with that output the parameter sets must travel in
    // the stream; the copies wait in codec_nals until push_nal can place them before a slice.
    bool collect = h->format == PMF_H264_PARSE_FORMAT_BYTE;
    if (!pmf_h264_parse_read_codec_data(&h->nal, PMF_BUFFER_DATA(codec_data),
                                        PMF_BUFFER_SIZE(codec_data), &nal_length_size,
                                        collect ? &copies : NULL))
      return FALSE;
    h->nal_length_size = nal_length_size;
    h->codec_nals = g_list_concat(h->codec_nals, copies);
  } else {
    PMF_DEBUG_OBJECT(h, "have bytestream h264");
    h->packetized = FALSE;
    h->nal_length_size = 4;
  }
  // The queued bytes are indexed afresh for the framing now in force.
  StartCodeIndex &index = start_codes(h);
  index.clear();
  guint queued = pmf_adapter_available(h->adapter);
  // Length prefixes mark the units of packetized input, so its index stays empty.
  if (!h->packetized && queued > 0)
    index.feed(pmf_adapter_peek(h->adapter, queued), queued);
  update_src_caps(h, caps);
  return TRUE;
}

// Streaming thread.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfH264Parse *h = parse_of(pad);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_STOP:
      PMF_DEBUG_OBJECT(h, "received FLUSH stop");
      pmf_segment_init(&h->segment, PMF_FORMAT_UNDEFINED);
      clear_queues(h);
      // After a seek backwards the new times are lower. If 60 s were still remembered,
      // set_timestamp would discard an input time of 10 s as already used.
      h->last_outbuf_dts = PMF_CLOCK_TIME_NONE;
      return pmf_pad_push_event(h->srcpad, event);
    case PMF_EVENT_EOS:
      PMF_DEBUG_OBJECT(h, "received EOS");
      push_pending_events(h);
      if (h->segment.rate <= 0.0) {
        chain_reverse(h, TRUE, NULL);
        flush_decode(h);
      } else {
        // What is still queued, and the access unit being gathered, leave before the end.
        process_queue(h, true);
      }
      // Comes after both branches, so that buffers they leave in h->delayed go out ahead of the
      // end-of-stream event.
      push_delayed(h);
      return pmf_pad_push_event(h->srcpad, event);
    case PMF_EVENT_FLUSH_START:
      return pmf_pad_push_event(h->srcpad, event);
    case PMF_EVENT_NEWSEGMENT: {
      gboolean update;
      gdouble rate, applied_rate;
      PmfFormat format;
      gint64 start, stop, pos;
      pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                       &pos);
      // Positions kept in one format mean nothing in another, so the segment starts afresh before
      // it takes the new values.
      if (h->segment.format != PMF_FORMAT_UNDEFINED && h->segment.format != format)
        pmf_segment_init(&h->segment, PMF_FORMAT_UNDEFINED);
      pmf_segment_set_newsegment_full(&h->segment, update, rate, applied_rate, format, start, stop,
                                      pos);
      PMF_DEBUG_OBJECT(h,
                       "Keeping newseg rate %g, applied rate %g, format %d, start %" G_GINT64_FORMAT
                       ", stop %" G_GINT64_FORMAT ", pos %" G_GINT64_FORMAT,
                       rate, applied_rate, format, start, stop, pos);
      if (h->pending_segment)
        pmf_event_unref(h->pending_segment);
      // The event is not forwarded yet, and the element now owns it; reset releases it if it was
      // never sent.
      h->pending_segment = event;
      return TRUE;
    }
    default:
      // An event sent on now would overtake the held segment or precede the first caps, so it
      // joins the list and keeps its order.
      if (!h->src_caps || h->pending_segment) {
        h->pending_events = g_list_append(h->pending_events, event);
        return TRUE;
      }
      return pmf_pad_push_event(h->srcpad, event);
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfH264Parse *h = PMF_LEGACY_H264_PARSE(element);
  // Done before the parent's handler runs, so the segment is ready before data can arrive.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    pmf_segment_init(&h->segment, PMF_FORMAT_UNDEFINED);
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_legacy_h264_parse_parent_class)->change_state(element, transition);
  // The queues have no lock, so they are cleared only after the parent's handler has carried out
  // the downward transition and streaming has ended.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    clear_queues(h);
    reset(h);
  }
  return ret;
}

void finalize(GObject *object) noexcept {
  PmfH264Parse *h = PMF_LEGACY_H264_PARSE(object);
  // Both calls must come before the adapters and the index are released: clear_queues still uses
  // all three. The parent's finalize comes last because it frees the instance itself.
  clear_queues(h);
  reset(h);
  g_object_unref(h->adapter);
  g_object_unref(h->picture_adapter);
  delete &start_codes(h);
  G_OBJECT_CLASS(pmf_legacy_h264_parse_parent_class)->finalize(object);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfH264Parse *h = PMF_LEGACY_H264_PARSE(object);
  switch (prop_id) {
    // These are plain stores. New values show in the source caps only when update_src_caps next
    // runs.
    case PROP_SPLIT_PACKETIZED:
      h->split_packetized = g_value_get_boolean(value);
      break;
    case PROP_ACCESS_UNIT:
      h->merge = g_value_get_boolean(value);
      break;
    case PROP_CONFIG_INTERVAL:
      h->interval = g_value_get_uint(value);
      break;
    case PROP_OUTPUT_FORMAT:
      h->format = PmfH264ParseFormat(g_value_get_enum(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfH264Parse *h = PMF_LEGACY_H264_PARSE(object);
  switch (prop_id) {
    case PROP_SPLIT_PACKETIZED:
      g_value_set_boolean(value, h->split_packetized);
      break;
    case PROP_ACCESS_UNIT:
      g_value_set_boolean(value, h->merge);
      break;
    case PROP_CONFIG_INTERVAL:
      g_value_set_uint(value, h->interval);
      break;
    case PROP_OUTPUT_FORMAT:
      g_value_set_enum(value, h->format);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Whether the unit at |data| (|prefix| bytes before its header) is of type 1, 2 or 5 and
// starts a picture (first_mb_in_slice 0: the top bit behind the header).
bool first_slice_of_picture(const guint8 *data, guint size, guint prefix) {
  if (size < prefix + 2)
    return false;
  guint type = PMF_H264_NAL_TYPE(data[prefix]);
  // first_mb_in_slice is Exp-Golomb coded, so 0 is the single bit 1 while 1 is 010; a set top bit
  // therefore means 0. Types 3 and 4 are left out because their payload begins with a slice_id
  // instead.
  return (type == NAL_SLICE || type == NAL_SLICE_DPA || type == NAL_SLICE_IDR) &&
         (data[prefix + 1] & 0x80);
}

}  // namespace

// Takes over |unit| and returns a buffer to push, or NULL when the unit was dropped or kept for a
// later access unit. |next| shows the first bytes queued behind the unit, or is NULL when too few
// are there. |start| tells set_timestamp whether the result begins a picture.
PmfBuffer *push_nal(PmfH264Parse *h, PmfBuffer *unit, const guint8 *next, guint next_size,
                    gboolean *start) {
  *start = FALSE;
  if (PMF_BUFFER_SIZE(unit) < h->nal_length_size + 1) {
    // Outside input: a short unit is bad data, not a fault of ours.
    PMF_WARNING_OBJECT_RATELIMITED(h, "dropping a unit of %u bytes, shorter than its prefix",
                                   PMF_BUFFER_SIZE(unit));
    pmf_buffer_unref(unit);
    return NULL;
  }
  if (!h->packetized && PMF_BUFFER_DATA(unit)[2] == 1) {
    // Widen a 3-byte start code, so that every unit carries 4 bytes before its header.
    PmfBuffer *wide = pmf_buffer_new_and_alloc(PMF_BUFFER_SIZE(unit) + 1);
    PMF_BUFFER_DATA(wide)[0] = 0;
    memcpy(PMF_BUFFER_DATA(wide) + 1, PMF_BUFFER_DATA(unit), PMF_BUFFER_SIZE(unit));
    // The new buffer has no times of its own; without this copy the input timestamp would be lost
    // along with the old unit.
    pmf_buffer_copy_metadata(wide, unit, PMF_BUFFER_COPY_TIMESTAMPS);
    pmf_buffer_unref(unit);
    unit = wide;
  }

  const guint8 *data = PMF_BUFFER_DATA(unit);
  guint size = PMF_BUFFER_SIZE(unit);
  guint prefix = h->nal_length_size;
  guint type = PMF_H264_NAL_TYPE(data[prefix]);
  gboolean picture = FALSE;
  // A sample may hold several units: each of them is looked at.
  auto look_at = [&](const guint8 *header, guint len) {
    guint t = PMF_H264_NAL_TYPE(header[0]);
    // Remembered across calls: once the access unit being gathered holds a slice, a following unit
    // can end it.
    if (t == NAL_SLICE || t == NAL_SLICE_DPA || t == NAL_SLICE_IDR)
      h->picture_start = TRUE;
    if (h->picture_start && len > 1 && (header[1] & 0x80))
      picture = TRUE;
    if (t == NAL_SPS || t == NAL_PPS) {
      // The caps are rebuilt after the store because codec_data is made from the stored units. A
      // unit that cannot be stored changes nothing there.
      if (pmf_h264_parse_store_nal(&h->nal, header, len) >= 0)
        update_src_caps(h, NULL);
    }
  };
  if (h->packetized)
    walk_sample(data, size, prefix, look_at);
  else
    look_at(data + prefix, size - prefix);

  // With nothing to look ahead to, the unit is taken to end its picture. That makes each sample an
  // access unit when samples are taken whole.
  gboolean complete = TRUE;
  if (next) {
    complete = FALSE;
    guint next_prefix = h->packetized ? h->nal_length_size : next_size >= 3 && next[2] == 1 ? 3 : 4;
    // Parameter sets and SEI before the first slice belong to the picture they precede, so they
    // cannot end it. In the order 9, 7, 8, 5 (first_mb 0), 5 (first_mb 40), 1 (first_mb 0), the
    // access unit closes after the second 5, because the 1 behind it starts a new picture. Types
    // 10 and 11 do not end a picture; they stay with the one they follow.
    if (h->picture_start && next_size > next_prefix) {
      guint next_type = PMF_H264_NAL_TYPE(next[next_prefix]);
      complete = (next_type >= NAL_SEI && next_type <= NAL_AU_DELIMITER) ||
                 first_slice_of_picture(next, next_size, next_prefix);
    }
  }

  if (!h->merge) {
    *start = picture;
    return write_nal_prefix(h, unit);
  }

  // An empty adapter means that a new access unit begins, so the IDR position of the previous one
  // no longer applies.
  if (pmf_adapter_available(h->picture_adapter) == 0)
    h->idr_offset = -1;
  // The returned unit is the one to go on with. data and size describe the unit handed in and must
  // not be used below; type was read earlier for that reason.
  unit = write_nal_prefix(h, unit);
  // Waiting for the first slice places the parameter sets behind a leading delimiter but ahead of
  // the slice that needs them. The list is emptied afterwards, so they go in once.
  if (h->codec_nals && h->picture_start) {
    for (GList *l = h->codec_nals; l; l = l->next) {
      PmfBuffer *nal = frame_stored_unit(h, PMF_BUFFER(l->data));
      if (!nal)
        continue;
      PMF_DEBUG_OBJECT(h, "inserting codec_nal of size %d into AU", PMF_BUFFER_SIZE(nal));
      pmf_adapter_push(h->picture_adapter, nal);
    }
    g_list_free_full(h->codec_nals, unref_buffer);
    h->codec_nals = NULL;
  }
  // Must come after the insertion above and before the push below, so that the size of the adapter
  // equals the offset of the IDR slice: with 40 bytes gathered it is 40. Later slices of the same
  // picture leave it alone.
  if (type == NAL_SLICE_IDR && h->idr_offset == -1)
    h->idr_offset = gint(pmf_adapter_available(h->picture_adapter));
  pmf_adapter_push(h->picture_adapter, unit);
  if (!complete)
    return NULL;

  h->picture_start = FALSE;
  guint au_size = pmf_adapter_available(h->picture_adapter);
  // Read before the take, since the time belongs to the bytes still in the adapter.
  PmfClockTime ts = pmf_adapter_prev_timestamp(h->picture_adapter, NULL);
  PmfBuffer *au = pmf_adapter_take_buffer(h->picture_adapter, au_size);
  au = pmf_buffer_make_metadata_writable(au);
  PMF_BUFFER_TIMESTAMP(au) = ts;
  *start = TRUE;
  return au;
}

// Edits a copy and swaps it in only if something changed, so h->src_caps keeps its pointer while
// its content stays the same. |caps| is the starting point only while no source caps exist, and
// may be NULL.
void update_src_caps(PmfH264Parse *h, PmfCaps *caps) {
  const PmfH264Sps *sps = h->nal.sps;
  // A stream may carry several SPS, and the one last looked up need not be the one in use, so the
  // SPS named by the current PPS is preferred. The range check is needed because sps_id is a full
  // byte while there are 32 slots.
  if (h->nal.pps && h->nal.pps->sps_id < PMF_H264_MAX_SPS_COUNT &&
      h->nal.sps_buffers[h->nal.pps->sps_id])
    sps = h->nal.sps_buffers[h->nal.pps->sps_id];

  bool changed = false;
  PmfCaps *work;
  if (h->src_caps) {
    work = pmf_caps_copy(h->src_caps);
  } else if (caps) {
    work = pmf_caps_copy(caps);
    changed = true;
  } else {
    work = pmf_caps_new_simple("video/x-h264", NULL, NULL);
    changed = true;
  }
  PmfStructure *s = pmf_caps_get_structure(work, 0);

  // A record created but not yet decoded is all zero; the tests for positive values keep such a
  // size out of the caps.
  if (sps && sps->width > 0 && sps->height > 0 &&
      (sps->width != h->width || sps->height != h->height)) {
    h->width = sps->width;
    h->height = sps->height;
    PMF_DEBUG_OBJECT(h, "updating caps w/h %dx%d", h->width, h->height);
    pmf_structure_set(s, "width", G_TYPE_INT, h->width, "height", G_TYPE_INT, h->height, NULL);
    changed = true;
  }

  if (sps && sps->time_scale > 0 && sps->num_units_in_tick > 0 &&
      (gint(sps->time_scale) != h->fps_num || gint(sps->num_units_in_tick) != h->fps_den)) {
    h->fps_num = gint(sps->time_scale);
    h->fps_den = gint(sps->num_units_in_tick);
    // A fraction holds positive 32-bit values: a hostile rate beyond that gives none.
    const guint64 num = sps->time_scale, den = guint64(sps->num_units_in_tick) * 2;
    // One rate fits the stream only when frames come at a fixed rate and neither fields nor
    // pic_struct can change how long a picture lasts. A frame takes two ticks, hence the doubling:
    // time_scale 60000 and 1001 units give 60000/2002, about 29.97 frames per second.
    if (sps->fixed_frame_rate_flag && sps->frame_mbs_only_flag && !sps->pic_struct_present_flag &&
        num <= G_MAXINT32 && den <= G_MAXINT32) {
      PMF_DEBUG_OBJECT(h, "updating caps fps %d/%d", gint(num), gint(den));
      pmf_structure_set(s, "framerate", PMF_TYPE_FRACTION, gint(num), gint(den), NULL);
      changed = true;
    }
  }

  // Stays INPUT when the field is missing or unknown. output is never INPUT after the step below,
  // so the two then differ and the field gets written.
  PmfH264ParseFormat input = PMF_H264_PARSE_FORMAT_INPUT;
  if (const gchar *sf = pmf_structure_get_string(s, "stream-format")) {
    if (strcmp(sf, "avc") == 0)
      input = PMF_H264_PARSE_FORMAT_SAMPLE;
    else if (strcmp(sf, "byte-stream") == 0)
      input = PMF_H264_PARSE_FORMAT_BYTE;
  }
  PmfH264ParseFormat output = h->format;
  if (output == PMF_H264_PARSE_FORMAT_INPUT)
    output = h->packetized ? PMF_H264_PARSE_FORMAT_SAMPLE : PMF_H264_PARSE_FORMAT_BYTE;
  if (input != output) {
    pmf_structure_set(s, "stream-format", G_TYPE_STRING,
                      output == PMF_H264_PARSE_FORMAT_SAMPLE ? "avc" : "byte-stream", NULL);
    changed = true;
  }

  const gchar *alignment;
  const gchar *present = pmf_structure_get_string(s, "alignment");
  if (h->merge)
    alignment = "au";
  else if (!h->packetized || h->split_packetized)
    alignment = "nal";
  else if (present && (strcmp(present, "au") == 0 || strcmp(present, "nal") == 0))
    alignment = present;
  else
    alignment = "au";
  if (!present || strcmp(present, alignment) != 0) {
    // |alignment| may point into the field it replaces.
    gchar *copy = g_strdup(alignment);
    pmf_structure_set(s, "alignment", G_TYPE_STRING, copy, NULL);
    g_free(copy);
    changed = true;
  }

  if (output == PMF_H264_PARSE_FORMAT_SAMPLE) {
    // NULL while parameter sets are still lacking; codec_data already in the caps then stays as it
    // is.
    PmfBuffer *codec_data = pmf_h264_parse_make_codec_data(&h->nal, h->nal_length_size);
    if (codec_data) {
      const GValue *old = pmf_structure_get_value(s, "codec_data");
      PmfBuffer *old_data =
          old && G_VALUE_HOLDS(old, PMF_TYPE_BUFFER) ? pmf_value_get_buffer(old) : NULL;
      // Streams often repeat their parameter sets, and each repeat leads here. Comparing the bytes
      // keeps an identical repeat from producing new caps.
      if (!old_data || PMF_BUFFER_SIZE(old_data) != PMF_BUFFER_SIZE(codec_data) ||
          memcmp(PMF_BUFFER_DATA(old_data), PMF_BUFFER_DATA(codec_data),
                 PMF_BUFFER_SIZE(codec_data)) != 0) {
        PMF_DEBUG_OBJECT(h, "setting new codec_data");
        pmf_structure_set(s, "codec_data", PMF_TYPE_BUFFER, codec_data, NULL);
        changed = true;
      }
      pmf_buffer_unref(codec_data);
    }
  } else if (pmf_structure_has_field(s, "codec_data")) {
    pmf_structure_remove_field(s, "codec_data");
    changed = true;
  }

  if (changed) {
    if (h->src_caps)
      pmf_caps_unref(h->src_caps);
    h->src_caps = work;
  } else {
    pmf_caps_unref(work);
  }
}

}  // namespace pmf::h264parse

using namespace pmf::h264parse;

static void pmf_legacy_h264_parse_class_init(PmfH264ParseClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->finalize = finalize;
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  // The names and descriptions below are string literals, so GLib may keep the pointers instead of
  // copying them.
  const GParamFlags flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(object_class, PROP_SPLIT_PACKETIZED,
                                  g_param_spec_boolean("split-packetized", "Split packetized",
                                                       "Split NAL units of packetized streams",
                                                       kDefaultSplitPacketized, flags));
  g_object_class_install_property(
      object_class, PROP_ACCESS_UNIT,
      g_param_spec_boolean("access-unit", "Access Units", "Output Acess Units rather than NALUs",
                           kDefaultAccessUnit, flags));
  g_object_class_install_property(
      object_class, PROP_OUTPUT_FORMAT,
      g_param_spec_enum("output-format", "Output Format",
                        "Output Format of stream (bytestream or otherwise)",
                        PMF_TYPE_H264_PARSE_FORMAT, kDefaultOutputFormat, flags));
  g_object_class_install_property(
      object_class, PROP_CONFIG_INTERVAL,
      g_param_spec_uint("config-interval", "SPS PPS Send Interval",
                        "Send SPS and PPS Insertion Interval in seconds (sprop parameter sets "
                        "will be multiplexed in the data stream when detected.) (0 = disabled)",
                        0, 3600, kDefaultConfigInterval, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "H264Parse", "Codec/Parser/Video",
                                       "Parses raw h264 stream", "Plumora developers");
}

static void pmf_legacy_h264_parse_init(PmfH264Parse *h) {
  h->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(h->sinkpad, chain);
  pmf_pad_set_event_function(h->sinkpad, sink_event);
  pmf_pad_set_setcaps_function(h->sinkpad, sink_setcaps);
  pmf_element_add_pad(PMF_ELEMENT(h), h->sinkpad);
  h->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_element_add_pad(PMF_ELEMENT(h), h->srcpad);

  // Created once and kept until finalize; state changes only empty them, so the streaming code can
  // use them without a NULL check.
  h->adapter = pmf_adapter_new();
  h->start_codes = new StartCodeIndex();
  h->picture_adapter = pmf_adapter_new();
  h->split_packetized = kDefaultSplitPacketized;
  h->merge = kDefaultAccessUnit;
  h->interval = kDefaultConfigInterval;
  h->last_report = PMF_CLOCK_TIME_NONE;
  h->format = kDefaultOutputFormat;
  h->nal_length_size = 4;
  // Set before the two calls below, both of which keep it, so the decoders can name this element
  // in their log lines.
  h->nal.log_object = h;
  pmf_segment_init(&h->segment, PMF_FORMAT_UNDEFINED);
  // Empties the slots without releasing anything, so the reset that follows finds nothing to free.
  // The other pointers are NULL because GObject zero-fills a new instance; reset then only sets
  // the starting values that are not zero, such as idr_offset -1.
  pmf_h264_nal_state_init(&h->nal);
  reset(h);
}
