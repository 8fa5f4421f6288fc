// ac3parse: AC-3 and E-AC-3 sync frames, one a buffer; an E-AC-3 frame goes out together with
// the dependent substream frames that follow it. Rate and channels in the caps.
#include "plugins-oskel/pmf/audioparsers/ac3header.h"
#include "plugins-oskel/pmf/audioparsers/audioparse_common.h"
#include "plugins-oskel/pmf/audioparsers/audioparsers.h"

// Cuts a byte stream into AC-3 and E-AC-3 frames through three hooks of the base parser class.
// start resets the per-stream state, check_valid_frame finds where a frame ends or how many bytes
// to skip, and parse_frame then stamps the finished buffer and sets the caps. The check passes no
// header on, so parse_frame reads it again from the buffer. The stored rate, sample count and caps
// key serve only to notice changes between frames.
PMF_DEBUG_CATEGORY_STATIC(ac3parse_debug);
#define PMF_CAT_DEFAULT ac3parse_debug

namespace {

using pmf::audioparsers::Ac3Header;
using pmf::audioparsers::kAc3HeaderSize;

// GObject allocates this zero-filled and runs no C++ constructor, so start has to put the members
// in order. parent must stay first, because the casts between the two types rely on a shared
// address.
struct PmfAc3Parse {
  PmfBaseParse parent;
  // The streaming thread's.
  pmf::audioparsers::CapsKey caps_key;
  gint rate;  // of the last frame, 0 before one
  guint samples;
  pmf::audioparsers::FrameDuration duration;
};

struct PmfAc3ParseClass {
  PmfBaseParseClass parent_class;
};

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-ac3; audio/x-eac3; audio/ac3"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-ac3, framed = (boolean) true, channels = (int) [ 1, 6 ], rate = "
                    "(int) [ 8000, 48000 ]; audio/x-eac3, framed = (boolean) true, channels = "
                    "(int) [ 1, 6 ], rate = (int) [ 8000, 48000 ]"));

}  // namespace

// Stands outside the unnamed namespace because it declares the static class_init and init
// functions that are defined at global scope below.
G_DEFINE_TYPE(PmfAc3Parse, pmf_ac3_parse, PMF_TYPE_BASE_PARSE)

namespace {

PmfAc3Parse *of(PmfBaseParse *parse) {
  return G_TYPE_CHECK_INSTANCE_CAST(parse, pmf_ac3_parse_get_type(), PmfAc3Parse);
}

gboolean start(PmfBaseParse *parse) {
  PmfAc3Parse *ac3 = of(parse);
  ac3->caps_key.reset();
  ac3->rate = 0;
  ac3->samples = 0;
  ac3->duration.reset();
  pmf_base_parse_set_min_frame_size(parse, kAc3HeaderSize);
  return TRUE;
}

// The bytes to the next sync word after the first byte.
gint distance_to_sync(const guint8 *data, guint size) {
  // Starting at 1 guarantees progress. With no sync word found the result is size - 1, which keeps
  // a last byte that may be the 0x0B of a split sync word.
  guint skip = 1;
  while (skip + 1 < size && !(data[skip] == 0x0B && data[skip + 1] == 0x77))
    ++skip;
  return gint(skip);
}

enum class Follow { kYes, kNo, kNeedMore };

// Whether a frame of the same kind begins |at| bytes into |data|; the dependent frames an
// E-AC-3 frame carries are added to |*at| first.
Follow followed(PmfBaseParse *parse, const guint8 *data, guint size, const Ac3Header &header,
                guint *at) {
  const bool draining = PMF_BASE_PARSE_DRAINING(parse);
  // With a 768-byte independent frame and a 256-byte dependent one, |*at| goes from 768 to 1024,
  // and the next independent header then ends the loop with kYes.
  for (;;) {
    Ac3Header next;
    // Also keeps size - *at below from wrapping around. When draining, no later frame can be
    // expected, so the missing header counts as a yes.
    if (*at + kAc3HeaderSize > size)
      return draining ? Follow::kYes : Follow::kNeedMore;
    if (!pmf::audioparsers::ac3_header_parse(data + *at, size - *at, &next) ||
        next.eac3 != header.eac3)
      return Follow::kNo;
    if (!header.eac3 || next.stream_type != 1)
      return Follow::kYes;
    *at += next.frame_size;
  }
}

// Returning FALSE with a skip of 0 asks for more data; a positive skip discards that many bytes.
gboolean check_valid_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame, guint *framesize,
                           gint *skipsize) {
  const guint8 *data = PMF_BUFFER_DATA(frame->buffer);
  const guint size = PMF_BUFFER_SIZE(frame->buffer);
  Ac3Header header;
  // A dependent substream is taken with its independent one, never alone.
  if (!pmf::audioparsers::ac3_header_parse(data, size, &header) ||
      (header.eac3 && header.stream_type == 1)) {
    *skipsize = distance_to_sync(data, size);
    pmf::audioparsers::warn_lost_sync(parse, *skipsize);
    return FALSE;
  }
  guint length = header.frame_size;
  const Follow follow = followed(parse, data, size, header, &length);
  // The length gathered so far is thrown away; the next call walks the dependent frames again from
  // the start.
  if (follow == Follow::kNeedMore) {
    *skipsize = 0;
    return FALSE;
  }
  // Out of sync, the frame counts only when another one follows it.
  if (follow == Follow::kNo && PMF_BASE_PARSE_LOST_SYNC(parse) && !PMF_BASE_PARSE_DRAINING(parse)) {
    *skipsize = 1;
    return FALSE;
  }
  // Only draining can get here with too few bytes: otherwise kNeedMore has already returned.
  if (length > size && PMF_BASE_PARSE_DRAINING(parse)) {
    PMF_WARNING_OBJECT(parse, "last frame cut short: %u of %u bytes", size, length);
    *skipsize = gint(size);
    return FALSE;
  }
  *framesize = length;
  return TRUE;
}

PmfFlowReturn parse_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame) {
  PmfAc3Parse *ac3 = of(parse);
  PmfBuffer *buffer = frame->buffer;
  Ac3Header header;
  // Reads just the first header, so dependent frames in the buffer add neither duration nor
  // channels.
  pmf::audioparsers::ac3_header_parse(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer), &header);
  if (header.rate != ac3->rate || header.samples != ac3->samples) {
    ac3->rate = header.rate;
    ac3->samples = header.samples;
    // The rate is a fraction: 48000 Hz with 1536 samples a frame is 48000/1536, or 31.25 frames a
    // second.
    pmf_base_parse_set_frame_rate(parse, guint(header.rate), header.samples, 0, 0);
  }
  PMF_BUFFER_DURATION(buffer) = ac3->duration.of(header.samples, header.rate);
  // Bit 0 holds the kind, the rate starts at bit 1 and the channels at bit 32. E-AC-3 at 48000 Hz
  // gives 96001 in the low half.
  if (!ac3->caps_key.update(guint64(header.eac3) | guint64(header.rate) << 1 |
                            guint64(header.channels) << 32))
    return PMF_FLOW_OK;
  // The name follows the frame header, not the sink caps, so E-AC-3 data arriving as audio/x-ac3
  // leaves as audio/x-eac3.
  pmf::audioparsers::set_src_caps(
      parse, pmf_caps_new_simple(header.eac3 ? "audio/x-eac3" : "audio/x-ac3", "framed",
                                 G_TYPE_BOOLEAN, TRUE, "rate", G_TYPE_INT, header.rate, "channels",
                                 G_TYPE_INT, header.channels, NULL));
  return PMF_FLOW_OK;
}

}  // namespace

static void pmf_ac3_parse_class_init(PmfAc3ParseClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(ac3parse_debug, "ac3parse", 0, "AC-3 audio stream parser");
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "AC3 audio stream parser",
                                       "Codec/Parser/Audio", "Frames AC-3 and E-AC-3 audio streams",
                                       "Plumora developers");
  PmfBaseParseClass *parse_class = PMF_BASE_PARSE_CLASS(klass);
  parse_class->start = start;
  parse_class->check_valid_frame = check_valid_frame;
  parse_class->parse_frame = parse_frame;
}

static void pmf_ac3_parse_init(PmfAc3Parse *) {}
