// PES filter: finds each PES packet at the adapter start, reads its header and hands the
// payload to the data callback, the first chunk at once and the rest as it arrives.
#include <pmf/mpegdemux/mpegdemux-pesfilter.h>

#include <pmf/cxx/bytecursor.h>

#include <algorithm>
#include <cstring>

PmfDebugCategory *pmf_mpegpesfilter_debug = nullptr;

// The values are positional and mostly booleans, so their order has to follow the struct's fields;
// a swapped pair would still compile.
const PmfPESFilterVariant pmf_pes_filter_variant_default = {
    /* unbounded_fd */ TRUE,
    /* skip_headerless */ FALSE,
    /* skip_scrambled */ FALSE,
    /* parse_extension */ TRUE,
    /* empty_packet_lost_sync */ FALSE,
    &pmf_mpegpesfilter_debug,
};

// Logging goes through the filter's variant, so filter->variant has to be set before any message.
// The variant holds the address of the category pointer, not its value, so a category created
// later is still picked up.
#define PMF_CAT_DEFAULT (*filter->variant->category)

namespace {

using pmf::mpegdemux::read_pes_timestamp;

// Stream ids whose packets MPEG-2 Systems defines without the optional header: their payload
// starts right after the 6-byte prefix. Padding, 0xBE, is handled apart in parse_header.
bool is_headerless(guint8 id) {
  switch (id) {
    case 0xBC:
    case 0xBF:
    case 0xF0:
    case 0xF1:
    case 0xF2:
    case 0xF8:
    case 0xFF:
      return true;
    default:
      return false;
  }
}

// Keeps the caller's stream position in step with the bytes leaving the adapter; whatever removes
// bytes by another way has to add to adapter_offset itself, as data_state does.
void flush_bytes(PmfPESFilter *filter, guint n) {
  pmf_adapter_flush(filter->adapter, n);
  if (filter->adapter_offset)
    *filter->adapter_offset += n;
}

// Drops just four bytes, the size of a start code, and leaves the state at header parsing, so that
// the search can go on in the bytes behind them. At least four bytes have to be in the adapter.
PmfFlowReturn lost_sync(PmfPESFilter *filter) {
  PMF_DEBUG("lost sync");
  flush_bytes(filter, 4);
  return PMF_FLOW_LOST_SYNC;
}

// Takes over the buffer: it goes to the callback, or is released when none is set. The first flag
// is cleared before the call, so one chunk per header is reported as first.
PmfFlowReturn deliver(PmfPESFilter *filter, PmfBuffer *buffer) {
  if (filter->data_cb == nullptr) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  const gboolean first = filter->first;
  filter->first = FALSE;
  return filter->data_cb(filter, first, buffer, filter->user_data);
}

// Skips the |h| bytes in hand of a packet whose payload nobody wants (padding and the like).
PmfFlowReturn skip_packet(PmfPESFilter *filter, guint h) {
  flush_bytes(filter, h);
  // |h| includes the 6-byte prefix, which the length field does not count: with length 100 and h =
  // 50, 44 bytes of the body are dropped and 56 remain to skip.
  if (!filter->unbounded_packet)
    filter->length -= h - 6;
  // When the packet was all in hand the state stays at header parsing, ready for the next start
  // code.
  if (filter->unbounded_packet || filter->length > 0)
    filter->state = STATE_DATA_SKIP;
  return PMF_FLOW_OK;
}

// Works on peeked bytes and flushes nothing before it returns PMF_FLOW_NEED_MORE_DATA, so the next
// call simply reads the same header again from its first byte.
PmfFlowReturn parse_header(PmfPESFilter *filter) {
  const guint avail = pmf_adapter_available(filter->adapter);
  if (avail < 6)
    return PMF_FLOW_NEED_MORE_DATA;
  const guint8 *data = pmf_adapter_peek(filter->adapter, 6);
  const guint32 start_code = pmf::load_be<guint32>(data);
  // A PES packet starts with 00 00 01 and an id of 0xBC or more; lower codes, such as the pack
  // header's 0xBA, are not PES packets.
  if ((start_code & 0xFFFFFF00u) != 0x100u || data[3] < 0xBC)
    return lost_sync(filter);

  filter->start_code = start_code;
  filter->id = data[3];
  filter->length = pmf::load_be<guint16>(data + 4);
  PMF_DEBUG("id 0x%02x length %d, avail %d start code 0x%02x", filter->id, filter->length, avail,
            start_code);

  const guint8 id = filter->id;
  // A length of 0 means "no stated end" for video ids 0xE0 to 0xEF, for 0xFD if the variant says
  // so, and for any id under allow_unbounded. Such a packet never ends by count: the filter stays
  // in its data state until pmf_pes_filter_flush.
  filter->unbounded_packet =
      filter->length == 0 &&
      ((id & 0xF0) == 0xE0 || (id == 0xFD && filter->variant->unbounded_fd) ||
       filter->allow_unbounded);
  // The bytes of this packet in hand, prefix included; for an unbounded packet that is everything
  // in the adapter.
  guint h;
  if (filter->unbounded_packet) {
    PMF_DEBUG("id 0x%02x, unbounded length", id);
    h = avail;
  } else {
    // An empty bounded packet has nothing to wait for: it goes at once.
    if (filter->length == 0 && !filter->variant->empty_packet_lost_sync) {
      PMF_DEBUG("id 0x%02x, empty packet", id);
      flush_bytes(filter, 6);
      return PMF_FLOW_OK;
    }
    const guint whole = filter->length + 6u;
    // With gather_pes a bounded packet is held back until it is complete, so its payload reaches
    // the callback in one piece: length 1000 waits for 1006 bytes.
    if (filter->gather_pes && avail < whole) {
      PMF_DEBUG("id 0x%02x, bounded length %d, only have %d", id, filter->length, avail);
      return PMF_FLOW_NEED_MORE_DATA;
    }
    h = std::min(whole, avail);
  }
  if (h <= 6) {
    if (filter->unbounded_packet) {
      PMF_DEBUG("unbounded need more data %d", h);
      return PMF_FLOW_NEED_MORE_DATA;
    }
    PMF_DEBUG("bounded need more data %d, breaking for more", h);
    return filter->variant->empty_packet_lost_sync ? PMF_FLOW_LOST_SYNC : PMF_FLOW_NEED_MORE_DATA;
  }
  PMF_DEBUG("datalen %d", h - 6);

  data = pmf_adapter_peek(filter->adapter, h);
  const guint8 *p = data + 6;
  const guint d = h - 6;
  // Tells a header that is still arriving from one that claims more bytes than its packet holds;
  // waiting would never help the second.
  const bool complete = !filter->unbounded_packet && h == filter->length + 6u;

  // A header field reaching past the bytes in hand: wait for them while the packet is still
  // arriving, give up on the packet when it is all there.
  auto missing = [&](guint need) -> PmfFlowReturn {
    if (filter->unbounded_packet) {
      PMF_DEBUG("unbounded need more data %d", need);
      return PMF_FLOW_NEED_MORE_DATA;
    }
    PMF_DEBUG("bounded need more data %d, lost sync", need);
    return complete ? lost_sync(filter) : PMF_FLOW_NEED_MORE_DATA;
  };

  if (id == 0xBE || (filter->variant->skip_headerless && is_headerless(id))) {
    if (id == 0xBE)
      PMF_DEBUG("skipping padding stream");
    else
      PMF_DEBUG("skipping 0x%02x", id);
    return skip_packet(filter, h);
  }

  // Counts the header bytes read after the prefix; the payload starts where it ends up, at 0 for
  // headerless ids.
  guint i = 0;
  if (!is_headerless(id)) {
    // Reset for each packet with a header, so that one without timestamps shows -1 and not the
    // times of the packet before.
    filter->pts = filter->dts = -1;
    // An MPEG-1 header may begin with 0xFF stuffing. An MPEG-2 header starts with the bits 10, so
    // the loop does not touch it.
    while (i < d && p[i] == 0xFF) {
      PMF_LOG("got stuffing bit");
      i++;
    }
    if (i >= d)
      return missing(i + 1);
    guint8 b = p[i];
    // The MPEG-1 buffer size field, two bytes starting with the bits 01, is stepped over; the byte
    // behind it then selects the timestamp form.
    if ((b & 0xC0) == 0x40) {
      PMF_LOG("have STD");
      i += 2;
      if (i >= d)
        return missing(i + 1);
      b = p[i];
    }
    // In the MPEG-1 forms the top four bits tell what follows: 0010 a PTS of 5 bytes, 0011 a PTS
    // and a DTS of 10 bytes together.
    if ((b & 0xF0) == 0x20) {
      PMF_LOG("PTS without DTS");
      if (i + 5 > d)
        return missing(i + 5);
      if (!read_pes_timestamp(p + i, &filter->pts))
        return lost_sync(filter);
      PMF_DEBUG("PTS found %" G_GINT64_FORMAT, filter->pts);
      i += 5;
    } else if ((b & 0xF0) == 0x30) {
      PMF_LOG("PTS and DTS");
      if (i + 10 > d)
        return missing(i + 10);
      if (!read_pes_timestamp(p + i, &filter->pts) || !read_pes_timestamp(p + i + 5, &filter->dts))
        return lost_sync(filter);
      PMF_DEBUG("PTS found %" G_GINT64_FORMAT, filter->pts);
      PMF_DEBUG("DTS found %" G_GINT64_FORMAT, filter->dts);
      i += 10;
    } else if (b == 0x0F) {
      // The single byte 0x0F ends an MPEG-1 header that has no timestamps.
      i += 1;
    } else if ((b & 0xC0) == 0x80) {
      PMF_LOG("MPEG2 PES packet");
      // The fixed part of an MPEG-2 header: two flag bytes and the length of the optional data
      // behind them.
      if (i + 3 > d)
        return missing(i + 3);
      const guint8 flags1 = p[i];
      const guint8 flags2 = p[i + 1];
      const guint hlen = p[i + 2];
      i += 3;
      if (const guint scrambling = (flags1 >> 4) & 3) {
        PMF_DEBUG("PES scrambling control: %x", scrambling);
        if (filter->variant->skip_scrambled) {
          PMF_DEBUG("skipping encrypted 0x%02x", id);
          return skip_packet(filter, h);
        }
      }
      PMF_DEBUG("header_data_length: %d, flags 0x%02x", hlen, flags2);
      // Compared as a remainder: the check above ensures i <= d, so the unsigned subtraction
      // cannot wrap.
      if (hlen > d - i)
        return missing(i + hlen);
      const guint end = i + hlen;
      // The standard forbids a DTS flag without a PTS flag, so this pattern means that these bytes
      // are no real header.
      if ((flags2 & 0xC0) == 0x40)
        return lost_sync(filter);
      // Optional fields are read only within the header data.
      auto fits = [&](guint n) { return i + n <= end; };
      // The optional fields follow each other in the order of their flag bits, without tags. Each
      // one present has to move i by its full size, even when its value is not used, or the later
      // ones would be read from the wrong place.
      if ((flags2 & 0x80) && fits(5)) {
        if (!read_pes_timestamp(p + i, &filter->pts))
          return lost_sync(filter);
        PMF_DEBUG("PTS found %" G_GINT64_FORMAT, filter->pts);
        i += 5;
      }
      if ((flags2 & 0x40) && fits(5)) {
        if (!read_pes_timestamp(p + i, &filter->dts))
          return lost_sync(filter);
        PMF_DEBUG("DTS found %" G_GINT64_FORMAT, filter->dts);
        i += 5;
      }
      if ((flags2 & 0x20) && fits(6)) {
        PMF_LOG("%x ESCR found", flags2);
        i += 6;
      }
      if ((flags2 & 0x10) && fits(3)) {
        // A 22-bit rate between two marker bits, 7 + 8 + 7 bits, read only for the log.
        const guint32 es_rate = ((p[i] & 0x7Fu) << 15) | (p[i + 1] << 7) | (p[i + 2] >> 1);
        PMF_LOG("%x ES Rate found %u", flags2, es_rate);
        i += 3;
      }
      if ((flags2 & 0x08) && fits(1)) {
        PMF_LOG("%x DSM trick mode found", flags2);
        i += 1;
      }
      if ((flags2 & 0x04) && fits(1)) {
        PMF_LOG("%x additional copy info", flags2);
        i += 1;
      }
      if ((flags2 & 0x02) && fits(2)) {
        PMF_LOG("%x PES CRC", flags2);
        i += 2;
      }
      if ((flags2 & 0x01) && fits(1)) {
        if (!filter->variant->parse_extension) {
          PMF_LOG("%x PES_extension", flags2);
        } else {
          // The extension has its own flag byte, whose fields again follow in a fixed order.
          const guint8 ext = p[i++];
          PMF_LOG("%x PES_extension, flags 0x%02x", flags2, ext);
          if ((ext & 0x80) && fits(16)) {
            PMF_LOG("%x PES private data", ext);
            i += 16;
          }
          if ((ext & 0x40) && fits(1)) {
            const guint n = p[i];
            PMF_LOG("%x pack header field, %u bytes", ext, n);
            // The length byte comes from the stream, so the step is cut to the header's end: with
            // i = 20, end = 25 and n = 10, i moves by 1 + 4 to 25.
            i += 1 + std::min(n, end - (i + 1));
          }
          if ((ext & 0x20) && fits(2)) {
            PMF_LOG("%x program packet sequence counter", ext);
            i += 2;
          }
          if ((ext & 0x10) && fits(2)) {
            PMF_LOG("%x P-STD buffer", ext);
            i += 2;
          }
          if ((ext & 0x01) && fits(1)) {
            // Read only for the log; i need not move, as it is set to the header's end below.
            const guint8 len_byte = p[i];
            if (len_byte == 0x81 && fits(2))
              PMF_LOG("%x substream id 0x%02x", ext, p[i + 1]);
            PMF_LOG("%x PES extension 2, %u bytes", ext, len_byte & 0x7Fu);
          }
        }
      }
      // Whatever the fields above consumed, the payload starts where the header length says, which
      // also passes over stuffing and fields not read.
      i = end;
    } else {
      PMF_DEBUG("Unrecognised flags byte 0x%02x\n", b);
      return lost_sync(filter);
    }
  }

  const guint consumed = i;
  // Each path above has checked its bytes against d, so consumed is at most d and this cannot
  // wrap.
  const guint payload = d - consumed;
  if (!filter->unbounded_packet) {
    // The length field counts header bytes too, so all of d is taken off: of length 500 with 200
    // bytes in hand, 8 of them header, 192 are delivered and 300 are still to come.
    filter->length -= d;
    PMF_DEBUG("pushing %d, need %d more, consumed %d", payload, filter->length, consumed);
  } else {
    PMF_DEBUG("pushing %d, unbounded packet, consumed %d", payload, consumed);
  }
  PmfBuffer *out = nullptr;
  if (payload == 0) {
    PMF_DEBUG("first being set to TRUE");
    // No payload has arrived yet; the flag stays set so that data_state reports the first later
    // chunk as the first.
    filter->first = TRUE;
  } else {
    out = pmf_buffer_new_and_alloc(payload);
    memcpy(PMF_BUFFER_DATA(out), p + consumed, payload);
    filter->first = TRUE;
  }
  // Set before the callback runs: a flush made from there resets the state, and setting it
  // afterwards would undo that.
  filter->state =
      (filter->unbounded_packet || filter->length > 0) ? STATE_DATA_PUSH : STATE_HEADER_PARSE;
  // The packet leaves the adapter before the callback runs, so that the callback may flush
  // the filter or reuse a shared adapter.
  flush_bytes(filter, h);
  return out != nullptr ? deliver(filter, out) : PMF_FLOW_OK;
}

// Passes on or drops what the adapter holds of the current packet and returns to header parsing
// once a bounded packet is used up.
PmfFlowReturn data_state(PmfPESFilter *filter) {
  if (!filter->unbounded_packet && filter->length == 0) {
    filter->state = STATE_HEADER_PARSE;
    return PMF_FLOW_OK;
  }
  guint n = pmf_adapter_available(filter->adapter);
  // Bytes beyond the packet's end belong to the next one and stay in the adapter.
  if (!filter->unbounded_packet)
    n = std::min<guint>(n, filter->length);
  if (n == 0)
    return PMF_FLOW_OK;
  const bool skip = filter->state == STATE_DATA_SKIP;
  PmfBuffer *out = nullptr;
  if (skip) {
    flush_bytes(filter, n);
  } else {
    out = pmf_adapter_take_buffer(filter->adapter, n);
    if (filter->adapter_offset)
      *filter->adapter_offset += n;
  }
  if (!filter->unbounded_packet) {
    // Length and state are settled before deliver, since the callback may flush the filter.
    filter->length -= n;
    if (filter->length == 0)
      filter->state = STATE_HEADER_PARSE;
  }
  return out != nullptr ? deliver(filter, out) : PMF_FLOW_OK;
}

}  // namespace

// Clears the whole struct, so callbacks, gather_pes and allow_unbounded have to be set afterwards,
// and a filter already in use needs pmf_pes_filter_uninit first to give up its adapter. A given
// adapter is shared through an added reference; with none the filter makes its own. The variant
// and adapter_offset are kept as pointers and have to outlive their use here.
void pmf_pes_filter_init_variant(PmfPESFilter *filter, PmfAdapter *adapter, guint64 *adapter_offset,
                                 const PmfPESFilterVariant *variant) {
  g_return_if_fail(filter != NULL);
  memset(filter, 0, sizeof(*filter));
  filter->adapter = adapter != nullptr ? PMF_ADAPTER(g_object_ref(adapter)) : pmf_adapter_new();
  filter->adapter_offset = adapter_offset;
  filter->state = STATE_HEADER_PARSE;
  filter->gather_pes = FALSE;
  filter->allow_unbounded = FALSE;
  filter->pts = filter->dts = -1;
  filter->variant = variant != nullptr ? variant : &pmf_pes_filter_variant_default;
}

void pmf_pes_filter_init(PmfPESFilter *filter, PmfAdapter *adapter, guint64 *adapter_offset) {
  pmf_pes_filter_init_variant(filter, adapter, adapter_offset, &pmf_pes_filter_variant_default);
}

// Gives up only the filter's own reference, so a shared adapter lives on with its other holders.
// The filter needs a new init before further use.
void pmf_pes_filter_uninit(PmfPESFilter *filter) {
  g_return_if_fail(filter != NULL);
  if (filter->adapter)
    g_object_unref(filter->adapter);
  filter->adapter = nullptr;
  filter->adapter_offset = nullptr;
}

void pmf_pes_filter_set_callbacks(PmfPESFilter *filter, PmfPESFilterData data_cb,
                                  PmfPESFilterResync resync_cb, gpointer user_data) {
  g_return_if_fail(filter != NULL);
  filter->data_cb = data_cb;
  filter->resync_cb = resync_cb;
  filter->user_data = user_data;
}

// Takes over the buffer, also in the error case of a bad state. A call reads at most one new
// header; further packets wait in the adapter for pmf_pes_filter_process or the next push.
PmfFlowReturn pmf_pes_filter_push(PmfPESFilter *filter, PmfBuffer *buffer) {
  g_return_val_if_fail(filter != NULL, PMF_FLOW_ERROR);
  g_return_val_if_fail(buffer != NULL, PMF_FLOW_ERROR);
  switch (filter->state) {
    case STATE_HEADER_PARSE:
      pmf_adapter_push(filter->adapter, buffer);
      return parse_header(filter);
    case STATE_DATA_PUSH:
    case STATE_DATA_SKIP: {
      // The buffer may hold the end of the packet and the start of the next one: only the
      // packet's remaining bytes go to the callback, then the next header is read.
      pmf_adapter_push(filter->adapter, buffer);
      const PmfFlowReturn ret = data_state(filter);
      // The next header is read only if the callback was content; otherwise its result goes back
      // to the caller with the remaining bytes still queued.
      if (ret == PMF_FLOW_OK && filter->state == STATE_HEADER_PARSE &&
          pmf_adapter_available(filter->adapter) > 0)
        return parse_header(filter);
      return ret;
    }
    default:
      PMF_ERROR("wrong internal state %d", filter->state);
      pmf_buffer_unref(buffer);
      return PMF_FLOW_ERROR;
  }
}

// Takes one step on bytes already in the adapter. In a data state it returns PMF_FLOW_OK even when
// the adapter is empty, so a loop around it also has to check the bytes left.
PmfFlowReturn pmf_pes_filter_process(PmfPESFilter *filter) {
  g_return_val_if_fail(filter != NULL, PMF_FLOW_ERROR);
  switch (filter->state) {
    case STATE_HEADER_PARSE:
      return parse_header(filter);
    case STATE_DATA_PUSH:
    case STATE_DATA_SKIP:
      return data_state(filter);
    default:
      PMF_ERROR("wrong internal state %d", filter->state);
      return PMF_FLOW_ERROR;
  }
}

// Empties the adapter, including bytes that others put into a shared one, and marks the position
// as unknown with G_MAXUINT64. Callbacks, options and the last timestamps are kept.
void pmf_pes_filter_flush(PmfPESFilter *filter) {
  g_return_if_fail(filter != NULL);
  if (filter->adapter)
    pmf_adapter_clear(filter->adapter);
  if (filter->adapter_offset)
    *filter->adapter_offset = G_MAXUINT64;
  filter->state = STATE_HEADER_PARSE;
}

// Delivers nothing: payload goes out as it arrives, so what is still queued, such as a partial
// header or an incomplete gathered packet, is dropped.
PmfFlowReturn pmf_pes_filter_drain(PmfPESFilter *filter) {
  g_return_val_if_fail(filter != NULL, PMF_FLOW_ERROR);
  pmf_pes_filter_flush(filter);
  return PMF_FLOW_OK;
}
