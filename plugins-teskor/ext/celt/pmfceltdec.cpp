// "celtdec": a CELT stream into 16-bit audio.
#include "plugins-teskor/ext/celt/pmfceltdec.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/tag/vorbiscomment.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// Turns CELT packets into 16-bit PCM on a base decoder that owns the pads and the segment.
// set_format takes the headers from the caps, or handle_buffer takes them from the stream by
// packet number; both use celt_dec_chain_parse_header, which builds the mode and decoder that
// celt_dec_chain_parse_data needs. A decoded frame moves two clocks, the segment's last_stop in
// time and granulepos in samples. A new segment or an input timestamp sets granulepos to -1, and
// it is then worked out again from last_stop. reset drops the codec, the kept headers and the
// counts.
PMF_DEBUG_CATEGORY_STATIC(celtdec_debug);
#define PMF_CAT_DEFAULT celtdec_debug

namespace {

// The sink template names no rate or channels: they are known only once the header packet has been
// read.
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-celt"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, rate = (int) [ 32000, 64000 ], channels = (int) [ 1, 2 ], "
                    "endianness = (int) BYTE_ORDER, signed = (boolean) true, width = (int) 16, "
                    "depth = (int) 16"));

// Eight characters with no terminator, the padding blanks being part of the identifier, so it is
// compared with memcmp over its size and not as a string.
constexpr char kCodecId[8] = {'C', 'E', 'L', 'T', ' ', ' ', ' ', ' '};

// Empties the slot before dropping the reference, so a second call on the same slot does nothing.
void release_buffer(PmfBuffer **slot) {
  if (*slot)
    pmf_buffer_unref(std::exchange(*slot, nullptr));
}

void release_extra_headers(PmfCeltDec *dec) {
  // The list pointer is cleared first; each element then gives up the one reference that
  // set_format took for it.
  g_list_free_full(std::exchange(dec->extra_headers, nullptr),
                   [](gpointer b) { pmf_buffer_unref(static_cast<PmfBuffer *>(b)); });
}

// Back to the state before any stream. Streaming thread or, with the pads inactive, the
// application thread.
void reset(PmfCeltDec *dec) {
  dec->granulepos = -1;
  dec->packetno = 0;
  dec->frame_size = 0;
  dec->frame_duration = 0;
  // The decoder goes before the mode it was made from, which has to outlive it. Both pointers are
  // nulled, so stop followed by finalize can run this twice.
  celt_decoder_destroy(std::exchange(dec->state, nullptr));
  celt_mode_destroy(std::exchange(dec->mode, nullptr));
  release_buffer(&dec->streamheader);
  release_buffer(&dec->vorbiscomment);
  release_extra_headers(dec);
  dec->header = {};
  pmf_decoder_set_output_units(PMF_DECODER(dec), 0, 1, 0);
}

}  // namespace

G_DEFINE_TYPE(PmfCeltDec, pmf_celt_dec, PMF_TYPE_DECODER)

namespace {

// Whether the header fields could describe a stream this decoder plays.
bool header_plausible(const CELTHeader &h) {
  // Later arithmetic leans on these ranges. The rate divides in the time conversions, so zero must
  // not pass. A negative extra_headers such as -2 would turn into a huge count when handle_buffer
  // widens it to guint64, and the packets after the comments would be skipped as headers. The
  // frame size test is coarse: an odd size passes here and is refused by celt_mode_create.
  return std::memcmp(h.codec_id, kCodecId, sizeof kCodecId) == 0 && h.sample_rate >= 8000 &&
         h.sample_rate <= 96000 && (h.nb_channels == 1 || h.nb_channels == 2) && h.frame_size > 0 &&
         h.frame_size <= 1024 && h.extra_headers >= 0;
}

// Builds the mode and decoder from the header, then publishes the output caps and units. A failure
// up to the making of the decoder leaves |state| null, so data that follows ends in the error of
// celt_dec_chain_parse_data and is not decoded.
PmfFlowReturn celt_dec_chain_parse_header(PmfCeltDec *dec, PmfBuffer *buf) {
  // A new header replaces the stream before it.
  celt_decoder_destroy(std::exchange(dec->state, nullptr));
  celt_mode_destroy(std::exchange(dec->mode, nullptr));
  if (celt_header_from_packet(PMF_BUFFER_DATA(buf), PMF_BUFFER_SIZE(buf), &dec->header) < 0 ||
      !header_plausible(dec->header)) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL), ("Invalid header"));
    return PMF_FLOW_ERROR;
  }
  int error = CELT_OK;
  dec->mode = celt_mode_create(dec->header.sample_rate, dec->header.frame_size, &error);
  if (!dec->mode) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL),
                      ("Mode initialization failed: %d: %s", error,
                       celt_mode_refusal(dec->header.sample_rate, dec->header.frame_size).c_str()));
    return PMF_FLOW_ERROR;
  }
  dec->state = celt_decoder_create(dec->mode, dec->header.nb_channels, &error);
  if (!dec->state) {
    // The mode is dropped along with the failed decoder, so on return |state| and |mode| are
    // either both set or both null.
    celt_mode_destroy(std::exchange(dec->mode, nullptr));
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL), ("couldn't initialize decoder: %d", error));
    return PMF_FLOW_ERROR;
  }
  // From here on the frame size is the mode's own answer. 480 samples at 48000 Hz give a
  // frame_duration of 10 ms.
  std::int32_t frame_size = 0;
  celt_mode_info(dec->mode, CELT_GET_FRAME_SIZE, &frame_size);
  dec->frame_size = frame_size;
  dec->frame_duration =
      pmf_util_uint64_scale_int(guint64(frame_size), PMF_SECOND, dec->header.sample_rate);
  pmf::CapsRef caps(
      pmf::kAdopt,
      pmf_caps_new_simple("audio/x-raw-int", "rate", G_TYPE_INT, dec->header.sample_rate,
                          "channels", G_TYPE_INT, dec->header.nb_channels, "signed", G_TYPE_BOOLEAN,
                          TRUE, "endianness", G_TYPE_INT, G_LITTLE_ENDIAN, "width", G_TYPE_INT, 16,
                          "depth", G_TYPE_INT, 16, NULL));
  if (!pmf_decoder_set_src_caps(PMF_DECODER(dec), caps.get())) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL), ("couldn't negotiate format"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // The units the base converts with: samples a second, and the bytes of one sample over all
  // channels, 4 for stereo.
  pmf_decoder_set_output_units(PMF_DECODER(dec), dec->header.sample_rate, 1,
                               dec->header.nb_channels * 2);
  return PMF_FLOW_OK;
}

// Returns OK on every path, since decoding does not depend on the tags. An unreadable packet is
// replaced by an empty list, to which the codec name and what the header tells are still added. It
// reads dec->header, so celt_dec_chain_parse_header has to come first.
PmfFlowReturn celt_dec_chain_parse_comments(PmfCeltDec *dec, PmfBuffer *buf) {
  gchar *vendor = nullptr;
  PmfTagList *list = pmf_tag_list_from_vorbiscomment_buffer(buf, nullptr, 0, &vendor);
  if (!list) {
    PMF_WARNING_OBJECT(dec, "couldn't decode comments");
    list = pmf_tag_list_new();
  }
  if (vendor)
    pmf_tag_list_add(list, PMF_TAG_MERGE_REPLACE, PMF_TAG_ENCODER, vendor, NULL);
  pmf_tag_list_add(list, PMF_TAG_MERGE_REPLACE, PMF_TAG_AUDIO_CODEC, "Celt", NULL);
  // The version text goes into the encoder-version tag, a number, when it is one.
  gchar *version =
      g_strstrip(g_strndup(dec->header.codec_version, sizeof dec->header.codec_version));
  // The copy above gives the text a terminator, which the 20-byte field may lack. Blank text is
  // skipped because it would parse as 0. A text such as "0.11.1" stops the parse at the first
  // point, so |end| is not at the terminator and the version goes only to the debug log; a number
  // too large for the tag is dropped the same way.
  if (*version) {
    gchar *end = nullptr;
    const guint64 number = g_ascii_strtoull(version, &end, 10);
    if (end && *end == '\0' && number <= G_MAXUINT)
      pmf_tag_list_add(list, PMF_TAG_MERGE_REPLACE, PMF_TAG_ENCODER_VERSION, guint(number), NULL);
    else
      PMF_DEBUG_OBJECT(dec, "encoder version '%s' is not a number", version);
  }
  g_free(version);
  // Eight bits a byte, up to what the tag holds.
  if (dec->header.bytes_per_packet > 0)
    pmf_tag_list_add(list, PMF_TAG_MERGE_REPLACE, PMF_TAG_BITRATE,
                     guint(MIN(8 * guint64(dec->header.bytes_per_packet), guint64(G_MAXUINT))),
                     NULL);
  g_free(vendor);
  PMF_INFO_OBJECT(dec, "tags: %" PMF_PTR_FORMAT, list);
  pmf_element_found_tags_for_pad(PMF_ELEMENT(dec), PMF_DECODER_SRC_PAD(dec), list);
  return PMF_FLOW_OK;
}

// Decodes |buf|, or conceals a lost frame without it, at |ts|. Streaming thread.
PmfFlowReturn celt_dec_chain_parse_data(PmfCeltDec *dec, PmfBuffer *buf, PmfClockTime ts) {
  // When known, granulepos is the sample position where the frame being decoded ends; after the
  // frame it moves one frame on. With 480 samples at 48000 Hz and |ts| at 1 s, it becomes 48480,
  // the output offsets are 48000 and 48480, and 48960 is kept. A next packet with neither
  // timestamp nor end offset then starts at 1.01 s.
  PmfSegment *segment = &PMF_DECODER(dec)->segment;
  if (!dec->state) {
    // No header has made a decoder: the packet cannot be decoded.
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL), ("data before a valid header"));
    return PMF_FLOW_ERROR;
  }
  // An input timestamp outranks the running count: last_stop jumps to it, and granulepos is worked
  // out from it below.
  if (PMF_CLOCK_TIME_IS_VALID(ts)) {
    segment->last_stop = gint64(ts);
    dec->granulepos = -1;
  }
  // Without |buf| this stays null, which celt_decode takes as a lost frame.
  const guint8 *data = nullptr;
  int size = 0;
  if (buf) {
    data = PMF_BUFFER_DATA(buf);
    size = int(PMF_BUFFER_SIZE(buf));
    // A granule position counts on from here by a frame a packet: one too near the end of the
    // 64-bit range to count on from is none.
    if (!PMF_CLOCK_TIME_IS_VALID(ts) && PMF_BUFFER_OFFSET_END_IS_VALID(buf) &&
        PMF_BUFFER_OFFSET_END(buf) <= guint64(G_MAXINT64 - G_MAXINT32)) {
      dec->granulepos = gint64(PMF_BUFFER_OFFSET_END(buf));
      PMF_DEBUG_OBJECT(dec, "Taking granulepos from upstream: %" G_GUINT64_FORMAT,
                       guint64(dec->granulepos));
    }
  }
  // After a discontinuity the decoder's lookahead is cut from the front of the first frame;
  // otherwise |skip| stays 0.
  std::int32_t skip = 0;
  if (dec->discont)
    celt_mode_info(dec->mode, CELT_GET_LOOKAHEAD, &skip);
  const gint bytes_per_sample = dec->header.nb_channels * 2;
  PmfPad *srcpad = PMF_DECODER_SRC_PAD(dec);
  PmfBuffer *out = nullptr;
  // The buffer has room for the full frame, 1920 bytes for 480 stereo samples, because celt_decode
  // writes all of it; the cut comes afterwards. On failure |discont| stays set and the next frame
  // gets the flag.
  PmfFlowReturn ret = pmf_pad_alloc_buffer_and_set_caps(srcpad, PMF_BUFFER_OFFSET_NONE,
                                                        dec->frame_size * bytes_per_sample,
                                                        PMF_PAD_CAPS(srcpad), &out);
  if (ret != PMF_FLOW_OK)
    return ret;
  const int error =
      celt_decode(dec->state, data, size, reinterpret_cast<std::int16_t *>(PMF_BUFFER_DATA(out)));
  // No output goes out, and |discont| is not cleared, so the next good frame still carries the
  // flag.
  if (error != CELT_OK) {
    pmf_buffer_unref(out);
    return PMF_DECODER_ERROR(dec, (NULL), ("Decoding error: %d", error));
  }
  // A decoded frame ends the error run kept in the base.
  pmf_decode_error_run_reset(&PMF_DECODER(dec)->errors);
  // Cut only when something is left over; a lookahead of a whole frame or more is not cut. |skip|
  // counts samples per channel, so 120 of them in stereo take 480 bytes off the front.
  if (skip > 0 && skip < dec->frame_size) {
    PMF_BUFFER_DATA(out) += skip * bytes_per_sample;
    PMF_BUFFER_SIZE(out) -= guint(skip * bytes_per_sample);
  }
  // Outside a time segment there is no time to start from, so the count begins at zero and this
  // frame ends at frame_size.
  if (dec->granulepos == -1) {
    if (segment->format != PMF_FORMAT_TIME) {
      PMF_WARNING_OBJECT(dec, "segment not initialized or not TIME format");
      dec->granulepos = dec->frame_size;
    } else {
      dec->granulepos = gint64(pmf_util_uint64_scale_int(guint64(segment->last_stop),
                                                         dec->header.sample_rate, PMF_SECOND)) +
                        dec->frame_size;
    }
  }
  // A timestamp that was given goes out as it came; a round trip through samples would round it.
  if (!PMF_CLOCK_TIME_IS_VALID(ts))
    ts = pmf_util_uint64_scale_int(guint64(dec->granulepos - dec->frame_size), PMF_SECOND,
                                   dec->header.sample_rate);
  PMF_BUFFER_OFFSET_END(out) = guint64(dec->granulepos);
  PMF_BUFFER_OFFSET(out) = guint64(dec->granulepos - dec->frame_size);
  PMF_BUFFER_TIMESTAMP(out) = ts;
  PMF_BUFFER_DURATION(out) = dec->frame_duration;
  if (dec->discont) {
    PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
    dec->discont = FALSE;
  }
  // The position stops at the end of the range rather than wrapping there.
  segment->last_stop = segment->last_stop > G_MAXINT64 - gint64(dec->frame_duration)
                           ? G_MAXINT64
                           : segment->last_stop + gint64(dec->frame_duration);
  dec->granulepos = dec->granulepos > G_MAXINT64 - dec->frame_size
                        ? G_MAXINT64
                        : dec->granulepos + dec->frame_size;
  return pmf_decoder_push(PMF_DECODER(dec), out);
}

// Whether |buf| has the size and bytes of |header|.
bool same_bytes(PmfBuffer *buf, PmfBuffer *header) {
  // Comparing the sizes first keeps memcmp inside both buffers. A null |header| matches nothing.
  return header && PMF_BUFFER_SIZE(buf) == PMF_BUFFER_SIZE(header) &&
         std::memcmp(PMF_BUFFER_DATA(buf), PMF_BUFFER_DATA(header), PMF_BUFFER_SIZE(buf)) == 0;
}

// Streaming thread.
PmfFlowReturn handle_buffer(PmfDecoder *base, PmfBuffer *buf) noexcept {
  // Packets are sorted in one of two ways. When the caps gave both headers, a packet equal to one
  // of the stored ones is dropped and the rest is data, whatever packetno says. Otherwise the
  // count decides: with extra_headers 2, packet 0 is the header, 1 the comments, 2 and 3 are
  // skipped, and 4 is the first frame.
  auto *dec = PMF_CELT_DEC(base);
  if (PMF_BUFFER_IS_DISCONT(buf))
    dec->discont = TRUE;
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (dec->streamheader && dec->vorbiscomment) {
    bool header = same_bytes(buf, dec->streamheader) || same_bytes(buf, dec->vorbiscomment);
    for (GList *l = dec->extra_headers; l && !header; l = l->next)
      header = same_bytes(buf, static_cast<PmfBuffer *>(l->data));
    if (!header)
      ret = celt_dec_chain_parse_data(dec, buf, PMF_BUFFER_TIMESTAMP(buf));
  } else if (dec->packetno == 0) {
    ret = celt_dec_chain_parse_header(dec, buf);
  } else if (dec->packetno == 1) {
    ret = celt_dec_chain_parse_comments(dec, buf);
  } else if (dec->packetno <= guint64(dec->header.extra_headers) + 1) {
    PMF_DEBUG_OBJECT(dec, "skipping extra header %" G_GUINT64_FORMAT, dec->packetno);
  } else {
    ret = celt_dec_chain_parse_data(dec, buf, PMF_BUFFER_TIMESTAMP(buf));
  }
  // Failed packets count too, so after a refused header the next packet is not tried as a header.
  ++dec->packetno;
  pmf_buffer_unref(buf);
  return ret;
}

// Streaming thread.
gboolean set_format(PmfDecoder *base, PmfCaps *caps) noexcept {
  auto *dec = PMF_CELT_DEC(base);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  const GValue *array = pmf_structure_get_value(s, "streamheader");
  // A single entry cannot hold both header and comments: such caps are accepted and the headers
  // are awaited in the stream.
  if (!array || !PMF_VALUE_HOLDS_ARRAY(array) || pmf_value_array_get_size(array) <= 1)
    return TRUE;
  // The buffer is borrowed from the array, or null when the entry holds none; whatever is kept
  // below takes its own reference.
  auto entry = [&](guint i) -> PmfBuffer * {
    const GValue *v = pmf_value_array_get_value(array, i);
    return v && PMF_VALUE_HOLDS_BUFFER(v) ? pmf_value_get_buffer(v) : nullptr;
  };
  if (PmfBuffer *header = entry(0)) {
    // Parsed before it is stored, so |streamheader| only takes a header that has built a decoder.
    if (celt_dec_chain_parse_header(dec, header) != PMF_FLOW_OK)
      return TRUE;  // the error is posted; the caps stand
    release_buffer(&dec->streamheader);
    dec->streamheader = pmf_buffer_ref(header);
  }
  if (PmfBuffer *comment = entry(1)) {
    celt_dec_chain_parse_comments(dec, comment);
    release_buffer(&dec->vorbiscomment);
    dec->vorbiscomment = pmf_buffer_ref(comment);
  }
  // Extra headers of earlier caps would otherwise still be matched, and dropped, in handle_buffer.
  release_extra_headers(dec);
  for (guint i = 2; i < pmf_value_array_get_size(array); ++i)
    if (PmfBuffer *extra = entry(i))
      dec->extra_headers = g_list_append(dec->extra_headers, pmf_buffer_ref(extra));
  return TRUE;
}

// Streaming thread: a new segment, |dec->segment| still the one before. Only time segments
// forwards play; one that moves ahead of where the stream got conceals the frame that went
// missing.
gboolean check_segment(PmfDecoder *base, PmfEvent *event) noexcept {
  auto *dec = PMF_CELT_DEC(base);
  gboolean update;
  gdouble rate;
  PmfFormat format;
  gint64 start;
  pmf_event_parse_new_segment(event, &update, &rate, &format, &start, nullptr, nullptr);
  if (format != PMF_FORMAT_TIME || rate <= 0.0) {
    PMF_DEBUG_OBJECT(dec, format != PMF_FORMAT_TIME ? "received non TIME newsegment"
                                                    : "negative rates not supported yet");
    return FALSE;
  }
  // Conceals one frame however long the gap is: with the stream at 1.00 s and an update starting
  // at 1.05 s, one 10 ms frame goes out at 1.00 s. The old segment has to be in time, or |start|
  // and last_stop could not be compared. The flow result is dropped, and the segment is accepted
  // either way.
  if (update && base->segment.format == PMF_FORMAT_TIME && start > base->segment.last_stop &&
      dec->state)
    celt_dec_chain_parse_data(dec, nullptr, PmfClockTime(base->segment.last_stop));
  return TRUE;
}

// Streaming thread: the segment is followed; times count from it again.
void new_segment(PmfDecoder *base, gboolean) noexcept {
  PMF_CELT_DEC(base)->granulepos = -1;
}

// The sink pad converts between time and samples (the coded bytes say nothing). Any thread.
gboolean celt_dec_sink_query(PmfPad *pad, PmfQuery *query) noexcept {
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_CONVERT)
    return pmf_pad_query_default(pad, query);
  PmfFormat src_format, dest_format;
  gint64 src_value, dest_value;
  // The base's units count output bytes, 4 for a stereo sample, while this pad carries coded ones,
  // so bytes are refused on either side.
  pmf_query_parse_convert(query, &src_format, &src_value, &dest_format, nullptr);
  if (src_format == PMF_FORMAT_BYTES || dest_format == PMF_FORMAT_BYTES ||
      !pmf_decoder_convert(PMF_DECODER(PMF_PAD_PARENT(pad)), src_format, src_value, dest_format,
                           &dest_value))
    return FALSE;
  pmf_query_set_convert(query, src_format, src_value, dest_format, dest_value);
  return TRUE;
}

const PmfQueryType *celt_dec_sink_query_types(PmfPad *) noexcept {
  // The zero entry ends the list.
  static const PmfQueryType types[] = {PMF_QUERY_CONVERT, PmfQueryType(0)};
  return types;
}

const PmfQueryType *celt_dec_src_query_types(PmfPad *) noexcept {
  static const PmfQueryType types[] = {PMF_QUERY_POSITION, PMF_QUERY_DURATION, PMF_QUERY_CONVERT,
                                       PMF_QUERY_LATENCY, PmfQueryType(0)};
  return types;
}

// The position where the last frame ended, in the segment followed. Any thread, takes the sink
// pad's stream lock.
bool last_position(PmfDecoder *dec, gint64 *position) {
  // The streaming thread moves last_stop with each frame, so the value and its format are read
  // under that thread's lock. |*position| is written even when the answer is false.
  PmfPad *sinkpad = PMF_DECODER_SINK_PAD(dec);
  pmf::StreamGuard guard(PMF_PAD_GET_STREAM_LOCK(sinkpad));
  *position = dec->segment.last_stop;
  return dec->segment.format == PMF_FORMAT_TIME;
}

// Any thread.
gboolean src_query(PmfDecoder *dec, PmfQuery *query) noexcept {
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION: {
      PmfFormat format;
      pmf_query_parse_position(query, &format, nullptr);
      gint64 last_stop, value;
      if (!last_position(dec, &last_stop)) {
        PMF_DEBUG_OBJECT(dec, "segment not initialised yet");
        return FALSE;
      }
      if (!pmf_decoder_convert(dec, PMF_FORMAT_TIME, last_stop, format, &value))
        return FALSE;
      pmf_query_set_position(query, format, value);
      return TRUE;
    }
    case PMF_QUERY_DURATION: {
      // Upstream is asked in time whatever format the query names, and the answer is converted
      // here with the output's units.
      PmfFormat format, time_format = PMF_FORMAT_TIME;
      pmf_query_parse_duration(query, &format, nullptr);
      gint64 duration, value;
      if (!pmf_pad_query_peer_duration(PMF_DECODER_SINK_PAD(dec), &time_format, &duration) ||
          !pmf_decoder_convert(dec, PMF_FORMAT_TIME, duration, format, &value))
        return FALSE;
      pmf_query_set_duration(query, format, value);
      return TRUE;
    }
    // Conversion and latency are listed in celt_dec_src_query_types but answered by the base
    // class.
    default:
      return PMF_DECODER_CLASS(pmf_celt_dec_parent_class)->src_query(dec, query);
  }
}

// A seek in samples or bytes goes upstream in time. Any thread.
gboolean celt_dec_src_event(PmfPad *pad, PmfEvent *event) noexcept {
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_SEEK)
    return pmf_pad_event_default(pad, event);
  auto *dec = PMF_DECODER(PMF_PAD_PARENT(pad));
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop, tstart, tstop;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  // The handler owns the event, so it is released once its values are copied out, ahead of the
  // failure return. A new event in time replaces it: sample 48000 at 48000 Hz goes upstream as 1
  // s.
  pmf_event_unref(event);
  if (!pmf_decoder_convert(dec, format, start, PMF_FORMAT_TIME, &tstart) ||
      !pmf_decoder_convert(dec, format, stop, PMF_FORMAT_TIME, &tstop))
    return FALSE;
  return pmf_pad_push_event(
      PMF_DECODER_SINK_PAD(dec),
      pmf_event_new_seek(rate, PMF_FORMAT_TIME, flags, start_type, tstart, stop_type, tstop));
}

// Application thread, after the pads stopped.
gboolean stop(PmfDecoder *base) noexcept {
  reset(PMF_CELT_DEC(base));
  return TRUE;
}

void finalize(GObject *object) noexcept {
  // reset still uses the base class's part of the object, so it has to run before the parent's
  // finalize.
  reset(PMF_CELT_DEC(object));
  G_OBJECT_CLASS(pmf_celt_dec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_celt_dec_class_init(PmfCeltDecClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfDecoderClass *decoder_class = PMF_DECODER_CLASS(klass);
  decoder_class->stop = stop;
  decoder_class->set_format = set_format;
  decoder_class->handle_buffer = handle_buffer;
  decoder_class->check_segment = check_segment;
  decoder_class->new_segment = new_segment;
  decoder_class->src_query = src_query;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Celt audio decoder", "Codec/Decoder/Audio",
                                       "decode celt streams to audio", "Plumora developers");
  // Set up with the class, before an instance can log to it.
  PMF_DEBUG_CATEGORY_INIT(celtdec_debug, "celtdec", 0, "celt decoding element");
}

// The base made the pads; the sink pad converts, the source pad converts seeks.
static void pmf_celt_dec_init(PmfCeltDec *dec) {
  PmfPad *sinkpad = PMF_DECODER_SINK_PAD(dec);
  pmf_pad_set_query_function(sinkpad, celt_dec_sink_query);
  pmf_pad_set_query_type_function(sinkpad, celt_dec_sink_query_types);
  PmfPad *srcpad = PMF_DECODER_SRC_PAD(dec);
  pmf_pad_set_event_function(srcpad, celt_dec_src_event);
  pmf_pad_set_query_type_function(srcpad, celt_dec_src_query_types);
  // GObject hands over zeroed memory, so nothing is freed here; the call is for values that do not
  // start at zero, such as granulepos at -1.
  reset(dec);
}
