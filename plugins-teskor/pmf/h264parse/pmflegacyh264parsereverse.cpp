// legacyh264parse in reverse playback. Upstream sends chunks that run backwards in time, each
// in stream order and starting with a discont buffer. The buffers of one chunk are gathered;
// when the next chunk begins they are cut into NAL units from the end backwards and queued,
// and each time the walk passes an I picture into the group before it, the queued group leaves
// in decoding order. Streaming thread of the sink pad only.
#include "plugins-teskor/pmf/h264parse/pmflegacyh264parse_private.h"

namespace pmf::h264parse {
namespace {

PmfNalList *take_decode_head(PmfH264Parse *h) {
  PmfNalList *entry = h->decode;
  if (entry) {
    h->decode = entry->next;
    h->decode_len--;
  }
  return entry;
}

void free_entry(PmfNalList *entry) {
  if (entry->buffer)
    pmf_buffer_unref(entry->buffer);
  g_free(entry);
}

// Examines one unit or sample (transfer full), flushes when the walk has passed an I picture
// into the group before it, and queues it.
PmfFlowReturn queue_buffer(PmfH264Parse *h, PmfBuffer *buffer) {
  PMF_LOG_OBJECT(h, "analyse buffer of size %u, timestamp %" PMF_TIME_FORMAT,
                 PMF_BUFFER_SIZE(buffer), PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(buffer)));
  PmfNalList *entry = g_new0(PmfNalList, 1);
  entry->buffer = buffer;

  const guint8 *data = PMF_BUFFER_DATA(buffer);
  guint size = PMF_BUFFER_SIZE(buffer);
  guint offset = 0;
  while (size - offset >= h->nal_length_size + 1) {
    guint header_pos, length;
    if (h->packetized) {
      length = 0;
      for (guint i = 0; i < h->nal_length_size; i++)
        length = (length << 8) | data[offset + i];
      header_pos = offset + h->nal_length_size;
      if (length > size - header_pos)
        break;
    } else {
      header_pos = offset + (data[offset + 2] == 1 ? 3 : 4);
      length = size - header_pos;
    }
    if (header_pos >= size)
      break;
    entry->nal_ref_idc = gint(PMF_H264_NAL_REF_IDC(data[header_pos]));
    entry->nal_type = gint(PMF_H264_NAL_TYPE(data[header_pos]));
    PMF_LOG_OBJECT(h, "size: %u, NAL type: %d, ref_idc: %d", length, entry->nal_type,
                   entry->nal_ref_idc);
    if (PMF_H264_NAL_IS_SLICE(guint(entry->nal_type)) && length > 1) {
      PmfNalBs bs;
      pmf_nal_bs_init(&bs, data + header_pos + 1, length - 1);
      entry->first_mb_in_slice = pmf_nal_bs_read_ue(&bs);
      entry->slice_type = pmf_nal_bs_read_ue(&bs);
      entry->slice = TRUE;
      if (pmf_h264_slice_type_is_i(guint(entry->slice_type))) {
        PMF_DEBUG_OBJECT(h, "we have an I slice");
        entry->i_frame = TRUE;
      } else if (pmf_h264_slice_type_is_p(guint(entry->slice_type))) {
        PMF_DEBUG_OBJECT(h, "we have a P slice");
      } else if (pmf_h264_slice_type_is_b(guint(entry->slice_type))) {
        PMF_DEBUG_OBJECT(h, "we have a B slice");
      }
    }
    // A unit of the byte stream is examined once; a sample unit by unit.
    if (!h->packetized)
      break;
    offset = header_pos + length;
  }

  PmfFlowReturn ret = PMF_FLOW_OK;
  if (h->have_i_frame && entry->slice && !entry->i_frame) {
    PMF_DEBUG_OBJECT(h, "flushing decode queue");
    ret = flush_decode(h);
  }
  if (entry->i_frame)
    h->have_i_frame = TRUE;
  entry->next = h->decode;
  h->decode = entry;
  h->decode_len++;
  PMF_DEBUG_OBJECT(h, "copied %d bytes of NAL to decode queue. queue size %d",
                   PMF_BUFFER_SIZE(buffer), h->decode_len);
  return ret;
}

// The start of the start code (3 or 4 bytes) of the last NAL unit beginning before |end| in
// |data|, or -1.
gssize last_start_code(const guint8 *data, guint end) {
  for (guint i = end; i >= 3; i--) {
    guint pos = i - 3;
    if (data[pos] == 0 && data[pos + 1] == 0 && data[pos + 2] == 1 && pos + 3 < end)
      return pos > 0 && data[pos - 1] == 0 ? gssize(pos - 1) : gssize(pos);
  }
  return -1;
}

}  // namespace

PmfFlowReturn chain_reverse(PmfH264Parse *h, gboolean discont, PmfBuffer *buffer) {
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (discont) {
    PMF_DEBUG_OBJECT(h, "received discont, copy gathered buffers for decoding");
    PmfBuffer *fragment = h->prev;
    h->prev = NULL;
    GList *gathered = h->gather;
    h->gather = NULL;
    for (GList *l = gathered; l; l = l->next) {
      PmfBuffer *gbuf = PMF_BUFFER(l->data);
      if (h->packetized) {
        PMF_DEBUG_OBJECT(h, "copied packetized buffer");
        ret = queue_buffer(h, gbuf);
        continue;
      }
      if (fragment) {
        PMF_DEBUG_OBJECT(h, "merging previous buffer");
        PmfClockTime ts = PMF_BUFFER_TIMESTAMP(gbuf);
        gbuf = pmf_buffer_join(gbuf, fragment);
        gbuf = pmf_buffer_make_metadata_writable(gbuf);
        PMF_BUFFER_TIMESTAMP(gbuf) = ts;
        fragment = NULL;
      }
      // From the end backwards, at every start code of 3 or 4 bytes.
      guint cut = PMF_BUFFER_SIZE(gbuf);
      PMF_LOG_OBJECT(h, "scan from %u", cut);
      while (cut > 0) {
        gssize pos = last_start_code(PMF_BUFFER_DATA(gbuf), cut);
        if (pos < 0)
          break;
        PMF_LOG_OBJECT(h, "found start code at %u", guint(pos));
        PmfBuffer *unit = pmf_buffer_create_sub(gbuf, guint(pos), cut - guint(pos));
        unit = pmf_buffer_make_metadata_writable(unit);
        PMF_BUFFER_TIMESTAMP(unit) = PMF_BUFFER_TIMESTAMP(gbuf);
        ret = queue_buffer(h, unit);
        cut = guint(pos);
      }
      if (cut > 0) {
        PMF_LOG_OBJECT(h, "no start code, keeping buffer to %u", cut);
        fragment = pmf_buffer_create_sub(gbuf, 0, cut);
      }
      pmf_buffer_unref(gbuf);
    }
    g_list_free(gathered);
    if (fragment) {
      PMF_DEBUG_OBJECT(h, "keeping buffer");
      h->prev = fragment;
    }
  }
  if (buffer) {
    PMF_LOG_OBJECT(h, "gathering buffer %p, size %u", static_cast<void *>(buffer),
                   PMF_BUFFER_SIZE(buffer));
    h->gather = g_list_prepend(h->gather, buffer);
  }
  return ret;
}

PmfFlowReturn flush_decode(PmfH264Parse *h) {
  PmfFlowReturn ret = PMF_FLOW_OK;
  bool first = true;
  while (PmfNalList *entry = take_decode_head(h)) {
    PMF_DEBUG_OBJECT(h, "have type: %d, I frame: %d", entry->nal_type, entry->i_frame);
    PmfBuffer *next = h->decode ? h->decode->buffer : NULL;
    gboolean start = FALSE;
    PmfBuffer *unit = entry->buffer;
    entry->buffer = NULL;
    PmfBuffer *out = push_nal(h, unit, next ? PMF_BUFFER_DATA(next) : NULL,
                              next ? PMF_BUFFER_SIZE(next) : 0, &start);
    if (out) {
      if (first)
        PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
      else
        PMF_BUFFER_FLAG_UNSET(out, PMF_BUFFER_FLAG_DISCONT);
      first = false;
      if (entry->i_frame)
        PMF_BUFFER_FLAG_UNSET(out, PMF_BUFFER_FLAG_DELTA_UNIT);
      else
        PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DELTA_UNIT);
      pmf_buffer_set_caps(out, h->src_caps);
      push_pending_events(h);
      PMF_LOG_OBJECT(h, "pushing buffer %p, ts %" PMF_TIME_FORMAT, static_cast<void *>(out),
                     PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(out)));
      ret = pmf_pad_push(h->srcpad, out);
    }
    free_entry(entry);
  }
  h->have_i_frame = FALSE;
  return ret;
}

void clear_reverse(PmfH264Parse *h) {
  g_list_free_full(h->gather, [](gpointer b) { pmf_buffer_unref(PMF_BUFFER(b)); });
  h->gather = NULL;
  while (PmfNalList *entry = take_decode_head(h))
    free_entry(entry);
  h->decode_len = 0;
  if (h->prev)
    pmf_buffer_unref(h->prev);
  h->prev = NULL;
  h->have_i_frame = FALSE;
}

}  // namespace pmf::h264parse
