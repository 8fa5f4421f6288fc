// amrparse: AMR-NB and AMR-WB storage files ("#!AMR\n", "#!AMR-WB\n") cut into one speech
// frame a buffer, 20 ms each. The frame type in each frame's table-of-contents byte gives its
// size.
#include <cstring>

#include "plugins-oskel/pmf/audioparsers/audioparse_common.h"
#include "plugins-oskel/pmf/audioparsers/audioparsers.h"

PMF_DEBUG_CATEGORY_STATIC(amrparse_debug);
#define PMF_CAT_DEFAULT amrparse_debug

namespace {

// Frame sizes in bytes, table-of-contents byte included, by frame type; 0: not a frame a
// storage file holds (reserved types; no-data frames are one byte).
constexpr guint8 kNarrowSizes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1};
constexpr guint8 kWideSizes[16] = {18, 24, 33, 37, 41, 47, 51, 59, 61, 6, 0, 0, 0, 0, 1, 1};

constexpr char kNarrowMagic[] = "#!AMR\n";
constexpr char kWideMagic[] = "#!AMR-WB\n";

struct PmfAmrParse {
  PmfBaseParse parent;
  // The streaming thread's.
  bool header_seen;  // the file's magic was taken off
  bool wide;         // AMR-WB
  pmf::audioparsers::CapsKey caps_key;
};

struct PmfAmrParseClass {
  PmfBaseParseClass parent_class;
};

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-amr-nb-sh; audio/x-amr-wb-sh"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/AMR, rate = (int) 8000, channels = (int) 1; audio/AMR-WB, rate = "
                    "(int) 16000, channels = (int) 1"));

}  // namespace

G_DEFINE_TYPE(PmfAmrParse, pmf_amr_parse, PMF_TYPE_BASE_PARSE)

namespace {

PmfAmrParse *of(PmfBaseParse *parse) {
  return G_TYPE_CHECK_INSTANCE_CAST(parse, pmf_amr_parse_get_type(), PmfAmrParse);
}

// Frames that must follow a frame found out of sync.
constexpr guint kConfirmFrames = 4;

// The size of the frame whose table of contents is |toc|, 0 when it is none: the padding
// bits around the frame type and quality are zero in a storage file.
guint frame_length(bool wide, guint8 toc) {
  if ((toc & 0x83) != 0)
    return 0;
  return (wide ? kWideSizes : kNarrowSizes)[(toc >> 3) & 0xF];
}

bool starts_with(const guint8 *data, guint size, const char *magic) {
  const std::size_t length = strlen(magic);
  return size >= length && memcmp(data, magic, length) == 0;
}

gboolean start(PmfBaseParse *parse) {
  PmfAmrParse *amr = of(parse);
  amr->header_seen = false;
  amr->wide = false;
  amr->caps_key.reset();
  pmf_base_parse_set_min_frame_size(parse, 9);  // the longer magic
  pmf_base_parse_set_frame_rate(parse, 50, 1, 0, 0);
  return TRUE;
}

gboolean set_sink_caps(PmfBaseParse *parse, PmfCaps *caps) {
  const gchar *name = pmf_structure_get_name(pmf_caps_get_structure(caps, 0));
  of(parse)->wide = g_str_equal(name, "audio/x-amr-wb-sh");
  return TRUE;
}

gboolean check_valid_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame, guint *framesize,
                           gint *skipsize) {
  PmfAmrParse *amr = of(parse);
  const guint8 *data = PMF_BUFFER_DATA(frame->buffer);
  const guint size = PMF_BUFFER_SIZE(frame->buffer);
  if (!amr->header_seen) {
    // The magic goes as a frame of its own, dropped in parse_frame.
    const char *const magics[] = {kWideMagic, kNarrowMagic};
    for (const char *magic : magics) {
      if (starts_with(data, size, magic)) {
        amr->header_seen = true;
        amr->wide = magic == kWideMagic;
        pmf_base_parse_set_min_frame_size(parse, 1);
        *framesize = guint(strlen(magic));
        return TRUE;
      }
    }
    if (size < 9 && !PMF_BASE_PARSE_DRAINING(parse)) {
      *skipsize = 0;
      return FALSE;
    }
    PMF_WARNING_OBJECT(parse, "no AMR storage magic; taking the stream as frames");
    amr->header_seen = true;
    pmf_base_parse_set_min_frame_size(parse, 1);
  }
  const guint length = frame_length(amr->wide, data[0]);
  if (length == 0) {
    pmf::audioparsers::warn_lost_sync(parse, 1);
    *skipsize = 1;
    return FALSE;
  }
  // After damage, the frame must begin a run of frames: AMR has no sync word, and a lone
  // byte looks like a table of contents too often.
  if (PMF_BASE_PARSE_LOST_SYNC(parse)) {
    guint at = length;
    for (guint run = 0; run < kConfirmFrames && at < size; ++run) {
      const guint next = frame_length(amr->wide, data[at]);
      if (next == 0) {
        *skipsize = 1;
        return FALSE;
      }
      at += next;
    }
    if (at >= size && !PMF_BASE_PARSE_DRAINING(parse)) {
      *skipsize = 0;
      return FALSE;
    }
  }
  *framesize = length;
  return TRUE;
}

PmfFlowReturn parse_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame) {
  PmfAmrParse *amr = of(parse);
  PmfBuffer *buffer = frame->buffer;
  if (PMF_BUFFER_DATA(buffer)[0] == '#') {
    PMF_BUFFER_DURATION(buffer) = 0;  // the magic takes no time
    return PMF_BASE_PARSE_FLOW_DROPPED;
  }
  if (!amr->caps_key.update(amr->wide))
    return PMF_FLOW_OK;
  PmfCaps *caps = amr->wide ? pmf_caps_new_simple("audio/AMR-WB", "rate", G_TYPE_INT, 16000,
                                                  "channels", G_TYPE_INT, 1, NULL)
                            : pmf_caps_new_simple("audio/AMR", "rate", G_TYPE_INT, 8000, "channels",
                                                  G_TYPE_INT, 1, NULL);
  pmf::audioparsers::set_src_caps(parse, caps);
  return PMF_FLOW_OK;
}

}  // namespace

static void pmf_amr_parse_class_init(PmfAmrParseClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(amrparse_debug, "amrparse", 0, "AMR storage file parser");
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "AMR audio stream parser", "Codec/Parser/Audio",
      "Frames adaptive multi-rate narrow-band and wide-band speech", "Plumora developers");
  PmfBaseParseClass *parse_class = PMF_BASE_PARSE_CLASS(klass);
  parse_class->start = start;
  parse_class->set_sink_caps = set_sink_caps;
  parse_class->check_valid_frame = check_valid_frame;
  parse_class->parse_frame = parse_frame;
}

static void pmf_amr_parse_init(PmfAmrParse *) {}
