// "celtenc": 16-bit audio into a CELT stream.
#include "plugins-teskor/ext/celt/pmfceltenc.h"

#include <pmf/base/pmfdecoderqueries.h>
#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmfpreset.h>
#include <pmf/pmftagsetter.h>
#include <pmf/tag/vorbiscomment.h>

#include <cstring>
#include <string>

// Cuts 16-bit PCM into equal frames and codes each into one CELT packet. set_format has to succeed
// first: it copies the properties under the object lock and builds the mode, encoder and header.
// The first buffer makes handle_buffer send the header and comment packets; input is then checked
// against the expected time, queued in the adapter and coded by encode, one whole frame at a time.
// Output times count frames from start_ts, which moves at a discontinuity. drain codes the padded
// rest, stop frees the codec, and start clears the counts and the queue.
PMF_DEBUG_CATEGORY_STATIC(celtenc_debug);
#define PMF_CAT_DEFAULT celtenc_debug

namespace {

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-celt, rate = (int) [ 32000, 64000 ], channels = (int) [ 1, 2 ], "
                    "frame-size = (int) [ 64, 512 ]"));
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, rate = (int) [ 32000, 64000 ], channels = (int) [ 1, 2 ], "
                    "endianness = (int) BYTE_ORDER, signed = (boolean) TRUE, width = (int) 16, "
                    "depth = (int) 16"));

// The ids begin after PROP_0 because GObject reserves id zero.
enum {
  PROP_0,
  PROP_BITRATE,
  PROP_FRAMESIZE,
  PROP_CBR,
  PROP_COMPLEXITY,
  PROP_MAX_BITRATE,
  PROP_PREDICTION,
  PROP_START_BAND,
};

constexpr gint kDefaultBitrate = 64000, kDefaultFrameSize = 480, kDefaultComplexity = 9;

// The entry of nulls ends the table, as GObject's enum registration requires.
constexpr GEnumValue kPredictions[] = {
    {PMF_CELT_ENC_PREDICTION_INDEPENDENT, "Independent frames", "idependent"},
    {PMF_CELT_ENC_PREDICTION_SHORT_TERM, "Short term interframe prediction", "short-term"},
    {PMF_CELT_ENC_PREDICTION_LONG_TERM, "Long term interframe prediction", "long-term"},
    {0, NULL, NULL},
};

// The encoder was made from the mode, so it goes first. Both pointers are nulled, so set_format,
// stop and finalize can each call this, whichever ran before.
void free_codec(PmfCeltEnc *enc) {
  celt_encoder_destroy(std::exchange(enc->state, nullptr));
  celt_mode_destroy(std::exchange(enc->mode, nullptr));
}

}  // namespace

GType pmf_celt_enc_prediction_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfCeltEncPrediction", kPredictions);
}

// The debug category is set up with the type. The tag setter interface is where push_headers finds
// the application's tags.
G_DEFINE_TYPE_WITH_CODE(PmfCeltEnc, pmf_celt_enc, PMF_TYPE_ENCODER,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_TAG_SETTER, nullptr)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_PRESET, nullptr)
                                PMF_DEBUG_CATEGORY_INIT(celtenc_debug, "celtenc", 0,
                                                        "Celt encoder"))

namespace {

// Frame sizes tried, in this order, when the one downstream wants is refused: common sizes of
// which at every rate of the template one works.
constexpr gint kFrameSizes[] = {480, 400, 320, 384, 240, 192, 160, 96, 64};

// A mode at |rate| for the first of kFrameSizes that the codec takes, which |*frame_size|
// becomes; null when it takes none.
CELTMode *fallback_mode(gint rate, gint *frame_size) {
  // Only success matters here, so no error pointer is passed. At 44100 Hz the size 480 is refused
  // and 400 is tried next. When none fits, |*frame_size| keeps its value, which set_format then
  // names in its error message.
  for (const gint size : kFrameSizes) {
    if (CELTMode *mode = celt_mode_create(rate, size, nullptr)) {
      *frame_size = size;
      return mode;
    }
  }
  return nullptr;
}

// Bytes of one frame of input.
gint frame_bytes(const PmfCeltEnc *enc) {
  // Two bytes a sample and channel: 480 stereo samples make 1920 bytes. This holds only after the
  // caps, as |channels| starts at -1.
  return enc->frame_size * enc->channels * 2;
}

// The template's caps, their rate and channels nearest downstream's. Any thread.
PmfCaps *getcaps(PmfEncoder *enc) noexcept {
  // Copied because the fields are narrowed in place below and the template's own caps must stay as
  // they are. The caller gets the copy.
  PmfCaps *caps = pmf_caps_copy(pmf_pad_get_pad_template_caps(PMF_ENCODER_SINK_PAD(enc)));
  pmf::CapsRef peer(pmf::kAdopt, pmf_pad_peer_get_caps(PMF_ENCODER_SRC_PAD(enc)));
  // Missing, empty or unrestricted peer caps express no wish, so the template goes out as it is.
  if (peer && !pmf_caps_is_empty(peer.get()) && !pmf_caps_is_any(peer.get())) {
    const PmfStructure *ps = pmf_caps_get_structure(peer.get(), 0);
    PmfStructure *s = pmf_caps_get_structure(caps, 0);
    gint value;
    // A field that downstream leaves as a range is not an int, so the lookup fails and the
    // template's range stays. A fixed rate of 96000 gives 64000, the top of the template's range.
    for (const char *field : {"rate", "channels"})
      if (pmf_structure_get_int(ps, field, &value))
        pmf_structure_fixate_field_nearest_int(s, field, value);
  }
  return caps;
}

// What the properties ask of the encoder, read at the caps.
struct Settings {
  // Copied in one go, so that set_format works on values that belong together while the
  // application may go on setting properties.
  gint bitrate, requested_frame_size, cbr, complexity, max_bitrate, prediction;
};

// Any thread, takes the object lock.
Settings settings_of(PmfCeltEnc *enc) {
  pmf::MutexGuard guard(pmf::object_lock(enc));
  return {enc->bitrate,    enc->requested_frame_size, enc->cbr,
          enc->complexity, enc->max_bitrate,          enc->prediction};
}

// Streaming thread.
gboolean set_format(PmfEncoder *base, PmfCaps *caps) noexcept {
  auto *enc = PMF_CELT_ENC(base);
  const Settings settings = settings_of(enc);
  // Stays FALSE on each early return below, so handle_buffer refuses audio and drain does nothing
  // until caps have succeeded.
  enc->setup = FALSE;
  // The size has three sources of rising rank: this default, downstream's frame-size, and the
  // framesize property. Starting from the default keeps a size found at earlier caps from
  // lingering.
  enc->frame_size = kDefaultFrameSize;
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  pmf_structure_get_int(s, "channels", &enc->channels);
  pmf_structure_get_int(s, "rate", &enc->rate);
  // A frame size downstream asks for: raw audio caps upstream never carry one.
  // Against the template, not the caps of the stream before, which the source pad keeps.
  PmfPad *srcpad = PMF_ENCODER_SRC_PAD(enc);
  pmf::CapsRef peer(pmf::kAdopt, pmf_pad_peer_get_caps(srcpad));
  pmf::CapsRef allowed(
      pmf::kAdopt,
      peer ? pmf_caps_intersect(pmf_pad_get_pad_template_caps(srcpad), peer.get()) : nullptr);
  // A frame-size that is still a range is not an int and leaves the default in place.
  if (allowed && !pmf_caps_is_empty(allowed.get()))
    pmf_structure_get_int(pmf_caps_get_structure(allowed.get(), 0), "frame-size", &enc->frame_size);
  // The value is -1 until the application sets the property.
  const bool chosen = settings.requested_frame_size > 0;
  if (chosen)
    enc->frame_size = settings.requested_frame_size;

  free_codec(enc);
  int error = CELT_OK;
  enc->mode = celt_mode_create(enc->rate, enc->frame_size, &error);
  // Only a size the application did not set is replaced; its own choice fails with the message
  // below and is not changed behind its back.
  if (!enc->mode && !chosen)
    enc->mode = fallback_mode(enc->rate, &enc->frame_size);
  if (!enc->mode) {
    // A frame size set by the application, or no size the codec takes at the rate.
    PMF_ELEMENT_ERROR(enc, STREAM, FORMAT, (nullptr),
                      ("%s", celt_mode_refusal(enc->rate, enc->frame_size).c_str()));
    return FALSE;
  }
  celt_header_init(&enc->header, enc->mode, enc->channels);
  enc->header.nb_channels = enc->channels;
  std::int32_t frame_size = enc->frame_size;
  celt_mode_info(enc->mode, CELT_GET_FRAME_SIZE, &frame_size);
  enc->frame_size = frame_size;
  {
    // get_property may read this from another thread, hence the lock. It is kept apart from
    // requested_frame_size so that a size found here does not pass for the application's choice at
    // the next caps.
    pmf::MutexGuard guard(pmf::object_lock(enc));
    enc->shown_frame_size = frame_size;
  }
  // The room for one packet, rounded to the nearest byte. In constant mode it comes from the
  // bitrate; in variable mode it is a ceiling from max-bitrate, while bitrate is the target set
  // below. 64000 bits a second with 400 samples at 44100 Hz gives 580 bits, and 584 / 8 is 73
  // bytes.
  const gint rate_for_size = settings.cbr ? settings.bitrate : settings.max_bitrate;
  enc->coded_bytes = gint((gint64(rate_for_size) * enc->frame_size / enc->rate + 4) / 8);
  // A frame is held until it is whole.
  const PmfClockTime latency =
      pmf_util_uint64_scale_int(guint64(enc->frame_size), PMF_SECOND, enc->rate);
  // Set only when it differs from the current value. 480 samples at 48000 Hz make 10 ms.
  if (pmf_encoder_get_latency(base) != latency)
    pmf_encoder_set_latency(base, latency);
  enc->state = celt_encoder_create(enc->mode, enc->channels, &error);
  if (!enc->state) {
    PMF_ERROR_OBJECT(enc, "Encoder creation failed: %d", error);
    return FALSE;
  }
  // In constant mode no bitrate is handed to the encoder; it acts only through coded_bytes.
  if (!settings.cbr) {
    celt_encoder_ctl(enc->state, CELT_SET_VBR, 1);
    celt_encoder_ctl(enc->state, CELT_SET_BITRATE, settings.bitrate);
  }
  celt_encoder_ctl(enc->state, CELT_SET_COMPLEXITY, settings.complexity);
  celt_encoder_ctl(enc->state, CELT_SET_PREDICTION, settings.prediction);
  PMF_DEBUG_OBJECT(enc, "rate %d, channels %d, frame size %d", enc->rate, enc->channels,
                   enc->frame_size);
  enc->setup = TRUE;
  return TRUE;
}

// A buffer of |size| bytes holding |data|, flagged in-caps.
PmfBuffer *header_buffer(PmfBuffer *buf, guint64 offset) {
  // Marks the given buffer in place and returns the same pointer, so the call can wrap the one
  // that makes the buffer. The end offset counts samples in audio packets; a header has none,
  // hence 0.
  PMF_BUFFER_OFFSET(buf) = offset;
  PMF_BUFFER_OFFSET_END(buf) = 0;
  PMF_BUFFER_FLAG_SET(buf, PMF_BUFFER_FLAG_IN_CAPS);
  return buf;
}

// Makes both header packets, puts copies of them in the caps, then sends caps, header and comments
// in that order. On failure, packets not yet handed to pmf_encoder_push are released here.
// header_sent is set last, so after a failure the next buffer starts the sequence again.
PmfFlowReturn push_headers(PmfCeltEnc *enc) {
  // header_size counts 56 bytes, all but the last 4-byte field; the packet itself takes 60.
  const guint size = guint(enc->header.header_size) + 4;
  PmfBuffer *header = pmf_buffer_new_and_alloc(size);
  if (celt_header_to_packet(&enc->header, PMF_BUFFER_DATA(header), size) < 0) {
    pmf_buffer_unref(header);
    PMF_ELEMENT_ERROR(enc, STREAM, ENCODE, (NULL), ("Failed to encode header"));
    return PMF_FLOW_ERROR;
  }
  header_buffer(header, enc->bytes_out);

  const PmfTagList *tags = pmf_tag_setter_get_tag_list(PMF_TAG_SETTER(enc));
  // With no tags set an empty list stands in, so the comment packet is still made. Only that list
  // is freed below; the setter's list is merely borrowed.
  PmfTagList *empty = tags ? nullptr : pmf_tag_list_new();
  PmfBuffer *comment =
      header_buffer(pmf_tag_list_to_vorbiscomment_buffer(tags ? tags : empty, nullptr, 0,
                                                         "Encoded with Plumora Celtenc"),
                    enc->bytes_out);
  if (empty)
    pmf_tag_list_free(empty);

  PmfPad *srcpad = PMF_ENCODER_SRC_PAD(enc);
  pmf::CapsRef caps(pmf::kAdopt,
                    pmf_caps_copy(PMF_PAD_CAPS(srcpad) ? PMF_PAD_CAPS(srcpad)
                                                       : pmf_pad_get_pad_template_caps(srcpad)));
  PmfStructure *s = pmf_caps_get_structure(caps.get(), 0);
  GValue array = G_VALUE_INIT, item = G_VALUE_INIT;
  g_value_init(&array, PMF_TYPE_ARRAY);
  for (PmfBuffer *b : {header, comment}) {
    g_value_init(&item, PMF_TYPE_BUFFER);
    // The caps get copies and so hold no reference to the buffers pushed below; a buffer that
    // carried caps holding itself would form a reference cycle.
    PmfBuffer *copy = pmf_buffer_copy(b);
    pmf_value_set_buffer(&item, copy);
    pmf_buffer_unref(copy);
    pmf_value_array_append_value(&array, &item);
    // Emptied because g_value_init needs a cleared value in the next round.
    g_value_unset(&item);
  }
  pmf_structure_set_value(s, "streamheader", &array);
  g_value_unset(&array);
  pmf_structure_set(s, "rate", G_TYPE_INT, enc->rate, "channels", G_TYPE_INT, enc->channels,
                    "frame-size", G_TYPE_INT, enc->frame_size, NULL);
  // The caps go first so that downstream knows the format before a packet arrives. On refusal both
  // packets are still owned here.
  if (!pmf_encoder_set_src_caps(PMF_ENCODER(enc), caps.get())) {
    pmf_buffer_unref(header);
    pmf_buffer_unref(comment);
    PMF_ELEMENT_ERROR(enc, CORE, NEGOTIATION, (NULL), ("downstream refuses the stream's caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }

  // Counted before the push, which gives the buffer away.
  enc->bytes_out += PMF_BUFFER_SIZE(header);
  PmfFlowReturn ret = pmf_encoder_push(PMF_ENCODER(enc), header);
  if (ret != PMF_FLOW_OK) {
    pmf_buffer_unref(comment);
    return ret;
  }
  enc->bytes_out += PMF_BUFFER_SIZE(comment);
  ret = pmf_encoder_push(PMF_ENCODER(enc), comment);
  if (ret != PMF_FLOW_OK)
    return ret;
  enc->header_sent = TRUE;
  return PMF_FLOW_OK;
}

// Codes every whole frame queued; with |flush|, a partial one padded with silence first.
PmfFlowReturn encode(PmfCeltEnc *enc, bool flush) {
  const gint coded_bytes = enc->coded_bytes;
  const guint bytes = guint(frame_bytes(enc));
  // With 1920-byte frames and 500 bytes queued, 1420 zero bytes are added. An empty queue or a
  // whole number of frames gets no padding, so a flush does not produce a frame of pure silence.
  if (flush && pmf_adapter_available(enc->adapter) % bytes != 0) {
    const guint pad = bytes - pmf_adapter_available(enc->adapter) % bytes;
    PmfBuffer *silence = pmf_buffer_new_and_alloc(pad);
    std::memset(PMF_BUFFER_DATA(silence), 0, pad);
    pmf_adapter_push(enc->adapter, silence);
  }
  PmfFlowReturn ret = PMF_FLOW_OK;
  while (pmf_adapter_available(enc->adapter) >= bytes) {
    PmfBuffer *out = nullptr;
    PmfPad *srcpad = PMF_ENCODER_SRC_PAD(enc);
    // The output buffer is obtained before the input is taken, so a failure here leaves the frame
    // in the adapter.
    ret = pmf_pad_alloc_buffer_and_set_caps(srcpad, PMF_BUFFER_OFFSET_NONE, coded_bytes,
                                            PMF_PAD_CAPS(srcpad), &out);
    if (ret != PMF_FLOW_OK)
      return ret;
    // The bytes come out as a block of their own that has to be freed, and the frame has left the
    // queue even if coding it fails.
    guint8 *data = pmf_adapter_take(enc->adapter, bytes);
    enc->samples_in += guint64(enc->frame_size);
    const int written = celt_encode(enc->state, reinterpret_cast<const std::int16_t *>(data),
                                    nullptr, PMF_BUFFER_DATA(out), coded_bytes);
    g_free(data);
    if (written < 0) {
      PMF_ERROR_OBJECT(enc, "Encoding failed: %d", written);
      pmf_buffer_unref(out);
      return PMF_FLOW_ERROR;
    }
    // A variable-rate frame may be shorter than the room it was given.
    PMF_BUFFER_SIZE(out) = guint(written);
    // Worked out from the frame count and not by adding durations, so rounding errors do not build
    // up. With start_ts at 1 s and 480 samples at 48000 Hz, frameno_out 2 gives 1.02 s.
    PMF_BUFFER_TIMESTAMP(out) =
        enc->start_ts + pmf_util_uint64_scale_int(enc->frameno_out * guint64(enc->frame_size),
                                                  PMF_SECOND, enc->rate);
    PMF_BUFFER_DURATION(out) =
        pmf_util_uint64_scale_int(guint64(enc->frame_size), PMF_SECOND, enc->rate);
    // The frame's end in samples since the time base, in a count that restarts with it.
    PMF_BUFFER_OFFSET_END(out) =
        (enc->frameno_out + 1) * guint64(enc->frame_size) + enc->granulepos_offset;
    // The same end expressed as a time: for the first frame from 1 s at 48000 Hz, the end offset
    // is 48480 samples and this is 1.01 s.
    PMF_BUFFER_OFFSET(out) =
        pmf_util_uint64_scale_int(PMF_BUFFER_OFFSET_END(out), PMF_SECOND, enc->rate);
    // frameno runs on across discontinuities; frameno_out counts from start_ts and returns to 0
    // with it.
    ++enc->frameno;
    ++enc->frameno_out;
    enc->bytes_out += PMF_BUFFER_SIZE(out);
    ret = pmf_encoder_push(PMF_ENCODER(enc), out);
    // An unlinked pad does not end the loop, so the queued frames are still used up; the caller
    // learns of it from the last |ret|.
    if (ret != PMF_FLOW_OK && ret != PMF_FLOW_NOT_LINKED)
      return ret;
  }
  return ret;
}

// Streaming thread.
PmfFlowReturn handle_buffer(PmfEncoder *base, PmfBuffer *buf) noexcept {
  // Owns |buf|: each path releases it or hands it to the adapter. The headers go out first, then
  // the time base is set, then the buffer is compared with next_ts, the end of the one before, and
  // queued.
  auto *enc = PMF_CELT_ENC(base);
  if (!enc->setup) {
    pmf_buffer_unref(buf);
    PMF_ELEMENT_ERROR(enc, CORE, NEGOTIATION, (NULL),
                      ("encoder not initialized (input is not audio?)"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  if (!enc->header_sent) {
    const PmfFlowReturn ret = push_headers(enc);
    if (ret != PMF_FLOW_OK) {
      pmf_buffer_unref(buf);
      return ret;
    }
  }
  const PmfClockTime ts = PMF_BUFFER_TIMESTAMP(buf);
  // The first buffer sets the time base, or 0 when it has no timestamp. granulepos_offset is the
  // same moment in samples: 1 s at 48000 Hz is 48000.
  if (!PMF_CLOCK_TIME_IS_VALID(enc->start_ts)) {
    enc->start_ts = PMF_CLOCK_TIME_IS_VALID(ts) ? ts : 0;
    enc->granulepos_offset =
        PMF_CLOCK_TIME_IS_VALID(ts) ? pmf_util_uint64_scale_int(ts, enc->rate, PMF_SECOND) : 0;
  }
  if (PMF_CLOCK_TIME_IS_VALID(enc->next_ts)) {
    // Without a timestamp there is nothing to compare, so the audio is taken to follow on. The
    // check comes back after a buffer that has both a timestamp and a duration.
    if (!PMF_CLOCK_TIME_IS_VALID(ts)) {
      enc->next_ts = PMF_CLOCK_TIME_NONE;
      pmf_adapter_push(enc->adapter, buf);
      return encode(enc, false);
    }
    if (ts < enc->next_ts) {
      PMF_WARNING_OBJECT(enc,
                         "Buffer is older than previous timestamp + duration (%" PMF_TIME_FORMAT
                         "< %" PMF_TIME_FORMAT "), cannot handle. Clipping buffer.",
                         PMF_TIME_ARGS(ts), PMF_TIME_ARGS(enc->next_ts));
      // The overlap is rounded to whole samples before it becomes bytes, so the cut does not split
      // a sample. With next_ts at 1.000 s and |ts| at 0.995 s, 48000 Hz stereo loses 240 samples,
      // or 960 bytes.
      const guint64 diff_bytes =
          pmf_util_uint64_scale_round(enc->next_ts - ts, guint64(enc->rate), PMF_SECOND) *
          guint64(enc->channels) * 2;
      // The whole buffer lies in time already covered: it is dropped, and next_ts stays where it
      // was.
      if (diff_bytes >= PMF_BUFFER_SIZE(buf)) {
        pmf_buffer_unref(buf);
        return PMF_FLOW_OK;
      }
      PmfBuffer *rest =
          pmf_buffer_create_sub(buf, guint(diff_bytes), PMF_BUFFER_SIZE(buf) - guint(diff_bytes));
      // Only the flags are copied, as the cut changes the times. A 10 ms buffer clipped by 5 ms
      // starts at next_ts and lasts 5 ms, so it ends when it did before.
      pmf_buffer_copy_metadata(rest, buf, PMF_BUFFER_COPY_FLAGS);
      PMF_BUFFER_TIMESTAMP(rest) = enc->next_ts;
      const PmfClockTime clipped = enc->next_ts - ts;
      PMF_BUFFER_DURATION(rest) =
          PMF_CLOCK_TIME_IS_VALID(PMF_BUFFER_DURATION(buf)) && PMF_BUFFER_DURATION(buf) > clipped
              ? PMF_BUFFER_DURATION(buf) - clipped
              : PMF_BUFFER_DURATION(buf);
      pmf_buffer_unref(buf);
      buf = rest;
    }
    const PmfClockTime now = PMF_BUFFER_TIMESTAMP(buf);
    const PmfClockTime frame_time =
        pmf_util_uint64_scale_int(guint64(enc->frame_size), PMF_SECOND, enc->rate);
    // Clock times are unsigned, so the smaller is taken from the larger. After a clip the two are
    // equal and the distance is 0.
    const PmfClockTime distance = now > enc->next_ts ? now - enc->next_ts : enc->next_ts - now;
    // A gap of up to one frame is closed up: the audio is queued as if it followed on, and output
    // times continue by count.
    if (distance > frame_time) {
      PMF_WARNING_OBJECT(enc, "Discontinuity detected: %" G_GUINT64_FORMAT " > %" G_GUINT64_FORMAT,
                         distance, frame_time);
      // Flushed before the base moves, because encode stamps the padded frame from the old
      // start_ts and frameno_out.
      const PmfFlowReturn ret = encode(enc, true);
      if (ret != PMF_FLOW_OK && ret != PMF_FLOW_NOT_LINKED) {
        pmf_buffer_unref(buf);
        return ret;
      }
      enc->frameno_out = 0;
      enc->start_ts = now;
      enc->granulepos_offset = pmf_util_uint64_scale_int(now, enc->rate, PMF_SECOND);
    }
  }
  const PmfClockTime now = PMF_BUFFER_TIMESTAMP(buf), duration = PMF_BUFFER_DURATION(buf);
  // The end of this buffer is where the next should begin. If either value is unknown, the next
  // buffer is not checked.
  enc->next_ts = PMF_CLOCK_TIME_IS_VALID(now) && PMF_CLOCK_TIME_IS_VALID(duration)
                     ? now + duration
                     : PMF_CLOCK_TIME_NONE;
  pmf_adapter_push(enc->adapter, buf);
  return encode(enc, false);
}

// Streaming thread: end of stream, before the event goes on.
void drain(PmfEncoder *base) noexcept {
  auto *enc = PMF_CELT_ENC(base);
  // Without a successful set_format there is no encoder to code with. The flow result is dropped,
  // as this function has no way to return it.
  if (enc->setup)
    encode(enc, true);
}

// Converts between bytes, samples and time of the input; equal formats do not convert. Any
// thread.
bool convert_input(const PmfCeltEnc *enc, PmfFormat src_format, gint64 src_value,
                   PmfFormat dest_format, gint64 *dest_value) {
  // Both are -1 until caps arrive, and no conversion is possible before that.
  if (enc->channels <= 0 || enc->rate <= 0 || src_format == dest_format)
    return false;
  // One sample takes two bytes for each channel, so 192000 bytes of 48000 Hz stereo convert to 1
  // s.
  const PmfDecoderUnits input{enc->rate, 1, gint64(enc->channels) * 2};
  return pmf_decoder_units_convert(&input, src_format, src_value, dest_format, dest_value);
}

gboolean sink_query(PmfPad *pad, PmfQuery *query) noexcept {
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_CONVERT)
    return pmf_pad_query_default(pad, query);
  auto *enc = PMF_CELT_ENC(PMF_PAD_PARENT(pad));
  PmfFormat src_format, dest_format;
  gint64 src_value, dest_value;
  pmf_query_parse_convert(query, &src_format, &src_value, &dest_format, nullptr);
  if (!convert_input(enc, src_format, src_value, dest_format, &dest_value))
    return FALSE;
  pmf_query_set_convert(query, src_format, src_value, dest_format, dest_value);
  return TRUE;
}

const PmfQueryType *src_query_types(PmfPad *) noexcept {
  static const PmfQueryType types[] = {PMF_QUERY_POSITION, PMF_QUERY_DURATION, PMF_QUERY_CONVERT,
                                       PMF_QUERY_LATENCY, PmfQueryType(0)};
  return types;
}

// Asks upstream for a position or duration in |format|, else in time converted by upstream.
bool ask_upstream(PmfCeltEnc *enc, bool position, PmfFormat format, gint64 *value) {
  // The query takes the format by pointer, so it gets a copy and |format| stays intact for the
  // second attempt in time.
  PmfFormat asked = format;
  PmfPad *sinkpad = PMF_ENCODER_SINK_PAD(enc);
  if (position ? pmf_pad_query_peer_position(sinkpad, &asked, value)
               : pmf_pad_query_peer_duration(sinkpad, &asked, value))
    return true;
  PmfFormat time_format = PMF_FORMAT_TIME;
  gint64 time;
  if (!(position ? pmf_pad_query_peer_position(sinkpad, &time_format, &time)
                 : pmf_pad_query_peer_duration(sinkpad, &time_format, &time)))
    return false;
  PmfFormat dest = format;
  return pmf_pad_query_peer_convert(sinkpad, PMF_FORMAT_TIME, time, &dest, value);
}

// Any thread.
gboolean src_query(PmfEncoder *base, PmfQuery *query) noexcept {
  auto *enc = PMF_CELT_ENC(base);
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION:
    case PMF_QUERY_DURATION: {
      // One path serves both queries; |position| selects the matching parse, question and answer.
      const bool position = PMF_QUERY_TYPE(query) == PMF_QUERY_POSITION;
      PmfFormat format;
      if (position)
        pmf_query_parse_position(query, &format, nullptr);
      else
        pmf_query_parse_duration(query, &format, nullptr);
      gint64 value;
      if (!ask_upstream(enc, position, format, &value))
        return FALSE;
      if (position)
        pmf_query_set_position(query, format, value);
      else
        pmf_query_set_duration(query, format, value);
      return TRUE;
    }
    case PMF_QUERY_CONVERT: {
      PmfFormat src_format, dest_format;
      gint64 src_value, dest_value;
      pmf_query_parse_convert(query, &src_format, &src_value, &dest_format, nullptr);
      // Until a frame has been coded there is no average to go by, and samples_in would be a zero
      // divisor.
      if (enc->samples_in == 0 || enc->bytes_out == 0 || enc->rate <= 0)
        return FALSE;
      // The average bytes a second so far, headers included, so answers shift as coding goes on.
      // 8100 bytes for 48000 samples at 48000 Hz give 8100, and 16200 bytes then convert to 2 s.
      const guint64 avg = enc->bytes_out * guint64(enc->rate) / enc->samples_in;
      // Integer division can round a tiny average to 0, which would be the divisor when bytes
      // become time.
      if (avg == 0)
        return FALSE;
      if (src_format == PMF_FORMAT_BYTES && dest_format == PMF_FORMAT_TIME)
        dest_value = gint64(pmf_util_uint64_scale(guint64(src_value), PMF_SECOND, avg));
      else if (src_format == PMF_FORMAT_TIME && dest_format == PMF_FORMAT_BYTES)
        dest_value = gint64(pmf_util_uint64_scale(guint64(src_value), avg, PMF_SECOND));
      else
        return FALSE;
      pmf_query_set_convert(query, src_format, src_value, dest_format, dest_value);
      return TRUE;
    }
    default:
      return PMF_ENCODER_CLASS(pmf_celt_enc_parent_class)->src_query(base, query);
  }
}

// Application thread, before the pads activate.
gboolean start(PmfEncoder *base) noexcept {
  auto *enc = PMF_CELT_ENC(base);
  // Clears what an earlier run counted, and below the times and audio it left queued. The codec
  // and header_sent are dealt with in stop.
  enc->frameno = enc->samples_in = enc->frameno_out = enc->granulepos_offset = 0;
  enc->bytes_out = 0;
  enc->start_ts = enc->next_ts = PMF_CLOCK_TIME_NONE;
  pmf_adapter_clear(enc->adapter);
  return TRUE;
}

// Application thread, after the pads stopped.
gboolean stop(PmfEncoder *base) noexcept {
  auto *enc = PMF_CELT_ENC(base);
  enc->setup = FALSE;
  // Makes the next run send its header packets again.
  enc->header_sent = FALSE;
  free_codec(enc);
  enc->header = {};
  return TRUE;
}

// Application thread: the tags set go when the element shuts down.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // The parent goes first, so the tags last until the shutdown has gone through; a failed change
  // keeps them.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_celt_enc_parent_class)->change_state(element, transition);
  if (ret != PMF_STATE_CHANGE_FAILURE && transition == PMF_STATE_CHANGE_READY_TO_NULL)
    pmf_tag_setter_reset_tags(PMF_TAG_SETTER(element));
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *enc = PMF_CELT_ENC(object);
  // The lock pairs with settings_of. What that function reads takes effect at the next caps; an
  // encoder already made keeps its values.
  pmf::MutexGuard guard(pmf::object_lock(enc));
  switch (prop_id) {
    case PROP_BITRATE:
      enc->bitrate = g_value_get_int(value);
      break;
    case PROP_FRAMESIZE:
      // Both are set so that a read returns the new value at once. The next caps may change
      // shown_frame_size to the mode's size, while requested_frame_size keeps the choice.
      enc->requested_frame_size = enc->shown_frame_size = g_value_get_int(value);
      break;
    case PROP_CBR:
      enc->cbr = g_value_get_boolean(value);
      break;
    case PROP_COMPLEXITY:
      enc->complexity = g_value_get_int(value);
      break;
    case PROP_MAX_BITRATE:
      enc->max_bitrate = g_value_get_int(value);
      break;
    case PROP_PREDICTION:
      enc->prediction = g_value_get_enum(value);
      break;
    case PROP_START_BAND:
      enc->start_band = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *enc = PMF_CELT_ENC(object);
  pmf::MutexGuard guard(pmf::object_lock(enc));
  switch (prop_id) {
    case PROP_BITRATE:
      g_value_set_int(value, enc->bitrate);
      break;
    case PROP_FRAMESIZE:
      // After caps this is the size in use, even when downstream or the fallback decided it.
      g_value_set_int(value, enc->shown_frame_size);
      break;
    case PROP_CBR:
      g_value_set_boolean(value, enc->cbr);
      break;
    case PROP_COMPLEXITY:
      g_value_set_int(value, enc->complexity);
      break;
    case PROP_MAX_BITRATE:
      g_value_set_int(value, enc->max_bitrate);
      break;
    case PROP_PREDICTION:
      g_value_set_enum(value, enc->prediction);
      break;
    case PROP_START_BAND:
      g_value_set_int(value, enc->start_band);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  auto *enc = PMF_CELT_ENC(object);
  free_codec(enc);
  // The adapter lives as long as the instance; start only empties it. The parent's finalize comes
  // last because the instance's fields are still used here.
  g_object_unref(enc->adapter);
  G_OBJECT_CLASS(pmf_celt_enc_parent_class)->finalize(object);
}

}  // namespace

static void pmf_celt_enc_class_init(PmfCeltEncClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  // The names and texts are literals, so GObject may keep pointers to them and need not copy them.
  constexpr auto rw = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_BITRATE,
      g_param_spec_int("bitrate", "Encoding Bit-rate", "Specify an encoding bit-rate (in bps).",
                       10000, 320000, kDefaultBitrate, rw));
  // The range begins at 64, so the -1 stored by pmf_celt_enc_init cannot come from the
  // application: it means that no size was chosen.
  g_object_class_install_property(
      gobject_class, PROP_FRAMESIZE,
      g_param_spec_int("framesize", "Frame Size", "The number of samples per frame", 64, 512,
                       kDefaultFrameSize, rw));
  g_object_class_install_property(
      gobject_class, PROP_CBR,
      g_param_spec_boolean("cbr", "Constant bit rate", "Constant bit rate", TRUE, rw));
  g_object_class_install_property(
      gobject_class, PROP_COMPLEXITY,
      g_param_spec_int("complexity", "Complexity", "Complexity", 0, 10, kDefaultComplexity, rw));
  // Has an effect only with cbr off, as the ceiling on a packet's size.
  g_object_class_install_property(
      gobject_class, PROP_MAX_BITRATE,
      g_param_spec_int("max-bitrate", "Maximum Encoding Bit-rate",
                       "Specify a maximum encoding bit rate (in bps) for variable bit rate "
                       "encoding.",
                       10000, 320000, kDefaultBitrate, rw));
  g_object_class_install_property(
      gobject_class, PROP_PREDICTION,
      g_param_spec_enum("prediction", "Interframe Prediction",
                        "Controls the use of interframe prediction.", PMF_TYPE_CELT_ENC_PREDICTION,
                        PMF_CELT_ENC_PREDICTION_INDEPENDENT, rw));
  g_object_class_install_property(
      gobject_class, PROP_START_BAND,
      g_param_spec_int("start-band", "Start Band", "Controls the start band that should be used", 0,
                       G_MAXINT, 0, rw));

  PmfEncoderClass *encoder_class = PMF_ENCODER_CLASS(klass);
  encoder_class->start = start;
  encoder_class->stop = stop;
  encoder_class->set_format = set_format;
  encoder_class->getcaps = getcaps;
  encoder_class->handle_buffer = handle_buffer;
  encoder_class->drain = drain;
  encoder_class->src_query = src_query;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Celt audio encoder", "Codec/Encoder/Audio",
                                       "Encodes audio in Celt format", "Plumora developers");
}

// The base made the pads; the sink pad converts, the source pad lists what it answers. No other
// thread sees the instance yet: the properties are set without the lock.
static void pmf_celt_enc_init(PmfCeltEnc *enc) PMF_NO_THREAD_SAFETY_ANALYSIS {
  pmf_pad_set_query_function(PMF_ENCODER_SINK_PAD(enc), sink_query);
  pmf_pad_set_query_type_function(PMF_ENCODER_SRC_PAD(enc), src_query_types);

  enc->adapter = pmf_adapter_new();
  enc->bitrate = kDefaultBitrate;
  // A read reports the default while requested_frame_size stays at -1, so showing a size does not
  // count as choosing one.
  enc->frame_size = enc->shown_frame_size = kDefaultFrameSize;
  enc->requested_frame_size = -1;
  enc->cbr = TRUE;
  enc->complexity = kDefaultComplexity;
  enc->max_bitrate = kDefaultBitrate;
  enc->prediction = PMF_CELT_ENC_PREDICTION_INDEPENDENT;
  // Negative until caps arrive, which is what convert_input and the source pad's conversion test
  // for.
  enc->channels = enc->rate = -1;
  enc->start_ts = enc->next_ts = PMF_CLOCK_TIME_NONE;
}
