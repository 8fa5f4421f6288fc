// PmfOgmParse and its three subclasses: the stream header read once, then data packets
// stripped of their OGM bytes and timed.
#include "plugins-vellam/ext/ogg/pmfogmparse.h"

#include <pmf/avdemux/avstreamcaps.h>
#include <pmf/cxx/private.h>
#include <pmf/tag/vorbiscomment.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <string>

#include "plugins-vellam/ext/ogg/ogmheader.h"

// Unwraps an OGM stream, one packet per input buffer, into plain codec or text buffers with caps,
// times and durations. sink_chain sorts the packets: take_header sets the source caps and stores
// the stream's rates, take_comment turns comments into tags, and take_data strips and times the
// rest. The header has to come before the data, because the rates and the caps come from it. A
// running count of units serves as the clock where upstream gives no timestamps, and is realigned
// where it does. The three element types share this code and differ only in the Subclass record
// each is registered with.
PMF_DEBUG_CATEGORY_STATIC(pmf_ogm_parse_debug);
#define PMF_CAT_DEFAULT pmf_ogm_parse_debug

namespace {

using pmf::ogg::OgmHeader;
using pmf::ogg::OgmKind;

struct PmfOgmParsePrivate {
  // All below: upstream's streaming thread, or a state change with no data flowing.
  bool have_header = false;
  // Valid only while have_header is set.
  OgmHeader header;
  // A unit is a sample for audio and a tick of the header's time unit for video and text;
  // ogm_units_to_time turns a count into nanoseconds.
  gint64 next_units = 0;  // where the next packet starts, counted from the stream's start
};

PmfStaticPadTemplate audio_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("application/x-ogm-audio"));
PmfStaticPadTemplate video_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("application/x-ogm-video"));
PmfStaticPadTemplate text_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("application/x-ogm-text"));
// Audio and video codecs are known only once the stream header is read, so their source template
// promises nothing.
PmfStaticPadTemplate any_src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate text_src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("text/plain"));

}  // namespace

// Abstract because the base makes no pads and has no stream kind; only the three subclasses can be
// instantiated.
G_DEFINE_ABSTRACT_TYPE_WITH_PRIVATE(PmfOgmParse, pmf_ogm_parse, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfOgmParse, pmf_ogm_parse, PmfOgmParsePrivate)

namespace {

PmfOgmParsePrivate *priv_of(PmfOgmParse *parse) {
  return static_cast<PmfOgmParsePrivate *>(pmf_ogm_parse_get_instance_private(parse));
}

// The caps of a stream's codec, as the demuxers give the same codec in other containers:
// video by its FourCC, audio by its WAVE format tag. NULL for a codec without caps of ours.
PmfCaps *codec_caps(const OgmHeader &header) {
  if (header.kind == OgmKind::kText)
    return pmf_caps_new_simple("text/plain", NULL, NULL);
  AVCodecParameters *par = avcodec_parameters_alloc();
  if (par == nullptr)
    return nullptr;
  // The stream is a plain carrier on the stack that hands the parameters and frame rate to
  // map_stream. It owns nothing, so only the parameters are freed below.
  AVStream stream = {};
  stream.codecpar = par;
  if (header.kind == OgmKind::kVideo) {
    // The first character goes into the lowest byte, as RIFF tags are stored: "XVID" gives
    // 0x44495658. The casts to guint8 keep characters above 0x7f from spreading their sign bit
    // over the upper bytes.
    const guint32 tag =
        guint32(guint8(header.subtype[0])) | guint32(guint8(header.subtype[1])) << 8 |
        guint32(guint8(header.subtype[2])) << 16 | guint32(guint8(header.subtype[3])) << 24;
    // av_codec_get_id walks a list of tables up to a null entry, so the terminator is required.
    const AVCodecTag *const tables[] = {avformat_get_riff_video_tags(), nullptr};
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = av_codec_get_id(tables, tag);
    par->codec_tag = tag;
    par->width = header.width;
    par->height = header.height;
    pmf::ogg::ogm_frame_rate(header, &stream.avg_frame_rate.num, &stream.avg_frame_rate.den);
  } else {
    // Audio names its codec by the WAVE tag written as hexadecimal text: "0055" gives 0x55, which
    // is MP3. The field may fill all four characters without a NUL, hence the bounded length and
    // the copy.
    const std::string hex(header.subtype, strnlen(header.subtype, 4));
    char *end = nullptr;
    const unsigned long tag = strtoul(hex.c_str(), &end, 16);
    const AVCodecTag *const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    // A character that is not hexadecimal leaves the end pointer short of the NUL and rules the
    // tag out. Blank text needs its own test, because strtoul would return 0 with the end pointer
    // already at the NUL.
    par->codec_id =
        hex.empty() || *end != '\0' ? AV_CODEC_ID_NONE : av_codec_get_id(tables, guint32(tag));
    par->codec_tag = guint32(tag);
    par->sample_rate = gint(header.samples_per_unit);
    av_channel_layout_default(&par->ch_layout, header.channels);
    par->bits_per_coded_sample = header.bits_per_sample;
    par->block_align = header.block_align;
    // Bytes to bits, widened first so that the product cannot overflow 32 bits: 16000 bytes per
    // second give 128000.
    par->bit_rate = gint64(header.bytes_per_second) * 8;
  }
  PmfCaps *caps = nullptr;
  pmf::avdemux::StreamMapping mapping;
  if (par->codec_id != AV_CODEC_ID_NONE && pmf::avdemux::map_stream(&stream, &mapping)) {
    caps = mapping.caps;
    // Only the caps are wanted here, so the references to the header buffers that came with the
    // mapping are dropped. The caps' reference passes to the caller.
    for (PmfBuffer *header_buffer : mapping.headers)
      pmf_buffer_unref(header_buffer);
  }
  avcodec_parameters_free(&par);
  return caps;
}

// The stream header: the source caps. Upstream's streaming thread.
PmfFlowReturn take_header(PmfOgmParse *parse, const guint8 *data, guint size) {
  PmfOgmParsePrivate *priv = priv_of(parse);
  const auto kind = OgmKind(PMF_OGM_PARSE_GET_CLASS(parse)->kind);
  OgmHeader header;
  // The header must also be of the element's own kind: an audio header sent to the video parser is
  // an error, even though it parses.
  if (!pmf::ogg::parse_ogm_header(data, size, &header) || header.kind != kind) {
    PMF_ELEMENT_ERROR(parse, STREAM, WRONG_TYPE, (NULL),
                      ("no OGM stream header of this stream type in %u bytes", size));
    return PMF_FLOW_ERROR;
  }
  PmfCaps *caps = codec_caps(header);
  if (caps == nullptr) {
    PMF_ELEMENT_ERROR(parse, STREAM, CODEC_NOT_FOUND, (NULL),
                      ("no caps for the OGM codec \"%.4s\"", header.subtype));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  PMF_DEBUG_OBJECT(parse, "stream header gives caps %" PMF_PTR_FORMAT, caps);
  const gboolean ok = pmf_pad_set_caps(parse->srcpad, caps);
  pmf_caps_unref(caps);
  if (!ok)
    return PMF_FLOW_NOT_NEGOTIATED;
  // Stored only after the pad has accepted the caps, so a failed first header leaves the element
  // refusing data. A later header that succeeds replaces the old one and restarts the count at
  // zero.
  priv->header = header;
  priv->have_header = true;
  priv->next_units = 0;
  return PMF_FLOW_OK;
}

// The comment packet: its tags for the source pad.
void take_comment(PmfOgmParse *parse, const guint8 *data, guint size) {
  // The packet starts with the same seven bytes as a Vorbis comment header, so the Vorbis comment
  // reader can be used once it is told to expect them.
  static const guint8 kId[] = {0x03, 'v', 'o', 'r', 'b', 'i', 's'};
  PmfTagList *tags = pmf_tag_list_from_vorbiscomment(data, size, kId, sizeof kId, nullptr);
  if (tags == nullptr) {
    PMF_DEBUG_OBJECT(parse, "comment packet of %u bytes not read", size);
    return;
  }
  // An empty list is freed here rather than announced; otherwise the list is handed over with the
  // call below.
  if (pmf_tag_list_is_empty(tags)) {
    pmf_tag_list_free(tags);
    return;
  }
  pmf_element_found_tags_for_pad(PMF_ELEMENT(parse), parse->srcpad, tags);
}

// Takes over the input buffer's reference, and each path out releases it.
PmfFlowReturn take_data(PmfOgmParse *parse, PmfBuffer *buffer) {
  PmfOgmParsePrivate *priv = priv_of(parse);
  const OgmHeader &header = priv->header;
  const guint8 *data = PMF_BUFFER_DATA(buffer);
  const guint size = PMF_BUFFER_SIZE(buffer);
  pmf::ogg::OgmPacket packet;
  // A damaged packet costs only itself: it is dropped with a warning and the OK flow keeps the
  // stream running.
  if (!pmf::ogg::parse_ogm_packet(data, size, &packet)) {
    PMF_ELEMENT_WARNING(parse, STREAM, DECODE, (NULL),
                        ("OGM packet of %u bytes shorter than its length field", size));
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  gint64 units = packet.units;
  // The packet gave no length of its own. A video packet then counts as one frame and text lasts
  // the header's default length, while audio stays unknown, which leaves the count and upstream's
  // duration as they are.
  if (units < 0)
    units = header.kind == OgmKind::kVideo  ? 1
            : header.kind == OgmKind::kText ? gint64(header.default_len)
                                            : -1;
  gsize payload_size = size - packet.payload;
  if (header.kind == OgmKind::kText) {
    // Text ends at its first NUL; a packet with no text (or a lone space) only marks time.
    const char *text = reinterpret_cast<const char *>(data + packet.payload);
    // The search is bounded by the payload because the text need not end in a NUL. "Hi\r\n"
    // followed by a NUL measures 4 and is trimmed to 2.
    payload_size = strnlen(text, payload_size);
    while (payload_size > 0 && (text[payload_size - 1] == '\n' || text[payload_size - 1] == '\r'))
      payload_size--;
    if (payload_size == 0 || (payload_size == 1 && text[0] == ' ')) {
      // The silent stretch still takes time, so the count moves on although nothing is pushed;
      // otherwise later texts without a timestamp would come too early.
      if (units > 0)
        priv->next_units += units;
      pmf_buffer_unref(buffer);
      return PMF_FLOW_OK;
    }
  }
  // The output covers only the payload and leaves out the flag and length bytes: 100 bytes with
  // the payload at 3 give 97 for audio or video.
  PmfBuffer *out = pmf_buffer_create_sub(buffer, guint(packet.payload), guint(payload_size));
  PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  if (!PMF_CLOCK_TIME_IS_VALID(timestamp)) {
    const gint64 time = pmf::ogg::ogm_units_to_time(header, priv->next_units);
    timestamp = time >= 0 ? PmfClockTime(time) : PMF_CLOCK_TIME_NONE;
  } else {
    // Upstream's time wins; the count goes on from it.
    const gint64 per_second = header.kind == OgmKind::kAudio
                                  ? header.samples_per_unit
                                  : header.samples_per_unit * 10000000 / header.time_unit;
    // A rate of zero or less cannot place the timestamp, so the count then simply runs on.
    if (per_second > 0)
      priv->next_units = gint64(pmf_util_uint64_scale(timestamp, guint64(per_second), PMF_SECOND));
  }
  PmfClockTime duration = PMF_BUFFER_DURATION(buffer);
  if (units >= 0) {
    // The duration is the difference of two absolute times, so rounding does not build up from
    // packet to packet. At 25 frames per second with the count at 50, the frame runs from 2.00 s
    // to 2.04 s and gets 40 ms; the count then becomes 51.
    const gint64 start = pmf::ogg::ogm_units_to_time(header, priv->next_units);
    const gint64 end = pmf::ogg::ogm_units_to_time(header, priv->next_units + units);
    if (start >= 0 && end >= start)
      duration = PmfClockTime(end - start);
    priv->next_units += units;
  }
  PMF_BUFFER_TIMESTAMP(out) = timestamp;
  PMF_BUFFER_DURATION(out) = duration;
  // Audio and text packets count as independent whatever their key flag says.
  if (header.kind == OgmKind::kVideo && !packet.key)
    PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DELTA_UNIT);
  // The output is a new buffer, so the break upstream signalled has to be carried over by hand.
  if (PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DISCONT))
    PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
  pmf_buffer_unref(buffer);
  pmf_buffer_set_caps(out, PMF_PAD_CAPS(parse->srcpad));
  return pmf_pad_push(parse->srcpad, out);
}

// Upstream's streaming thread.
PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfOgmParse *parse = PMF_OGM_PARSE(PMF_PAD_PARENT(pad));
  PmfOgmParsePrivate *priv = priv_of(parse);
  const guint8 *data = PMF_BUFFER_DATA(buffer);
  const guint size = PMF_BUFFER_SIZE(buffer);
  // An empty packet has no first byte to sort it by.
  if (size == 0) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  if (pmf::ogg::is_ogm_header_packet(data, size)) {
    PmfFlowReturn ret = PMF_FLOW_OK;
    // Header packets of other types match neither branch and are dropped with an OK flow. The
    // buffer is released only afterwards, since both functions read its bytes in place.
    if (data[0] == 0x01)
      ret = take_header(parse, data, size);
    else if (data[0] == 0x03)
      take_comment(parse, data, size);
    pmf_buffer_unref(buffer);
    return ret;
  }
  if (!priv->have_header) {
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(parse, STREAM, DECODE, (NULL), ("OGM data packet before the stream header"));
    return PMF_FLOW_ERROR;
  }
  return take_data(parse, buffer);
}

// Flushes restart the count from upstream's next time; caps on the sink pad are the demuxer's
// and say nothing the header does not.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfOgmParse *parse = PMF_OGM_PARSE(PMF_PAD_PARENT(pad));
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT) {
    PmfFormat format;
    gint64 start = 0;
    pmf_event_parse_new_segment(event, nullptr, nullptr, &format, &start, nullptr, nullptr);
    PmfOgmParsePrivate *priv = priv_of(parse);
    // Only a segment in time that starts at zero rewinds the count. For another start, the first
    // timestamp from upstream realigns it in take_data.
    if (format == PMF_FORMAT_TIME && priv->have_header && start == 0)
      priv->next_units = 0;
  }
  return pmf_pad_event_default(pad, event);
}

gboolean sink_setcaps(PmfPad *, PmfCaps *) noexcept {
  return TRUE;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfOgmParse *parse = PMF_OGM_PARSE(element);
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_ogm_parse_parent_class)->change_state(element, transition);
  // The parent has stopped the pads by now, so the state can be replaced without a lock. Clearing
  // the source caps keeps the next run from starting with the old stream's codec.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    *priv_of(parse) = PmfOgmParsePrivate();
    pmf_pad_set_caps(parse->srcpad, nullptr);
  }
  return ret;
}

void finalize(GObject *object) noexcept {
  pmf_ogm_parse_private_delete(PMF_OGM_PARSE(object));
  G_OBJECT_CLASS(pmf_ogm_parse_parent_class)->finalize(object);
}

}  // namespace

static void pmf_ogm_parse_class_init(PmfOgmParseClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  // The subclasses inherit these two overrides, as subclass_init does not set them again.
  PMF_ELEMENT_CLASS(klass)->change_state = change_state;
}

static void pmf_ogm_parse_init(PmfOgmParse *parse) {
  pmf_ogm_parse_private_new(parse);
}

namespace {

// What sets one subclass apart. GObject keeps a pointer to the record and reads it when the class
// is first used, so records and templates must have static storage.
struct Subclass {
  OgmKind kind;
  PmfStaticPadTemplate *sink;
  PmfStaticPadTemplate *src;
  const char *longname;
  const char *klass;
  const char *description;
};

const Subclass kAudio = {OgmKind::kAudio,       &audio_sink_template,
                         &any_src_template,     "OGM audio stream parser",
                         "Codec/Decoder/Audio", "parse an OGM audio header and stream"};
const Subclass kVideo = {OgmKind::kVideo,       &video_sink_template,
                         &any_src_template,     "OGM video stream parser",
                         "Codec/Decoder/Video", "parse an OGM video header and stream"};
const Subclass kText = {OgmKind::kText,           &text_sink_template,
                        &text_src_template,       "OGM text stream parser",
                        "Codec/Decoder/Subtitle", "parse an OGM text header and stream"};

void subclass_init(gpointer g_class, gpointer data) noexcept {
  const auto *sub = static_cast<const Subclass *>(data);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(g_class);
  pmf_element_class_add_static_pad_template(element_class, sub->sink);
  pmf_element_class_add_static_pad_template(element_class, sub->src);
  pmf_element_class_set_details_simple(element_class, sub->longname, sub->klass, sub->description,
                                       "Plumora developers");
  // take_header compares this with the kind in the stream header. The class struct is plain C, so
  // the enum is stored as a gint.
  static_cast<PmfOgmParseClass *>(g_class)->kind = gint(sub->kind);
}

// The pads come from the templates of the subclass being made (the class the instance gets
// only once the base's instance set-up is done).
void subclass_instance_init(GTypeInstance *instance, gpointer g_class) noexcept {
  PmfOgmParse *parse = PMF_OGM_PARSE(instance);
  // The class comes from the argument, not from the instance, which at this stage may not point to
  // its final class yet.
  PmfElementClass *klass = PMF_ELEMENT_CLASS(g_class);
  parse->sinkpad =
      pmf_pad_new_from_template(pmf_element_class_get_pad_template(klass, "sink"), "sink");
  pmf_pad_set_chain_function(parse->sinkpad, sink_chain);
  pmf_pad_set_event_function(parse->sinkpad, sink_event);
  pmf_pad_set_setcaps_function(parse->sinkpad, sink_setcaps);
  pmf_element_add_pad(PMF_ELEMENT(parse), parse->sinkpad);
  parse->srcpad =
      pmf_pad_new_from_template(pmf_element_class_get_pad_template(klass, "src"), "src");
  pmf_pad_use_fixed_caps(parse->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(parse), parse->srcpad);
}

GType register_subclass(const char *name, const Subclass *sub) {
  // The subclasses add no fields, so both sizes are those of the base; GObject refuses a subtype
  // smaller than its parent. The record travels as class data to subclass_init.
  const GTypeInfo info = {sizeof(PmfOgmParseClass),
                          nullptr,
                          nullptr,
                          subclass_init,
                          nullptr,
                          sub,
                          sizeof(PmfOgmParse),
                          0,
                          subclass_instance_init,
                          nullptr};
  return g_type_register_static(PMF_TYPE_OGM_PARSE, name, &info, GTypeFlags(0));
}

}  // namespace

GType pmf_ogm_audio_parse_get_type(void) {
  static GType type = 0;
  // A type name can be registered only once. The first caller gets in and registers while others
  // wait, and later calls find the value set and skip the block.
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, register_subclass("PmfOgmAudioParse", &kAudio));
  return type;
}

GType pmf_ogm_video_parse_get_type(void) {
  static GType type = 0;
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, register_subclass("PmfOgmVideoParse", &kVideo));
  return type;
}

GType pmf_ogm_text_parse_get_type(void) {
  static GType type = 0;
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, register_subclass("PmfOgmTextParse", &kText));
  return type;
}

gboolean pmf_ogm_parse_plugin_init(PmfPlugin *plugin) noexcept {
  if (pmf_ogm_parse_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_ogm_parse_debug, "ogmparse", 0, "ogm parser");
  // The type functions register the GObject types as they are called here. The chain stops at the
  // first element that cannot be registered, and the plugin then reports failure.
  return pmf_element_register(plugin, "ogmaudioparse", PMF_RANK_PRIMARY,
                              pmf_ogm_audio_parse_get_type()) &&
         pmf_element_register(plugin, "ogmvideoparse", PMF_RANK_PRIMARY,
                              pmf_ogm_video_parse_get_type()) &&
         pmf_element_register(plugin, "ogmtextparse", PMF_RANK_PRIMARY,
                              pmf_ogm_text_parse_get_type());
}
