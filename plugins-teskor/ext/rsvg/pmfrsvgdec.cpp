// "rsvgdec": SVG documents to BGRA frames.

#include "plugins-teskor/ext/rsvg/pmfrsvgdec.h"

#include "plugins-teskor/ext/rsvg/rsvg_document.h"

#include <pmf/cxx/private.h>
#include <pmf/video/video.h>

#include <cairo.h>

#include <cstdint>
#include <string>

PMF_DEBUG_CATEGORY(pmf_rsvgdec_debug);
#define PMF_CAT_DEFAULT pmf_rsvgdec_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("image/svg+xml; image/svg"));

// The largest document queued: waiting for the end of anything longer could take all memory.
constexpr std::size_t kMaxDocumentBytes = 32 * 1024 * 1024;
// cairo's largest image side, and the largest frame made: a document may claim any size, and
// a frame of 32767 x 32767 pixels would take 4 GiB.
constexpr int kMaxSide = 32767;
constexpr std::int64_t kMaxFrameBytes = std::int64_t{256} * 1024 * 1024;

}  // namespace

// Everything belongs to the streaming thread (and to state changes while no data flows).
struct _PmfRsvgDecPrivate {
  PmfPad *sinkpad = nullptr;  // owned by the element
  PmfPad *srcpad = nullptr;   // owned by the element
  pmf::rsvg::DocumentQueue queue{kMaxDocumentBytes};
  // The timestamp of the input buffer in which the queued document began.
  PmfClockTime document_time = PMF_CLOCK_TIME_NONE;
  // A time segment must go out before the next frame.
  bool need_segment = true;
  // The size of the last frame pushed, whose caps the source pad has.
  int width = 0, height = 0;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfRsvgDec, pmf_rsvg_dec, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfRsvgDec, pmf_rsvg_dec, PmfRsvgDecPrivate)

namespace {

PmfRsvgDec *dec_of(PmfPad *pad) {
  return PMF_RSVG_DEC(PMF_PAD_PARENT(pad));
}

// Renders |handle| and pushes the frame. Streaming thread.
PmfFlowReturn push_document(PmfRsvgDec *dec, RsvgHandle *handle, PmfClockTime timestamp) {
  PmfRsvgDecPrivate *priv = dec->priv;
  const std::optional<pmf::rsvg::PixelSize> size = pmf::rsvg::document_size(handle);
  if (!size) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, ("The SVG document has no size."),
                      ("neither width and height nor a view box give its size in pixels"));
    return PMF_FLOW_ERROR;
  }
  if (size->width > kMaxSide || size->height > kMaxSide ||
      std::int64_t{size->width} * size->height * 4 > kMaxFrameBytes) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, ("The SVG document is too large."),
                      ("%dx%d pixels; sides of at most %d and frames of at most %" G_GINT64_FORMAT
                       " bytes are made",
                       size->width, size->height, kMaxSide, kMaxFrameBytes));
    return PMF_FLOW_ERROR;
  }

  if (priv->need_segment) {
    priv->need_segment = false;
    const gint64 start = PMF_CLOCK_TIME_IS_VALID(timestamp) ? gint64(timestamp) : 0;
    pmf_pad_push_event(priv->srcpad,
                       pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, start, -1, start));
  }
  if (size->width != priv->width || size->height != priv->height) {
    PmfCaps *caps =
        pmf_video_format_new_caps(PMF_VIDEO_FORMAT_BGRA, size->width, size->height, 0, 1, 1, 1);
    const gboolean accepted = pmf_pad_set_caps(priv->srcpad, caps);
    pmf_caps_unref(caps);
    if (!accepted) {
      PMF_ELEMENT_ERROR(dec, CORE, NEGOTIATION, (nullptr),
                        ("downstream refused %dx%d BGRA frames", size->width, size->height));
      return PMF_FLOW_NOT_NEGOTIATED;
    }
    priv->width = size->width;
    priv->height = size->height;
  }

  const int stride = size->width * 4;
  PmfBuffer *out = pmf_buffer_new_and_alloc(guint(stride) * guint(size->height));
  if (!pmf::rsvg::render_bgra(handle, size->width, size->height, PMF_BUFFER_DATA(out), stride)) {
    pmf_buffer_unref(out);
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, ("Could not render the SVG document."),
                      ("%dx%d pixels", size->width, size->height));
    return PMF_FLOW_ERROR;
  }
  PMF_BUFFER_TIMESTAMP(out) = timestamp;
  pmf_buffer_set_caps(out, PMF_PAD_CAPS(priv->srcpad));
  PMF_DEBUG_OBJECT(dec, "pushing a %dx%d frame", size->width, size->height);
  return pmf_pad_push(priv->srcpad, out);
}

void post_load_error(PmfRsvgDec *dec, const std::string &reason) {
  PMF_ELEMENT_ERROR(dec, STREAM, DECODE, ("Could not decode the SVG document."),
                    ("%s", reason.c_str()));
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfRsvgDec *dec = dec_of(pad);
  PmfRsvgDecPrivate *priv = dec->priv;
  if (priv->queue.size() == 0)
    priv->document_time = PMF_BUFFER_TIMESTAMP(buffer);
  const PmfClockTime buffer_time = PMF_BUFFER_TIMESTAMP(buffer);
  const bool taken = priv->queue.push(
      {PMF_BUFFER_DATA(buffer), static_cast<std::size_t>(PMF_BUFFER_SIZE(buffer))});
  pmf_buffer_unref(buffer);
  if (!taken) {
    priv->queue.clear();
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, ("The SVG document is too large."),
                      ("no document ends within %zu bytes", kMaxDocumentBytes));
    return PMF_FLOW_ERROR;
  }
  while (pmf::rsvg::HandlePtr handle = priv->queue.next()) {
    const PmfClockTime time = priv->document_time;
    // What follows the document began in this buffer.
    priv->document_time = buffer_time;
    const PmfFlowReturn ret = push_document(dec, handle.get(), time);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
  return PMF_FLOW_OK;
}

// Streaming thread.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfRsvgDec *dec = dec_of(pad);
  PmfRsvgDecPrivate *priv = dec->priv;
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS: {
      bool had_rest = false;
      std::string reason;
      pmf::rsvg::HandlePtr handle = priv->queue.finish(&had_rest, &reason);
      if (handle) {
        // Downstream reports its own failure; the end of stream follows in any case.
        push_document(dec, handle.get(), priv->document_time);
      } else if (had_rest) {
        post_load_error(dec, reason);
      }
      break;
    }
    case PMF_EVENT_FLUSH_STOP:
      priv->queue.clear();
      priv->need_segment = true;
      break;
    case PMF_EVENT_NEWSEGMENT: {
      // Byte segments of the input do not describe the frames; a time segment goes out before
      // the next frame instead.
      gboolean update;
      gdouble rate;
      PmfFormat format;
      gint64 start, stop, position;
      pmf_event_parse_new_segment(event, &update, &rate, &format, &start, &stop, &position);
      if (format == PMF_FORMAT_TIME) {
        priv->need_segment = false;
        break;
      }
      priv->need_segment = true;
      pmf_event_unref(event);
      return TRUE;
    }
    default:
      break;
  }
  return pmf_pad_push_event(priv->srcpad, event);
}

// Application thread.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfRsvgDec *dec = PMF_RSVG_DEC(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    dec->priv->queue.clear();
    dec->priv->document_time = PMF_CLOCK_TIME_NONE;
    dec->priv->need_segment = true;
    dec->priv->width = dec->priv->height = 0;
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_rsvg_dec_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    dec->priv->queue.clear();
  return ret;
}

void finalize(GObject *object) noexcept {
  pmf_rsvg_dec_private_delete(PMF_RSVG_DEC(object));
  G_OBJECT_CLASS(pmf_rsvg_dec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rsvg_dec_class_init(PmfRsvgDecClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  const PmfVideoFormat formats[] = {PMF_VIDEO_FORMAT_BGRA};
  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                          pmf_video_format_new_template_caps(formats, 1)));
  pmf_element_class_set_details_simple(element_class, "SVG image decoder", "Codec/Decoder/Image",
                                       "Uses librsvg to decode SVG images",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_rsvg_dec_init(PmfRsvgDec *dec) {
  PmfRsvgDecPrivate *priv = pmf_rsvg_dec_private_new(dec);
  dec->priv = priv;
  priv->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(priv->sinkpad, chain);
  pmf_pad_set_event_function(priv->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(dec), priv->sinkpad);

  priv->srcpad = pmf_pad_new_from_template(
      pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(dec), "src"), "src");
  pmf_pad_use_fixed_caps(priv->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(dec), priv->srcpad);
}
