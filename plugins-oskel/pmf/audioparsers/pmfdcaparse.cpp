// dcaparse: DTS coherent acoustics core frames, one a buffer, in any of the four stream forms
// (14 or 16 bits in each 16-bit word, either byte order), which the caps carry as "depth"
// and "endianness" beside rate and channels.
#include "plugins-oskel/pmf/audioparsers/audioparse_common.h"
#include "plugins-oskel/pmf/audioparsers/audioparsers.h"
#include "plugins-oskel/pmf/audioparsers/dcaheader.h"

// Cuts a DTS byte stream into core frames for the base parser class. check_valid_frame takes the
// frame size from the header and, only after lost sync, demands a matching second header behind
// the frame. parse_frame then reads the header again from the finished buffer to set duration,
// frame rate and caps. start must run before either, since it clears the remembered values that
// decide whether rate and caps are announced anew.
PMF_DEBUG_CATEGORY_STATIC(dcaparse_debug);
#define PMF_CAT_DEFAULT dcaparse_debug

namespace {

using pmf::audioparsers::DcaHeader;
using pmf::audioparsers::kDcaHeaderSize;

// As a GObject instance it needs parent as its first member, and its memory comes zero-filled
// without a constructor call.
struct PmfDcaParse {
  PmfBaseParse parent;
  // The streaming thread's.
  pmf::audioparsers::CapsKey caps_key;
  gint rate;  // of the last frame, 0 before one
  guint samples;
};

struct PmfDcaParseClass {
  PmfBaseParseClass parent_class;
};

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-dts"));
// depth and endianness are not listed here, which leaves them unrestricted; the caps set in
// parse_frame add them.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-dts, framed = (boolean) true, channels = (int) [ 1, 8 ], rate = "
                    "(int) [ 8000, 192000 ]"));

}  // namespace

G_DEFINE_TYPE(PmfDcaParse, pmf_dca_parse, PMF_TYPE_BASE_PARSE)

namespace {

PmfDcaParse *of(PmfBaseParse *parse) {
  return G_TYPE_CHECK_INSTANCE_CAST(parse, pmf_dca_parse_get_type(), PmfDcaParse);
}

gboolean start(PmfBaseParse *parse) {
  PmfDcaParse *dca = of(parse);
  dca->caps_key.reset();
  // No valid stream has a rate of 0, so the first frame differs and sets the frame rate.
  dca->rate = 0;
  dca->samples = 0;
  // Gives check_valid_frame enough bytes to read a whole header.
  pmf_base_parse_set_min_frame_size(parse, kDcaHeaderSize);
  return TRUE;
}

// The bytes to the next byte that may begin a sync word of any form, after the first.
gint distance_to_sync(const guint8 *data, guint size) {
  // The four values are the first bytes of the sync word in its four forms. One byte is only a
  // hint, and dca_header_parse decides on the next call. Without a candidate all bytes are
  // skipped, as none of them could begin a sync word.
  guint skip = 1;
  while (skip < size && data[skip] != 0x7F && data[skip] != 0xFE && data[skip] != 0x1F &&
         data[skip] != 0xFF)
    ++skip;
  return gint(skip);
}

gboolean check_valid_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame, guint *framesize,
                           gint *skipsize) {
  const guint8 *data = PMF_BUFFER_DATA(frame->buffer);
  const guint size = PMF_BUFFER_SIZE(frame->buffer);
  const bool draining = PMF_BASE_PARSE_DRAINING(parse);
  DcaHeader header;
  if (!pmf::audioparsers::dca_header_parse(data, size, &header)) {
    *skipsize = distance_to_sync(data, size);
    pmf::audioparsers::warn_lost_sync(parse, *skipsize);
    return FALSE;
  }
  // Out of sync, the frame counts only when one of the same stream follows it.
  if (PMF_BASE_PARSE_LOST_SYNC(parse) && !draining) {
    // Waits, dropping nothing, until the frame and a full header after it are there; this also
    // keeps the second parse inside the buffer.
    if (size < header.frame_size + kDcaHeaderSize) {
      *skipsize = 0;
      return FALSE;
    }
    DcaHeader next;
    if (!pmf::audioparsers::dca_header_parse(data + header.frame_size, size - header.frame_size,
                                             &next) ||
        !pmf::audioparsers::dca_same_stream(header, next)) {
      *skipsize = 1;
      // The sync word may have been chance payload, so the search moves on by a single byte.
      return FALSE;
    }
  }
  // No more input will come to complete the frame, so the rest is dropped. When not draining,
  // *framesize may be larger than the bytes at hand.
  if (draining && size < header.frame_size) {
    PMF_WARNING_OBJECT(parse, "last frame cut short: %u of %u bytes", size, header.frame_size);
    *skipsize = gint(size);
    return FALSE;
  }
  *framesize = header.frame_size;
  return TRUE;
}

PmfFlowReturn parse_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame) {
  PmfDcaParse *dca = of(parse);
  PmfBuffer *buffer = frame->buffer;
  DcaHeader header;
  pmf::audioparsers::dca_header_parse(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer), &header);
  if (header.rate != dca->rate || header.samples != dca->samples) {
    dca->rate = header.rate;
    dca->samples = header.samples;
    // For example, 48000 Hz and 512 samples a frame make 48000/512, or 93.75 frames a second.
    pmf_base_parse_set_frame_rate(parse, guint(header.rate), header.samples, 0, 0);
  }
  // 512 samples at 48000 Hz last about 10.67 ms.
  PMF_BUFFER_DURATION(buffer) =
      pmf_util_uint64_scale(header.samples, PMF_SECOND, guint64(header.rate));
  // Rate fills the low 32 bits, channels start at bit 32, depth at bit 40, and bit 48 marks little
  // endian. Channels and depth must each stay below 256 to keep the fields apart. A change of byte
  // order alone flips bit 48 and so brings new caps.
  if (!dca->caps_key.update(guint64(header.rate) | guint64(header.channels) << 32 |
                            guint64(header.depth) << 40 |
                            guint64(header.endianness == G_LITTLE_ENDIAN) << 48))
    return PMF_FLOW_OK;
  pmf::audioparsers::set_src_caps(
      parse,
      pmf_caps_new_simple("audio/x-dts", "framed", G_TYPE_BOOLEAN, TRUE, "rate", G_TYPE_INT,
                          header.rate, "channels", G_TYPE_INT, header.channels, "depth", G_TYPE_INT,
                          header.depth, "endianness", G_TYPE_INT, header.endianness, NULL));
  return PMF_FLOW_OK;
}

}  // namespace

// Sets up the debug category before any instance can log to it.
static void pmf_dca_parse_class_init(PmfDcaParseClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(dcaparse_debug, "dcaparse", 0, "DTS audio stream parser");
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "DTS coherent acoustics audio stream parser", "Codec/Parser/Audio",
      "Frames DTS coherent acoustics audio streams", "Plumora developers");
  PmfBaseParseClass *parse_class = PMF_BASE_PARSE_CLASS(klass);
  parse_class->start = start;
  parse_class->check_valid_frame = check_valid_frame;
  parse_class->parse_frame = parse_frame;
}

static void pmf_dca_parse_init(PmfDcaParse *) {}
