// "flxdec": FLIC animations to BGRx frames. The stream is the 128-byte file header, then
// chunks that each give their size: frame chunks become frames, other chunks are skipped. A
// chunk size that cannot be right loses the framing: the decoder warns and looks for the next
// frame chunk.

#include "plugins-oskel/pmf/flx/pmfflxdec.h"

#include <pmf/cxx/private.h>
#include <pmf/video/video.h>

#include <memory>
#include <optional>

#include "plugins-oskel/pmf/flx/flx_decoder.h"

PMF_DEBUG_CATEGORY(pmf_flxdec_debug);
#define PMF_CAT_DEFAULT pmf_flxdec_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-fli"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS(PMF_VIDEO_CAPS_BGRx));

using pmf::flx::FileHeader;
using pmf::flx::FrameDecoder;

// Chunks larger than this for the picture size are taken for lost framing: a frame holds at
// most a palette, a picture of twice its pixels and a postage stamp.
std::size_t largest_chunk(const FileHeader &header) {
  return std::size_t(header.width) * header.height * 2 + (1 << 16);
}

}  // namespace

// The streaming thread (under the sink pad's stream lock) owns every field.
struct _PmfFlxDecPrivate {
  std::optional<FileHeader> header;       // once the file header is read
  std::unique_ptr<FrameDecoder> decoder;  // with the header
  guint64 frames = 0;                     // frames pushed
  bool segment_pending = true;            // the time segment is still to go out
  bool synced = true;                     // false while looking for a frame chunk
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfFlxDec, pmf_flxdec, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfFlxDec, pmf_flxdec, PmfFlxDecPrivate)

namespace {

void reset(PmfFlxDec *dec) {
  pmf_adapter_clear(dec->adapter);
  PmfFlxDecPrivate *priv = dec->priv;
  priv->header.reset();
  priv->decoder.reset();
  priv->frames = 0;
  priv->segment_pending = true;
  priv->synced = true;
}

// Reads the file header once enough bytes are there. Streaming thread.
PmfFlowReturn read_header(PmfFlxDec *dec) {
  PmfFlxDecPrivate *priv = dec->priv;
  const guint8 *data = pmf_adapter_peek(dec->adapter, pmf::flx::kFileHeaderSize);
  const auto header = pmf::flx::parse_file_header(data, pmf::flx::kFileHeaderSize);
  if (!header) {
    PMF_ELEMENT_ERROR(dec, STREAM, WRONG_TYPE, (NULL),
                      ("not a FLIC animation with 8-bit pictures"));
    return PMF_FLOW_ERROR;
  }
  pmf_adapter_flush(dec->adapter, pmf::flx::kFileHeaderSize);
  PMF_DEBUG_OBJECT(dec, "%ux%u, %u frames, speed %u", header->width, header->height, header->frames,
                   header->speed);
  gint fps_n = 0, fps_d = 1;
  header->frame_rate(&fps_n, &fps_d);
  PmfCaps *caps = pmf_video_format_new_caps(PMF_VIDEO_FORMAT_BGRx, header->width, header->height,
                                            fps_n, fps_d, 1, 1);
  const gboolean accepted = pmf_pad_set_caps(dec->srcpad, caps);
  pmf_caps_unref(caps);
  if (!accepted)
    return PMF_FLOW_NOT_NEGOTIATED;
  priv->header = header;
  priv->decoder = std::make_unique<FrameDecoder>(*header);
  return PMF_FLOW_OK;
}

// Pushes the decoder's picture as the next frame. Streaming thread.
PmfFlowReturn push_frame(PmfFlxDec *dec) {
  PmfFlxDecPrivate *priv = dec->priv;
  if (priv->segment_pending) {
    priv->segment_pending = false;
    pmf_pad_push_event(dec->srcpad,
                       pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  }
  PmfBuffer *frame = pmf_buffer_new_and_alloc(guint(priv->decoder->render_size()));
  priv->decoder->render(PMF_BUFFER_DATA(frame));
  const guint64 duration = priv->header->frame_duration();
  PMF_BUFFER_TIMESTAMP(frame) = priv->frames * duration;
  PMF_BUFFER_DURATION(frame) = duration;
  PMF_BUFFER_OFFSET(frame) = priv->frames;
  ++priv->frames;
  pmf_buffer_set_caps(frame, PMF_PAD_CAPS(dec->srcpad));
  return pmf_pad_push(dec->srcpad, frame);
}

// Whether a chunk of |size| bytes whose type is |type| may start here; while looking for the
// framing again only a frame chunk may.
bool plausible_chunk(PmfFlxDec *dec, guint32 size, guint16 type) {
  if (size < pmf::flx::kChunkHeaderSize || size > largest_chunk(*dec->priv->header))
    return false;
  return dec->priv->synced || type == pmf::flx::kFrameChunk;
}

// Decodes the whole chunks in the adapter. Streaming thread.
PmfFlowReturn decode_chunks(PmfFlxDec *dec) {
  PmfFlxDecPrivate *priv = dec->priv;
  PmfFlowReturn ret = PMF_FLOW_OK;
  while (ret == PMF_FLOW_OK && pmf_adapter_available(dec->adapter) >= pmf::flx::kChunkHeaderSize) {
    const guint8 *head = pmf_adapter_peek(dec->adapter, pmf::flx::kChunkHeaderSize);
    const guint32 size = pmf::flx::chunk_size(head);
    if (!plausible_chunk(dec, size, guint16(head[4] | head[5] << 8))) {
      if (priv->synced) {
        PMF_ELEMENT_WARNING(
            dec, STREAM, DECODE, (NULL),
            ("chunk of %u bytes after frame %" G_GUINT64_FORMAT ": looking for the next frame",
             size, priv->frames));
        priv->synced = false;
      }
      pmf_adapter_flush(dec->adapter, 1);
      continue;
    }
    if (pmf_adapter_available(dec->adapter) < size)
      break;
    priv->synced = true;
    const guint8 *chunk = pmf_adapter_peek(dec->adapter, size);
    switch (priv->decoder->decode_chunk(chunk, size)) {
      case FrameDecoder::Result::kSkipped:
        PMF_LOG_OBJECT(dec, "skipped a chunk of %u bytes", size);
        break;
      case FrameDecoder::Result::kCorrupt:
        PMF_ELEMENT_WARNING(
            dec, STREAM, DECODE, (NULL),
            ("frame %" G_GUINT64_FORMAT " is damaged: its parts run past it", priv->frames));
        [[fallthrough]];
      case FrameDecoder::Result::kFrame:
        ret = push_frame(dec);
        break;
    }
    pmf_adapter_flush(dec->adapter, size);
  }
  return ret;
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfFlxDec *dec = PMF_FLXDEC(PMF_PAD_PARENT(pad));
  pmf_adapter_push(dec->adapter, buffer);
  if (!dec->priv->header) {
    if (pmf_adapter_available(dec->adapter) < pmf::flx::kFileHeaderSize)
      return PMF_FLOW_OK;
    const PmfFlowReturn ret = read_header(dec);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
  return decode_chunks(dec);
}

// Streaming thread (serialized events), any thread (the others).
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfFlxDec *dec = PMF_FLXDEC(PMF_PAD_PARENT(pad));
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT:
      // Upstream's segment is in bytes: the frames go out in a time segment of their own.
      pmf_event_unref(event);
      return TRUE;
    case PMF_EVENT_FLUSH_STOP:
      pmf_adapter_clear(dec->adapter);
      break;
    case PMF_EVENT_EOS: {
      const guint left = pmf_adapter_available(dec->adapter);
      if (left > 0 && dec->priv->header) {
        PMF_ELEMENT_WARNING(dec, STREAM, DECODE, (NULL),
                            ("the stream ended inside a chunk, %u bytes into it", left));
        pmf_adapter_clear(dec->adapter);
      }
      break;
    }
    default:
      break;
  }
  return pmf_pad_event_default(pad, event);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfFlxDec *dec = PMF_FLXDEC(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    reset(dec);
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_flxdec_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(dec);
  return ret;
}

void finalize(GObject *object) noexcept {
  PmfFlxDec *dec = PMF_FLXDEC(object);
  g_object_unref(dec->adapter);
  pmf_flxdec_private_delete(dec);
  G_OBJECT_CLASS(pmf_flxdec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_flxdec_class_init(PmfFlxDecClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "FLX video decoder", "Codec/Decoder/Video",
                                       "FLC/FLI/FLX video decoder",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_flxdec_init(PmfFlxDec *dec) {
  dec->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(dec->sinkpad, chain);
  pmf_pad_set_event_function(dec->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->sinkpad);
  dec->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(dec->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->srcpad);
  dec->adapter = pmf_adapter_new();
  dec->priv = pmf_flxdec_private_new(dec);
}
