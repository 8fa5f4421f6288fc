// legacyh264parse: the last steps before a unit leaves. Its framing is converted to the output
// format (start codes or length prefixes), held events go out before it, the parameter sets of
// the input caps and, every "config-interval" seconds, the stored SPS and PPS units before an
// IDR picture. Buffers wait for the picture size, but only for a bounded number of buffers.
// Streaming thread of the sink pad only.
#include <cstring>

#include "plugins-teskor/pmf/h264parse/pmflegacyh264parse_private.h"

namespace pmf::h264parse {
namespace {

// The output framing in effect.
PmfH264ParseFormat output_format(const PmfH264Parse *h) {
  if (h->format != PMF_H264_PARSE_FORMAT_INPUT)
    return h->format;
  return h->packetized ? PMF_H264_PARSE_FORMAT_SAMPLE : PMF_H264_PARSE_FORMAT_BYTE;
}

// Bytes in front of each NAL unit header of the output.
guint output_prefix(const PmfH264Parse *h) {
  return output_format(h) == PMF_H264_PARSE_FORMAT_BYTE ? 4 : h->nal_length_size;
}

guint read_be(const guint8 *p, guint bytes) {
  guint value = 0;
  for (guint i = 0; i < bytes; i++)
    value = (value << 8) | p[i];
  return value;
}

}  // namespace

PmfBuffer *frame_stored_unit(PmfH264Parse *h, PmfBuffer *stored) {
  guint len = PMF_BUFFER_SIZE(stored) - 4;
  const guint8 *nal = PMF_BUFFER_DATA(stored) + 4;
  if (output_format(h) == PMF_H264_PARSE_FORMAT_BYTE)
    return pmf_h264_parse_make_nal(nal, len);
  guint prefix = h->nal_length_size;
  if (prefix < 4 && len >> (8 * prefix) != 0) {
    PMF_WARNING_OBJECT_RATELIMITED(h, "parameter set of %u bytes does not fit a %u-byte prefix",
                                   len, prefix);
    return NULL;
  }
  PmfBuffer *out = pmf_buffer_new_and_alloc(prefix + len);
  guint8 *p = PMF_BUFFER_DATA(out);
  for (guint i = 0; i < prefix; i++)
    p[i] = guint8(len >> (8 * (prefix - 1 - i)));
  memcpy(p + prefix, nal, len);
  return out;
}

namespace {

// Steps 4 to 6 of a push: codec-data units, due parameter sets, the buffer itself.
PmfFlowReturn push_one(PmfH264Parse *h, PmfBuffer *buffer) {
  if (h->codec_nals && h->picture_start) {
    for (GList *l = h->codec_nals; l; l = l->next) {
      PMF_DEBUG_OBJECT(h, "pushing codec_nal of size %d", PMF_BUFFER_SIZE(PMF_BUFFER(l->data)));
      push_codec_buffer(h, PMF_BUFFER(l->data), PMF_BUFFER_TIMESTAMP(buffer));
    }
    g_list_free_full(h->codec_nals, [](gpointer b) { pmf_buffer_unref(PMF_BUFFER(b)); });
    h->codec_nals = NULL;
  }

  if (h->interval > 0) {
    PmfClockTime ts = PMF_BUFFER_TIMESTAMP(buffer);
    if (!PMF_CLOCK_TIME_IS_VALID(h->last_report))
      h->last_report = ts;
    guint prefix = output_prefix(h);
    bool idr;
    if (h->merge) {
      idr = h->idr_offset >= 0;
      if (idr)
        PMF_LOG_OBJECT(h, "AU has IDR nal at offset %d", h->idr_offset);
    } else {
      guint type = PMF_BUFFER_SIZE(buffer) > prefix
                       ? PMF_H264_NAL_TYPE(PMF_BUFFER_DATA(buffer)[prefix])
                       : guint(NAL_UNKNOWN);
      PMF_LOG_OBJECT(h, "- nal type: %d", gint(type));
      idr = type == NAL_SLICE_IDR;
    }
    guint64 elapsed = 0;
    if (PMF_CLOCK_TIME_IS_VALID(ts) && PMF_CLOCK_TIME_IS_VALID(h->last_report) &&
        ts > h->last_report)
      elapsed = (ts - h->last_report) / PMF_SECOND;
    if (idr && PMF_CLOCK_TIME_IS_VALID(ts) && elapsed >= h->interval) {
      bool sent = false;
      if (h->merge && guint(h->idr_offset) <= PMF_BUFFER_SIZE(buffer)) {
        PMF_DEBUG_OBJECT(h, "- inserting SPS/PPS");
        GList *parts = NULL;
        gsize total = 0;
        auto add = [&](PmfBuffer *nal, const char *what) {
          PmfBuffer *framed = frame_stored_unit(h, nal);
          if (!framed)
            return;
          PMF_DEBUG_OBJECT(h, "%s", what);
          total += PMF_BUFFER_SIZE(framed);
          parts = g_list_append(parts, framed);
        };
        for (PmfBuffer *nal : h->nal.sps_nals)
          if (nal)
            add(nal, "inserting SPS nal");
        for (PmfBuffer *nal : h->nal.pps_nals)
          if (nal)
            add(nal, "inserting PPS nal");
        if (parts) {
          guint head = guint(h->idr_offset);
          guint size = PMF_BUFFER_SIZE(buffer);
          PmfBuffer *out = pmf_buffer_new_and_alloc(guint(size + total));
          guint8 *p = PMF_BUFFER_DATA(out);
          memcpy(p, PMF_BUFFER_DATA(buffer), head);
          p += head;
          for (GList *l = parts; l; l = l->next) {
            memcpy(p, PMF_BUFFER_DATA(PMF_BUFFER(l->data)), PMF_BUFFER_SIZE(PMF_BUFFER(l->data)));
            p += PMF_BUFFER_SIZE(PMF_BUFFER(l->data));
          }
          memcpy(p, PMF_BUFFER_DATA(buffer) + head, size - head);
          pmf_buffer_copy_metadata(out, buffer, PMF_BUFFER_COPY_ALL);
          pmf_buffer_unref(buffer);
          buffer = out;
          g_list_free_full(parts, [](gpointer b) { pmf_buffer_unref(PMF_BUFFER(b)); });
          sent = true;
        }
      } else if (!h->merge) {
        PMF_DEBUG_OBJECT(h, "- sending SPS/PPS");
        for (PmfBuffer *nal : h->nal.sps_nals) {
          if (!nal)
            continue;
          PMF_DEBUG_OBJECT(h, "sending SPS nal");
          push_codec_buffer(h, nal, ts);
          sent = true;
        }
        for (PmfBuffer *nal : h->nal.pps_nals) {
          if (!nal)
            continue;
          PMF_DEBUG_OBJECT(h, "sending PPS nal");
          push_codec_buffer(h, nal, ts);
          sent = true;
        }
      }
      if (sent)
        h->last_report = ts;
    }
  }

  pmf_buffer_set_caps(buffer, h->src_caps);
  return pmf_pad_push(h->srcpad, buffer);
}

}  // namespace

PmfBuffer *write_nal_prefix(PmfH264Parse *h, PmfBuffer *unit) {
  PmfH264ParseFormat format = output_format(h);
  guint prefix = h->nal_length_size;

  if (format == PMF_H264_PARSE_FORMAT_SAMPLE && !h->packetized) {
    // A unit of the byte stream: its 4-byte start code becomes its length.
    unit = pmf_buffer_make_writable(unit);
    guint len = PMF_BUFFER_SIZE(unit) - prefix;
    guint8 *p = PMF_BUFFER_DATA(unit);
    for (guint i = 0; i < prefix; i++)
      p[i] = guint8(len >> (8 * (prefix - 1 - i)));
    return unit;
  }
  if (format == PMF_H264_PARSE_FORMAT_BYTE && h->packetized && prefix == 4) {
    // Every length prefix of the sample becomes a start code, in place.
    unit = pmf_buffer_make_writable(unit);
    guint8 *p = PMF_BUFFER_DATA(unit);
    guint64 size = PMF_BUFFER_SIZE(unit), offset = 0;
    while (offset + 4 <= size) {
      guint len = read_be(p + offset, 4);
      if (len == 1)
        break;
      p[offset] = 0;
      p[offset + 1] = 0;
      p[offset + 2] = 0;
      p[offset + 3] = 1;
      offset += guint64(len) + 4;
    }
    return unit;
  }
  if (format == PMF_H264_PARSE_FORMAT_BYTE && h->packetized) {
    // Shorter prefixes: the units move behind 4-byte start codes in a new buffer, measured
    // first and then written.
    const guint8 *p = PMF_BUFFER_DATA(unit);
    const guint size = PMF_BUFFER_SIZE(unit);
    auto walk = [&](auto &&emit) {
      guint offset = 0;
      while (size - offset >= prefix) {
        guint len = read_be(p + offset, prefix);
        guint rest = size - offset - prefix;
        if (len > rest)
          len = rest;
        emit(p + offset + prefix, len, read_be(p + offset, prefix));
        offset += prefix + len;
      }
    };
    guint64 out_size = 0;
    walk([&](const guint8 *, guint len, guint) { out_size += 4 + guint64(len); });
    if (out_size > G_MAXUINT)
      out_size = 0;  // cannot happen below 1 GiB of input
    PmfBuffer *result = pmf_buffer_new_and_alloc(guint(out_size));
    guint8 *o = PMF_BUFFER_DATA(result);
    walk([&](const guint8 *nal, guint len, guint said) {
      if (said != len)
        PMF_WARNING_OBJECT_RATELIMITED(
            h, "NAL size %u is larger than buffer, reducing it to the buffer size: %u", said, len);
      if (o + 4 + len > PMF_BUFFER_DATA(result) + out_size)
        return;
      o[0] = 0;
      o[1] = 0;
      o[2] = 0;
      o[3] = 1;
      memcpy(o + 4, nal, len);
      o += 4 + len;
    });
    pmf_buffer_copy_metadata(result, unit, PMF_BUFFER_COPY_ALL);
    pmf_buffer_unref(unit);
    return result;
  }
  if (format == PMF_H264_PARSE_FORMAT_SAMPLE && h->packetized) {
    // Length-prefixed samples stay so, and a sample may hold several units: only a length the
    // input got wrong (below 2 or past the end) is repaired, to all that follows it.
    const guint8 *p = PMF_BUFFER_DATA(unit);
    const guint size = PMF_BUFFER_SIZE(unit);
    guint offset = 0;
    while (size - offset >= prefix) {
      guint len = read_be(p + offset, prefix);
      guint rest = size - offset - prefix;
      if (len >= 2 && len <= rest) {
        offset += prefix + len;
        continue;
      }
      if (prefix < 4 && rest >> (8 * prefix) != 0)
        break;
      unit = pmf_buffer_make_writable(unit);
      guint8 *w = PMF_BUFFER_DATA(unit) + offset;
      for (guint i = 0; i < prefix; i++)
        w[i] = guint8(rest >> (8 * (prefix - 1 - i)));
      break;
    }
  }
  // Already in the output framing otherwise: the input format.
  return pmf_buffer_make_metadata_writable(unit);
}

void push_pending_events(PmfH264Parse *h) {
  if (h->pending_segment) {
    PmfEvent *segment = h->pending_segment;
    h->pending_segment = NULL;
    pmf_pad_push_event(h->srcpad, segment);
  }
  // Events held for want of caps go out as well, before the first buffer.
  GList *events = h->pending_events;
  h->pending_events = NULL;
  for (GList *l = events; l; l = l->next)
    pmf_pad_push_event(h->srcpad, PMF_EVENT(l->data));
  g_list_free(events);
}

PmfFlowReturn push_delayed(PmfH264Parse *h) {
  GList *delayed = h->delayed;
  h->delayed = NULL;
  h->n_delayed = 0;
  if (delayed)
    PMF_DEBUG_OBJECT(h, "Pushing out pending buffers");
  PmfFlowReturn ret = PMF_FLOW_OK;
  for (GList *l = delayed; l; l = l->next) {
    PmfBuffer *buffer = PMF_BUFFER(l->data);
    if (ret != PMF_FLOW_OK && ret != PMF_FLOW_NOT_LINKED) {
      pmf_buffer_unref(buffer);
      continue;
    }
    ret = push_one(h, buffer);
  }
  g_list_free(delayed);
  return ret;
}

PmfFlowReturn push_buffer(PmfH264Parse *h, PmfBuffer *buffer) {
  push_pending_events(h);

  if (h->width == 0 || h->height == 0) {
    PMF_DEBUG_OBJECT(h, "Delaying actual push until we are configured");
    h->delayed = g_list_append(h->delayed, buffer);
    if (++h->n_delayed < kMaxDelayedBuffers)
      return PMF_FLOW_OK;
    // No size after this many buffers: they leave without it.
    PMF_WARNING_OBJECT_RATELIMITED(h, "no picture size after %u buffers, pushing without it",
                                   h->n_delayed);
    return push_delayed(h);
  }

  if (h->delayed) {
    PmfFlowReturn ret = push_delayed(h);
    if (ret != PMF_FLOW_OK && ret != PMF_FLOW_NOT_LINKED) {
      pmf_buffer_unref(buffer);
      return ret;
    }
  }
  return push_one(h, buffer);
}

PmfFlowReturn push_codec_buffer(PmfH264Parse *h, PmfBuffer *unit, PmfClockTime ts) {
  PmfBuffer *framed = frame_stored_unit(h, unit);
  if (!framed)
    return PMF_FLOW_OK;
  PMF_BUFFER_TIMESTAMP(framed) = ts;
  PMF_BUFFER_DURATION(framed) = 0;
  pmf_buffer_set_caps(framed, h->src_caps);
  return pmf_pad_push(h->srcpad, framed);
}

}  // namespace pmf::h264parse
