// "xviddec": MPEG-4 Part 2 to raw video through the Xvid library.
#include "plugins-teskor/ext/xvid/pmfxviddec.h"

#include <pmf/cxx/ref.h>

#include <cstring>
#include <vector>

#include "plugins-teskor/ext/xvid/pmfxvid.h"

// Created at class set-up.
PMF_DEBUG_CATEGORY_STATIC(xviddec_debug);
#define PMF_CAT_DEFAULT xviddec_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS(PMF_XVID_CODED_CAPS));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_XVID_RAW_CAPS));

// Zero bytes after the input: the library's bit reader reads words past the end.
constexpr std::size_t kInputPadding = 16;

}  // namespace

// Also defines pmf_xviddec_parent_class, through which the state change and finalize chain up, and
// declares the static class_init and init, which is why those two sit outside the unnamed
// namespace.
G_DEFINE_TYPE(PmfXvidDec, pmf_xviddec, PMF_TYPE_ELEMENT)

namespace {

// Puts the element back to "nothing negotiated", with -1 as the mark for unknown. It forgets the
// handle without freeing it, so destroy_decoder must run first when a decoder exists.
void reset(PmfXvidDec *dec) {
  dec->csp = dec->width = dec->height = dec->par_n = dec->fps_n = -1;
  dec->par_d = dec->fps_d = 1;
  dec->next_ts = dec->next_dur = PMF_CLOCK_TIME_NONE;
  dec->outbuf_size = 0;
  dec->handle = NULL;
  dec->have_ts = FALSE;
  dec->waiting_for_key = TRUE;
}

// Harmless to call twice: the handle is cleared after the library frees it.
void destroy_decoder(PmfXvidDec *dec) {
  if (!dec->handle)
    return;
  xvid_decore(dec->handle, XVID_DEC_DESTROY, NULL, NULL);
  dec->handle = NULL;
}

// Pushes the picture the library still holds at the end of a stream with B-pictures (the
// last reference picture, which it shows once the next one comes), with the time waiting for
// it; the library answers a call without data (length -1) with it, or with its end code.
// Streaming thread.
void drain(PmfXvidDec *dec) {
  // have_ts tells that a picture is still held, as the chain sets it when a buffer yields no
  // picture. While a key picture is awaited nothing may be shown, so nothing is drained either.
  if (!dec->handle || dec->outbuf_size <= 0 || !dec->have_ts || dec->waiting_for_key)
    return;
  PmfBuffer *out = NULL;
  if (pmf_pad_alloc_buffer(dec->srcpad, PMF_BUFFER_OFFSET_NONE, dec->outbuf_size,
                           PMF_PAD_CAPS(dec->srcpad), &out) != PMF_FLOW_OK)
    return;
  // The image description assumes outbuf_size bytes; in a smaller buffer the library would write
  // past the end.
  if (gint(PMF_BUFFER_SIZE(out)) < dec->outbuf_size) {
    pmf_buffer_unref(out);
    return;
  }
  xvid_dec_frame_t frame;
  std::memset(&frame, 0, sizeof(frame));
  frame.version = PMF_XVID_API_VERSION;
  frame.general = XVID_LOWDELAY;
  frame.length = -1;
  pmf_xvid_image_fill(&frame.output, PMF_BUFFER_DATA(out), dec->csp, dec->width, dec->height);
  xvid_dec_stats_t stats;
  std::memset(&stats, 0, sizeof(stats));
  stats.version = PMF_XVID_API_VERSION;
  // Only a return of 0 is taken as a picture; for any other answer the buffer is dropped unpushed.
  if (xvid_decore(dec->handle, XVID_DEC_DECODE, &frame, &stats) != 0) {
    pmf_buffer_unref(out);
    return;
  }
  PMF_BUFFER_TIMESTAMP(out) = dec->next_ts;
  PMF_BUFFER_DURATION(out) = dec->next_dur;
  pmf_buffer_set_caps(out, PMF_PAD_CAPS(dec->srcpad));
  PMF_LOG_OBJECT(dec, "pushing the held picture with pts %" PMF_TIME_FORMAT,
                 PMF_TIME_ARGS(dec->next_ts));
  pmf_pad_push(dec->srcpad, out);
}

// Only the end of stream sends the held picture. The queued time is forgotten either way, so that
// it cannot be put on a picture from after a flush.
void flush_buffers(PmfXvidDec *dec, gboolean send) {
  PMF_DEBUG_OBJECT(dec, "flushing buffers with send %d, have_ts %d", send, dec->have_ts);
  if (send)
    drain(dec);
  dec->have_ts = FALSE;
}

// The frame size in bytes for the current colourspace and size; 0 while the size is unknown.
gint frame_size(const PmfXvidDec *dec) {
  if (dec->width <= 0 || dec->height <= 0)
    return 0;
  return pmf_xvid_image_get_size(dec->csp, dec->width, dec->height);
}

// Sets the source caps: at caps time (|stats| NULL) and for a VOL header whose size differs
// from the current one, which then becomes the size of the output.
gboolean negotiate(PmfXvidDec *dec, const xvid_dec_stats_t *stats) {
  if (stats && stats->type != XVID_TYPE_VOL)
    return TRUE;
  if (stats && stats->data.vol.width == dec->width && stats->data.vol.height == dec->height)
    return TRUE;
  if (stats) {
    dec->width = stats->data.vol.width;
    dec->height = stats->data.vol.height;
    // The chain compares its buffer with this size on the next pass, so it has to change together
    // with width and height. I420 at 352 x 288 needs 101376 + 2 * 25344 = 152064 bytes.
    dec->outbuf_size = frame_size(dec);
  }
  // Without a size there is nothing to describe yet: the first VOL header tells it.
  if (dec->width <= 0 || dec->height <= 0)
    return TRUE;
  PmfCaps *caps = pmf_xvid_csp_to_caps(dec->csp, dec->width, dec->height);
  if (dec->fps_n != -1)
    pmf_caps_set_simple(caps, "framerate", PMF_TYPE_FRACTION, dec->fps_n, dec->fps_d, NULL);
  // 1:1 doubles as "the header gives no ratio of its own".
  gint par_n = 1, par_d = 1;
  if (stats) {
    switch (stats->data.vol.par) {
      case XVID_PAR_11_VGA:
        break;
      case XVID_PAR_43_PAL:
      case XVID_PAR_43_NTSC:
        par_n = 4;
        par_d = 3;
        break;
      case XVID_PAR_169_PAL:
      case XVID_PAR_169_NTSC:
        par_n = 16;
        par_d = 9;
        break;
      default:
        // An extended ratio with a zero term says nothing: the caps' ratio holds.
        if (stats->data.vol.par_width > 0 && stats->data.vol.par_height > 0) {
          par_n = stats->data.vol.par_width;
          par_d = stats->data.vol.par_height;
        }
        break;
    }
  }
  // A ratio other than 1:1 from the header wins over the caps; otherwise the caps' ratio is used.
  // Header 4:3 with caps 1:1 gives 4:3, while a square-pixel header with caps 16:15 gives 16:15.
  if (par_n == par_d) {
    par_n = dec->par_n;
    par_d = dec->par_d;
  }
  pmf_caps_set_simple(caps, "pixel-aspect-ratio", PMF_TYPE_FRACTION, par_n, par_d, NULL);
  PMF_LOG_OBJECT(dec, "setting caps on source pad: %" PMF_PTR_FORMAT, caps);
  const gboolean ok = pmf_pad_set_caps(dec->srcpad, caps);
  pmf_caps_unref(caps);
  return ok;
}

// Starts a fresh decoder for each new input caps: reads size, rate and aspect ratio, picks the
// output colourspace from what downstream allows, creates the library's decoder and then sets the
// source caps.
gboolean pmf_xviddec_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfXvidDec *dec = PMF_XVID_DEC(PMF_PAD_PARENT(pad));
  PMF_LOG_OBJECT(dec, "caps %" PMF_PTR_FORMAT, caps);
  // Done first so that the handle is NULL if creation fails below, which makes the chain refuse
  // data, and so that the old decoder is not lost when the new handle is stored.
  destroy_decoder(dec);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  pmf_structure_get_int(s, "width", &dec->width);
  pmf_structure_get_int(s, "height", &dec->height);
  const GValue *framerate = pmf_structure_get_value(s, "framerate");
  if (framerate && PMF_VALUE_HOLDS_FRACTION(framerate)) {
    dec->fps_n = pmf_value_get_fraction_numerator(framerate);
    dec->fps_d = pmf_value_get_fraction_denominator(framerate);
  } else {
    dec->fps_n = -1;
    dec->fps_d = 1;
  }
  const GValue *par = pmf_structure_get_value(s, "pixel-aspect-ratio");
  if (par && PMF_VALUE_HOLDS_FRACTION(par)) {
    dec->par_n = pmf_value_get_fraction_numerator(par);
    dec->par_d = pmf_value_get_fraction_denominator(par);
  } else {
    dec->par_n = dec->par_d = 1;
  }

  PmfCaps *allowed = pmf_pad_get_allowed_caps(dec->srcpad);
  if (!allowed) {
    PMF_DEBUG_OBJECT(dec, "... but no peer, using template caps");
    allowed = pmf_caps_copy(pmf_pad_get_pad_template_caps(dec->srcpad));
  }
  PMF_LOG_OBJECT(dec, "allowed source caps %" PMF_PTR_FORMAT, allowed);
  // Stays -1 when the allowed caps are empty or name no known colourspace; both cases end in the
  // I420 fallback.
  dec->csp = -1;
  if (!pmf_caps_is_empty(allowed)) {
    allowed = pmf_caps_make_writable(allowed);
    // Only downstream's first choice counts. If its format is a list, the first entry replaces the
    // list, because the lookup reads a single fourcc: { I420, YUY2 } becomes I420.
    pmf_caps_truncate(allowed);
    PmfStructure *first = pmf_caps_get_structure(allowed, 0);
    const GValue *format = pmf_structure_get_value(first, "format");
    if (format && PMF_VALUE_HOLDS_LIST(format) && pmf_value_list_get_size(format) > 0) {
      GValue chosen = G_VALUE_INIT;
      g_value_init(&chosen, G_VALUE_TYPE(pmf_value_list_get_value(format, 0)));
      // Copied out first, because setting the field replaces the list that holds this entry.
      g_value_copy(pmf_value_list_get_value(format, 0), &chosen);
      pmf_structure_set_value(first, "format", &chosen);
      g_value_unset(&chosen);
    }
    dec->csp = pmf_xvid_structure_to_csp(first);
  }
  pmf_caps_unref(allowed);
  if (dec->csp == -1) {
    PMF_WARNING_OBJECT(dec, "failed to decide on colorspace, using I420");
    dec->csp = XVID_CSP_I420;
  }
  // This is 0 while the caps give no usable size; the chain then decodes without an output until a
  // VOL header brings one.
  dec->outbuf_size = frame_size(dec);
  PMF_LOG_OBJECT(dec, "csp=%d, outbuf_size=%d", dec->csp, dec->outbuf_size);

  xvid_dec_create_t create;
  std::memset(&create, 0, sizeof(create));
  // No size is passed to the library; the one from the caps serves only the output layout, until a
  // VOL header corrects it.
  create.version = PMF_XVID_API_VERSION;
  PMF_DEBUG_OBJECT(dec, "Initializing xvid decoder with parameters %dx%d@%d", dec->width,
                   dec->height, dec->csp);
  const int ret = xvid_decore(NULL, XVID_DEC_CREATE, &create, NULL);
  if (ret < 0) {
    PMF_WARNING_OBJECT(dec, "Initializing xvid decoder failed: %s (%d)", pmf_xvid_error(ret), ret);
    PMF_ELEMENT_ERROR(dec, LIBRARY, INIT, (NULL), (NULL));
    return FALSE;
  }
  dec->handle = create.handle;
  return negotiate(dec, NULL);
}

// Feeds one input buffer to the library, pass by pass, until a picture comes out or the data ends,
// then pushes at most one picture. With B-pictures the output runs one buffer behind the input,
// and next_ts and next_dur carry the time across calls.
PmfFlowReturn pmf_xviddec_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfXvidDec *dec = PMF_XVID_DEC(PMF_PAD_PARENT(pad));
  // Takes over the caller's reference, so every return below releases the input.
  pmf::MiniObjectRef<PmfBuffer> input(pmf::kAdopt, buffer);
  if (!dec->handle) {
    PMF_ELEMENT_ERROR(dec, CORE, NEGOTIATION, (NULL),
                      ("format wasn't negotiated before chain function"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  PMF_LOG_OBJECT(
      dec, "Received buffer of time %" PMF_TIME_FORMAT " duration %" PMF_TIME_FORMAT ", size %d",
      PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(buffer)), PMF_TIME_ARGS(PMF_BUFFER_DURATION(buffer)),
      PMF_BUFFER_SIZE(buffer));
  // The library reads from a copy because the padding must follow the data, and the input buffer
  // promises no room for it.
  std::vector<guint8> data(PMF_BUFFER_SIZE(buffer) + kInputPadding, 0);
  if (PMF_BUFFER_SIZE(buffer))
    std::memcpy(data.data(), PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  guint8 *position = data.data();
  int remaining = int(PMF_BUFFER_SIZE(buffer));

  // Lives outside the loop so that a pass which yields only a header can leave its buffer to the
  // next one.
  pmf::MiniObjectRef<PmfBuffer> out;
  xvid_dec_stats_t stats;
  int ret;
  for (;;) {
    xvid_dec_frame_t frame;
    std::memset(&frame, 0, sizeof(frame));
    frame.version = PMF_XVID_API_VERSION;
    frame.general = XVID_LOWDELAY;
    frame.bitstream = position;
    frame.length = remaining;
    std::memset(&stats, 0, sizeof(stats));
    stats.version = PMF_XVID_API_VERSION;
    // The output buffer follows the frame size, which a VOL header may just have changed.
    if (out && gint(PMF_BUFFER_SIZE(out.get())) != dec->outbuf_size)
      out.reset();
    if (!out && dec->outbuf_size > 0) {
      PmfBuffer *allocated = NULL;
      const PmfFlowReturn flow =
          pmf_pad_alloc_buffer(dec->srcpad, PMF_BUFFER_OFFSET_NONE, dec->outbuf_size,
                               PMF_PAD_CAPS(dec->srcpad), &allocated);
      // Downstream's own result is passed upstream unchanged.
      if (flow != PMF_FLOW_OK)
        return flow;
      out = pmf::MiniObjectRef<PmfBuffer>(pmf::kAdopt, allocated);
      if (gint(PMF_BUFFER_SIZE(out.get())) < dec->outbuf_size) {
        PMF_ELEMENT_ERROR(dec, CORE, NEGOTIATION, (NULL),
                          ("downstream gave a buffer of %u bytes for a frame of %d",
                           PMF_BUFFER_SIZE(out.get()), dec->outbuf_size));
        return PMF_FLOW_ERROR;
      }
    }
    if (out)
      pmf_xvid_image_fill(&frame.output, PMF_BUFFER_DATA(out.get()), dec->csp, dec->width,
                          dec->height);
    else
      frame.output.csp = XVID_CSP_NULL;  // no size yet: nothing to write into
    ret = xvid_decore(dec->handle, XVID_DEC_DECODE, &frame, &stats);
    if (ret < 0) {
      PMF_ELEMENT_WARNING(dec, STREAM, DECODE, (NULL),
                          ("Error decoding xvid frame: %s (%d)", pmf_xvid_error(ret), ret));
      // A damaged frame costs only this buffer: the warning is posted and the stream goes on with
      // the next one.
      return PMF_FLOW_OK;
    }
    PMF_LOG_OBJECT(dec, "xvid produced output, type %d, consumed %d", stats.type, ret);
    // Must come before the next pass, since it updates the size by which the output buffer is
    // checked and allocated.
    if (stats.type == XVID_TYPE_VOL && !negotiate(dec, &stats))
      return PMF_FLOW_NOT_NEGOTIATED;
    // Types from 1 up are pictures; a VOL header is below that and lets the loop go on. With 1000
    // bytes of which the header takes 30, the second pass starts at byte 30 with 970 left.
    // Stopping at ret <= 0 prevents an endless loop when nothing is consumed.
    if (stats.type >= 1 || ret >= remaining || ret <= 0)
      break;
    position += ret;
    remaining -= ret;
  }
  // One byte more than was offered is tolerated: with 970 left, 970 and 971 pass silently and 960
  // warns.
  if (remaining != ret && remaining != ret + 1)
    PMF_WARNING_OBJECT(dec, "decoder did not consume all input");

  // The library took the data but returned no picture, so this buffer's time waits for the next
  // one. If a time is already waiting, the older is kept and this one is dropped.
  if (stats.type < 1) {
    if (!dec->have_ts) {
      dec->next_ts = PMF_BUFFER_TIMESTAMP(buffer);
      dec->next_dur = PMF_BUFFER_DURATION(buffer);
      dec->have_ts = TRUE;
    } else {
      PMF_WARNING_OBJECT(
          dec, "xvid decoder produced no output, but timestamp %" PMF_TIME_FORMAT " already queued",
          PMF_TIME_ARGS(dec->next_ts));
    }
    return PMF_FLOW_OK;
  }
  // A picture decoded without an output (no size known yet) cannot be shown.
  if (!out)
    return PMF_FLOW_OK;
  // After a start or a new segment, pictures are thrown away until an I-picture, as the others
  // build on references that were not decoded.
  if (dec->waiting_for_key) {
    if (stats.type != XVID_TYPE_IVOP) {
      PMF_WARNING_OBJECT(dec, "Dropping non-keyframe (seek/init)");
      return PMF_FLOW_OK;
    }
    dec->waiting_for_key = FALSE;
  }
  PmfBuffer *picture = out.release();
  // Swaps times with the queue. Buffers at 0, 40 and 80 ms: the first gives no picture and queues
  // 0, the second's picture gets 0 and queues 40, the third's gets 40 and queues 80, which drain
  // uses at the end of stream.
  if (dec->have_ts) {
    PMF_BUFFER_TIMESTAMP(picture) = dec->next_ts;
    PMF_BUFFER_DURATION(picture) = dec->next_dur;
    dec->next_ts = PMF_BUFFER_TIMESTAMP(buffer);
    dec->next_dur = PMF_BUFFER_DURATION(buffer);
  } else {
    PMF_BUFFER_TIMESTAMP(picture) = PMF_BUFFER_TIMESTAMP(buffer);
    PMF_BUFFER_DURATION(picture) = PMF_BUFFER_DURATION(buffer);
  }
  pmf_buffer_set_caps(picture, PMF_PAD_CAPS(dec->srcpad));
  PMF_LOG_OBJECT(dec, "pushing buffer with pts %" PMF_TIME_FORMAT " duration %" PMF_TIME_FORMAT,
                 PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(picture)),
                 PMF_TIME_ARGS(PMF_BUFFER_DURATION(picture)));
  return pmf_pad_push(dec->srcpad, picture);
}

gboolean pmf_xviddec_handle_sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfXvidDec *dec = PMF_XVID_DEC(PMF_PAD_PARENT(pad));
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      // Runs before the event is forwarded, so the held picture still reaches downstream ahead of
      // the end of stream.
      flush_buffers(dec, TRUE);
      break;
    case PMF_EVENT_NEWSEGMENT:
      dec->waiting_for_key = TRUE;
      break;
    case PMF_EVENT_FLUSH_STOP:
      flush_buffers(dec, FALSE);
      break;
    default:
      break;
  }
  return pmf_pad_push_event(dec->srcpad, event);
}

PmfStateChangeReturn pmf_xviddec_change_state(PmfElement *element,
                                              PmfStateChange transition) noexcept {
  PmfXvidDec *dec = PMF_XVID_DEC(element);
  // The library has to be up before any caps arrive, as setcaps creates a decoder; failing here
  // stops the element early.
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && !pmf_xvid_init())
    return PMF_STATE_CHANGE_FAILURE;
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_xviddec_parent_class)->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;
  // Teardown waits until the parent class has handled the change, and is skipped if that failed.
  // Reset comes last because it clears the handle that destroy_decoder needs.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    flush_buffers(dec, FALSE);
    destroy_decoder(dec);
    reset(dec);
  }
  return ret;
}

void pmf_xviddec_finalize(GObject *object) noexcept {
  // Covers an object released while it still has a decoder; after a normal stop the handle is
  // already NULL.
  destroy_decoder(PMF_XVID_DEC(object));
  G_OBJECT_CLASS(pmf_xviddec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_xviddec_class_init(PmfXvidDecClass *klass) {
  if (!xviddec_debug)
    PMF_DEBUG_CATEGORY_INIT(xviddec_debug, "xviddec", 0, "XviD decoder");
  G_OBJECT_CLASS(klass)->finalize = pmf_xviddec_finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf_xviddec_change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "XviD video decoder", "Codec/Decoder/Video",
                                       "XviD decoder based on xvidcore", "Plumora developers");
}

static void pmf_xviddec_init(PmfXvidDec *dec) {
  dec->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(dec->sinkpad, pmf_xviddec_chain);
  pmf_pad_set_setcaps_function(dec->sinkpad, pmf_xviddec_setcaps);
  pmf_pad_set_event_function(dec->sinkpad, pmf_xviddec_handle_sink_event);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->sinkpad);
  dec->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  // The source caps are decided by negotiate alone, not by the pad.
  pmf_pad_use_fixed_caps(dec->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->srcpad);
  // Needed although GObject zero-fills the instance: unknown values are marked by -1, not 0, and
  // waiting_for_key has to start as TRUE.
  reset(dec);
}
