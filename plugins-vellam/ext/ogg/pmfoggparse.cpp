// PmfOggParse: pages from libogg's sync layer; each logical stream's packets are read only to
// tell its header pages from its data pages and to time them.
#include "plugins-vellam/ext/ogg/pmfoggparse.h"

#include <pmf/base/pmfstreamheader.h>
#include <pmf/cxx/private.h>

#include <memory>
#include <utility>
#include <vector>

#include "plugins-vellam/ext/ogg/oggcodec.h"
#include "plugins-vellam/ext/ogg/oggsync.h"

// Turns input buffers of arbitrary size into one output buffer per Ogg page, holding back a
// chain's header pages until the caps can list them. sink_chain feeds the sync layer and drains it
// page by page; take_page finds or makes the page's logical stream by serial number, and read_page
// looks into its packets to class and time it. The first page that is not a header makes
// push_headers send the caps, the held segment and the gathered headers, in that order, before the
// page itself. The private state lasts from buffer to buffer and is wiped when the element leaves
// or re-enters READY.
PMF_DEBUG_CATEGORY_STATIC(pmf_ogg_parse_debug);
#define PMF_CAT_DEFAULT pmf_ogg_parse_debug

namespace {

using pmf::ogg::Codec;
using pmf::ogg::StreamFormat;

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS("application/ogg"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("application/ogg"));

// A logical stream of the current chain, read as far as its headers and packet times go.
struct Stream {
  // libogg refuses pages whose serial differs from the one given here, so the state is tied to
  // this stream. The cast to int keeps the 32 bits, and take_page casts back the same way before
  // comparing.
  explicit Stream(guint32 s) : serial(s) { ogg_stream_init(&state, int(s)); }
  ~Stream() { ogg_stream_clear(&state); }
  // The libogg state owns heap memory that the destructor frees, so a copied Stream would free it
  // twice.
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;

  guint32 serial;
  ogg_stream_state state;
  StreamFormat format;
  // Holds until the first packet is not identified or a header packet cannot be read. An unmapped
  // stream's pages still go out, but without a time.
  bool mapped = true;  // a codec the demuxer's mappings know
  guint headers_seen = 0;
  bool headers_done = false;
};

// What a page's packets told.
struct PageInfo {
  bool header = false;  // the page belongs to the stream's headers
  bool key = true;      // holds a packet that decodes on its own (video), or is audio
  gint64 time = -1;     // the end of its last packet, nanoseconds
};

struct PmfOggParsePrivate {
  // All below: upstream's streaming thread, or a state change with no data flowing.
  pmf::ogg::PageSync sync;
  // Starts from upstream's offset if the first buffer has one, and grows by page sizes and by
  // skipped bytes alike, so it stays the input position of the next page.
  gint64 offset = 0;  // bytes of the input before the next page libogg gives
  std::vector<std::unique_ptr<Stream>> streams;  // of the current chain
  // Each entry owns a reference until push_headers hands it downstream or clear_headers drops it.
  std::vector<PmfBuffer *> headers;              // header pages of the chain, in order
  bool collecting = true;                        // the chain's header pages are being gathered
  bool chain_has_data = false;
  bool discont = true;
  bool any_page = false;
  // Owned here while held; a newer segment replaces it.
  PmfEvent *pending_segment = nullptr;  // held until the caps are set

  void clear_headers() {
    for (PmfBuffer *header : headers)
      pmf_buffer_unref(header);
    headers.clear();
  }
  void clear_segment() {
    if (pending_segment)
      pmf_event_unref(std::exchange(pending_segment, nullptr));
  }
};

}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(PmfOggParse, pmf_ogg_parse, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfOggParse, pmf_ogg_parse, PmfOggParsePrivate)

namespace {

PmfOggParsePrivate *priv_of(PmfOggParse *parse) {
  return static_cast<PmfOggParsePrivate *>(pmf_ogg_parse_get_instance_private(parse));
}

// Back to the state before the first byte. It also drops the references held by the header list
// and the pending segment, so no data may be flowing when it runs.
void reset(PmfOggParsePrivate *priv) {
  priv->sync.reset();
  priv->offset = 0;
  priv->streams.clear();
  priv->clear_headers();
  priv->clear_segment();
  priv->collecting = true;
  priv->chain_has_data = false;
  priv->discont = true;
  priv->any_page = false;
}

Stream *find_stream(PmfOggParsePrivate *priv, guint32 serial) {
  for (auto &stream : priv->streams) {
    if (stream->serial == serial)
      return stream.get();
  }
  return nullptr;
}

// Reads the packets |page| completes into |stream|'s state and tells what the page is.
PageInfo read_page(Stream *stream, ogg_page *page) {
  PageInfo info;
  const gint64 granule = ogg_page_granulepos(page);
  // Decided before the packets are read, so the page that completes the last header still counts
  // as a header. Header pages carry granule 0, and -1 means that no packet ends on the page. With
  // three header packets, a first page holding one and a second holding the other two at granule 0
  // are both headers; the third page finds headers_done set and is data.
  info.header = ogg_page_bos(page) || (!stream->headers_done && granule <= 0);
  // A page libogg refuses is still forwarded by the caller, as a key page without a time.
  if (ogg_stream_pagein(&stream->state, page) != 0)
    return info;
  bool any_key = false, any_data = false;
  ogg_packet packet;
  // A negative result reports a gap in the packets, not the end, so the loop goes on to the
  // packets after it; 0 means that no complete packet is left.
  for (int res; (res = ogg_stream_packetout(&stream->state, &packet)) != 0;) {
    if (res < 0)
      continue;
    // The packets of an unknown codec are drained unread, so they do not pile up in libogg's
    // state.
    if (!stream->mapped) {
      stream->headers_done = true;
      continue;
    }
    // The first packet always goes to identification, because is_header_packet needs the format
    // that identification fills in.
    if (stream->headers_seen == 0 ||
        (!stream->headers_done &&
         pmf::ogg::is_header_packet(stream->format, stream->headers_seen, &packet))) {
      const bool ok =
          stream->headers_seen == 0
              ? pmf::ogg::identify_stream(packet.packet, guint(packet.bytes), &stream->format)
              : pmf::ogg::read_header_packet(&stream->format, stream->headers_seen, &packet);
      if (!ok) {
        // Not a codec we know: only its first page counts as its header.
        stream->mapped = false;
        stream->headers_done = true;
        continue;
      }
      stream->headers_seen++;
      // The number of headers is known only once the first packet is identified. With
      // header_packets at 3, the count reaches it on the third packet and the next one is data.
      stream->headers_done = stream->headers_seen >= stream->format.header_packets;
      continue;
    }
    // A data packet ends the headers even if fewer came than the format expects, so a missing
    // header cannot keep the stream in its header phase.
    stream->headers_done = true;
    any_data = true;
    if (pmf::ogg::packet_is_key(stream->format, packet.packet, guint(packet.bytes)))
      any_key = true;
  }
  // Theora alone can turn a page into a delta unit, and one key packet among the page's data
  // packets is enough to keep it a key page.
  if (any_data && stream->format.codec == Codec::kTheora)
    info.key = any_key;
  // A granule of -1 gives no time, as no packet ends on the page; the time also stays -1 when the
  // mapping returns negative units.
  if (stream->mapped && granule >= 0 && !info.header) {
    const gint64 units = pmf::ogg::granule_to_units(stream->format, granule);
    if (units >= 0)
      info.time = pmf::ogg::units_to_time(stream->format, units);
  }
  return info;
}

// The page points into libogg's own memory, which the next feed may move or overwrite, so its
// bytes are copied. Header and body are two separate pieces there and are joined here: after a
// 28-byte header, the body starts at byte 28.
PmfBuffer *page_buffer(const ogg_page *page, gint64 offset) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(page->header_len + page->body_len));
  memcpy(PMF_BUFFER_DATA(buffer), page->header, size_t(page->header_len));
  memcpy(PMF_BUFFER_DATA(buffer) + page->header_len, page->body, size_t(page->body_len));
  PMF_BUFFER_OFFSET(buffer) = guint64(offset);
  return buffer;
}

// Ends the gathering of the chain's headers: the caps list them, then they go out, after the
// segment that waited for the caps.
PmfFlowReturn push_headers(PmfOggParse *parse) {
  PmfOggParsePrivate *priv = priv_of(parse);
  priv->collecting = false;
  PmfCaps *caps = pmf_caps_new_simple("application/ogg", NULL, NULL);
  // The list is empty when the input starts inside a file, or when the stream ends with only a
  // segment waiting; the caps then carry no streamheader.
  if (!priv->headers.empty())
    pmf_base_caps_set_streamheader(caps, priv->headers.data(), guint(priv->headers.size()));
  pmf_pad_set_caps(parse->srcpad, caps);
  if (priv->pending_segment)
    pmf_pad_push_event(parse->srcpad, std::exchange(priv->pending_segment, nullptr));
  PmfFlowReturn ret = PMF_FLOW_OK;
  // A push gives the buffer away. After the first failed push the remaining headers are released
  // instead, and that first failure is what the caller gets.
  std::vector<PmfBuffer *> headers = std::move(priv->headers);
  priv->headers.clear();
  for (PmfBuffer *header : headers) {
    if (ret != PMF_FLOW_OK) {
      pmf_buffer_unref(header);
      continue;
    }
    pmf_buffer_set_caps(header, caps);
    ret = pmf_pad_push(parse->srcpad, header);
  }
  pmf_caps_unref(caps);
  return ret;
}

PmfFlowReturn take_page(PmfOggParse *parse, ogg_page *page, gint64 offset) {
  PmfOggParsePrivate *priv = priv_of(parse);
  const guint32 serial = guint32(ogg_page_serialno(page));
  Stream *stream = find_stream(priv, serial);
  priv->any_page = true;
  if (ogg_page_bos(page)) {
    // All first pages of a chain come before its data, so one that follows data opens a new chain,
    // as does a serial that starts over. Two first pages with different serials in a row, before
    // data, belong to the same chain and give two streams.
    if (priv->chain_has_data || (stream && stream->headers_seen > 0)) {
      PMF_DEBUG_OBJECT(parse, "a new chain starts with stream %08x", serial);
      priv->streams.clear();
      priv->clear_headers();
      priv->collecting = true;
      priv->chain_has_data = false;
      // The pointer led into the list just cleared; setting it to null makes the next block create
      // a fresh stream even for the same serial.
      stream = nullptr;
    }
    if (stream == nullptr) {
      priv->streams.push_back(std::make_unique<Stream>(serial));
      stream = priv->streams.back().get();
    }
  }
  PageInfo info;
  if (stream) {
    info = read_page(stream, page);
  } else {
    // A stream whose first page we never saw (the input starts inside the file): data.
    info.header = false;
  }
  PmfBuffer *buffer = page_buffer(page, offset);
  // The flag goes on the first page built after a jump or a skip, even if that page is a header
  // and waits in the list.
  if (priv->discont) {
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    priv->discont = false;
  }
  // Once gathering has ended, a late header page is not held back but goes out below like a data
  // page.
  if (info.header && priv->collecting) {
    priv->headers.push_back(buffer);
    return PMF_FLOW_OK;
  }
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (priv->collecting) {
    ret = push_headers(parse);
    // The page has not been pushed yet, so it is still owned here and must be released on failure.
    if (ret != PMF_FLOW_OK) {
      pmf_buffer_unref(buffer);
      return ret;
    }
  }
  priv->chain_has_data = true;
  const gint64 granule = ogg_page_granulepos(page);
  // A granule of -1 would read as a huge unsigned position, so it is mapped to the explicit "none"
  // value.
  PMF_BUFFER_OFFSET_END(buffer) = granule >= 0 ? guint64(granule) : PMF_BUFFER_OFFSET_NONE;
  PMF_BUFFER_TIMESTAMP(buffer) = info.time >= 0 ? PmfClockTime(info.time) : PMF_CLOCK_TIME_NONE;
  if (!info.key)
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(parse->srcpad));
  return pmf_pad_push(parse->srcpad, buffer);
}

// Upstream's streaming thread.
PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfOggParse *parse = PMF_OGG_PARSE(PMF_PAD_PARENT(pad));
  PmfOggParsePrivate *priv = priv_of(parse);
  if (PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DISCONT) && priv->offset > 0) {
    // Upstream jumped: what libogg holds belongs to another place.
    priv->sync.reset();
    // Only half-read pages and packets are dropped. The streams keep their formats and header
    // counts, so pages after the jump can still be timed without new headers.
    for (auto &stream : priv->streams)
      ogg_stream_reset(&stream->state);
    priv->discont = true;
  }
  // Taken only while nothing has been counted: if the first buffer has offset 4096 and begins with
  // a page, that page gets OFFSET 4096.
  if (PMF_BUFFER_OFFSET_IS_VALID(buffer) && priv->offset == 0)
    priv->offset = gint64(PMF_BUFFER_OFFSET(buffer));
  // Read now because the error message needs it after the buffer is released.
  const guint size = PMF_BUFFER_SIZE(buffer);
  const bool fed = priv->sync.feed(buffer);
  pmf_buffer_unref(buffer);
  if (!fed) {
    PMF_ELEMENT_ERROR(parse, STREAM, FAILED, (NULL), ("no room for %u bytes of input", size));
    return PMF_FLOW_ERROR;
  }
  ogg_page page;
  for (;;) {
    const long res = ogg_sync_pageseek(priv->sync.get(), &page);
    if (res == 0)
      return PMF_FLOW_OK;
    if (res < 0) {
      PMF_DEBUG_OBJECT(parse, "skipped %ld bytes that are no page", -res);
      // The result is minus the number of skipped bytes, so subtracting it moves forward: -100
      // adds 100 to the offset.
      priv->offset -= res;
      priv->discont = true;
      continue;
    }
    // The page gets the offset of its first byte, so its size is added only afterwards, and before
    // the flow is checked so that the count stays right on failure too.
    const PmfFlowReturn ret = take_page(parse, &page, priv->offset);
    priv->offset += res;
    if (ret != PMF_FLOW_OK)
      return ret;
  }
}

// Upstream's streaming thread: segments wait for the caps; at the end, headers that still
// wait go out first.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfOggParse *parse = PMF_OGG_PARSE(PMF_PAD_PARENT(pad));
  PmfOggParsePrivate *priv = priv_of(parse);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT:
      if (priv->collecting) {
        priv->clear_segment();
        // The event is kept rather than forwarded, so its reference now belongs to the private
        // state.
        priv->pending_segment = event;
        return TRUE;
      }
      return pmf_pad_push_event(parse->srcpad, event);
    case PMF_EVENT_EOS:
      // Covers a stream that ends within its headers. The flow result is not needed, since the end
      // of stream is forwarded either way.
      if (priv->collecting && (!priv->headers.empty() || priv->pending_segment))
        push_headers(parse);
      if (!priv->any_page)
        PMF_ELEMENT_ERROR(parse, STREAM, WRONG_TYPE, (NULL),
                          ("the input ended before its first Ogg page"));
      return pmf_pad_push_event(parse->srcpad, event);
    case PMF_EVENT_FLUSH_STOP:
      priv->sync.reset();
      // As on a jump, the formats and the gathered headers survive the flush, so the chain need
      // not be read from its start again.
      for (auto &stream : priv->streams)
        ogg_stream_reset(&stream->state);
      priv->discont = true;
      return pmf_pad_push_event(parse->srcpad, event);
    default:
      return pmf_pad_event_default(pad, event);
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfOggParse *parse = PMF_OGG_PARSE(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    reset(priv_of(parse));
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_ogg_parse_parent_class)->change_state(element, transition);
  // On the way down the parent goes first, so that the pads have stopped before the state they use
  // is wiped.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(priv_of(parse));
  return ret;
}

void finalize(GObject *object) noexcept {
  PmfOggParse *parse = PMF_OGG_PARSE(object);
  PmfOggParsePrivate *priv = priv_of(parse);
  // The private struct holds raw buffer and event pointers and has no destructor that releases
  // them, so they are dropped before it is deleted.
  reset(priv);
  pmf_ogg_parse_private_delete(parse);
  G_OBJECT_CLASS(pmf_ogg_parse_parent_class)->finalize(object);
}

}  // namespace

static void pmf_ogg_parse_class_init(PmfOggParseClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "Ogg parser", "Codec/Parser",
      "parse ogg streams into pages (info about ogg: http://xiph.org)", "Plumora developers");
}

static void pmf_ogg_parse_init(PmfOggParse *parse) {
  parse->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(parse->sinkpad, sink_chain);
  pmf_pad_set_event_function(parse->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(parse), parse->sinkpad);
  parse->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  // The source caps are whatever push_headers sets, not the result of negotiation.
  pmf_pad_use_fixed_caps(parse->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(parse), parse->srcpad);
  // Every pad function reads the private state, so it must exist before the pads can carry data.
  pmf_ogg_parse_private_new(parse);
}

gboolean pmf_ogg_parse_plugin_init(PmfPlugin *plugin) noexcept {
  if (pmf_ogg_parse_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_ogg_parse_debug, "oggparse", 0, "ogg parser");
  // With no rank, automatic plugging passes this element over; an application has to ask for it by
  // name.
  return pmf_element_register(plugin, "oggparse", PMF_RANK_NONE, PMF_TYPE_OGG_PARSE);
}
