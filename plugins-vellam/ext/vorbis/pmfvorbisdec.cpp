// "vorbisdec": the Vorbis decoder over libvorbis.
#include "plugins-vellam/ext/vorbis/pmfvorbisdec.h"

#include <pmf/tag/vorbiscomment.h>

#include "plugins-vellam/ext/vorbis/vorbiscommon.h"
#include "plugins-vellam/ext/vorbis/vorbisdeclib.h"

PMF_DEBUG_CATEGORY(pmf_vorbisdec_debug);
#define PMF_CAT_DEFAULT pmf_vorbisdec_debug

namespace {

PmfStaticPadTemplate sink_factory = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS("audio/x-vorbis"));
PmfStaticPadTemplate src_factory = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-float, rate = (int) [ 1, 200000 ], channels = (int) [ 1, 255 ], "
                    "endianness = (int) BYTE_ORDER, width = (int) 32"));

constexpr gint kSampleWidth = 4;

void clear_decoder(PmfVorbisDec *dec) {
  if (dec->initialized) {
    vorbis_block_clear(&dec->vb);
    vorbis_dsp_clear(&dec->vd);
    dec->initialized = FALSE;
  }
  vorbis_comment_clear(&dec->vc);
  vorbis_info_clear(&dec->vi);
  vorbis_info_init(&dec->vi);
  vorbis_comment_init(&dec->vc);
  dec->headers = 0;
  pmf_decoder_units_set(&dec->units, PMF_ELEMENT(dec), 0, 1, 0);
  if (dec->tags) {
    pmf_tag_list_free(dec->tags);
    dec->tags = nullptr;
  }
}

}  // namespace

G_DEFINE_TYPE(PmfVorbisDec, pmf_vorbis_dec, PMF_TYPE_ELEMENT)

namespace {

ogg_packet packet_of(PmfBuffer *buffer, bool first) {
  ogg_packet op{};
  op.packet = PMF_BUFFER_DATA(buffer);
  op.bytes = long(PMF_BUFFER_SIZE(buffer));
  op.b_o_s = first;
  op.granulepos = -1;
  return op;
}

// Takes a header packet; after the third, sets the decoder and the source caps up. Streaming
// thread.
PmfFlowReturn take_header(PmfVorbisDec *dec, PmfBuffer *buffer) {
  if (dec->initialized) {
    // The headers again (from the caps and then in band, or a chained stream's): the stream
    // goes on with the decoder it has.
    PMF_DEBUG_OBJECT(dec, "skipping a header packet of a decoder already set up");
    return PMF_FLOW_OK;
  }
  ogg_packet op = packet_of(buffer, dec->headers == 0);
  if (vorbis_synthesis_headerin(&dec->vi, &dec->vc, &op) < 0) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL),
                      ("couldn't read header packet %u", dec->headers + 1));
    return PMF_FLOW_ERROR;
  }
  dec->headers++;
  if (PMF_BUFFER_DATA(buffer)[0] == 3) {
    if (dec->tags)
      pmf_tag_list_free(dec->tags);
    dec->tags = pmf_tag_list_from_comment_header(buffer, pmf::vorbis::kCommentId,
                                                 sizeof pmf::vorbis::kCommentId,
                                                 PMF_TAG_AUDIO_CODEC, "Vorbis");
  }
  if (dec->headers < 3)
    return PMF_FLOW_OK;

  if (vorbis_synthesis_init(&dec->vd, &dec->vi) != 0 ||
      vorbis_block_init(&dec->vd, &dec->vb) != 0) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL), ("couldn't initialize the decoder"));
    return PMF_FLOW_ERROR;
  }
  dec->initialized = TRUE;
  if (dec->vi.bitrate_nominal > 0 && dec->tags)
    pmf_tag_list_add(dec->tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_NOMINAL_BITRATE,
                     guint(dec->vi.bitrate_nominal), nullptr);
  PmfCaps *caps = pmf_caps_new_simple("audio/x-raw-float", "rate", G_TYPE_INT, gint(dec->vi.rate),
                                      "channels", G_TYPE_INT, dec->vi.channels, "endianness",
                                      G_TYPE_INT, G_BYTE_ORDER, "width", G_TYPE_INT, 32, nullptr);
  const gboolean ok = pmf_pad_set_caps(dec->srcpad, caps);
  pmf_caps_unref(caps);
  if (!ok) {
    PMF_ELEMENT_ERROR(dec, CORE, NEGOTIATION, (NULL), ("downstream refuses the decoded audio"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  pmf_decoder_units_set(&dec->units, PMF_ELEMENT(dec), gint(dec->vi.rate), 1,
                        gint64(dec->vi.channels) * kSampleWidth);
  return PMF_FLOW_OK;
}

// Sends the comment header's tags once the source pad has caps. Streaming thread.
void send_tags(PmfVorbisDec *dec) {
  if (!dec->tags)
    return;
  PmfTagList *tags = dec->tags;
  dec->tags = nullptr;
  pmf_element_found_tags_for_pad(PMF_ELEMENT(dec), dec->srcpad, tags);
}

// Decodes an audio packet and pushes what libvorbis gives back. Streaming thread.
PmfFlowReturn decode_audio(PmfVorbisDec *dec, PmfBuffer *buffer) {
  if (!dec->initialized)
    return PMF_DECODE_ERROR(&dec->errors, dec, (NULL),
                            ("an audio packet came before the three headers"));
  send_tags(dec);
  ogg_packet op = packet_of(buffer, false);
  if (vorbis_synthesis(&dec->vb, &op) != 0 || vorbis_synthesis_blockin(&dec->vd, &dec->vb) != 0) {
    dec->discont = TRUE;
    vorbis_synthesis_restart(&dec->vd);
    return PMF_DECODE_ERROR(&dec->errors, dec, (NULL), ("couldn't decode a packet"));
  }
  pmf_decode_error_run_reset(&dec->errors);

  float **planes = nullptr;
  const int decoded = vorbis_synthesis_pcmout(&dec->vd, &planes);
  if (decoded <= 0)
    return PMF_FLOW_OK;
  // The last packet's granule position may end the stream before its block does.
  int samples = decoded;
  const bool has_granule =
      PMF_BUFFER_OFFSET_END_IS_VALID(buffer) && gint64(PMF_BUFFER_OFFSET_END(buffer)) >= 0;
  const gint64 granule = has_granule ? gint64(PMF_BUFFER_OFFSET_END(buffer)) : -1;
  if (has_granule && dec->granulepos >= 0 && granule - dec->granulepos < samples)
    samples = int(MAX(granule - dec->granulepos, 0));
  dec->granulepos = has_granule ? granule : dec->granulepos >= 0 ? dec->granulepos + samples : -1;
  if (samples == 0) {
    vorbis_synthesis_read(&dec->vd, decoded);
    return PMF_FLOW_OK;
  }
  const gint channels = dec->vi.channels;
  const gint rate = gint(dec->vi.rate);
  PmfBuffer *out = nullptr;
  const PmfFlowReturn ret = pmf_pad_alloc_buffer_and_set_caps(dec->srcpad, PMF_BUFFER_OFFSET_NONE,
                                                              samples * channels * kSampleWidth,
                                                              PMF_PAD_CAPS(dec->srcpad), &out);
  if (ret != PMF_FLOW_OK) {
    vorbis_synthesis_read(&dec->vd, decoded);
    return ret;
  }
  pmf::vorbis::get_copy_sample_func(channels, kSampleWidth)(
      reinterpret_cast<float *>(PMF_BUFFER_DATA(out)), planes, guint(samples), channels);
  vorbis_synthesis_read(&dec->vd, decoded);

  // Times come from the sample position where it is known, so that they do not drift.
  PmfClockTime timestamp = dec->next_ts;
  if (dec->granulepos >= samples)
    timestamp = pmf::vorbis::samples_to_time(dec->granulepos - samples, rate);
  else if (PMF_BUFFER_TIMESTAMP_IS_VALID(buffer))
    timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  const PmfClockTime duration = pmf::vorbis::samples_to_time(samples, rate);
  PMF_BUFFER_TIMESTAMP(out) = timestamp;
  PMF_BUFFER_DURATION(out) = duration;
  dec->next_ts = PMF_CLOCK_TIME_IS_VALID(timestamp) ? timestamp + duration : PMF_CLOCK_TIME_NONE;
  if (dec->discont) {
    PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
    dec->discont = FALSE;
  }
  return pmf_pad_push(dec->srcpad, out);
}

// Streaming thread.
PmfFlowReturn pmf_vorbis_dec_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *dec = PMF_VORBIS_DEC(PMF_PAD_PARENT(pad));
  if (PMF_BUFFER_IS_DISCONT(buffer) && dec->initialized) {
    vorbis_synthesis_restart(&dec->vd);
    dec->discont = TRUE;
    dec->granulepos = -1;
  }
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (PMF_BUFFER_SIZE(buffer) > 0 && (PMF_BUFFER_DATA(buffer)[0] & 1) != 0)
    ret = take_header(dec, buffer);
  else if (PMF_BUFFER_SIZE(buffer) > 0)
    ret = decode_audio(dec, buffer);
  pmf_buffer_unref(buffer);
  return ret;
}

// Streaming thread.
gboolean pmf_vorbis_dec_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  auto *dec = PMF_VORBIS_DEC(PMF_PAD_PARENT(pad));
  for (PmfBuffer *header : pmf::vorbis::headers_of_caps(caps)) {
    if (PMF_BUFFER_SIZE(header) == 0 || (PMF_BUFFER_DATA(header)[0] & 1) == 0 ||
        take_header(dec, header) != PMF_FLOW_OK)
      return FALSE;
  }
  return TRUE;
}

// Streaming thread.
gboolean pmf_vorbis_dec_sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *dec = PMF_VORBIS_DEC(PMF_PAD_PARENT(pad));
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_STOP:
      if (dec->initialized)
        vorbis_synthesis_restart(&dec->vd);
      dec->discont = TRUE;
      dec->next_ts = PMF_CLOCK_TIME_NONE;
      dec->granulepos = -1;
      pmf_decode_error_run_reset(&dec->errors);
      break;
    case PMF_EVENT_NEWSEGMENT: {
      gboolean update;
      gdouble rate;
      PmfFormat format;
      gint64 start, stop, position;
      pmf_event_parse_new_segment(event, &update, &rate, &format, &start, &stop, &position);
      if (format == PMF_FORMAT_TIME && !update)
        dec->next_ts = PmfClockTime(start);
      break;
    }
    default:
      break;
  }
  return pmf_pad_push_event(dec->srcpad, event);
}

// Any thread.
gboolean pmf_vorbis_dec_src_query(PmfPad *pad, PmfQuery *query) noexcept {
  auto *dec = PMF_VORBIS_DEC(PMF_PAD_PARENT(pad));
  return pmf_decoder_src_query(pad, query, dec->sinkpad, &dec->units, 0);
}

// Application thread.
PmfStateChangeReturn pmf_vorbis_dec_change_state(PmfElement *element,
                                                 PmfStateChange transition) noexcept {
  auto *dec = PMF_VORBIS_DEC(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    dec->discont = TRUE;
    dec->next_ts = 0;
    dec->granulepos = 0;
    pmf_decode_error_run_reset(&dec->errors);
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_vorbis_dec_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    clear_decoder(dec);
  return ret;
}

void pmf_vorbis_dec_finalize(GObject *object) {
  auto *dec = PMF_VORBIS_DEC(object);
  clear_decoder(dec);
  vorbis_comment_clear(&dec->vc);
  vorbis_info_clear(&dec->vi);
  G_OBJECT_CLASS(pmf_vorbis_dec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_vorbis_dec_class_init(PmfVorbisDecClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = pmf_vorbis_dec_finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf_vorbis_dec_change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_set_details_simple(element_class, "Vorbis audio decoder", "Codec/Decoder/Audio",
                                       "decode raw vorbis streams to float audio",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_vorbis_dec_init(PmfVorbisDec *dec) {
  dec->sinkpad = pmf_pad_new_from_static_template(&sink_factory, "sink");
  pmf_pad_set_chain_function(dec->sinkpad, pmf_vorbis_dec_chain);
  pmf_pad_set_event_function(dec->sinkpad, pmf_vorbis_dec_sink_event);
  pmf_pad_set_setcaps_function(dec->sinkpad, pmf_vorbis_dec_setcaps);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->sinkpad);

  dec->srcpad = pmf_pad_new_from_static_template(&src_factory, "src");
  pmf_pad_use_fixed_caps(dec->srcpad);
  pmf_pad_set_query_function(dec->srcpad, pmf_vorbis_dec_src_query);
  pmf_pad_set_query_type_function(dec->srcpad, pmf_decoder_src_query_types);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->srcpad);

  vorbis_info_init(&dec->vi);
  vorbis_comment_init(&dec->vc);
  dec->discont = TRUE;
  dec->next_ts = 0;
  dec->granulepos = 0;
  pmf_decode_error_run_init(&dec->errors, PMF_DECODE_ERROR_RUN_DEFAULT_MAX);
}
