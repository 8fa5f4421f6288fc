// PmfOggAviParse: the codec data's headers into caps, then Ogg pages to Vorbis packets.
#include "plugins-vellam/ext/ogg/pmfoggaviparse.h"

#include <ogg/ogg.h>
#include <pmf/base/pmfbytecursor.h>
#include <pmf/base/pmfstreamheader.h>
#include <pmf/cxx/private.h>

#include <vector>

#include "plugins-vellam/ext/ogg/oggsync.h"

// Turns Vorbis carried in AVI as Ogg pages back into plain Vorbis packets. sink_setcaps must come
// first: it cuts the three headers out of codec_data, sets the source caps and queues the headers,
// which sink_chain pushes ahead of any data. sink_chain then runs each chunk through libogg's sync
// layer into pages and its stream layer into packets, and both layers keep partial data between
// calls. A discontinuity, a flush, new caps or the way back to READY goes through restart, which
// empties both layers and marks the next packet discontinuous.
PMF_DEBUG_CATEGORY_STATIC(pmf_ogg_avi_parse_debug);
#define PMF_CAT_DEFAULT pmf_ogg_avi_parse_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("application/x-ogg-avi"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-vorbis"));

// The bytes of the format extension before the header sizes.
constexpr gsize kExtensionSkip = 22;

struct PmfOggAviParsePrivate {
  // All below: upstream's streaming thread, or a state change with no data flowing.
  pmf::ogg::PageSync sync;
  // Holds an initialised libogg state only while stream_started is set; the flag pairs each
  // ogg_stream_init with one ogg_stream_clear.
  ogg_stream_state stream;
  bool stream_started = false;
  bool discont = true;
  // Each pointer owns a reference, so the vector must not be cleared or overwritten without an
  // unref or a move.
  std::vector<PmfBuffer *> headers;  // waiting to go out before the first packet
};

}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(PmfOggAviParse, pmf_ogg_avi_parse, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfOggAviParse, pmf_ogg_avi_parse, PmfOggAviParsePrivate)

namespace {

PmfOggAviParsePrivate *priv_of(PmfOggAviParse *parse) {
  return static_cast<PmfOggAviParsePrivate *>(pmf_ogg_avi_parse_get_instance_private(parse));
}

void clear_headers(PmfOggAviParsePrivate *priv) {
  for (PmfBuffer *header : priv->headers)
    pmf_buffer_unref(header);
  priv->headers.clear();
}

// Back to the start of a page, as after a jump in the input.
void restart(PmfOggAviParsePrivate *priv) {
  // The queued headers are left alone here: sink_setcaps stores them just before it calls this.
  priv->sync.reset();
  if (priv->stream_started)
    ogg_stream_clear(&priv->stream);
  priv->stream_started = false;
  priv->discont = true;
}

// The three headers of the codec data as source caps; FALSE when it does not hold them whole.
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfOggAviParse *parse = PMF_OGG_AVI_PARSE(PMF_PAD_PARENT(pad));
  PmfOggAviParsePrivate *priv = priv_of(parse);
  const GValue *value = pmf_structure_get_value(pmf_caps_get_structure(caps, 0), "codec_data");
  PmfBuffer *codec_data =
      value && PMF_VALUE_HOLDS_BUFFER(value) ? pmf_value_get_buffer(value) : nullptr;
  if (codec_data == nullptr) {
    PMF_WARNING_OBJECT(parse, "caps without codec_data");
    return FALSE;
  }
  pmf::ByteCursor c(PMF_BUFFER_DATA(codec_data), PMF_BUFFER_SIZE(codec_data));
  // The three sizes fill bytes 22 to 33 and the headers follow from 34: sizes of 30, 40 and 3000
  // put them at 34, 64 and 104 and need 3104 bytes in all.
  c.skip(kExtensionSkip);
  guint32 sizes[3];
  for (guint32 &size : sizes)
    size = c.u32_le();
  std::vector<PmfBuffer *> headers;
  for (guint32 size : sizes) {
    const std::span<const std::uint8_t> bytes = c.bytes(size);
    // Checked before the allocation, so a size beyond the end of the codec data never becomes a
    // buffer.
    if (!c.ok())
      break;
    PmfBuffer *header = pmf_buffer_new_and_alloc(size);
    if (size > 0)
      memcpy(PMF_BUFFER_DATA(header), bytes.data(), size);
    headers.push_back(header);
  }
  static constexpr guint8 kTypes[] = {0x01, 0x03, 0x05};
  bool ok = c.ok() && headers.size() == 3;
  // The headers must come in the order of kTypes, each with its type byte, "vorbis" and at least
  // one byte more.
  for (size_t i = 0; ok && i < headers.size(); i++)
    ok = PMF_BUFFER_SIZE(headers[i]) > 7 && PMF_BUFFER_DATA(headers[i])[0] == kTypes[i] &&
         memcmp(PMF_BUFFER_DATA(headers[i]) + 1, "vorbis", 6) == 0;
  if (!ok) {
    for (PmfBuffer *header : headers)
      pmf_buffer_unref(header);
    PMF_ELEMENT_ERROR(
        parse, STREAM, DECODE, (NULL),
        ("codec_data of %u bytes holds no three Vorbis headers", PMF_BUFFER_SIZE(codec_data)));
    return FALSE;
  }
  PmfCaps *out = pmf_caps_new_simple("audio/x-vorbis", NULL, NULL);
  pmf_base_caps_set_streamheader(out, headers.data(), guint(headers.size()));
  const gboolean res = pmf_pad_set_caps(parse->srcpad, out);
  pmf_caps_unref(out);
  // Headers of earlier caps that no data followed are still queued; the move below would lose
  // their references.
  clear_headers(priv);
  priv->headers = std::move(headers);
  restart(priv);
  return res;
}

// Ownership of the buffer passes on with the push, whatever flow comes back, so callers must not
// unref it afterwards.
PmfFlowReturn push(PmfOggAviParse *parse, PmfBuffer *buffer) {
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(parse->srcpad));
  return pmf_pad_push(parse->srcpad, buffer);
}

// Upstream's streaming thread.
PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfOggAviParse *parse = PMF_OGG_AVI_PARSE(PMF_PAD_PARENT(pad));
  PmfOggAviParsePrivate *priv = priv_of(parse);
  // The source pad has no caps until sink_setcaps has accepted a codec_data.
  if (PMF_PAD_CAPS(parse->srcpad) == nullptr) {
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(parse, CORE, NEGOTIATION, (NULL), ("data before caps with codec_data"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  PmfFlowReturn ret = PMF_FLOW_OK;
  // Taken out of the queue before pushing, so they go out once per set of caps; when a push fails,
  // the loop only releases the rest.
  std::vector<PmfBuffer *> headers = std::move(priv->headers);
  priv->headers.clear();
  for (PmfBuffer *header : headers) {
    if (ret == PMF_FLOW_OK)
      ret = push(parse, header);
    else
      pmf_buffer_unref(header);
  }
  if (ret != PMF_FLOW_OK) {
    pmf_buffer_unref(buffer);
    return ret;
  }
  // A page cut off by the gap must not be joined to the new bytes, so this comes before the feed.
  if (PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DISCONT))
    restart(priv);
  // Time and size are read now because the buffer is released right after the feed, which copies
  // its bytes into libogg's memory.
  PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  const guint size = PMF_BUFFER_SIZE(buffer);
  const bool fed = priv->sync.feed(buffer);
  pmf_buffer_unref(buffer);
  if (!fed) {
    PMF_ELEMENT_ERROR(parse, STREAM, FAILED, (NULL), ("no room for %u bytes of input", size));
    return PMF_FLOW_ERROR;
  }
  ogg_page page;
  // The result is 1 for a page, 0 when more input is needed and negative when bytes were skipped
  // to find a page. Pages not reached because a push failed stay in the sync state.
  for (int res; ret == PMF_FLOW_OK && (res = ogg_sync_pageout(priv->sync.get(), &page)) != 0;) {
    if (res < 0) {
      PMF_DEBUG_OBJECT(parse, "lost page sync");
      priv->discont = true;
      continue;
    }
    // The first page after a restart decides the serial number; ogg_stream_pagein then refuses
    // pages with another one.
    if (!priv->stream_started) {
      ogg_stream_init(&priv->stream, ogg_page_serialno(&page));
      priv->stream_started = true;
    }
    if (ogg_stream_pagein(&priv->stream, &page) != 0) {
      PMF_DEBUG_OBJECT(parse, "page of another stream left out");
      continue;
    }
    ogg_packet packet;
    for (int got;
         ret == PMF_FLOW_OK && (got = ogg_stream_packetout(&priv->stream, &packet)) != 0;) {
      // A negative result means a hole in the packet data, such as a missing page; packets after
      // it can still be read.
      if (got < 0) {
        priv->discont = true;
        continue;
      }
      // The headers came with the caps; copies of them in the stream are left out.
      if (packet.bytes > 0 && (packet.packet[0] & 1) != 0)
        continue;
      PmfBuffer *out = pmf_buffer_new_and_alloc(guint(packet.bytes));
      if (packet.bytes > 0)
        memcpy(PMF_BUFFER_DATA(out), packet.packet, size_t(packet.bytes));
      // Only the first packet pushed gets the chunk's time, even one whose data began in the chunk
      // before; later ones go out without a time.
      PMF_BUFFER_TIMESTAMP(out) = timestamp;
      timestamp = PMF_CLOCK_TIME_NONE;
      PMF_BUFFER_OFFSET_END(out) =
          packet.granulepos >= 0 ? guint64(packet.granulepos) : PMF_BUFFER_OFFSET_NONE;
      if (priv->discont) {
        PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
        priv->discont = false;
      }
      ret = push(parse, out);
    }
  }
  return ret;
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfOggAviParse *parse = PMF_OGG_AVI_PARSE(PMF_PAD_PARENT(pad));
  // Drops partial pages and packets from before the flush, before the event travels on; headers
  // not yet pushed stay queued.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP)
    restart(priv_of(parse));
  return pmf_pad_event_default(pad, event);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfOggAviParse *parse = PMF_OGG_AVI_PARSE(element);
  // The parent class goes first, so that data flow has stopped when the state below is cleared.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_ogg_avi_parse_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    restart(priv_of(parse));
    clear_headers(priv_of(parse));
  }
  return ret;
}

void finalize(GObject *object) noexcept {
  PmfOggAviParse *parse = PMF_OGG_AVI_PARSE(object);
  PmfOggAviParsePrivate *priv = priv_of(parse);
  // The libogg stream state and the raw header pointers have no destructors to release them, so
  // both are cleared before the private struct is deleted.
  restart(priv);
  clear_headers(priv);
  pmf_ogg_avi_parse_private_delete(parse);
  G_OBJECT_CLASS(pmf_ogg_avi_parse_parent_class)->finalize(object);
}

}  // namespace

static void pmf_ogg_avi_parse_class_init(PmfOggAviParseClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "Ogg AVI parser", "Codec/Decoder",
      "parse an ogg avi stream into pages (info about ogg: http://xiph.org)", "Plumora developers");
}

static void pmf_ogg_avi_parse_init(PmfOggAviParse *parse) {
  parse->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_setcaps_function(parse->sinkpad, sink_setcaps);
  pmf_pad_set_chain_function(parse->sinkpad, sink_chain);
  pmf_pad_set_event_function(parse->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(parse), parse->sinkpad);
  parse->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(parse->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(parse), parse->srcpad);
  // Constructs the C++ members that the pad functions use; finalize destroys them.
  pmf_ogg_avi_parse_private_new(parse);
}

gboolean pmf_ogg_avi_parse_plugin_init(PmfPlugin *plugin) noexcept {
  if (pmf_ogg_avi_parse_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_ogg_avi_parse_debug, "oggaviparse", 0, "ogg avi parser");
  return pmf_element_register(plugin, "oggaviparse", PMF_RANK_PRIMARY, PMF_TYPE_OGG_AVI_PARSE);
}
