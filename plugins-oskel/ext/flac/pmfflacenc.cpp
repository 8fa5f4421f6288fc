// "flacenc": the FLAC encoder over libFLAC.
#include "plugins-oskel/ext/flac/pmfflacenc.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <pmf/base/pmfbytecursor.h>
#include <pmf/base/pmfstreamheader.h>
#include <pmf/cxx/enumtype.h>
#include <pmf/pmftagsetter.h>
#include <pmf/tag/vorbiscomment.h>

#include <cstring>
#include <vector>

PMF_DEBUG_CATEGORY(pmf_flacenc_debug);
#define PMF_CAT_DEFAULT pmf_flacenc_debug

namespace {

// The depth sits in the smallest container listed for it: 12 bits in 16, and 20 or 24 in 32.
// handle_buffer picks its sample type from the width alone and treats anything but 8 and 16 as 32,
// so a new width here needs a case there.
PmfStaticPadTemplate sink_factory = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) TRUE, "
                    "width = (int) 8, depth = (int) 8, rate = (int) [ 1, 655350 ], "
                    "channels = (int) [ 1, 8 ]; "
                    "audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) TRUE, "
                    "width = (int) 16, depth = (int) { 12, 16 }, rate = (int) [ 1, 655350 ], "
                    "channels = (int) [ 1, 8 ]; "
                    "audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) TRUE, "
                    "width = (int) 32, depth = (int) { 20, 24, 32 }, rate = (int) [ 1, 655350 ], "
                    "channels = (int) [ 1, 8 ]"));
// The template names only the media type; send_headers sets the full caps with rate, channels and
// stream headers once the first frame or the end of the stream arrives.
PmfStaticPadTemplate src_factory =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-flac"));

// GObject property ids start at 1, so PROP_0 only takes up the zero.
enum { PROP_0, PROP_QUALITY, PROP_STREAMABLE_SUBSET, PROP_BLOCKSIZE };
constexpr guint kDefaultQuality = 5;
constexpr gboolean kDefaultStreamableSubset = TRUE;
// 4608 is also the largest block the streamable subset allows at 48000 Hz and below. With the
// subset on, a bigger blocksize at such a rate makes libFLAC refuse to initialize, and
// start_encoder reports that.
constexpr guint kDefaultBlocksize = 4608;
// The deepest samples the streamable subset allows.
constexpr gint kSubsetMaxDepth = 24;

// The "quality" presets: libFLAC's compression levels.
constexpr GEnumValue kQualityValues[] = {
    {0, "0 - Fastest compression", "0"},
    {1, "1", "1"},
    {2, "2", "2"},
    {3, "3", "3"},
    {4, "4", "4"},
    {5, "5 - Default", "5"},
    {6, "6", "6"},
    {7, "7", "7"},
    {8, "8 - Highest compression", "8"},
    {0, nullptr, nullptr},
};

GType quality_get_type() {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfFlacEncQuality", kQualityValues);
}

FLAC__StreamEncoder *encoder_of(PmfFlacEnc *enc) {
  return static_cast<FLAC__StreamEncoder *>(enc->encoder);
}

}  // namespace

// The tag setter interface holds the tags the application sets; comment_block reads them when the
// encoder starts, so tags set later do not reach the stream under way.
G_DEFINE_TYPE_WITH_CODE(PmfFlacEnc, pmf_flac_enc, PMF_TYPE_ENCODER,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_TAG_SETTER, nullptr))

namespace {

// The Vorbis comment block of the tags set on |enc|; libFLAC writes its own vendor string.
// Streaming thread.
FLAC__StreamMetadata *comment_block(PmfFlacEnc *enc) {
  // The caller owns the block. With no tags set it is returned empty rather than as null; null
  // means the allocation failed, and start_encoder then goes on without it.
  FLAC__StreamMetadata *block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
  if (!block)
    return nullptr;
  const PmfTagList *tags = pmf_tag_setter_get_tag_list(PMF_TAG_SETTER(enc));
  if (!tags)
    return block;
  // The tags are serialized to the Vorbis comment layout and read back entry by entry: a length
  // and the vendor string, a count, then each entry as a length and its text, with all numbers
  // little endian.
  PmfBuffer *record = pmf_tag_list_to_vorbiscomment_buffer(tags, nullptr, 0, nullptr);
  pmf::ByteCursor cursor(PMF_BUFFER_DATA(record), PMF_BUFFER_SIZE(record));
  cursor.bytes(cursor.u32_le());  // the vendor string
  const guint32 count = cursor.u32_le();
  // The count comes from the record, so the cursor's state bounds the loop as well: once a read
  // runs past the end, nothing more is appended.
  for (guint32 i = 0; i < count && cursor.ok(); i++) {
    const guint32 length = cursor.u32_le();
    const auto text = cursor.bytes(length);
    if (!cursor.ok())
      break;
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    entry.length = length;
    // The entry points into the record, and the const is cast away only to fit libFLAC's type. The
    // final true in the append makes libFLAC copy the text, so the record can be released after
    // the loop.
    entry.entry = const_cast<FLAC__byte *>(text.data());
    FLAC__metadata_object_vorbiscomment_append_comment(block, entry, true);
  }
  pmf_buffer_unref(record);
  return block;
}

// libFLAC's data is valid only during the write callback, while the buffer may be kept in
// enc->headers or travel downstream, hence the copy.
PmfBuffer *buffer_of(const FLAC__byte *data, std::size_t size) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(size));
  memcpy(PMF_BUFFER_DATA(buffer), data, size);
  return buffer;
}

// Sets the caps of the headers collected and pushes them. Streaming thread.
PmfFlowReturn send_headers(PmfFlacEnc *enc) {
  // Set before the pushes, so that headers go out at most once per stream: a failed push is not
  // tried again by the next write or by finish_stream.
  enc->headers_sent = TRUE;
  PmfCaps *caps =
      pmf_caps_new_simple("audio/x-flac", "framed", G_TYPE_BOOLEAN, TRUE, "rate", G_TYPE_INT,
                          enc->rate, "channels", G_TYPE_INT, enc->channels, nullptr);
  // The headers travel twice, in the caps as stream headers and as the first buffers. The caps are
  // completed before they are set on the pad and on each buffer.
  pmf_base_caps_set_streamheader(caps, reinterpret_cast<PmfBuffer *const *>(enc->headers->pdata),
                                 enc->headers->len);
  pmf_pad_set_caps(PMF_ENCODER_SRC_PAD(enc), caps);
  PmfFlowReturn ret = PMF_FLOW_OK;
  for (guint i = 0; i < enc->headers->len; i++) {
    auto *header = static_cast<PmfBuffer *>(enc->headers->pdata[i]);
    // The push or the unref below takes over this reference. Clearing the slot keeps the array's
    // free function, which skips null, from releasing it again when the size is set to 0.
    enc->headers->pdata[i] = nullptr;
    pmf_buffer_set_caps(header, caps);
    PMF_BUFFER_TIMESTAMP(header) = PMF_CLOCK_TIME_NONE;
    // After the first failed push the remaining headers are released unsent, and that first
    // failure is what the caller gets.
    if (ret == PMF_FLOW_OK)
      ret = pmf_pad_push(PMF_ENCODER_SRC_PAD(enc), header);
    else
      pmf_buffer_unref(header);
  }
  g_ptr_array_set_size(enc->headers, 0);
  pmf_caps_unref(caps);
  return ret;
}

// The encoder's callbacks run inside FLAC__stream_encoder_init_stream, _process_interleaved and
// _finish, in the streaming thread (or in the application thread stopping the element, where
// enc->dropping is set).

FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder *, const FLAC__byte data[],
                                        size_t bytes, uint32_t samples, uint32_t,
                                        void *client) noexcept {
  auto *enc = static_cast<PmfFlacEnc *>(client);
  if (enc->dropping)
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  PmfBuffer *buffer = buffer_of(data, bytes);
  // Counts header bytes too, although they are only collected at this point: on_tell must report
  // positions as libFLAC sees them, since it notes where the STREAMINFO lies and seeks back there
  // at the end.
  enc->written += bytes;
  // libFLAC passes samples as 0 for the stream marker and the metadata, and the block's sample
  // count for a frame. The first write with samples is therefore what releases the collected
  // headers.
  if (!enc->headers_sent && samples == 0) {
    // Metadata before the first frame: a header.
    g_ptr_array_add(enc->headers, buffer);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  }
  if (!enc->headers_sent && enc->last_flow == PMF_FLOW_OK)
    enc->last_flow = send_headers(enc);
  if (samples > 0) {
    // Times are counted from the first input buffer's timestamp, or from 0 if it had none;
    // timestamps of later input buffers are not looked at, so gaps in them do not show in the
    // output.
    const PmfClockTime base = PMF_CLOCK_TIME_IS_VALID(enc->start_ts) ? enc->start_ts : 0;
    const guint64 first = enc->samples;
    enc->samples += samples;
    PMF_BUFFER_OFFSET(buffer) = first;
    PMF_BUFFER_OFFSET_END(buffer) = enc->samples;
    PMF_BUFFER_TIMESTAMP(buffer) = base + pmf_util_uint64_scale_int(first, PMF_SECOND, enc->rate);
    // The duration is the frame's end time minus its start time, both scaled from running sample
    // counts, so rounding does not add up and each frame ends where the next begins. At 48000 Hz
    // with 4608-sample blocks, the second frame has offsets 4608 to 9216, starts at base + 96 ms
    // and lasts 96 ms.
    PMF_BUFFER_DURATION(buffer) = base +
                                  pmf_util_uint64_scale_int(enc->samples, PMF_SECOND, enc->rate) -
                                  PMF_BUFFER_TIMESTAMP(buffer);
  }
  // Otherwise metadata rewritten at the end, after a seek.
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(PMF_ENCODER_SRC_PAD(enc)));
  // A failed flow is kept in last_flow, so once a push has failed nothing more is pushed. The
  // fatal status makes libFLAC's running call fail, and handle_buffer then returns last_flow
  // instead of posting an error.
  if (enc->last_flow != PMF_FLOW_OK) {
    pmf_buffer_unref(buffer);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
  enc->last_flow = pmf_pad_push(PMF_ENCODER_SRC_PAD(enc), buffer);
  return enc->last_flow == PMF_FLOW_OK ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                       : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder *, FLAC__uint64 offset,
                                      void *client) noexcept {
  // A refusal is answered with UNSUPPORTED, not ERROR: libFLAC then leaves out the rewrite and the
  // stream still finishes normally.
  auto *enc = static_cast<PmfFlacEnc *>(client);
  // Only the metadata rewrite at the end seeks; a stream not yet out has nothing to rewrite.
  if (enc->dropping || !enc->seekable || !enc->finishing || !enc->headers_sent ||
      enc->last_flow != PMF_FLOW_OK)
    return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
  // An open-ended segment in bytes starting at the offset tells the byte writer downstream where
  // the next buffer belongs; on_write then pushes the rewritten metadata as usual.
  PmfEvent *segment =
      pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, gint64(offset), -1, gint64(offset));
  if (!pmf_pad_push_event(PMF_ENCODER_SRC_PAD(enc), segment)) {
    PMF_WARNING_OBJECT(enc,
                       "downstream cannot move to byte %" G_GUINT64_FORMAT
                       ": the STREAMINFO stays as streamed",
                       guint64(offset));
    // The first refusal settles it for the stream: later seeks are turned down above without
    // sending another event.
    enc->seekable = FALSE;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
  }
  // Moves the byte count along with downstream, so that on_tell and the following writes go on
  // from the new position.
  enc->written = offset;
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder *, FLAC__uint64 *offset,
                                      void *client) noexcept {
  *offset = static_cast<PmfFlacEnc *>(client)->written;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// Whether downstream can take the segments in bytes that move where it writes: a byte writer
// that says where its next byte goes does. Sinks answer that as elements. Streaming thread.
gboolean downstream_seekable(PmfFlacEnc *enc) {
  // Both the peer pad and its parent element come with a reference that is dropped here. With no
  // peer, or a peer without a parent element, the answer is that downstream cannot seek.
  PmfPad *peer = pmf_pad_get_peer(PMF_ENCODER_SRC_PAD(enc));
  if (!peer)
    return FALSE;
  PmfElement *next = pmf_pad_get_parent_element(peer);
  pmf_object_unref(peer);
  if (!next)
    return FALSE;
  PmfQuery *query = pmf_query_new_position(PMF_FORMAT_BYTES);
  // The format stays undefined if the query fails, so the comparison at the end yields FALSE. The
  // position's value is of no interest, only that it is given in bytes.
  PmfFormat format = PMF_FORMAT_UNDEFINED;
  if (pmf_element_query(next, query))
    pmf_query_parse_position(query, &format, nullptr);
  pmf_query_unref(query);
  pmf_object_unref(next);
  return format == PMF_FORMAT_BYTES;
}

// A position in bytes asked of the encoded stream is not upstream's: sinks that do not know
// theirs hand the query up, and must not look like byte writers. Any thread.
gboolean pmf_flac_enc_src_query(PmfPad *pad, PmfQuery *query) noexcept {
  // downstream_seekable may see its own query come back through this pad. Failing it leaves the
  // format undefined there, which counts as not seekable; positions in other formats take the
  // default path.
  if (PMF_QUERY_TYPE(query) == PMF_QUERY_POSITION) {
    PmfFormat format;
    pmf_query_parse_position(query, &format, nullptr);
    if (format == PMF_FORMAT_BYTES)
      return FALSE;
  }
  return pmf_pad_query_default(pad, query);
}

// Can be called repeatedly, because the pointers are cleared; a failed start, the end of the
// stream, stop and finalize all end here. The encoder goes first, since libFLAC keeps a pointer to
// the comment block instead of a copy. A partial sample frame still waiting in the adapter is
// discarded.
void close_encoder(PmfFlacEnc *enc) {
  if (enc->encoder) {
    FLAC__stream_encoder_delete(encoder_of(enc));
    enc->encoder = nullptr;
  }
  if (enc->comments) {
    FLAC__metadata_object_delete(static_cast<FLAC__StreamMetadata *>(enc->comments));
    enc->comments = nullptr;
  }
  g_ptr_array_set_size(enc->headers, 0);
  pmf_adapter_clear(enc->adapter);
}

// Starts the encoder, which writes the metadata into enc->headers. Streaming thread.
PmfFlowReturn start_encoder(PmfFlacEnc *enc) {
  // Properties can be set from any thread, so they are copied together under the object lock. The
  // copies hold for the whole encoder; a property changed later takes effect when the next one is
  // started.
  pmf::object_lock(enc)->lock();
  const guint quality = enc->quality, blocksize = enc->blocksize;
  // The subset is dropped silently for samples that are too deep: 24 bits keeps it, 32 bits turns
  // it off even if the property is TRUE.
  const gboolean subset = enc->streamable_subset && enc->depth <= kSubsetMaxDepth;
  pmf::object_lock(enc)->unlock();

  FLAC__StreamEncoder *encoder = FLAC__stream_encoder_new();
  if (!encoder) {
    PMF_ELEMENT_ERROR(enc, LIBRARY, INIT, (NULL), ("cannot create a libFLAC encoder"));
    return PMF_FLOW_ERROR;
  }
  // Stored at once, so that close_encoder can release it if the initialization below fails.
  enc->encoder = encoder;
  auto *comments = comment_block(enc);
  enc->comments = comments;
  // libFLAC accepts these settings only before init_stream. Whether they fit together is checked
  // there, so an impossible combination shows up in its status.
  FLAC__stream_encoder_set_channels(encoder, guint(enc->channels));
  FLAC__stream_encoder_set_bits_per_sample(encoder, guint(enc->depth));
  FLAC__stream_encoder_set_sample_rate(encoder, guint(enc->rate));
  FLAC__stream_encoder_set_compression_level(encoder, quality);
  FLAC__stream_encoder_set_blocksize(encoder, blocksize);
  FLAC__stream_encoder_set_streamable_subset(encoder, subset);
  if (comments)
    FLAC__stream_encoder_set_metadata(encoder, &comments, 1);
  // Asked once, before the encoder starts; from then on only on_seek turns it off within the
  // stream.
  enc->seekable = downstream_seekable(enc);
  PMF_DEBUG_OBJECT(enc, "downstream %s seek", enc->seekable ? "can" : "cannot");
  // on_write already runs inside this call and puts the marker and the metadata blocks into
  // enc->headers; nothing is pushed yet. The null is the metadata callback, not needed because the
  // final STREAMINFO is written through on_seek and on_write.
  const FLAC__StreamEncoderInitStatus status =
      FLAC__stream_encoder_init_stream(encoder, on_write, on_seek, on_tell, nullptr, enc);
  if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    // ENCODER_ERROR only says that the encoder's state holds the reason, so the text is taken from
    // there; other statuses describe themselves.
    const char *state = status == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR
                            ? FLAC__stream_encoder_get_resolved_state_string(encoder)
                            : FLAC__StreamEncoderInitStatusString[status];
    PMF_ELEMENT_ERROR(enc, LIBRARY, SETTINGS, (NULL),
                      ("libFLAC refuses %d Hz, %d channels, %d bits, block size %u: %s", enc->rate,
                       enc->channels, enc->depth, blocksize, state));
    close_encoder(enc);
    return PMF_FLOW_ERROR;
  }
  return enc->last_flow;
}

// Takes the count over all channels, not per channel. Values are sign-extended and not shifted, so
// a sample must already lie in its depth's range: 12 bits in a 16-bit container means -2048 to
// 2047.
template <typename Sample>
void widen(std::vector<FLAC__int32> &out, const guint8 *data, std::size_t count) {
  const auto *in = reinterpret_cast<const Sample *>(data);
  for (std::size_t i = 0; i < count; i++)
    out[i] = FLAC__int32(in[i]);
}

// Streaming thread.
PmfFlowReturn pmf_flac_enc_handle_buffer(PmfEncoder *base, PmfBuffer *buffer) noexcept {
  auto *enc = PMF_FLAC_ENC(base);
  // The rate is 0 until set_format has accepted caps, and again after stop. Each way out of this
  // function gives up the buffer, either by an unref or by handing it to the adapter.
  if (enc->rate == 0) {
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(enc, CORE, NEGOTIATION, (NULL),
                      ("encoder not initialized (input is not audio?)"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // The encoder is created with the first buffer, when the format is known and the first timestamp
  // is at hand. start_ts has to be set before any frame is written, as on_write bases all times on
  // it.
  if (!enc->encoder) {
    enc->start_ts = PMF_BUFFER_TIMESTAMP(buffer);
    const PmfFlowReturn ret = start_encoder(enc);
    if (ret != PMF_FLOW_OK) {
      pmf_buffer_unref(buffer);
      return ret;
    }
  }
  // Buffers need not end on a sample frame: a partial one waits for the rest.
  pmf_adapter_push(enc->adapter, buffer);
  // Stereo in 16 bits makes 4 bytes a sample frame: with 4099 bytes in the adapter, 1024 frames
  // are encoded and 3 bytes stay for the next buffer.
  const guint frame = guint(enc->channels) * guint(enc->width / 8);
  const guint frames = pmf_adapter_available(enc->adapter) / frame;
  if (frames == 0)
    return enc->last_flow;
  std::vector<FLAC__int32> samples(std::size_t(frames) * std::size_t(enc->channels));
  // The peeked bytes belong to the adapter, so they are widened into the vector before the flush
  // gives them up.
  const guint8 *data = pmf_adapter_peek(enc->adapter, frames * frame);
  switch (enc->width) {
    case 8:
      widen<gint8>(samples, data, samples.size());
      break;
    case 16:
      widen<gint16>(samples, data, samples.size());
      break;
    default:
      widen<gint32>(samples, data, samples.size());
      break;
  }
  pmf_adapter_flush(enc->adapter, frames * frame);
  // The count is per channel. libFLAC gathers samples until a block is full, so one call may write
  // no frame or several, each pushed from on_write before this returns.
  if (!FLAC__stream_encoder_process_interleaved(encoder_of(enc), samples.data(), frames)) {
    // A failure with a bad last_flow came from downstream and is only passed back; with last_flow
    // still OK it is libFLAC's own, and is posted as an error.
    if (enc->last_flow != PMF_FLOW_OK)
      return enc->last_flow;
    PMF_ELEMENT_ERROR(
        enc, STREAM, ENCODE, (NULL),
        ("libFLAC: %s", FLAC__stream_encoder_get_resolved_state_string(encoder_of(enc))));
    return PMF_FLOW_ERROR;
  }
  return enc->last_flow;
}

// Streaming thread.
gboolean pmf_flac_enc_set_format(PmfEncoder *base, PmfCaps *caps) noexcept {
  auto *enc = PMF_FLAC_ENC(base);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint rate = 0, channels = 0, depth = 0, width = 0;
  if (!pmf_structure_get_int(s, "rate", &rate) ||
      !pmf_structure_get_int(s, "channels", &channels) ||
      !pmf_structure_get_int(s, "depth", &depth) || !pmf_structure_get_int(s, "width", &width))
    return FALSE;
  // libFLAC's parameters are fixed once it is initialized, so a differing format is refused while
  // an encoder exists and the stored one stays as it was. The same format again is accepted, and
  // before the first buffer any change is.
  if (enc->encoder && (rate != enc->rate || channels != enc->channels || depth != enc->depth ||
                       width != enc->width)) {
    PMF_WARNING_OBJECT(enc, "the format cannot change within a stream");
    return FALSE;
  }
  enc->rate = rate;
  enc->channels = channels;
  enc->depth = depth;
  enc->width = width;
  return TRUE;
}

// Finishes the stream: the last frames, then the STREAMINFO rewritten where downstream can
// seek. Streaming thread.
void finish_stream(PmfFlacEnc *enc) {
  // Without an encoder no buffer was encoded or even begun, so there is nothing to finish and no
  // headers go out.
  if (!enc->encoder)
    return;
  // on_seek refuses every move until this is set. The finish call below encodes the last, possibly
  // shorter block through on_write first, then seeks back to rewrite the STREAMINFO.
  enc->finishing = TRUE;
  const FLAC__bool ok = FLAC__stream_encoder_finish(encoder_of(enc));
  // Only a warning, since the frames pushed so far are already downstream; if downstream had
  // refused data, last_flow says so and nothing is posted.
  if (!ok && enc->last_flow == PMF_FLOW_OK)
    PMF_ELEMENT_WARNING(enc, STREAM, ENCODE, (NULL),
                        ("libFLAC at the end of the stream: %s",
                         FLAC__stream_encoder_get_resolved_state_string(encoder_of(enc))));
  // A stream of no samples still has its headers.
  if (!enc->headers_sent && enc->last_flow == PMF_FLOW_OK)
    enc->last_flow = send_headers(enc);
  close_encoder(enc);
  enc->finishing = FALSE;
}

// Streaming thread, at end of stream.
void pmf_flac_enc_drain(PmfEncoder *base) noexcept {
  finish_stream(PMF_FLAC_ENC(base));
}

// Streaming thread: new segments stay here (the stream's bytes go downstream from where the
// sink is; the times are counted here); the base class sends the other events on.
gboolean pmf_flac_enc_sink_event(PmfEncoder *, PmfEvent *event) noexcept {
  return PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT;
}

// Leaves the format and the encoder alone; stop deals with those. last_flow must return to OK,
// because on_write pushes nothing while it holds a failure.
void reset_stream(PmfFlacEnc *enc) {
  enc->headers_sent = FALSE;
  enc->seekable = FALSE;
  enc->finishing = FALSE;
  enc->dropping = FALSE;
  enc->written = 0;
  enc->samples = 0;
  enc->start_ts = PMF_CLOCK_TIME_NONE;
  enc->last_flow = PMF_FLOW_OK;
}

// Application thread, before the pads activate.
gboolean pmf_flac_enc_start(PmfEncoder *base) noexcept {
  reset_stream(PMF_FLAC_ENC(base));
  return TRUE;
}

// Application thread, after the pads stopped.
gboolean pmf_flac_enc_stop(PmfEncoder *base) noexcept {
  auto *enc = PMF_FLAC_ENC(base);
  // The order matters: dropping is set before finish, whose callbacks would otherwise push on
  // stopped pads, and is cleared by reset_stream only after the encoder is gone.
  if (enc->encoder) {
    // Stopped within a stream: the library's last writes go nowhere.
    enc->dropping = TRUE;
    FLAC__stream_encoder_finish(encoder_of(enc));
  }
  close_encoder(enc);
  reset_stream(enc);
  // A rate of 0 makes handle_buffer refuse data until new caps arrive, and the tags are reset so
  // that the next stream does not inherit them.
  enc->rate = enc->channels = enc->depth = enc->width = 0;
  pmf_tag_setter_reset_tags(PMF_TAG_SETTER(enc));
  return TRUE;
}

void pmf_flac_enc_set_property(GObject *object, guint prop_id, const GValue *value,
                               GParamSpec *pspec) noexcept {
  auto *enc = PMF_FLAC_ENC(object);
  // Pairs with the lock in start_encoder. Ranges need no check here, as GObject validates the
  // value against the property's spec first.
  pmf::object_lock(enc)->lock();
  switch (prop_id) {
    case PROP_QUALITY:
      enc->quality = g_value_get_enum(value);
      break;
    case PROP_STREAMABLE_SUBSET:
      enc->streamable_subset = g_value_get_boolean(value);
      break;
    case PROP_BLOCKSIZE:
      enc->blocksize = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(enc)->unlock();
}

void pmf_flac_enc_get_property(GObject *object, guint prop_id, GValue *value,
                               GParamSpec *pspec) noexcept {
  auto *enc = PMF_FLAC_ENC(object);
  pmf::object_lock(enc)->lock();
  switch (prop_id) {
    case PROP_QUALITY:
      g_value_set_enum(value, gint(enc->quality));
      break;
    case PROP_STREAMABLE_SUBSET:
      g_value_set_boolean(value, enc->streamable_subset);
      break;
    case PROP_BLOCKSIZE:
      g_value_set_uint(value, enc->blocksize);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(enc)->unlock();
}

void pmf_flac_enc_finalize(GObject *object) {
  auto *enc = PMF_FLAC_ENC(object);
  // Goes before the unrefs, since it still empties the headers array and the adapter.
  close_encoder(enc);
  g_ptr_array_unref(enc->headers);
  g_object_unref(enc->adapter);
  G_OBJECT_CLASS(pmf_flac_enc_parent_class)->finalize(object);
}

}  // namespace

static void pmf_flac_enc_class_init(PmfFlacEncClass *klass) {
  PmfEncoderClass *encoder_class = PMF_ENCODER_CLASS(klass);
  encoder_class->start = pmf_flac_enc_start;
  encoder_class->stop = pmf_flac_enc_stop;
  encoder_class->set_format = pmf_flac_enc_set_format;
  encoder_class->handle_buffer = pmf_flac_enc_handle_buffer;
  encoder_class->drain = pmf_flac_enc_drain;
  encoder_class->sink_event = pmf_flac_enc_sink_event;
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->finalize = pmf_flac_enc_finalize;
  gobject_class->set_property = pmf_flac_enc_set_property;
  gobject_class->get_property = pmf_flac_enc_get_property;
  // Static strings: the names and descriptions below are literals, so GObject need not copy them.
  const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_QUALITY,
      g_param_spec_enum("quality", "Quality", "Speed versus compression tradeoff",
                        quality_get_type(), kDefaultQuality, flags));
  g_object_class_install_property(
      gobject_class, PROP_STREAMABLE_SUBSET,
      g_param_spec_boolean("streamable-subset", "Streamable subset",
                           "true to limit encoder to generating a Subset stream, else false",
                           kDefaultStreamableSubset, flags));
  g_object_class_install_property(
      gobject_class, PROP_BLOCKSIZE,
      g_param_spec_uint("blocksize", "Blocksize", "Blocksize in samples", 16, 65535,
                        kDefaultBlocksize, flags));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_set_details_simple(element_class, "FLAC audio encoder", "Codec/Encoder/Audio",
                                       "Encodes audio with the FLAC lossless audio encoder",
                                       "Plumora developers <dev@plumora.invalid>");
}

// No other thread can reach the object yet, so the fields are set without the object lock. Fields
// not named here start as zero, which GObject guarantees.
static void pmf_flac_enc_init(PmfFlacEnc *enc) PMF_NO_THREAD_SAFETY_ANALYSIS {
  pmf_pad_set_query_function(PMF_ENCODER_SRC_PAD(enc), pmf_flac_enc_src_query);

  enc->quality = kDefaultQuality;
  enc->streamable_subset = kDefaultStreamableSubset;
  enc->blocksize = kDefaultBlocksize;
  // The null check is needed because send_headers clears the slots whose buffers it has given
  // away.
  enc->headers = g_ptr_array_new_with_free_func([](gpointer buffer) noexcept {
    if (buffer)
      pmf_buffer_unref(static_cast<PmfBuffer *>(buffer));
  });
  enc->adapter = pmf_adapter_new();
  // Zero would be a valid start time, so the unset state needs its own value.
  enc->start_ts = PMF_CLOCK_TIME_NONE;
}
