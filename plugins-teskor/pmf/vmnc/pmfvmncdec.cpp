// "vmncdec": VMnc packets to raw RGB frames.

#include "plugins-teskor/pmf/vmnc/pmfvmncdec.h"

#include "plugins-teskor/pmf/vmnc/vmnc_decoder.h"

// Turns VMnc input into one RGB frame per packet. The chain function takes packet boundaries
// either from the buffers themselves or from a walk by the decoder over bytes gathered in the
// adapter; setcaps chooses between the two through the parsed flag. chain_frame then decodes,
// renders and pushes. The output caps depend on the pixel format inside the stream, so they are
// made after decoding and before the frame is given its caps. The decoder's screen image lasts
// from packet to packet, until a state change between READY and PAUSED resets it.
PMF_DEBUG_CATEGORY(pmf_vmnc_dec_debug);
#define PMF_CAT_DEFAULT pmf_vmnc_dec_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-vmnc, version=(int)1, framerate=(fraction)[0, max], "
                    "width=(int)[0, max], height=(int)[0, max]"));
// Masks, depth and size stay open here; update_caps fills them in from the stream.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-raw-rgb"));

}  // namespace

// This also defines pmf_vmnc_dec_parent_class, through which change_state and finalize chain up.
G_DEFINE_TYPE(PmfVMncDec, pmf_vmnc_dec, PMF_TYPE_ELEMENT)

namespace {

pmf::vmnc::Decoder &decoder_of(PmfVMncDec *dec) {
  return *static_cast<pmf::vmnc::Decoder *>(dec->decoder);
}

// Puts the element back to where it was before input, except for parsed, which stays as setcaps
// left it. The rate of 5/1 holds until input caps give another.
void reset(PmfVMncDec *dec) {
  if (dec->caps)
    pmf_caps_unref(dec->caps);
  dec->caps = nullptr;
  decoder_of(dec).reset();
  dec->framerate_num = 5;
  dec->framerate_denom = 1;
  pmf_adapter_clear(dec->adapter);
}

// Caps for a pixel format the decoder just took in.
void update_caps(PmfVMncDec *dec) {
  pmf::vmnc::OutputFormat f;
  pmf::vmnc::Decoder &decoder = decoder_of(dec);
  if (!decoder.take_new_format(&f))
    return;
  // The size comes from the stream's WMVi rectangle, not from the input caps. A mask such as
  // 0xFF000000 turns negative as a gint, but its bits stay the same.
  PmfCaps *caps = pmf_caps_new_simple(
      "video/x-raw-rgb", "framerate", PMF_TYPE_FRACTION, dec->framerate_num, dec->framerate_denom,
      "pixel-aspect-ratio", PMF_TYPE_FRACTION, 1, 1, "width", G_TYPE_INT, decoder.format().width,
      "height", G_TYPE_INT, decoder.format().height, "bpp", G_TYPE_INT, f.bpp, "depth", G_TYPE_INT,
      f.depth, "endianness", G_TYPE_INT, f.endianness, "red_mask", G_TYPE_INT, gint(f.red_mask),
      "green_mask", G_TYPE_INT, gint(f.green_mask), "blue_mask", G_TYPE_INT, gint(f.blue_mask),
      NULL);
  pmf_pad_set_caps(dec->srcpad, caps);
  if (dec->caps)
    pmf_caps_unref(dec->caps);
  // The reference from pmf_caps_new_simple is kept here until the next format, reset or finalize
  // drops it.
  dec->caps = caps;
  // Lets handle_wmvi pass over a repeated pixel format, which would otherwise clear the image
  // again.
  decoder.set_have_caps(true);
}

// Decodes one packet and pushes its frame, stamped as |in| (may be NULL).
PmfFlowReturn chain_frame(PmfVMncDec *dec, PmfBuffer *in, const guint8 *data, int len) {
  pmf::vmnc::Decoder &decoder = decoder_of(dec);
  const int res = decoder.handle_packet(data, len, true);
  // Done before the result is looked at: a WMVi ahead of a bad rectangle has already replaced the
  // image, and the caps have to follow it.
  update_caps(dec);
  if (res < 0) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL), ("Couldn't decode packet"));
    return PMF_FLOW_ERROR;
  }
  PMF_LOG_OBJECT(dec, "read %d bytes of %d", res, len);
  // The size is asked for only now because the packet itself may have changed the screen size.
  PmfBuffer *frame = pmf_buffer_new_and_alloc(guint(decoder.frame_size()));
  decoder.render(PMF_BUFFER_DATA(frame));
  // Packets split out of the adapter come with NULL, so their frames get no timestamps here.
  if (in)
    pmf_buffer_copy_metadata(frame, in, PMF_BUFFER_COPY_TIMESTAMPS);
  if (dec->caps)
    pmf_buffer_set_caps(frame, dec->caps);
  // The push takes the frame over, so it must not be touched afterwards.
  return pmf_pad_push(dec->srcpad, frame);
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfVMncDec *dec = PMF_VMNC_DEC(PMF_PAD_PARENT(pad));
  if (dec->parsed) {
    const PmfFlowReturn ret =
        chain_frame(dec, buffer, PMF_BUFFER_DATA(buffer), int(PMF_BUFFER_SIZE(buffer)));
    // chain_frame only borrows the input buffer; this function owns it and has to release it.
    pmf_buffer_unref(buffer);
    return ret;
  }
  // The adapter owns the buffer from here on, so this path has no unref.
  pmf_adapter_push(dec->adapter, buffer);
  const guint avail = pmf_adapter_available(dec->adapter);
  PMF_LOG_OBJECT(dec, "Parsing %u bytes", avail);
  // The pointer is good only until the adapter is flushed, which is why flushing waits until the
  // loop has ended.
  const guint8 *data = avail ? pmf_adapter_peek(dec->adapter, avail) : nullptr;
  guint consumed = 0;
  PmfFlowReturn ret = PMF_FLOW_OK;
  pmf::vmnc::Decoder &decoder = decoder_of(dec);
  while (ret == PMF_FLOW_OK && consumed < avail) {
    // This pass only finds where the packet ends; chain_frame goes over the same bytes again to
    // paint them. With 40 bytes held and a first packet of 32, the remaining 8 give kNeedMore, 32
    // are flushed and 8 wait for the next buffer.
    const int len = decoder.handle_packet(data + consumed, int(avail - consumed), false);
    if (len == pmf::vmnc::kNeedMore) {
      PMF_LOG_OBJECT(dec, "Not enough data yet");
      break;
    }
    if (len < 0) {
      // The bytes can never become a packet: they go, so that later input is decoded.
      PMF_LOG_OBJECT(dec, "Fatal error in bitstream");
      consumed = avail;
      ret = PMF_FLOW_ERROR;
      break;
    }
    PMF_LOG_OBJECT(dec, "Parsed packet: %d bytes", len);
    ret = chain_frame(dec, nullptr, data + consumed, len);
    // Counted even when the push failed, so that a packet already painted is not decoded a second
    // time.
    consumed += guint(len);
  }
  PMF_LOG_OBJECT(dec, "Flushing %u bytes", consumed);
  pmf_adapter_flush(dec->adapter, consumed);
  return ret;
}

// Streaming thread (serialized events), any thread (the others).
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfVMncDec *dec = PMF_VMNC_DEC(PMF_PAD_PARENT(pad));
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS) {
    // Unframed input holds the start of a packet that never became whole.
    const guint left = pmf_adapter_available(dec->adapter);
    if (left > 0) {
      PMF_ELEMENT_WARNING(dec, STREAM, DECODE, (NULL),
                          ("the stream ended inside a packet, %u bytes into it: the last "
                           "rectangle was cut short",
                           left));
      // Bytes left here would otherwise be put in front of the next stream's first packet.
      pmf_adapter_clear(dec->adapter);
    }
  }
  return pmf_pad_event_default(pad, event);
}

gboolean setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfVMncDec *dec = PMF_VMNC_DEC(PMF_PAD_PARENT(pad));
  // Caps without a structure mean a raw byte stream, the same as input that never had caps, since
  // parsed starts out FALSE.
  if (pmf_caps_get_size(caps) > 0) {
    dec->parsed = TRUE;
    pmf_structure_get_fraction(pmf_caps_get_structure(caps, 0), "framerate", &dec->framerate_num,
                               &dec->framerate_denom);
  } else {
    PMF_DEBUG_OBJECT(dec, "Unparsed input");
    dec->parsed = FALSE;
  }
  return TRUE;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfVMncDec *dec = PMF_VMNC_DEC(element);
  // Going up, the reset comes before the parent activates the pads; going down, it comes after the
  // parent has stopped them. Either way no streaming thread is using the fields.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    reset(dec);
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_vmnc_dec_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(dec);
  return ret;
}

void finalize(GObject *object) noexcept {
  PmfVMncDec *dec = PMF_VMNC_DEC(object);
  if (dec->caps)
    pmf_caps_unref(dec->caps);
  g_object_unref(dec->adapter);
  // The field is an untyped pointer, so it is deleted through its real type for the destructor to
  // run.
  delete &decoder_of(dec);
  // Chaining up comes last because it frees the instance.
  G_OBJECT_CLASS(pmf_vmnc_dec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_vmnc_dec_class_init(PmfVMncDecClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "VMnc video decoder", "Codec/Decoder/Video",
                                       "Decode VmWare video to raw (RGB) video",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_vmnc_dec_init(PmfVMncDec *dec) {
  dec->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(dec->sinkpad, chain);
  pmf_pad_set_event_function(dec->sinkpad, sink_event);
  pmf_pad_set_setcaps_function(dec->sinkpad, setcaps);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->sinkpad);
  dec->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  // The source pad keeps to the caps that update_caps sets, as the decoder cannot convert to
  // others.
  pmf_pad_use_fixed_caps(dec->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->srcpad);
  // The adapter and the decoder live until finalize; reset only empties them.
  dec->adapter = pmf_adapter_new();
  dec->decoder = new pmf::vmnc::Decoder();
  dec->caps = nullptr;
  dec->parsed = FALSE;
  dec->framerate_num = 5;
  dec->framerate_denom = 1;
}
