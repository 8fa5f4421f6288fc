// "mimdec": the Mimic video decoder.
#include "plugins-teskor/ext/mimic/pmfmimdec.h"

#include <span>

#include "plugins-teskor/ext/mimic/mimic_codec.h"
#include "plugins-teskor/ext/mimic/mimic_header.h"

// Turns a stream of Mimic frames, each behind a header, into timestamped RGB buffers. The chain
// function queues input in the adapter and loops over it, taking one header and payload per turn
// until too few bytes are left, so a partly received frame is remembered only as bytes in the
// queue. buffer_size doubles as the record of whether the decoder has been initialised, and
// need_newsegment of whether a time segment must go out before the next frame. State changes open
// and close the decoder context around this.
PMF_DEBUG_CATEGORY(pmf_mimdec_debug);
#define PMF_CAT_DEFAULT pmf_mimdec_debug

namespace {

PmfStaticPadTemplate sink_factory =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-mimic"));
// Endianness 4321 with red mask 0xff0000 puts red in the first byte of a pixel, then green, then
// blue. Frame rate 0/1 stands for a variable rate, since timing comes from the buffers alone. The
// caps built in the chain function have to stay within this template.
PmfStaticPadTemplate src_factory = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-raw-rgb, bpp = (int) 24, depth = (int) 24, endianness = (int) 4321, "
                    "framerate = (fraction) 0/1, red_mask = (int) 16711680, "
                    "green_mask = (int) 65280, blue_mask = (int) 255, width = (int) 320, "
                    "height = (int) 240;"
                    "video/x-raw-rgb, bpp = (int) 24, depth = (int) 24, endianness = (int) 4321, "
                    "framerate = (fraction) 0/1, red_mask = (int) 16711680, "
                    "green_mask = (int) 65280, blue_mask = (int) 255, width = (int) 160, "
                    "height = (int) 120"));

using pmf::mimic::kHeaderSize;

// The largest payload taken: a raw 320x240 RGB frame. Anything larger is not a Mimic frame,
// and waiting for it could queue gigabytes.
constexpr guint32 kMaxPayloadSize = 320 * 240 * 3;

pmf::mimic::MimCtx *dec_of(PmfMimDec *mimdec) {
  return static_cast<pmf::mimic::MimCtx *>(mimdec->dec);
}

}  // namespace

G_DEFINE_TYPE(PmfMimDec, pmf_mim_dec, PMF_TYPE_ELEMENT)

namespace {

// Drops the payload and returns the decode error. Streaming thread.
PmfFlowReturn decode_failed(PmfMimDec *mimdec, PmfBuffer *out, guint32 payload_size) {
  PMF_WARNING_OBJECT(mimdec, "mimic_decode_frame error\n");
  // The output buffer was never pushed, so it is still owned here and must be released; flushing
  // the payload lets a later call start at the next header.
  pmf_buffer_unref(out);
  pmf_adapter_flush(mimdec->adapter, payload_size);
  PMF_ELEMENT_ERROR(mimdec, STREAM, DECODE, (NULL), ("mimic_decode_frame error"));
  return PMF_FLOW_ERROR;
}

// Streaming thread.
PmfFlowReturn pmf_mim_dec_chain(PmfPad *pad, PmfBuffer *in) noexcept {
  auto *mimdec = PMF_MIM_DEC(PMF_PAD_PARENT(pad));
  // Read before the push, because the adapter takes over the buffer and may release it.
  const PmfClockTime in_time = PMF_BUFFER_TIMESTAMP(in);
  pmf_adapter_push(mimdec->adapter, in);

  for (;;) {
    if (pmf_adapter_available(mimdec->adapter) < kHeaderSize)
      return PMF_FLOW_OK;
    // The header is only peeked at until the whole frame is there. Suppose it announces 1000
    // payload bytes and 500 have come: the call returns OK with 524 bytes queued, and the next
    // call parses the same header again.
    const guint8 *header_bytes = pmf_adapter_peek(mimdec->adapter, kHeaderSize);
    const pmf::mimic::FrameHeader header =
        pmf::mimic::read_header(std::span<const guint8, kHeaderSize>(header_bytes, kHeaderSize));

    if (header.header_size != kHeaderSize) {
      pmf_adapter_flush(mimdec->adapter, kHeaderSize);
      PMF_ELEMENT_ERROR(mimdec, STREAM, DECODE, (NULL),
                        ("invalid frame: header size %d incorrect", header.header_size));
      return PMF_FLOW_ERROR;
    }
    // Tested before the codec tag, because a pause frame carries a zero tag and would otherwise be
    // rejected. It has no payload, so dropping the header reaches the next frame.
    if (header.paused) {
      pmf_adapter_flush(mimdec->adapter, kHeaderSize);
      continue;
    }
    if (header.codec_tag != pmf::mimic::kCodecTag) {
      const guint32 tag = header.codec_tag;
      pmf_adapter_flush(mimdec->adapter, kHeaderSize);
      // The low byte is printed first, which is the order in the stream: 0x30324c4d would read
      // ML20.
      PMF_ELEMENT_ERROR(mimdec, STREAM, WRONG_TYPE, (NULL),
                        ("invalid frame: unknown FOURCC code %X (%c%c%c%c)", tag, char(tag & 0xff),
                         char((tag >> 8) & 0xff), char((tag >> 16) & 0xff), char(tag >> 24)));
      return PMF_FLOW_ERROR;
    }

    const guint32 payload_size = header.payload_size;
    // Widened before multiplying: 5000 ms becomes 5000000000 ns, which no longer fits 32 bits.
    const PmfClockTime header_time = PmfClockTime(header.timestamp_ms) * PMF_MSECOND;
    PMF_LOG_OBJECT(mimdec, "Got packet, payload size %d", payload_size);
    if (payload_size > kMaxPayloadSize) {
      pmf_adapter_flush(mimdec->adapter, kHeaderSize);
      PMF_ELEMENT_ERROR(mimdec, STREAM, DECODE, (NULL),
                        ("invalid frame: payload size %u larger than a raw frame", payload_size));
      return PMF_FLOW_ERROR;
    }
    if (pmf_adapter_available(mimdec->adapter) < payload_size + kHeaderSize)
      return PMF_FLOW_OK;
    pmf_adapter_flush(mimdec->adapter, kHeaderSize);
    // The pointer leads into the adapter's own memory and is valid only until the next flush, so
    // the decoder has to read the payload before it is flushed.
    const guint8 *data = payload_size ? pmf_adapter_peek(mimdec->adapter, payload_size) : nullptr;
    const std::span<const guint8> payload(data, payload_size);

    // A negative size means that the opened decoder has not had its first key frame yet. Once the
    // property call stores the real size, later frames skip this block until the element has been
    // back to NULL.
    if (mimdec->buffer_size < 0) {
      // Only a key frame (no prediction flag in the payload's header) starts the decoder.
      if (payload_size >= 16 && (data[12] || data[13] || data[14] || data[15])) {
        PMF_DEBUG_OBJECT(mimdec, "skipping a delta frame before the first key frame");
        pmf_adapter_flush(mimdec->adapter, payload_size);
        return PMF_FLOW_OK;
      }
      if (!pmf::mimic::mimic_decoder_init(dec_of(mimdec), payload)) {
        pmf_adapter_flush(mimdec->adapter, payload_size);
        PMF_ELEMENT_ERROR(mimdec, LIBRARY, INIT, (NULL), ("mimic_decoder_init error"));
        return PMF_FLOW_ERROR;
      }
      if (!pmf::mimic::mimic_get_property(dec_of(mimdec), "buffer_size", &mimdec->buffer_size)) {
        // Puts the marker back, whatever the failed call left there, so that the next frame tries
        // the initialisation again.
        mimdec->buffer_size = -1;
        pmf_adapter_flush(mimdec->adapter, payload_size);
        PMF_ELEMENT_ERROR(mimdec, LIBRARY, INIT, (NULL),
                          ("mimic_get_property('buffer_size') error"));
        return PMF_FLOW_ERROR;
      }
    }

    // A frame completed by this buffer takes this buffer's time, even when its first bytes came
    // earlier, and several frames packed into one buffer share it.
    const PmfClockTime time = PMF_CLOCK_TIME_IS_VALID(in_time) ? in_time : header_time;
    if (mimdec->need_newsegment) {
      // Without a time segment from upstream one is made here: rate 1.0, starting at this frame's
      // time, with -1 for an open end.
      PmfEvent *event = pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, gint64(time), -1, 0);
      if (!pmf_pad_push_event(mimdec->srcpad, event)) {
        PMF_WARNING_OBJECT(mimdec, "pmf_pad_push_event failed");
        return PMF_FLOW_ERROR;
      }
      mimdec->need_newsegment = FALSE;
    }

    PmfBuffer *out = pmf_buffer_new_and_alloc(guint(mimdec->buffer_size));
    if (!pmf::mimic::mimic_decode_frame(dec_of(mimdec), payload, PMF_BUFFER_DATA(out)))
      return decode_failed(mimdec, out, payload_size);
    pmf_adapter_flush(mimdec->adapter, payload_size);

    PMF_BUFFER_TIMESTAMP(out) = time;
    int width = 0, height = 0;
    pmf::mimic::mimic_get_property(dec_of(mimdec), "width", &width);
    pmf::mimic::mimic_get_property(dec_of(mimdec), "height", &height);
    PMF_DEBUG_OBJECT(mimdec, "got WxH %d x %d payload size %d buffer_size %d", width, height,
                     payload_size, mimdec->buffer_size);
    PmfCaps *caps = pmf_caps_new_simple(
        "video/x-raw-rgb", "bpp", G_TYPE_INT, 24, "depth", G_TYPE_INT, 24, "endianness", G_TYPE_INT,
        4321, "red_mask", G_TYPE_INT, 0xff0000, "green_mask", G_TYPE_INT, 0xff00, "blue_mask",
        G_TYPE_INT, 0xff, "framerate", PMF_TYPE_FRACTION, 0, 1, "width", G_TYPE_INT, width,
        "height", G_TYPE_INT, height, nullptr);
    pmf_buffer_set_caps(out, caps);
    pmf_caps_unref(caps);
    // The push gives the buffer away whatever it returns. On OK the loop goes on to the next
    // queued frame; otherwise the rest stays queued.
    const PmfFlowReturn ret = pmf_pad_push(mimdec->srcpad, out);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
}

// Streaming thread.
gboolean pmf_mim_dec_sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *mimdec = PMF_MIM_DEC(PMF_PAD_PARENT(pad));
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_STOP:
      // Bytes from before the flush would be joined to new ones in mid-frame, so the queue is
      // emptied, and the next frame needs a new segment unless upstream sends one first.
      mimdec->need_newsegment = TRUE;
      pmf_adapter_clear(mimdec->adapter);
      break;
    case PMF_EVENT_NEWSEGMENT: {
      gboolean update;
      gdouble rate;
      PmfFormat format;
      gint64 start, stop, position;
      pmf_event_parse_new_segment(event, &update, &rate, &format, &start, &stop, &position);
      // Only a forward time segment is passed on, and it replaces the one the chain function would
      // make. Others are swallowed with TRUE and leave the flag alone.
      if (format == PMF_FORMAT_TIME && rate > 0.0) {
        mimdec->need_newsegment = FALSE;
        break;
      }
      if (format != PMF_FORMAT_TIME)
        PMF_DEBUG_OBJECT(mimdec, "received non TIME newsegment");
      if (rate <= 0.0)
        PMF_DEBUG_OBJECT(mimdec, "negative rates not supported yet");
      pmf_event_unref(event);
      return TRUE;
    }
    default:
      break;
  }
  return pmf_pad_push_event(mimdec->srcpad, event);
}

// Application thread.
PmfStateChangeReturn pmf_mim_dec_change_state(PmfElement *element,
                                              PmfStateChange transition) noexcept {
  auto *mimdec = PMF_MIM_DEC(element);
  switch (transition) {
    case PMF_STATE_CHANGE_NULL_TO_READY:
      mimdec->dec = pmf::mimic::mimic_open();
      if (!mimdec->dec) {
        PMF_ELEMENT_ERROR(mimdec, LIBRARY, INIT, ("No Mimic decoder is available"),
                          ("mimic_open error"));
        return PMF_STATE_CHANGE_FAILURE;
      }
      break;
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
      mimdec->need_newsegment = TRUE;
      pmf_adapter_clear(mimdec->adapter);
      break;
    default:
      break;
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_mim_dec_parent_class)->change_state(element, transition);
  // Closed after the parent's transition, and the size goes back to -1 so that a context opened
  // later is initialised from a key frame again.
  if (transition == PMF_STATE_CHANGE_READY_TO_NULL && mimdec->dec) {
    pmf::mimic::mimic_close(dec_of(mimdec));
    mimdec->dec = nullptr;
    mimdec->buffer_size = -1;
  }
  return ret;
}

void pmf_mim_dec_finalize(GObject *object) {
  auto *mimdec = PMF_MIM_DEC(object);
  pmf_adapter_clear(mimdec->adapter);
  g_object_unref(mimdec->adapter);
  mimdec->adapter = nullptr;
  // An element dropped without going back to NULL still closes its decoder.
  pmf::mimic::mimic_close(dec_of(mimdec));
  mimdec->dec = nullptr;
  G_OBJECT_CLASS(pmf_mim_dec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_mim_dec_class_init(PmfMimDecClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_mimdec_debug, "mimdec", 0, "Mimic decoder plugin");
  G_OBJECT_CLASS(klass)->finalize = pmf_mim_dec_finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf_mim_dec_change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_set_details_simple(element_class, "Mimic Decoder", "Codec/Decoder/Video",
                                       "MSN Messenger compatible Mimic video decoder element",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_mim_dec_init(PmfMimDec *mimdec) {
  mimdec->sinkpad = pmf_pad_new_from_static_template(&sink_factory, "sink");
  pmf_pad_set_chain_function(mimdec->sinkpad, pmf_mim_dec_chain);
  pmf_pad_set_event_function(mimdec->sinkpad, pmf_mim_dec_sink_event);
  pmf_element_add_pad(PMF_ELEMENT(mimdec), mimdec->sinkpad);

  mimdec->srcpad = pmf_pad_new_from_static_template(&src_factory, "src");
  pmf_element_add_pad(PMF_ELEMENT(mimdec), mimdec->srcpad);

  mimdec->adapter = pmf_adapter_new();
  mimdec->dec = nullptr;
  mimdec->buffer_size = -1;
  mimdec->need_newsegment = TRUE;
}
