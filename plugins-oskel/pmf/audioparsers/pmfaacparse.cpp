// aacparse: AAC in ADTS frames, an ADIF file, or raw frames with their AudioSpecificConfig.
// ADTS frames go out one a buffer, as ADTS or, when downstream takes only raw frames,
// without their headers and with the AudioSpecificConfig as codec_data; 1024 samples per raw
// data block. An ADIF file cannot be cut without decoding it and goes out as it comes; raw
// input is passed through.
#include <cstring>

#include "libs/pmf/codecs/adtsheader.h"
#include "plugins-oskel/pmf/audioparsers/aacadif.h"
#include "plugins-oskel/pmf/audioparsers/audioparse_common.h"
#include "plugins-oskel/pmf/audioparsers/audioparsers.h"

// Frames AAC for decoders on top of PmfBaseParse, whose calls arrive in the streaming thread.
// start clears the state; set_sink_caps switches to raw passthrough when the caps bring
// codec_data; otherwise the first check_valid_frame settles on ADIF or ADTS from the leading
// bytes. Each accepted frame then goes to parse_frame, which sets its duration, may strip its
// header, and renews the source caps when the stream's parameters change. The input kind, the
// choice of output format and the last caps key live in the instance and hold until the next
// start.
PMF_DEBUG_CATEGORY_STATIC(aacparse_debug);
#define PMF_CAT_DEFAULT aacparse_debug

namespace {

using pmf::codecs::AdtsHeader;

// Samples per channel in one raw data block; an ADTS frame may hold several blocks.
constexpr guint kSamplesPerBlock = 1024;
// An ADIF header not readable from this many bytes never will be.
constexpr guint kAdifHeaderLimit = 1024;

enum class Input { kUnknown, kAdts, kAdif, kRaw };

// GObject allocates the instance zero-filled and runs no C++ constructors, so the members get
// their working values in start.
struct PmfAacParse {
  PmfBaseParse parent;
  // The streaming thread's.
  Input input;
  // Chosen once, at the first ADTS frame, and kept for the stream, which is why the caps key need
  // not include it.
  bool strip_headers;  // ADTS in, raw out
  bool caps_decided;   // the output format was chosen for this stream
  gint rate;           // of the last frame, 0 before one
  pmf::audioparsers::CapsKey caps_key;
  pmf::audioparsers::FrameDuration duration;
};

struct PmfAacParseClass {
  PmfBaseParseClass parent_class;
};

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) { 2, 4 }"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) { 2, 4 }, framed = (boolean) true, "
                    "stream-format = (string) { raw, adts, adif }"));

}  // namespace

// Stands outside the unnamed namespace because it defines the get_type function that
// audioparsers.h declares. It also declares the class_init and init functions defined at the end
// of the file.
G_DEFINE_TYPE(PmfAacParse, pmf_aac_parse, PMF_TYPE_BASE_PARSE)

namespace {

PmfAacParse *of(PmfBaseParse *parse) {
  return G_TYPE_CHECK_INSTANCE_CAST(parse, pmf_aac_parse_get_type(), PmfAacParse);
}

const gchar *profile_name(gint object_type) {
  switch (object_type) {
    case 1:
      return "main";
    case 2:
      return "lc";
    case 3:
      return "ssr";
    default:
      return "ltp";
  }
}

// The AAC profile level a stream of |rate| and |channels| needs at least.
const gchar *level_name(gint rate, gint channels) {
  // The tests run from the lowest level up and the first fit wins: 2 channels at 44100 give "2",
  // while 2 at 96000 fall through to "5".
  if (channels <= 2 && rate <= 24000)
    return "1";
  if (channels <= 2 && rate <= 48000)
    return "2";
  if (channels <= 5 && rate <= 48000)
    return "4";
  if (channels <= 5 && rate <= 96000)
    return "5";
  return "6";
}

// The caller owns the caps returned and passes them on to set_src_caps, which consumes them.
PmfCaps *stream_caps(gint mpeg_version, const gchar *format, gint object_type, gint rate,
                     gint channels) {
  PmfCaps *caps = pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, mpeg_version,
                                      "framed", G_TYPE_BOOLEAN, TRUE, "stream-format",
                                      G_TYPE_STRING, format, "rate", G_TYPE_INT, rate, "profile",
                                      G_TYPE_STRING, profile_name(object_type), NULL);
  // An unknown channel count leaves out the level too, since the level is worked out from it.
  if (channels > 0)
    pmf_caps_set_simple(caps, "channels", G_TYPE_INT, channels, "level", G_TYPE_STRING,
                        level_name(rate, channels), NULL);
  return caps;
}

// Raw frames go out only when downstream takes no ADTS.
bool downstream_wants_raw(PmfBaseParse *parse, gint mpeg_version) {
  PmfCaps *allowed = pmf_pad_get_allowed_caps(parse->srcpad);
  // With no allowed caps to judge by, the frames stay ADTS.
  if (!allowed)
    return false;
  PmfCaps *adts = pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, mpeg_version,
                                      "stream-format", G_TYPE_STRING, "adts", NULL);
  // Being able to take ADTS is enough to keep the headers, even when downstream takes raw as well.
  const bool raw = !pmf_caps_can_intersect(allowed, adts);
  pmf_caps_unref(adts);
  pmf_caps_unref(allowed);
  return raw;
}

void set_rate(PmfBaseParse *parse, gint rate) {
  PmfAacParse *aac = of(parse);
  if (aac->rate == rate)
    return;
  aac->rate = rate;
  // Tells the base class that a frame is 1024 samples at |rate|, about 23.2 ms at 44100 Hz. A
  // frame of several blocks gets its true duration in parse_frame.
  pmf_base_parse_set_frame_rate(parse, guint(rate), kSamplesPerBlock, 0, 0);
}

gboolean start(PmfBaseParse *parse) {
  PmfAacParse *aac = of(parse);
  aac->input = Input::kUnknown;
  aac->strip_headers = false;
  aac->caps_decided = false;
  aac->rate = 0;
  aac->caps_key.reset();
  aac->duration.reset();
  // No check is made on less than a whole ADTS header.
  pmf_base_parse_set_min_frame_size(parse, pmf::codecs::kAdtsHeaderSize);
  // Undoes the passthrough that an earlier raw stream may have set.
  pmf_base_parse_set_passthrough(parse, FALSE);
  return TRUE;
}

// Raw frames with their configuration pass through under the upstream caps, framed.
gboolean set_sink_caps(PmfBaseParse *parse, PmfCaps *caps) {
  PmfStructure *structure = pmf_caps_get_structure(caps, 0);
  const GValue *codec_data = pmf_structure_get_value(structure, "codec_data");
  // Without codec_data the caps are accepted, and the input kind is left to the first bytes.
  if (!codec_data)
    return TRUE;
  PmfBuffer *config = pmf_value_get_buffer(codec_data);
  // The object type and rate index take up 9 bits, so a shorter configuration cannot be read.
  if (!config || PMF_BUFFER_SIZE(config) < 2)
    return FALSE;
  const guint8 *asc = PMF_BUFFER_DATA(config);
  // The 4-bit rate index follows the 5-bit object type and so spans both bytes. For 0x12 0x10 it
  // is (2 << 1) | 0 = 4, which is 44100 Hz.
  const gint rate = pmf::codecs::aac_sample_rate(guint(((asc[0] & 7) << 1) | (asc[1] >> 7)));
  if (rate == 0)
    return FALSE;
  PmfAacParse *aac = of(parse);
  aac->input = Input::kRaw;
  set_rate(parse, rate);
  // The incoming caps belong to the caller, so the changes go into a copy, which set_src_caps then
  // consumes.
  PmfCaps *out = pmf_caps_copy(caps);
  pmf_caps_set_simple(out, "framed", G_TYPE_BOOLEAN, TRUE, "stream-format", G_TYPE_STRING, "raw",
                      "rate", G_TYPE_INT, rate, NULL);
  pmf::audioparsers::set_src_caps(parse, out);
  pmf_base_parse_set_passthrough(parse, TRUE);
  return TRUE;
}

// Whether an ADTS frame like |header| starts at |data|.
bool same_stream(const guint8 *data, guint size, const AdtsHeader &header) {
  AdtsHeader next;
  return pmf::codecs::adts_header_parse(data, size, &next) && next.rate == header.rate &&
         next.channel_config == header.channel_config && next.object_type == header.object_type;
}

gboolean check_adts(PmfBaseParse *parse, const guint8 *data, guint size, guint *framesize,
                    gint *skipsize) {
  AdtsHeader header;
  if (!pmf::codecs::adts_header_parse(data, size, &header)) {
    // Skip to the next sync word.
    guint skip = 1;
    // The mask leaves the MPEG version and CRC-absent bits free but requires the layer bits to be
    // 0. When nothing matches, the skip stops at size - 1 and keeps the last byte, which may be
    // the first half of a sync word.
    while (skip + 1 < size && !(data[skip] == 0xFF && (data[skip + 1] & 0xF6) == 0xF0))
      ++skip;
    pmf::audioparsers::warn_lost_sync(parse, gint(skip));
    *skipsize = gint(skip);
    return FALSE;
  }
  // Out of sync, a frame counts once the next one is seen to follow it.
  if (PMF_BASE_PARSE_LOST_SYNC(parse) && !PMF_BASE_PARSE_DRAINING(parse)) {
    // FALSE with a zero skip drops nothing and waits for more bytes: the whole frame and the next
    // one's header.
    if (size < header.frame_length + pmf::codecs::kAdtsHeaderSize) {
      *skipsize = 0;
      return FALSE;
    }
    if (!same_stream(data + header.frame_length, size - header.frame_length, header)) {
      // Skips a single byte, since the real frame may start anywhere inside the false one.
      pmf::audioparsers::warn_lost_sync(parse, 1);
      *skipsize = 1;
      return FALSE;
    }
  }
  // No more bytes will come to complete this frame, so what is left is dropped.
  if (PMF_BASE_PARSE_DRAINING(parse) && size < header.frame_length) {
    PMF_WARNING_OBJECT(parse, "last frame cut short: %u of %u bytes", size, header.frame_length);
    *skipsize = gint(size);
    return FALSE;
  }
  *framesize = header.frame_length;
  return TRUE;
}

gboolean check_valid_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame, guint *framesize,
                           gint *skipsize) {
  PmfAacParse *aac = of(parse);
  const guint8 *data = PMF_BUFFER_DATA(frame->buffer);
  const guint size = PMF_BUFFER_SIZE(frame->buffer);
  // The ADIF mark counts only at the first check. Once the input is known, the same four bytes
  // later in the stream mean nothing.
  if (aac->input == Input::kUnknown && size >= 4 && memcmp(data, "ADIF", 4) == 0)
    aac->input = Input::kAdif;
  if (aac->input == Input::kAdif) {
    // An ADIF file has no frames: what comes goes on, once the header is whole.
    pmf::audioparsers::AdifHeader header;
    // Holds the data back until the header can be read, the limit is reached or the stream ends,
    // because parse_adif makes the caps from this one buffer. Once caps_decided is set, everything
    // passes at once.
    if (!aac->caps_decided && size < kAdifHeaderLimit && !PMF_BASE_PARSE_DRAINING(parse) &&
        !pmf::audioparsers::adif_header_parse(data, size, &header)) {
      *skipsize = 0;
      return FALSE;
    }
    *framesize = size;
    return TRUE;
  }
  aac->input = Input::kAdts;
  return check_adts(parse, data, size, framesize, skipsize);
}

PmfFlowReturn parse_adif(PmfBaseParse *parse, PmfBaseParseFrame *frame) {
  PmfAacParse *aac = of(parse);
  if (aac->caps_decided)
    return PMF_FLOW_OK;
  // Set before the header is read, so an unreadable one is reported once and not for every buffer.
  aac->caps_decided = true;
  pmf::audioparsers::AdifHeader header;
  if (!pmf::audioparsers::adif_header_parse(PMF_BUFFER_DATA(frame->buffer),
                                            PMF_BUFFER_SIZE(frame->buffer), &header)) {
    PMF_WARNING_OBJECT(parse, "ADIF header unreadable; the stream goes on without its values");
    pmf::audioparsers::set_src_caps(
        parse,
        pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, "framed", G_TYPE_BOOLEAN,
                            TRUE, "stream-format", G_TYPE_STRING, "adif", NULL));
    return PMF_FLOW_OK;
  }
  pmf::audioparsers::set_src_caps(
      parse, stream_caps(4, "adif", header.object_type, header.rate, header.channels));
  return PMF_FLOW_OK;
}

// Pull mode, at the first ADTS frame (|frame|): the duration, from the samples of every frame
// to the end of the stream, walked header by header. Streaming thread.
void walk_duration(PmfBaseParse *parse, PmfBaseParseFrame *frame, gint rate) {
  constexpr guint kBlock = 1 << 20;
  // Needs random access to the file, a rate to divide by and the offset of the first frame.
  if (PMF_PAD_ACTIVATE_MODE(parse->sinkpad) != PMF_ACTIVATE_PULL || rate <= 0 ||
      PMF_BUFFER_OFFSET(frame->buffer) == PMF_BUFFER_OFFSET_NONE)
    return;
  guint64 offset = PMF_BUFFER_OFFSET(frame->buffer);
  guint64 samples = 0;
  for (;;) {
    PmfBuffer *block = nullptr;
    // Running past the end of the file ends the walk here, and the samples counted so far stand.
    if (pmf_pad_pull_range(parse->sinkpad, offset, kBlock, &block) != PMF_FLOW_OK)
      break;
    const guint size = PMF_BUFFER_SIZE(block);
    const std::size_t walked =
        pmf::codecs::adts_frames_walk(PMF_BUFFER_DATA(block), size, &samples);
    pmf_buffer_unref(block);
    // Goes on from where the walk stopped, not from the end of the block, so a frame cut by the
    // block's end is read again whole.
    offset += walked;
    // No progress would repeat the same block for ever; a short block is the last one.
    if (walked == 0 || size < kBlock)
      break;
  }
  // For example, 441000 samples at 44100 Hz make 10 seconds.
  const PmfClockTime duration = pmf_util_uint64_scale(samples, PMF_SECOND, guint64(rate));
  PMF_DEBUG_OBJECT(parse, "%" G_GUINT64_FORMAT " samples: %" PMF_TIME_FORMAT, samples,
                   PMF_TIME_ARGS(duration));
  pmf_base_parse_set_duration(parse, PMF_FORMAT_TIME, gint64(duration), 0);
}

PmfFlowReturn parse_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame) {
  PmfAacParse *aac = of(parse);
  // Raw frames come as they are; an empty buffer is none.
  if (aac->input == Input::kRaw)
    return PMF_BUFFER_SIZE(frame->buffer) ? PMF_FLOW_OK : PMF_BASE_PARSE_FLOW_DROPPED;
  if (aac->input == Input::kAdif)
    return parse_adif(parse, frame);
  AdtsHeader header;
  PmfBuffer *buffer = frame->buffer;
  // The result is not tested: check_adts has already decoded this header and set the frame's size
  // from it.
  pmf::codecs::adts_header_parse(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer), &header);
  set_rate(parse, header.rate);
  // Set before any payload is split off, so that the copied timestamps include it. One block at
  // 48000 Hz lasts 21333333 ns.
  PMF_BUFFER_DURATION(buffer) =
      aac->duration.of(guint64(header.raw_blocks) * kSamplesPerBlock, header.rate);

  if (!aac->caps_decided) {
    aac->caps_decided = true;
    aac->strip_headers = downstream_wants_raw(parse, header.mpeg_version);
    // Runs while frame->buffer is still the whole frame, whose offset tells where the walk begins.
    walk_duration(parse, frame, header.rate);
  }
  if (aac->strip_headers) {
    // The payload, sharing the frame's memory.
    PmfBuffer *payload = pmf_buffer_create_sub(buffer, header.header_length,
                                               PMF_BUFFER_SIZE(buffer) - header.header_length);
    pmf_buffer_copy_metadata(payload, buffer, PMF_BUFFER_COPY_TIMESTAMPS);
    // The payload takes over the frame's place, so the frame's reference to the old buffer is
    // given up here.
    pmf_buffer_unref(buffer);
    frame->buffer = payload;
  }
  // Each field has its own byte of the key. Object type 2, rate index 4, channel configuration 2
  // and MPEG version 4 make 0x04020402.
  if (!aac->caps_key.update(guint64(header.object_type) | guint64(header.rate_index) << 8 |
                            guint64(header.channel_config) << 16 |
                            guint64(header.mpeg_version) << 24))
    return PMF_FLOW_OK;
  PmfCaps *caps = stream_caps(header.mpeg_version, aac->strip_headers ? "raw" : "adts",
                              header.object_type, header.rate, header.channels);
  // Without their headers the frames no longer tell a decoder their format, so the caps have to
  // carry it.
  if (aac->strip_headers) {
    guint8 config[2];
    pmf::codecs::adts_header_audio_specific_config(header, config);
    PmfBuffer *codec_data = pmf_buffer_new_and_alloc(2);
    memcpy(PMF_BUFFER_DATA(codec_data), config, 2);
    pmf_caps_set_simple(caps, "codec_data", PMF_TYPE_BUFFER, codec_data, NULL);
    // The caps hold their own reference, so the local one is dropped.
    pmf_buffer_unref(codec_data);
  }
  pmf::audioparsers::set_src_caps(parse, caps);
  return PMF_FLOW_OK;
}

}  // namespace

static void pmf_aac_parse_class_init(PmfAacParseClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(aacparse_debug, "aacparse", 0, "AAC audio stream parser");
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "AAC audio stream parser", "Codec/Parser/Audio",
      "Frames Advanced Audio Coding streams (ADTS, ADIF or raw) for decoders",
      "Plumora developers");
  PmfBaseParseClass *parse_class = PMF_BASE_PARSE_CLASS(klass);
  // Only these four hooks are replaced; all else is left to the base class.
  parse_class->start = start;
  parse_class->set_sink_caps = set_sink_caps;
  parse_class->check_valid_frame = check_valid_frame;
  parse_class->parse_frame = parse_frame;
}

// Nothing to set up here, as start prepares the state before each stream.
static void pmf_aac_parse_init(PmfAacParse *) {}
