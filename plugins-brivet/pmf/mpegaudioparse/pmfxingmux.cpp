/*
 * Copies MPEG audio frame by frame and puts a Xing header in front whose contents are known only
 * at the end. Before the first frame, chain() sends an empty reserved frame as a placeholder, then
 * notes the output offset of each frame it passes on. At end of stream the sink pad's event
 * handler sends any leftover bytes, after which write_header() moves downstream back to byte 0 and
 * overwrites the placeholder with a frame of equal length carrying the counts and the seek table.
 * This needs a downstream that can seek in bytes; otherwise the placeholder stays.
 */
#include "plugins-brivet/pmf/mpegaudioparse/pmfxingmux.h"

#include <pmf/base/pmfadapter.h>
#include <pmf/cxx/bytecursor.h>

#include <cstring>
#include <vector>

#include <pmf/mpegaudioframe/debug.h>
#include <pmf/mpegaudioframe/frameheader.h>
#include <pmf/mpegaudioframe/vbrheaders.h>

#define PMF_CAT_DEFAULT pmf_mp3parse_debug

namespace {

namespace mp = pmf::mpegaudioparse;

// GObject allocates the instance zero-filled and runs no C++ constructors. The vector is therefore
// held by pointer, created in init and deleted in finalize().
struct PmfXingMux {
  PmfElement element;
  PmfPad *sinkpad;
  PmfPad *srcpad;
  // The streaming thread's.
  PmfAdapter *adapter;
  mp::HeaderDecoder decoder;
  PmfBuffer *reserved;  // the reserved frame as pushed (owned), none before the first
  mp::FrameHeader reserved_header;
  std::vector<guint64> *frame_offsets;  // where each frame after the reserved one begins
  guint64 bytes;                        // bytes pushed, the reserved frame included
  bool skipping;                        // bytes that begin no frame are being skipped
};

struct PmfXingMuxClass {
  PmfElementClass parent_class;
};

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1, layer = (int) [ 1, 3 ]"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1, layer = (int) [ 1, 3 ]"));

// In an MPEG audio header this bit is set when no CRC follows the header.
constexpr guint32 kProtectionAbsent = 1u << 16;
// Bits 12 to 15 hold the bitrate index and bit 9 the padding flag.
constexpr guint32 kBitrateAndPadding = 0xF200u;

}  // namespace

// Also declares pmf_xing_mux_parent_class, which change_state() and finalize() call through, and
// expects the class_init and init functions at the end of the file under these names.
G_DEFINE_TYPE(PmfXingMux, pmf_xing_mux, PMF_TYPE_ELEMENT)

namespace {

PmfXingMux *of(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, pmf_xing_mux_get_type(), PmfXingMux);
}

// Returns to the state before any data, so that the next frame brings a new reserved frame and
// offsets count from 0 again. It needs the adapter and the vector to exist.
void reset(PmfXingMux *mux) {
  pmf_adapter_clear(mux->adapter);
  if (mux->reserved)
    pmf_buffer_unref(mux->reserved);
  mux->reserved = nullptr;
  mux->decoder = mp::HeaderDecoder();
  mux->frame_offsets->clear();
  mux->bytes = 0;
  mux->skipping = false;
}

// Takes ownership of |buffer| and stamps it with its place in the output. The count grows even if
// the push then fails. If the caller kept a reference, making the metadata writable gives the push
// a buffer of its own.
PmfFlowReturn push_bytes(PmfXingMux *mux, PmfBuffer *buffer) {
  buffer = pmf_buffer_make_metadata_writable(buffer);
  PMF_BUFFER_OFFSET(buffer) = mux->bytes;
  mux->bytes += PMF_BUFFER_SIZE(buffer);
  PMF_BUFFER_OFFSET_END(buffer) = mux->bytes;
  if (PmfCaps *caps = PMF_PAD_CAPS(mux->srcpad))
    pmf_buffer_set_caps(buffer, caps);
  return pmf_pad_push(mux->srcpad, buffer);
}

// The empty frame of the kind of |word|, without CRC or padding, at the lowest bitrate that
// holds a Xing header; it names no fields yet.
PmfBuffer *make_reserved_frame(guint32 word, mp::FrameHeader *header) {
  // Clears bitrate and padding and marks the CRC absent, keeping version, layer, sample rate and
  // channel mode. For 0xFFFA9264 the base is 0xFFFB0064, and index 3 gives 0xFFFB3064.
  const guint32 base = (word & ~kBitrateAndPadding) | kProtectionAbsent;
  // Index 0 means free format and 15 is not allowed, so only 1 to 14 are tried, in rising order of
  // bitrate.
  for (guint32 index = 1; index < 15; ++index) {
    const guint32 candidate = base | (index << 12);
    if (pmf::audio::mpeg_audio_header_fault(candidate) != pmf::audio::MpegAudioHeaderFault::kNone)
      continue;
    *header = mp::frame_header_parse(candidate);
    const std::size_t xing_at = mp::vbr_header_offset(*header);
    // A frame that is too short would have the header written past its end.
    if (header->frame_length < xing_at + mp::kXingWrittenSize)
      continue;
    PmfBuffer *frame = pmf_buffer_new_and_alloc(header->frame_length);
    guint8 *data = PMF_BUFFER_DATA(frame);
    memset(data, 0, header->frame_length);
    for (guint i = 0; i < 4; ++i)
      data[i] = guint8(candidate >> (24 - 8 * i));
    // "Xing" without fields: readers take the frame for a header, not for audio.
    memcpy(data + xing_at, "Xing", 4);
    return frame;
  }
  return nullptr;
}

// Incoming buffers need not line up with frames: the adapter joins them, and whatever is left over
// waits for the next call.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfXingMux *mux = of(PMF_PAD_PARENT(pad));
  pmf_adapter_push(mux->adapter, buffer);
  for (guint available; (available = pmf_adapter_available(mux->adapter)) >= 4;) {
    const guint32 word = pmf::load_be<guint32>(pmf_adapter_peek(mux->adapter, 4));
    mp::FrameHeader header;
    if (pmf::audio::mpeg_audio_header_fault(word) != pmf::audio::MpegAudioHeaderFault::kNone ||
        !mux->decoder.decode(word, &header)) {
      // The flag limits the warning to one per run of bad bytes, although they are dropped one at
      // a time to find the next header.
      if (!mux->skipping)
        PMF_WARNING_OBJECT(mux, "bytes that begin no frame; skipping them");
      mux->skipping = true;
      pmf_adapter_flush(mux->adapter, 1);
      continue;
    }
    mux->skipping = false;
    // The header stays in the adapter and is read again once the rest has arrived: 300 bytes of a
    // 417-byte frame just wait.
    if (available < header.frame_length)
      break;
    if (!mux->reserved) {
      PmfBuffer *reserved = make_reserved_frame(word, &mux->reserved_header);
      if (!reserved) {
        PMF_ELEMENT_ERROR(mux, STREAM, MUX, (NULL), ("no frame of this kind holds a Xing header"));
        return PMF_FLOW_ERROR;
      }
      // The push gives away one reference; this one is kept for write_header().
      mux->reserved = pmf_buffer_ref(reserved);
      if (PmfFlowReturn ret = push_bytes(mux, reserved); ret != PMF_FLOW_OK)
        return ret;
    }
    // Must be noted before push_bytes() advances the count. After a reserved frame of 208 bytes,
    // the first entry is 208.
    mux->frame_offsets->push_back(mux->bytes);
    PmfBuffer *frame = pmf_adapter_take_buffer(mux->adapter, header.frame_length);
    if (PmfFlowReturn ret = push_bytes(mux, frame); ret != PMF_FLOW_OK)
      return ret;
  }
  return PMF_FLOW_OK;
}

// Whether downstream says it cannot seek in bytes; one that does not answer may still take
// the new segment.
bool downstream_refuses_seeking(PmfXingMux *mux) {
  PmfQuery *query = pmf_query_new_seeking(PMF_FORMAT_BYTES);
  // Silence counts as consent here, so only an explicit no prevents the header from being written.
  gboolean seekable = TRUE;
  if (pmf_pad_peer_query(mux->srcpad, query))
    pmf_query_parse_seeking(query, NULL, &seekable, NULL, NULL);
  pmf_query_unref(query);
  return !seekable;
}

// Entry p of the table: the position of the frame p percent into the stream, in 1/256 of
// the byte count.
void make_toc(const PmfXingMux *mux, guint8 toc[100]) {
  // The caller guarantees at least one frame, so neither the index nor the division can fail. With
  // a reserved frame of 208 bytes and 200 frames of 417, entry 50 is frame 100 at byte 41908 of
  // 83608, giving 128. Below 100 frames, neighbouring entries repeat.
  const std::vector<guint64> &offsets = *mux->frame_offsets;
  for (std::size_t p = 0; p < 100; ++p) {
    const guint64 offset = offsets[p * offsets.size() / 100];
    toc[p] = guint8(MIN(offset * 256 / mux->bytes, 255u));
  }
}

// At the end: back to the start, and the reserved frame again, with its header.
void write_header(PmfXingMux *mux) {
  if (!mux->reserved || mux->frame_offsets->empty())
    return;
  // The new byte segment is what sends downstream back to the start, so it has to precede the
  // frame.
  if (downstream_refuses_seeking(mux) ||
      !pmf_pad_push_event(mux->srcpad,
                          pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0))) {
    PMF_ELEMENT_WARNING(mux, STREAM, MUX, ("Downstream cannot seek; no Xing header written"),
                        (NULL));
    return;
  }
  guint8 toc[100];
  make_toc(mux, toc);
  // The data may still be shared with the buffer pushed earlier, so the header is written into a
  // copy.
  PmfBuffer *frame = pmf_buffer_copy(mux->reserved);
  // The frame count leaves out the reserved frame, while the byte count includes it.
  mp::write_xing_header(PMF_BUFFER_DATA(frame), PMF_BUFFER_SIZE(frame), mux->reserved_header,
                        guint32(mux->frame_offsets->size()), guint32(mux->bytes), toc, -1);
  // push_bytes() is bypassed because it would stamp the frame with the end of the stream and count
  // it twice.
  PMF_BUFFER_OFFSET(frame) = 0;
  PMF_BUFFER_OFFSET_END(frame) = PMF_BUFFER_SIZE(frame);
  if (PmfCaps *caps = PMF_PAD_CAPS(mux->srcpad))
    pmf_buffer_set_caps(frame, caps);
  pmf_pad_push(mux->srcpad, frame);
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfXingMux *mux = of(PMF_PAD_PARENT(pad));
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      // A cut last frame is passed on as it is.
      if (const guint left = pmf_adapter_available(mux->adapter))
        push_bytes(mux, pmf_adapter_take_buffer(mux->adapter, left));
      write_header(mux);
      break;
    case PMF_EVENT_NEWSEGMENT:
      // Downstream gets byte positions of the muxer's own output.
      pmf_event_unref(event);
      // The incoming segment describes upstream's positions, which the inserted frame shifts.
      return pmf_pad_push_event(mux->srcpad,
                                pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));
    case PMF_EVENT_FLUSH_STOP:
      reset(mux);
      break;
    default:
      break;
  }
  return pmf_pad_push_event(mux->srcpad, event);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // The parent goes first because it deactivates the pads, so the streaming thread no longer uses
  // the state that reset() clears.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_xing_mux_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(of(element));
  return ret;
}

// Caps pass through in both directions, so the output has the caps of the input.
PmfPad *make_pad(PmfStaticPadTemplate *templ, const gchar *name) {
  PmfPad *pad = pmf_pad_new_from_static_template(templ, name);
  pmf_pad_set_getcaps_function(pad, pmf_pad_proxy_getcaps);
  pmf_pad_set_setcaps_function(pad, pmf_pad_proxy_setcaps);
  return pad;
}

void finalize(GObject *object) noexcept {
  PmfXingMux *mux = of(object);
  // reset() still uses the adapter and the vector, so it has to run before they are released.
  reset(mux);
  g_object_unref(mux->adapter);
  delete mux->frame_offsets;
  G_OBJECT_CLASS(pmf_xing_mux_parent_class)->finalize(object);
}

}  // namespace

static void pmf_xing_mux_class_init(PmfXingMuxClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "MP3 Xing muxer", "Formatter/Metadata",
      "Adds a Xing header with frame and byte counts and a seek table to MPEG audio streams",
      "Plumora developers");
}

static void pmf_xing_mux_init(PmfXingMux *mux) {
  mux->adapter = pmf_adapter_new();
  mux->frame_offsets = new std::vector<guint64>();
  mux->sinkpad = make_pad(&sink_template, "sink");
  pmf_pad_set_chain_function(mux->sinkpad, chain);
  pmf_pad_set_event_function(mux->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(mux), mux->sinkpad);
  mux->srcpad = make_pad(&src_template, "src");
  pmf_element_add_pad(PMF_ELEMENT(mux), mux->srcpad);
  // Comes last, once the adapter and the vector exist, and gives the decoder its first proper
  // value.
  reset(mux);
}
