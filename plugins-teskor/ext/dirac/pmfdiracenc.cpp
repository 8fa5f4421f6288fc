// "diracenc": raw YUV video into a Dirac stream.
#include "plugins-teskor/ext/dirac/pmfdiracenc.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmfpreset.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

#include "plugins-teskor/ext/dirac/dirac_stream.h"

PMF_DEBUG_CATEGORY_STATIC(dirac_debug);
#define PMF_CAT_DEFAULT dirac_debug

namespace {

// A coded picture larger than this makes dirac_encoder_output return ENC_STATE_INVALID, which
// process() turns into a flow error.
constexpr guint kOutputSize = 33554432;  // one drain step's output buffer: 32 MiB
// Marks a granule offset that is still to be worked out from the next frame's timestamp.
constexpr guint64 kNoOffset = G_MAXUINT64;

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("video/x-dirac;video/x-qt-part;video/x-mp4-part"));
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-raw-yuv, format = (fourcc) { I420, YUY2, UYVY, AYUV }, "
                    "width = (int) [ 1, max ], height = (int) [ 1, max ], "
                    "framerate = (fraction) [ 0, max ]"));

// How a property's value sits in the encoding parameters.
enum class Field { kInt, kFloatFromInt, kFloat, kBool, kBoolInverted };

// One row describes a property completely: class_init builds its GParamSpec from it, and the
// setter and getter find the field through the offset. The limits are not used for the boolean
// kinds.
struct PropertySpec {
  const char *name, *nick;  // the nick is also the blurb
  Field field;
  int min, max;
  double def;
  std::size_t offset;  // in dirac_encparams_t
};

#define P(f) offsetof(dirac_encparams_t, f)
// A row's position is its property id less one, so id 9 is "targetrate" in row 8. The defaults are
// stated from the property's side: "no-spartition" and "use-vlc" default to false, which matches a
// stored 1 in spatial_partition and using_ac.
constexpr PropertySpec kProperties[] = {
    {"l1-sep", "l1_sep", Field::kInt, 1, 1000, 24, P(L1_sep)},
    {"num-l1", "num_l1", Field::kInt, 0, 1000, 1, P(num_L1)},
    {"xblen", "xblen", Field::kInt, 4, 64, 8, P(xblen)},
    {"yblen", "yblen", Field::kInt, 4, 64, 8, P(yblen)},
    {"xbsep", "xbsep", Field::kInt, 4, 64, 12, P(xbsep)},
    {"ybsep", "ybsep", Field::kInt, 4, 64, 12, P(ybsep)},
    {"cpd", "cpd", Field::kFloatFromInt, 1, 100, 60, P(cpd)},
    {"qf", "qf", Field::kFloat, 0, 10, 7.0, P(qf)},
    {"targetrate", "targetrate", Field::kInt, 0, 10000, 1000, P(trate)},
    {"lossless", "lossless", Field::kBool, 0, 1, 0, P(lossless)},
    {"iwlt-filter", "iwlt_filter", Field::kInt, 0, 7, 0, P(intra_wlt_filter)},
    {"rwlt-filter", "rwlt_filter", Field::kInt, 0, 7, 1, P(inter_wlt_filter)},
    {"wlt-depth", "wlt_depth", Field::kInt, 1, 4, 3, P(wlt_depth)},
    {"multi-quants", "multi_quants", Field::kBool, 0, 1, 0, P(multi_quants)},
    {"mv-prec", "mv_prec", Field::kInt, 0, 3, 1, P(mv_precision)},
    {"no-spartition", "no_spartition", Field::kBoolInverted, 0, 1, 0, P(spatial_partition)},
    {"prefilter", "prefilter", Field::kInt, 0, 3, 0, P(prefilter)},
    {"pf-strength", "pf_strength", Field::kInt, 0, 10, 0, P(prefilter_strength)},
    {"picture-coding-mode", "picture_coding_mode", Field::kInt, 0, 1, 0, P(picture_coding_mode)},
    {"use-vlc", "use_vlc", Field::kBoolInverted, 0, 1, 0, P(using_ac)},
};
#undef P
static_assert(std::size(kProperties) == 20);

// There is no construct flag, so GObject does not write the table's defaults into a new element;
// dirac_encoder_context_init has to supply the same values.
constexpr GParamFlags kFlags = GParamFlags(227);  // read, write and static strings

PmfBaseVideoEncoderClass *parent_class = nullptr;

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfDiracEnc, pmf_dirac_enc, PMF_TYPE_BASE_VIDEO_ENCODER,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_PRESET, nullptr))

void pmf_dirac_debug_init(void) {
  // The check lets both plugin_init and class_init call this, whichever comes first.
  if (!dirac_debug)
    PMF_DEBUG_CATEGORY_INIT(dirac_debug, "dirac", 0, "Dirac elements");
}

namespace {

// Ids start at 1 and are not checked here: callers must have ruled out 0 and ids past the table.
gpointer field_of(PmfDiracEnc *enc, guint prop_id) {
  return reinterpret_cast<guint8 *>(&enc->enc_ctx.enc_params) + kProperties[prop_id - 1].offset;
}

// Stores the value in the element's own parameters only. A running encoder works from the copy it
// was opened with, so a change takes effect when set_format builds the next one.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  if (prop_id == 0 || prop_id > std::size(kProperties)) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  PMF_DEBUG_OBJECT(object, "set property %s", pspec->name);
  // Remembers that the rate was chosen by the application, so that set_format warns about raising
  // it only in that case and not for the default.
  if (kProperties[prop_id - 1].offset == offsetof(dirac_encparams_t, trate))
    PMF_DIRAC_ENC(object)->trate_set = TRUE;
  gpointer field = field_of(PMF_DIRAC_ENC(object), prop_id);
  switch (kProperties[prop_id - 1].field) {
    case Field::kInt:
      *static_cast<int *>(field) = g_value_get_int(value);
      break;
    case Field::kFloatFromInt:
      *static_cast<float *>(field) = float(g_value_get_int(value));
      break;
    case Field::kFloat:
      *static_cast<float *>(field) = float(g_value_get_double(value));
      break;
    case Field::kBool:
      *static_cast<int *>(field) = g_value_get_boolean(value);
      break;
    // The property negates the parameter: setting "use-vlc" to true stores 0 in using_ac, and
    // get_property turns it round again.
    case Field::kBoolInverted:
      *static_cast<int *>(field) = !g_value_get_boolean(value);
      break;
  }
}

// Reports the values as they were set. A bit rate that set_format raised still reads as the
// original, because the raise is made on a copy.
void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  if (prop_id == 0 || prop_id > std::size(kProperties)) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  gpointer field = field_of(PMF_DIRAC_ENC(object), prop_id);
  switch (kProperties[prop_id - 1].field) {
    case Field::kInt:
      g_value_set_int(value, *static_cast<int *>(field));
      break;
    case Field::kFloatFromInt:
      // Nothing is lost in the cast, since the property only accepts whole numbers from 1 to 100.
      g_value_set_int(value, int(*static_cast<float *>(field)));
      break;
    case Field::kFloat:
      g_value_set_double(value, *static_cast<float *>(field));
      break;
    case Field::kBool:
      g_value_set_boolean(value, *static_cast<int *>(field) != 0);
      break;
    case Field::kBoolInverted:
      g_value_set_boolean(value, *static_cast<int *>(field) == 0);
      break;
  }
}

// The source caps of |state|, with |streamheader| when given.
PmfCaps *make_src_caps(const PmfVideoState *state, PmfBuffer *streamheader) {
  PmfCaps *caps = pmf_caps_new_simple("video/x-dirac", "width", G_TYPE_INT, state->width, "height",
                                      G_TYPE_INT, state->height, "framerate", PMF_TYPE_FRACTION,
                                      state->fps_n, state->fps_d, "pixel-aspect-ratio",
                                      PMF_TYPE_FRACTION, state->par_n, state->par_d, NULL);
  if (streamheader) {
    // The header travels as an array value, here with a single buffer in it. Both local values are
    // unset once they have been handed on, which releases what they hold.
    GValue array = G_VALUE_INIT, item = G_VALUE_INIT;
    g_value_init(&array, PMF_TYPE_ARRAY);
    g_value_init(&item, PMF_TYPE_BUFFER);
    pmf_value_set_buffer(&item, streamheader);
    pmf_value_array_append_value(&array, &item);
    g_value_unset(&item);
    pmf_structure_set_value(pmf_caps_get_structure(caps, 0), "streamheader", &array);
    g_value_unset(&array);
  }
  return caps;
}

// Describes the pictures to the encoder, replaces any encoder from an earlier format and sets the
// first source caps. Returning FALSE means the format is not accepted.
gboolean set_format(PmfBaseVideoEncoder *base, PmfVideoState *state) noexcept {
  auto *enc = PMF_DIRAC_ENC(base);
  PMF_DEBUG_OBJECT(enc, "set_format");
  pmf_base_video_encoder_set_latency_fields(base, 4);
  dirac_sourceparams_t &src = enc->enc_ctx.src_params;
  switch (state->format) {
    case PMF_VIDEO_FORMAT_I420:
    // YV12 shares this case because packed_planes puts its chroma planes in U, V order; the sink
    // template does not offer it.
    case PMF_VIDEO_FORMAT_YV12:
      src.chroma = format420;
      break;
    case PMF_VIDEO_FORMAT_YUY2:
    case PMF_VIDEO_FORMAT_UYVY:
      src.chroma = format422;
      break;
    case PMF_VIDEO_FORMAT_AYUV:
      src.chroma = format444;
      break;
    default:
      // Leaves before the old encoder is closed, so an unknown format does not disturb it.
      return FALSE;
  }
  src.width = state->width;
  src.height = state->height;
  src.frame_rate = {state->fps_n, state->fps_d};
  src.pix_asr = {state->par_n, state->par_d};
  src.clean_area = {guint(state->width), guint(state->height), 0, 0};
  // The usual 8-bit video range: luma 16 to 16 + 219 = 235, chroma centred on 128 and spanning
  // 224. dirac_encoder_init does not read these fields or the colour ones below; it sets the
  // matching range and BT.709 on the codec itself.
  src.signal_range = {16, 219, 128, 224};
  src.colour_spec.col_primary = 0;
  src.colour_spec.col_matrix = {0.2126f, 0.0722f};
  src.colour_spec.trans_func = 0;
  enc->enc_ctx.instr_flag = 0;
  enc->enc_ctx.decode_flag = 0;

  // Makes handle_frame take a new offset from the first frame in this format.
  enc->granule_offset = kNoOffset;
  // The pointer is cleared as the old encoder goes, so if the new one is refused, finish() and
  // finalize() find null and not a closed encoder.
  dirac_encoder_close(std::exchange(enc->encoder, nullptr));
  // A rate under the codec's floor gives flat grey pictures of about the floor's size: the
  // floor is coded instead, with a warning when the application asked for less.
  dirac_encoder_context_t ctx = enc->enc_ctx;
  // The default 1000 kbit/s is already too low for 320 x 240 in 4:2:0 at 25 frames a second, whose
  // floor is 4321, so this raise is common. It is made in the local ctx, which keeps the
  // property's value for a later format with a lower floor.
  const int floor = dirac_encoder_min_rate(src);
  if (ctx.enc_params.trate < floor) {
    if (enc->trate_set)
      PMF_ELEMENT_WARNING(
          enc, STREAM, ENCODE, (NULL),
          ("targetrate %d kbit/s is too low for %dx%d pictures at %d/%d frames a "
           "second; coding at %d kbit/s",
           ctx.enc_params.trate, src.width, src.height, state->fps_n, state->fps_d, floor));
    ctx.enc_params.trate = floor;
  }
  enc->encoder = dirac_encoder_init(&ctx, FALSE);
  if (!enc->encoder) {
    PMF_ELEMENT_ERROR(enc, LIBRARY, SETTINGS, (NULL),
                      ("the encoder refused its settings (lossless, or wavelet filter %d)",
                       enc->enc_ctx.enc_params.intra_wlt_filter));
    return FALSE;
  }
  // These caps have no "streamheader" yet, as no unit has been coded. The reference adopts them
  // and releases them on return.
  pmf::CapsRef caps(pmf::kAdopt, make_src_caps(state, nullptr));
  return pmf_pad_set_caps(PMF_ENCODER_SRC_PAD(base), caps.get());
}

// There is nothing to open here: the encoder depends on the picture size and is built in
// set_format. It likewise outlives stop() until the next set_format or finalize.
gboolean start(PmfBaseVideoEncoder *) noexcept {
  return TRUE;
}
gboolean stop(PmfBaseVideoEncoder *) noexcept {
  return TRUE;
}

// Hands |frame| (or, without one, drops) the coded unit |out| of |size| bytes.
PmfFlowReturn finish_with(PmfDiracEnc *enc, PmfVideoFrame *frame, PmfBuffer *out, int size) {
  // Cuts the buffer's size from the full 32 MiB down to the bytes written.
  PMF_BUFFER_SIZE(out) = guint(size);
  // The frame carries the buffer from here, and shape_output takes it out again to push it.
  frame->src_buffer = out;
  return pmf_base_video_encoder_finish_frame(PMF_BASE_VIDEO_ENCODER(enc), frame);
}

// Takes units from the encoder until it has no more to give or a push fails. One loaded picture
// may yield no unit, one or several, and with |end_of_sequence| the loop also drains the codec and
// ends with the end unit.
PmfFlowReturn process(PmfDiracEnc *enc, bool end_of_sequence) {
  auto *base = PMF_BASE_VIDEO_ENCODER(enc);
  for (;;) {
    // Each round needs a new buffer, because a finished frame has taken the last one with it. The
    // paths that do not hand it to a frame must unreference it.
    PmfBuffer *out = pmf_buffer_new_and_alloc(kOutputSize);
    enc->encoder->enc_buf.buffer = PMF_BUFFER_DATA(out);
    enc->encoder->enc_buf.size = int(kOutputSize);
    if (end_of_sequence)
      dirac_encoder_end_sequence(enc->encoder);
    const dirac_encoder_state_t state = dirac_encoder_output(enc->encoder);
    const int size = enc->encoder->enc_buf.size;
    // The encoder must not keep pointing into a buffer that is about to leave or be released.
    enc->encoder->enc_buf.buffer = nullptr;
    switch (state) {
      case ENC_STATE_BUFFER:
        PMF_DEBUG_OBJECT(enc, "BUFFER");
        pmf_buffer_unref(out);
        return PMF_FLOW_OK;
      case ENC_STATE_AVAIL: {
        PMF_DEBUG_OBJECT(enc, "AVAIL");
        // Units carry no frame number of their own. Pairing them with the oldest waiting frame
        // works because the codec is intra-only and returns pictures in the order they were
        // loaded.
        PmfVideoFrame *frame = pmf_base_video_encoder_get_oldest_frame(base);
        if (!frame) {
          // Coded data for no frame has nowhere to go.
          PMF_ERROR_OBJECT(enc, "didn't get frame %d", enc->pull_frame_num);
          ++enc->pull_frame_num;
          pmf_buffer_unref(out);
          continue;
        }
        ++enc->pull_frame_num;
        const std::span<const guint8> data(PMF_BUFFER_DATA(out), std::size_t(size));
        // Byte 4 is the parse code, after the 4-byte prefix, and 0 is Dirac's sequence header:
        // decoding can begin at such a unit. The size check keeps the read inside the data.
        if (size > 4 && data[4] == 0)
          frame->is_sync_point = TRUE;
        // Done once, with the first coded unit; the header is then kept until finalize.
        if (!enc->codec_data) {
          const std::vector<std::uint8_t> header = pmf::dirac::stream_header(data);
          PmfBuffer *codec_data = pmf_buffer_new_and_alloc(guint(header.size()));
          std::memcpy(PMF_BUFFER_DATA(codec_data), header.data(), header.size());
          PMF_BUFFER_OFFSET(codec_data) = 0;
          PMF_BUFFER_OFFSET_END(codec_data) = 0;
          // Tells other elements that this buffer's content is also found in the caps.
          PMF_BUFFER_FLAG_SET(codec_data, PMF_BUFFER_FLAG_IN_CAPS);
          enc->codec_data = codec_data;
          pmf::CapsRef caps(pmf::kAdopt,
                            make_src_caps(pmf_base_video_encoder_get_state(base), enc->codec_data));
          // Has to come before finish_with, since shape_output stamps the pad's current caps on
          // the buffer and the first one should already carry the header.
          if (!pmf_pad_set_caps(PMF_ENCODER_SRC_PAD(base), caps.get())) {
            PMF_ERROR_OBJECT(enc, "Failed to set srcpad caps");
            pmf_buffer_unref(out);
            return PMF_FLOW_NOT_NEGOTIATED;
          }
        }
        const PmfFlowReturn ret = finish_with(enc, frame, out, size);
        // Units still queued stay in the encoder; the flow result goes back to the caller at once.
        if (ret != PMF_FLOW_OK) {
          PMF_DEBUG_OBJECT(enc, "pad_push returned %d", ret);
          return ret;
        }
        break;
      }
      case ENC_STATE_EOS: {
        PmfVideoFrame *frame = pmf_base_video_encoder_get_oldest_frame(base);
        // The end unit needs a frame to travel with. When none is waiting it is dropped, and the
        // drain still counts as complete.
        if (!frame) {
          pmf_buffer_unref(out);
          return PMF_FLOW_OK;
        }
        return finish_with(enc, frame, out, size);
      }
      case ENC_STATE_INVALID:
        // Covers a codec that failed while draining as well as a unit that does not fit the output
        // buffer.
        PMF_DEBUG_OBJECT(enc, "Dirac returned ENC_STATE_INVALID");
        pmf_buffer_unref(out);
        return PMF_FLOW_ERROR;
      default:
        PMF_ERROR_OBJECT(enc, "Dirac returned state==%d", int(state));
        pmf_buffer_unref(out);
        return PMF_FLOW_ERROR;
    }
  }
}

PmfFlowReturn handle_frame(PmfBaseVideoEncoder *base, PmfVideoFrame *frame) noexcept {
  auto *enc = PMF_DIRAC_ENC(base);
  const PmfVideoState *state = pmf_base_video_encoder_get_state(base);
  // The offset counts half frames, as granulepos adds 2 for each frame: a first timestamp of 2 s
  // at 25/1 gives 2 * 50 = 100, and presentation number 3 then has pt 106. Without a valid
  // timestamp, or with a zero rate denominator, counting starts at 0.
  if (enc->granule_offset == kNoOffset) {
    const PmfClockTime ts = frame->presentation_timestamp;
    enc->granule_offset = PMF_CLOCK_TIME_IS_VALID(ts) && state->fps_d > 0
                              ? pmf_util_uint64_scale(ts, 2 * guint64(state->fps_n),
                                                      guint64(state->fps_d) * PMF_SECOND)
                              : 0;
    PMF_DEBUG_OBJECT(enc, "granule offset %" G_GINT64_FORMAT, gint64(enc->granule_offset));
  }
  PmfBuffer *input = frame->sink_buffer;
  const std::span<const guint8> bytes(PMF_BUFFER_DATA(input), PMF_BUFFER_SIZE(input));
  int loaded;
  int given;
  // Frames that are already tight go in without a copy. Using format420 is right here because
  // already_packed accepts I420 only.
  if (pmf::dirac::already_packed(state->format, state->width, state->height) &&
      bytes.size() >= std::size_t(dirac_picture_size(format420, state->width, state->height))) {
    // Passes the picture's exact size, so bytes after it in the buffer are ignored.
    given = dirac_picture_size(format420, state->width, state->height);
    loaded = dirac_encoder_load(enc->encoder, bytes.data(), given);
  } else {
    const std::vector<std::uint8_t> planes =
        pmf::dirac::packed_planes(state->format, state->width, state->height, bytes);
    // An unusable frame gives no planes, so given is 0 and loaded is -1, and the check below
    // reports it.
    given = int(planes.size());
    loaded = planes.empty() ? -1 : dirac_encoder_load(enc->encoder, planes.data(), given);
  }
  if (loaded < given || given == 0) {
    PMF_ERROR_OBJECT(enc, "failed to push picture");
    return PMF_FLOW_ERROR;
  }
  PMF_DEBUG_OBJECT(enc, "handle frame");
  // The input can go now because loading is over and the codec no longer reads from it. Clearing
  // the pointer leaves the frame without a stale reference.
  pmf_buffer_unref(std::exchange(frame->sink_buffer, nullptr));
  frame->system_frame_number = enc->frame_index++;
  // Output is collected after each picture, so an error from pushing downstream becomes this
  // call's result.
  return process(enc, false);
}

// Ends the sequence and sends out what the codec still holds.
PmfFlowReturn finish(PmfBaseVideoEncoder *base) noexcept {
  auto *enc = PMF_DIRAC_ENC(base);
  PMF_DEBUG_OBJECT(enc, "finish");
  // The encoder is null when no format was ever accepted. After this drain it takes no more
  // pictures until set_format builds another.
  if (enc->encoder)
    process(enc, true);
  return PMF_FLOW_OK;
}

// Last step for a coded unit: stamps its granule position and the pad's caps on the buffer, then
// pushes it.
PmfFlowReturn shape_output(PmfBaseVideoEncoder *base, PmfVideoFrame *frame) noexcept {
  auto *enc = PMF_DIRAC_ENC(base);
  const guint64 granulepos =
      pmf::dirac::granulepos(enc->granule_offset, frame->presentation_frame_number,
                             frame->decode_frame_number, frame->distance_from_sync);
  PMF_LOG_OBJECT(enc, "sys %d dpn %d granulepos %" G_GUINT64_FORMAT, frame->system_frame_number,
                 frame->decode_frame_number, granulepos);
  // The end-of-stream frame repeats the granule position before it.
  if (!frame->is_eos)
    enc->last_granulepos = granulepos;
  // Taken out of the frame, so that the buffer has one owner when it is pushed.
  PmfBuffer *out = std::exchange(frame->src_buffer, nullptr);
  // The end offset carries the granule position, as Ogg muxing expects.
  PMF_BUFFER_OFFSET_END(out) = enc->last_granulepos;
  pmf_buffer_set_caps(out, PMF_PAD_CAPS(PMF_ENCODER_SRC_PAD(base)));
  return pmf_pad_push(PMF_ENCODER_SRC_PAD(base), out);
}

void finalize(GObject *object) noexcept {
  auto *enc = PMF_DIRAC_ENC(object);
  dirac_encoder_close(std::exchange(enc->encoder, nullptr));
  if (enc->codec_data)
    pmf_buffer_unref(std::exchange(enc->codec_data, nullptr));
  // Chaining up comes last, because the parent's finalize leads to the instance itself being
  // freed.
  G_OBJECT_CLASS(pmf_dirac_enc_parent_class)->finalize(object);
}

}  // namespace

static void pmf_dirac_enc_class_init(PmfDiracEncClass *klass) {
  parent_class = PMF_BASE_VIDEO_ENCODER_CLASS(pmf_dirac_enc_parent_class);
  pmf_dirac_debug_init();
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  for (guint i = 0; i < std::size(kProperties); ++i) {
    const PropertySpec &p = kProperties[i];
    GParamSpec *spec;
    switch (p.field) {
      case Field::kFloat:
        spec = g_param_spec_double(p.name, p.nick, p.nick, p.min, p.max, p.def, kFlags);
        break;
      case Field::kBool:
      case Field::kBoolInverted:
        spec = g_param_spec_boolean(p.name, p.nick, p.nick, p.def != 0, kFlags);
        break;
      // Also serves kFloatFromInt: "cpd" is an integer to the application, though the parameter is
      // a float.
      default:
        spec = g_param_spec_int(p.name, p.nick, p.nick, p.min, p.max, int(p.def), kFlags);
        break;
    }
    // GObject reserves id 0, hence the + 1 that field_of takes off again.
    g_object_class_install_property(gobject_class, i + 1, spec);
  }

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Dirac Encoder", "Codec/Encoder/Video",
                                       "Encode raw YUV video into Dirac stream",
                                       "Plumora developers");

  PmfBaseVideoEncoderClass *base_class = PMF_BASE_VIDEO_ENCODER_CLASS(klass);
  base_class->set_format = set_format;
  base_class->start = start;
  base_class->stop = stop;
  base_class->finish = finish;
  base_class->handle_frame = handle_frame;
  base_class->shape_output = shape_output;
}

static void pmf_dirac_enc_init(PmfDiracEnc *enc) {
  enc->sinkpad = PMF_BASE_VIDEO_ENCODER_SINK_PAD(enc);
  enc->srcpad = PMF_BASE_VIDEO_ENCODER_SRC_PAD(enc);
  // GObject hands over zeroed memory, so the encoder, the codec data and the counters already
  // start empty. Only the parameters and the offset marker need other values.
  dirac_encoder_context_init(&enc->enc_ctx, 0);
  enc->granule_offset = kNoOffset;
}
