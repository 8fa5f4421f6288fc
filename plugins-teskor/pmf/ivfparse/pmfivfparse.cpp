/*
 * Turns a byte stream cut at arbitrary points into one timed buffer per frame. Input collects in
 * an adapter; a two-state machine first waits for the file header, checks it and sends caps and a
 * time segment downstream, then cuts frames from the queue. The time base taken from the file
 * header stays in the instance and stamps the frames, so no frame is cut before that header has
 * been accepted. Bytes of an incomplete header or frame stay queued until a later buffer completes
 * them.
 */
#include "plugins-teskor/pmf/ivfparse/pmfivfparse.h"

#include <pmf/base/pmfbytereader.h>

// The logging macros reach the category through this call, so a message logged before plugin_init
// has run still finds one.
#define PMF_CAT_DEFAULT (pmf::ivfparse::debug_category())

namespace pmf::ivfparse {

PmfDebugCategory *debug_category() {
  // The initialiser of a static local runs once, even when several threads make the first call
  // together.
  static PmfDebugCategory *category = [] {
    PmfDebugCategory *created = NULL;
    PMF_DEBUG_CATEGORY_INIT(created, "ivfparse", 0, "IVF parser");
    return created;
  }();
  return category;
}

}  // namespace pmf::ivfparse

namespace {

constexpr guint kFileHeaderSize = 32;
constexpr guint kFrameHeaderSize = 12;

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-ivf"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// The fields of a file header that the stream needs.
struct FileHeader {
  guint16 width = 0;
  guint16 height = 0;
  guint32 rate = 0;
  guint32 scale = 0;
  guint32 frames = 0;
};

// Reads the 32-byte file header at |data|; false when it is not a VP8 IVF header this parser
// can time. A rate or scale of 0 gives no time base and is refused with the rest.
bool read_file_header(const guint8 *data, FileHeader *header) {
  // The caller must supply 32 readable bytes. The fields are little-endian and read in file order;
  // together they take 28 bytes, and the last four are left unread.
  PmfByteReader reader = PMF_BYTE_READER_INIT(data, kFileHeaderSize);
  const guint8 *signature = NULL;
  const guint8 *fourcc = NULL;
  guint16 version = 0, header_size = 0;
  if (!pmf_byte_reader_get_data(&reader, 4, &signature) ||
      !pmf_byte_reader_get_uint16_le(&reader, &version) ||
      !pmf_byte_reader_get_uint16_le(&reader, &header_size) ||
      !pmf_byte_reader_get_data(&reader, 4, &fourcc) ||
      !pmf_byte_reader_get_uint16_le(&reader, &header->width) ||
      !pmf_byte_reader_get_uint16_le(&reader, &header->height) ||
      !pmf_byte_reader_get_uint32_le(&reader, &header->rate) ||
      !pmf_byte_reader_get_uint32_le(&reader, &header->scale) ||
      !pmf_byte_reader_get_uint32_le(&reader, &header->frames))
    return false;
  return memcmp(signature, "DKIF", 4) == 0 && version == 0 && header_size == kFileHeaderSize &&
         memcmp(fourcc, "VP80", 4) == 0 && header->rate != 0 && header->scale != 0;
}

void reset(PmfIvfParse *ivf) {
  // Clearing the pointer lets the next buffer create a fresh adapter and lets reset run again
  // without releasing the old one twice.
  if (ivf->adapter) {
    pmf_adapter_clear(ivf->adapter);
    g_object_unref(ivf->adapter);
    ivf->adapter = NULL;
  }
  ivf->state = PMF_IVF_PARSE_START;
  ivf->rate_num = 0;
  ivf->rate_den = 0;
}

}  // namespace

G_DEFINE_TYPE(PmfIvfParse, pmf_ivf_parse, PMF_TYPE_ELEMENT)

namespace {

// Takes the file header off the queue; false after posting the error for a wrong one.
bool parse_file_header(PmfIvfParse *ivf) {
  guint8 data[kFileHeaderSize];
  // Copied out because the header may be spread over several queued buffers. Once flushed, the
  // queue starts at the first frame header.
  pmf_adapter_copy(ivf->adapter, data, 0, kFileHeaderSize);
  pmf_adapter_flush(ivf->adapter, kFileHeaderSize);

  FileHeader header;
  if (!read_file_header(data, &header)) {
    PMF_ELEMENT_ERROR(ivf, STREAM, WRONG_TYPE, (NULL), (NULL));
    return false;
  }
  PMF_LOG_OBJECT(ivf, "Stream has %d frames", gint(header.frames));

  PmfCaps *caps =
      pmf_caps_new_simple("video/x-vp8", "width", G_TYPE_INT, gint(header.width), "height",
                          G_TYPE_INT, gint(header.height), "framerate", PMF_TYPE_FRACTION,
                          gint(header.rate), gint(header.scale), NULL);
  PMF_INFO_OBJECT(ivf, "Found stream: %" PMF_PTR_FORMAT, caps);
  // Caps go out first, then the segment, then frames: downstream needs the format and the time
  // range before the first buffer. push_frames later reads these caps back from the pad.
  pmf_pad_set_caps(ivf->srcpad, caps);
  pmf_caps_unref(caps);

  // A frame's time is its pts times scale divided by rate: with rate 30 and scale 1, pts 45 lies
  // at 1.5 seconds. read_file_header has refused 0 for both, so the divisions in push_frames have
  // a divisor.
  ivf->rate_num = header.rate;
  ivf->rate_den = header.scale;
  pmf_pad_push_event(ivf->srcpad, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0,
                                                            PMF_CLOCK_TIME_NONE, 0));
  ivf->state = PMF_IVF_PARSE_DATA;
  return true;
}

// Pushes every whole frame queued; ok when the rest must wait for more data.
PmfFlowReturn push_frames(PmfIvfParse *ivf) {
  while (pmf_adapter_available(ivf->adapter) > kFrameHeaderSize) {
    guint8 data[kFrameHeaderSize];
    pmf_adapter_copy(ivf->adapter, data, 0, kFrameHeaderSize);
    PmfByteReader reader = PMF_BYTE_READER_INIT(data, kFrameHeaderSize);
    guint32 frame_size = 0;
    guint64 pts = 0;
    pmf_byte_reader_get_uint32_le(&reader, &frame_size);
    pmf_byte_reader_get_uint64_le(&reader, &pts);
    PMF_LOG_OBJECT(ivf, "Read frame header: size %u, pts %" G_GUINT64_FORMAT, frame_size, pts);

    // Summed in 64 bits: a hostile size near 4 GiB must not wrap to a small total.
    if (pmf_adapter_available(ivf->adapter) < guint64(frame_size) + kFrameHeaderSize) {
      // The frame header was copied but not flushed, so the next call reads it again with more
      // data behind it.
      PMF_DEBUG_OBJECT(ivf, "Frame data not yet available.");
      return PMF_FLOW_OK;
    }
    pmf_adapter_flush(ivf->adapter, kFrameHeaderSize);

    // An empty frame is pushed as an empty buffer.
    PmfBuffer *frame =
        frame_size ? pmf_adapter_take_buffer(ivf->adapter, frame_size) : pmf_buffer_new();
    // The caps and times below are written into the buffer's metadata, which may be shared, so a
    // writable one is obtained first.
    frame = pmf_buffer_make_metadata_writable(frame);
    pmf_buffer_set_caps(frame, PMF_PAD_CAPS(ivf->srcpad));
    PMF_BUFFER_TIMESTAMP(frame) =
        pmf_util_uint64_scale(pts * PMF_SECOND, ivf->rate_den, ivf->rate_num);
    // Lasts one tick of the time base, whatever the distance to the next pts: rate 30000 and scale
    // 1001 give about 33.37 ms.
    PMF_BUFFER_DURATION(frame) = pmf_util_uint64_scale(PMF_SECOND, ivf->rate_den, ivf->rate_num);
    PMF_DEBUG_OBJECT(ivf,
                     "Pushing frame of size %u, ts %" PMF_TIME_FORMAT ", dur %" PMF_TIME_FORMAT
                     ", off %" G_GUINT64_FORMAT ", off_end %" G_GUINT64_FORMAT,
                     PMF_BUFFER_SIZE(frame), PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(frame)),
                     PMF_TIME_ARGS(PMF_BUFFER_DURATION(frame)), PMF_BUFFER_OFFSET(frame),
                     PMF_BUFFER_OFFSET_END(frame));
    PmfFlowReturn ret = pmf_pad_push(ivf->srcpad, frame);
    // A refusal from downstream ends the loop and goes back to the caller; the frames not yet cut
    // stay in the adapter.
    if (ret != PMF_FLOW_OK)
      return ret;
  }
  return PMF_FLOW_OK;
}

PmfFlowReturn pmf_ivf_parse_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfIvfParse *ivf = PMF_IVF_PARSE(PMF_PAD_PARENT(pad));
  if (!ivf->adapter)
    ivf->adapter = pmf_adapter_new();
  PMF_LOG_OBJECT(ivf, "Pushing buffer of size %u to adapter", PMF_BUFFER_SIZE(buffer));
  pmf_adapter_push(ivf->adapter, buffer);

  switch (ivf->state) {
    case PMF_IVF_PARSE_START:
      if (pmf_adapter_available(ivf->adapter) < kFileHeaderSize) {
        PMF_DEBUG_OBJECT(ivf, "Header data not yet available.");
        return PMF_FLOW_OK;
      }
      if (!parse_file_header(ivf))
        return PMF_FLOW_ERROR;
      // The buffer that completed the file header may already hold frames, so they are pushed now
      // and not with the next input.
      return push_frames(ivf);
    case PMF_IVF_PARSE_DATA:
      return push_frames(ivf);
  }
  // Reached just for a state outside the enum, since both cases return.
  return PMF_FLOW_ERROR;
}

void dispose(GObject *object) noexcept {
  PmfIvfParse *ivf = PMF_IVF_PARSE(object);
  PMF_DEBUG_OBJECT(ivf, "disposing");
  // GObject may run dispose more than once; a second run finds no adapter to release. The parent's
  // dispose comes last, after this element has let go of its own data.
  reset(ivf);
  G_OBJECT_CLASS(pmf_ivf_parse_parent_class)->dispose(object);
}

}  // namespace

static void pmf_ivf_parse_class_init(PmfIvfParseClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "IVF parser", "Codec/Demuxer",
                                       "Demuxes a IVF stream", "Plumora developers");
}

static void pmf_ivf_parse_init(PmfIvfParse *ivf) {
  ivf->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(ivf->sinkpad, pmf_ivf_parse_chain);
  pmf_element_add_pad(PMF_ELEMENT(ivf), ivf->sinkpad);
  ivf->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  // The source template allows anything, so the pad is tied to the caps that parse_file_header
  // sets on it.
  pmf_pad_use_fixed_caps(ivf->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(ivf), ivf->srcpad);
  // reset releases an adapter that is not NULL, so the pointer must be set before the call.
  ivf->adapter = NULL;
  reset(ivf);
}
