// "vorbisdec": the Vorbis decoder over libvorbis.
#include "plugins-vellam/ext/vorbis/pmfvorbisdec.h"

#include <pmf/tag/vorbiscomment.h>

#include "plugins-vellam/ext/vorbis/vorbiscommon.h"
#include "plugins-vellam/ext/vorbis/vorbisdeclib.h"

// Feeds Vorbis packets to libvorbis and pushes the samples it returns as timed, interleaved float
// buffers. Headers arrive through set_format or in band through handle_buffer, and both lead to
// take_header, which sets up the synthesis state and the source caps after the third one. Audio
// packets go to decode_audio, which refuses them until then. The fields granulepos and next_ts
// carry the output position from packet to packet, and discont marks the next buffer after a
// break.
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

// Leaves the info and comment structures freshly initialized rather than merely cleared, so that a
// restarted element can take headers at once.
void clear_decoder(PmfVorbisDec *dec) {
  if (dec->initialized) {
    // The block and the synthesis state go before the info structure, which the synthesis state
    // points to.
    vorbis_block_clear(&dec->vb);
    vorbis_dsp_clear(&dec->vd);
    dec->initialized = FALSE;
  }
  vorbis_comment_clear(&dec->vc);
  vorbis_info_clear(&dec->vi);
  vorbis_info_init(&dec->vi);
  vorbis_comment_init(&dec->vc);
  dec->headers = 0;
  pmf_decoder_set_output_units(PMF_DECODER(dec), 0, 1, 0);
  if (dec->tags) {
    pmf_tag_list_free(dec->tags);
    dec->tags = nullptr;
  }
}

}  // namespace

G_DEFINE_TYPE(PmfVorbisDec, pmf_vorbis_dec, PMF_TYPE_DECODER)

namespace {

// The packet only borrows the buffer's bytes, so the buffer must outlive its use. libvorbis
// accepts an identification header only with the beginning-of-stream mark set. The position is
// given as unknown because decode_audio tracks positions itself.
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
  // Type 3 is the comment header. libvorbis has parsed it already; it is read again here to obtain
  // a tag list.
  if (PMF_BUFFER_DATA(buffer)[0] == 3) {
    if (dec->tags)
      pmf_tag_list_free(dec->tags);
    dec->tags = pmf_tag_list_from_comment_header(buffer, pmf::vorbis::kCommentId,
                                                 sizeof pmf::vorbis::kCommentId,
                                                 PMF_TAG_AUDIO_CODEC, "Vorbis");
  }
  if (dec->headers < 3)
    return PMF_FLOW_OK;

  // The synthesis state is built from the setup in vi, which is complete only after all three
  // headers.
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
  const gboolean ok = pmf_pad_set_caps(PMF_DECODER_SRC_PAD(dec), caps);
  pmf_caps_unref(caps);
  if (!ok) {
    PMF_ELEMENT_ERROR(dec, CORE, NEGOTIATION, (NULL), ("downstream refuses the decoded audio"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // Tells the base class the size of one frame: stereo gives 2 * 4 = 8 bytes, at the stream's rate
  // in frames per second.
  pmf_decoder_set_output_units(PMF_DECODER(dec), gint(dec->vi.rate), 1,
                               gint64(dec->vi.channels) * kSampleWidth);
  return PMF_FLOW_OK;
}

// Sends the comment header's tags once the source pad has caps. Streaming thread.
void send_tags(PmfVorbisDec *dec) {
  if (!dec->tags)
    return;
  PmfTagList *tags = dec->tags;
  dec->tags = nullptr;
  pmf_element_found_tags_for_pad(PMF_ELEMENT(dec), PMF_DECODER_SRC_PAD(dec), tags);
}

// Decodes an audio packet and pushes what libvorbis gives back. Streaming thread.
PmfFlowReturn decode_audio(PmfVorbisDec *dec, PmfBuffer *buffer) {
  if (!dec->initialized)
    return PMF_DECODER_ERROR(dec, (NULL), ("an audio packet came before the three headers"));
  send_tags(dec);
  ogg_packet op = packet_of(buffer, false);
  // On failure the restart discards the half-finished overlap, so that later packets are not
  // blended with data from before the error.
  if (vorbis_synthesis(&dec->vb, &op) != 0 || vorbis_synthesis_blockin(&dec->vd, &dec->vb) != 0) {
    dec->discont = TRUE;
    vorbis_synthesis_restart(&dec->vd);
    return PMF_DECODER_ERROR(dec, (NULL), ("couldn't decode a packet"));
  }
  pmf_decode_error_run_reset(&PMF_DECODER(dec)->errors);

  float **planes = nullptr;
  // This only exposes the samples. They stay in libvorbis until vorbis_synthesis_read takes them,
  // which is why each return below this point with samples ready calls it first.
  const int decoded = vorbis_synthesis_pcmout(&dec->vd, &planes);
  // Having no samples is normal: the first packet after a start or restart only primes the
  // overlap.
  if (decoded <= 0)
    return PMF_FLOW_OK;
  // The last packet's granule position may end the stream before its block does.
  int samples = decoded;
  const bool has_granule =
      PMF_BUFFER_OFFSET_END_IS_VALID(buffer) && gint64(PMF_BUFFER_OFFSET_END(buffer)) >= 0;
  const gint64 granule = has_granule ? gint64(PMF_BUFFER_OFFSET_END(buffer)) : -1;
  // With the output at 1000 and 576 samples decoded, a granule position of 1300 keeps 300 of them.
  // One of 900 keeps none, as the MAX stops the count from going negative.
  if (has_granule && dec->granulepos >= 0 && granule - dec->granulepos < samples)
    samples = int(MAX(granule - dec->granulepos, 0));
  // A granule position on the packet wins. Without one, a known position advances by the samples,
  // as from 1000 to 1576, and an unknown one stays -1.
  dec->granulepos = has_granule ? granule : dec->granulepos >= 0 ? dec->granulepos + samples : -1;
  if (samples == 0) {
    vorbis_synthesis_read(&dec->vd, decoded);
    return PMF_FLOW_OK;
  }
  const gint channels = dec->vi.channels;
  const gint rate = gint(dec->vi.rate);
  PmfBuffer *out = nullptr;
  PmfPad *srcpad = PMF_DECODER_SRC_PAD(dec);
  const PmfFlowReturn ret = pmf_pad_alloc_buffer_and_set_caps(srcpad, PMF_BUFFER_OFFSET_NONE,
                                                              samples * channels * kSampleWidth,
                                                              PMF_PAD_CAPS(srcpad), &out);
  if (ret != PMF_FLOW_OK) {
    // Without this, the samples that found no buffer would come out again with the next packet.
    vorbis_synthesis_read(&dec->vd, decoded);
    return ret;
  }
  pmf::vorbis::get_copy_sample_func(channels, kSampleWidth)(
      reinterpret_cast<float *>(PMF_BUFFER_DATA(out)), planes, guint(samples), channels);
  // Takes all decoded samples, including any trimmed from the end, and only after the copy,
  // because planes points into libvorbis's own memory.
  vorbis_synthesis_read(&dec->vd, decoded);

  // Times come from the sample position where it is known, so that they do not drift.
  PmfClockTime timestamp = dec->next_ts;
  // granulepos is the end of this output, so its start is that minus samples: 48960 - 960 at 48000
  // Hz is 1 s. An unknown position of -1 fails the test and falls through to the packet's
  // timestamp, then to next_ts.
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
  return pmf_decoder_push(PMF_DECODER(dec), out);
}

// Streaming thread.
PmfFlowReturn pmf_vorbis_dec_handle_buffer(PmfDecoder *base, PmfBuffer *buffer) noexcept {
  auto *dec = PMF_VORBIS_DEC(base);
  // The overlap from before a gap must not blend into what follows, and the position is unknown
  // until a packet brings one. Before the headers there is no synthesis state to restart.
  if (PMF_BUFFER_IS_DISCONT(buffer) && dec->initialized) {
    vorbis_synthesis_restart(&dec->vd);
    dec->discont = TRUE;
    dec->granulepos = -1;
  }
  PmfFlowReturn ret = PMF_FLOW_OK;
  // An odd first byte marks a header, an even one audio; empty packets are skipped. Neither
  // handler keeps the buffer, so it is released once below.
  if (PMF_BUFFER_SIZE(buffer) > 0 && (PMF_BUFFER_DATA(buffer)[0] & 1) != 0)
    ret = take_header(dec, buffer);
  else if (PMF_BUFFER_SIZE(buffer) > 0)
    ret = decode_audio(dec, buffer);
  pmf_buffer_unref(buffer);
  return ret;
}

// Streaming thread.
gboolean pmf_vorbis_dec_set_format(PmfDecoder *base, PmfCaps *caps) noexcept {
  auto *dec = PMF_VORBIS_DEC(base);
  for (PmfBuffer *header : pmf::vorbis::headers_of_caps(caps)) {
    if (PMF_BUFFER_SIZE(header) == 0 || (PMF_BUFFER_DATA(header)[0] & 1) == 0 ||
        take_header(dec, header) != PMF_FLOW_OK)
      return FALSE;
  }
  return TRUE;
}

// Streaming thread: a flush ended.
void pmf_vorbis_dec_flush(PmfDecoder *base) noexcept {
  auto *dec = PMF_VORBIS_DEC(base);
  if (dec->initialized)
    vorbis_synthesis_restart(&dec->vd);
  dec->discont = TRUE;
  dec->next_ts = PMF_CLOCK_TIME_NONE;
  dec->granulepos = -1;
}

// Streaming thread: a new segment in time starts the output's time at its start.
void pmf_vorbis_dec_new_segment(PmfDecoder *base, gboolean update) noexcept {
  if (base->segment.format == PMF_FORMAT_TIME && !update)
    PMF_VORBIS_DEC(base)->next_ts = PmfClockTime(base->segment.start);
}

// Application thread, before the pads activate.
gboolean pmf_vorbis_dec_start(PmfDecoder *base) noexcept {
  auto *dec = PMF_VORBIS_DEC(base);
  dec->discont = TRUE;
  dec->next_ts = 0;
  dec->granulepos = 0;
  return TRUE;
}

// Application thread, after the pads stopped.
gboolean pmf_vorbis_dec_stop(PmfDecoder *base) noexcept {
  clear_decoder(PMF_VORBIS_DEC(base));
  return TRUE;
}

void pmf_vorbis_dec_finalize(GObject *object) {
  auto *dec = PMF_VORBIS_DEC(object);
  clear_decoder(dec);
  // clear_decoder initializes these two again, so they need one more clearing before the object
  // goes.
  vorbis_comment_clear(&dec->vc);
  vorbis_info_clear(&dec->vi);
  G_OBJECT_CLASS(pmf_vorbis_dec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_vorbis_dec_class_init(PmfVorbisDecClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = pmf_vorbis_dec_finalize;
  PmfDecoderClass *decoder_class = PMF_DECODER_CLASS(klass);
  decoder_class->start = pmf_vorbis_dec_start;
  decoder_class->stop = pmf_vorbis_dec_stop;
  decoder_class->set_format = pmf_vorbis_dec_set_format;
  decoder_class->handle_buffer = pmf_vorbis_dec_handle_buffer;
  decoder_class->flush = pmf_vorbis_dec_flush;
  decoder_class->new_segment = pmf_vorbis_dec_new_segment;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_set_details_simple(element_class, "Vorbis audio decoder", "Codec/Decoder/Audio",
                                       "decode raw vorbis streams to float audio",
                                       "Plumora developers <dev@plumora.invalid>");
}

// The two libvorbis structures have to be valid from the start, since clear_decoder clears them
// even when no header was ever taken.
static void pmf_vorbis_dec_init(PmfVorbisDec *dec) {
  vorbis_info_init(&dec->vi);
  vorbis_comment_init(&dec->vc);
  dec->discont = TRUE;
  dec->next_ts = 0;
  dec->granulepos = 0;
}
