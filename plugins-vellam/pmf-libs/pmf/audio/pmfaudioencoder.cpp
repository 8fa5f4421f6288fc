// PmfAudioEncoder: raw audio cut into frames for a coding subclass.
#include "pmfaudioencoder.h"

#include <pmf/cxx/ref.h>

#include "libs/pmf/base/pmfbaseclass_private.h"

// Turns a stream of raw-audio buffers of arbitrary size into the frame-sized pieces a coding
// subclass wants, and sends the coded result downstream. set_format must succeed before data: it
// fills enc->info, whose bpf turns sample counts into bytes and, while 0, makes handle_buffer
// refuse input. Input then goes through the adapter to hand_over and the subclass's handle_frame,
// which answers through finish_frame or finish_priming. The codec clock ties both ends together:
// it tracks the input buffers and stamps the output ones.
PMF_DEBUG_CATEGORY_STATIC(audioencoder_debug);
#define PMF_CAT_DEFAULT audioencoder_debug

namespace {

PmfEncoderClass *parent_class = nullptr;
// Drain calls at end of stream at most: a subclass that keeps finishing frames without input
// would otherwise never let the stream end.
constexpr int kMaxDrainCalls = 64;

PmfAudioEncoderClass *class_of(PmfAudioEncoder *enc) {
  return PMF_AUDIO_ENCODER_GET_CLASS(enc);
}

// Drops queued input and timing together, so that samples from before a flush or restart are not
// stamped with times from after it. The format and the frame sizes stay.
void reset(PmfAudioEncoder *enc) {
  pmf_adapter_clear(enc->adapter);
  pmf_codec_clock_reset(&enc->clock);
}

// Builds the format in a local and writes |info| only on success, so a refused caps leaves the
// caller's struct untouched. Rate, channels and width are required; only the first structure is
// read.
bool parse_info(PmfCaps *caps, PmfAudioInfo *info) {
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  if (!s)
    return false;
  PmfAudioInfo out = {};
  const gchar *name = pmf_structure_get_name(s);
  out.is_int = g_str_equal(name, "audio/x-raw-int");
  if (!out.is_int && !g_str_equal(name, "audio/x-raw-float"))
    return false;
  if (!pmf_structure_get_int(s, "rate", &out.rate) ||
      !pmf_structure_get_int(s, "channels", &out.channels) ||
      !pmf_structure_get_int(s, "width", &out.width) || out.rate <= 0 || out.channels <= 0 ||
      out.width <= 0 || out.width % 8 != 0)
    return false;
  // The optional fields get their defaults before they are looked up: depth equal to width,
  // signed, host byte order. Depth is read for integer samples only.
  out.depth = out.width;
  if (out.is_int)
    pmf_structure_get_int(s, "depth", &out.depth);
  out.sign = TRUE;
  pmf_structure_get_boolean(s, "signed", &out.sign);
  out.endianness = G_BYTE_ORDER;
  pmf_structure_get_int(s, "endianness", &out.endianness);
  // Width is a multiple of 8 by now, so the division is exact: 16-bit stereo gives 16 / 8 * 2 = 4
  // bytes.
  out.bpf = out.width / 8 * out.channels;
  *info = out;
  return true;
}

// Streaming thread.
gboolean set_format(PmfEncoder *base, PmfCaps *caps) noexcept {
  auto *enc = PMF_AUDIO_ENCODER(base);
  PmfAudioInfo info;
  if (!parse_info(caps, &info)) {
    PMF_WARNING_OBJECT(enc, "caps without a raw-audio format: %" PMF_PTR_FORMAT, caps);
    return FALSE;
  }
  // Input of the old format cannot be read in the new one.
  pmf_adapter_clear(enc->adapter);
  // Stored before the subclass is called, so that pmf_audio_encoder_get_audio_info already gives
  // the new format inside its set_format.
  enc->info = info;
  pmf_codec_clock_set_rate(&enc->clock, info.rate, 1);
  PmfAudioEncoderClass *klass = class_of(enc);
  return klass->set_format ? klass->set_format(enc, &enc->info) : TRUE;
}

// Any thread.
PmfCaps *getcaps(PmfEncoder *base) noexcept {
  auto *enc = PMF_AUDIO_ENCODER(base);
  return class_of(enc)->getcaps ? class_of(enc)->getcaps(enc) : nullptr;
}

// Bytes of one hand-over, or 0 while the subclass has said nothing.
guint frame_bytes(const PmfAudioEncoder *enc) {
  const gint samples = enc->frame_samples_min > 0 ? enc->frame_samples_min : enc->frame_samples_max;
  const gint frames = enc->frame_max > 0 ? enc->frame_max : 1;
  return samples > 0 ? guint(samples) * guint(frames) * guint(enc->info.bpf) : 0;
}

// Hands |bytes| bytes (or everything queued, when 0) to the subclass.
PmfFlowReturn hand_over(PmfAudioEncoder *enc, guint bytes) {
  PmfBuffer *frame = pmf_adapter_take_buffer(enc->adapter, bytes);
  const PmfFlowReturn ret = class_of(enc)->handle_frame(enc, frame);
  pmf_buffer_unref(frame);
  return ret;
}

// Streaming thread.
PmfFlowReturn handle_buffer(PmfEncoder *base, PmfBuffer *buffer) noexcept {
  auto *enc = PMF_AUDIO_ENCODER(base);
  // A bpf of 0 means no caps were accepted since start; it also has to be ruled out because the
  // code below divides by it.
  if (enc->info.bpf == 0 || !class_of(enc)->handle_frame) {
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(enc, CORE, NEGOTIATION, (NULL), ("no input format before data"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // The clock looks at the buffer before the adapter is given it; the buffer is not used after the
  // push.
  pmf_codec_clock_track(&enc->clock, buffer);
  pmf_adapter_push(enc->adapter, buffer);
  const guint bytes = frame_bytes(enc);
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (bytes == 0) {
    // No frame size: whatever came, in whole samples.
    const guint whole =
        pmf_adapter_available(enc->adapter) / guint(enc->info.bpf) * guint(enc->info.bpf);
    return whole ? hand_over(enc, whole) : PMF_FLOW_OK;
  }
  // One input buffer can yield several calls or none. With 10000 bytes queued and frames of 4096,
  // two go out and 1808 bytes wait for the next buffer. The first result other than OK ends the
  // loop and goes upstream.
  while (ret == PMF_FLOW_OK && pmf_adapter_available(enc->adapter) >= bytes)
    ret = hand_over(enc, bytes);
  return ret;
}

// Streaming thread, at end of stream.
void drain(PmfEncoder *base) noexcept {
  auto *enc = PMF_AUDIO_ENCODER(base);
  if (enc->info.bpf == 0 || !class_of(enc)->handle_frame)
    return;
  // The last frame may be shorter than the size asked for, but it holds whole samples: with a bpf
  // of 4, 1802 bytes left become 1800, and the clear below drops the other 2.
  const guint left =
      pmf_adapter_available(enc->adapter) / guint(enc->info.bpf) * guint(enc->info.bpf);
  if (left && hand_over(enc, left) != PMF_FLOW_OK)
    return;
  pmf_adapter_clear(enc->adapter);
  for (int i = 0; i < kMaxDrainCalls; ++i) {
    // Cleared before each call, so that it tells whether this very call finished a frame. A call
    // that finishes nothing, or fails, ends the drain.
    enc->finished = FALSE;
    if (class_of(enc)->handle_frame(enc, nullptr) != PMF_FLOW_OK || !enc->finished)
      break;
  }
}

// Streaming thread, when a flush ends.
void flush(PmfEncoder *base) noexcept {
  reset(PMF_AUDIO_ENCODER(base));
}

// Application thread, before the pads activate.
gboolean start(PmfEncoder *base) noexcept {
  auto *enc = PMF_AUDIO_ENCODER(base);
  reset(enc);
  // Back to a bpf of 0, so data is refused until set_format runs again. This comes before the
  // subclass's start, which therefore finds a clean state.
  enc->info = PmfAudioInfo{};
  return !class_of(enc)->start || class_of(enc)->start(enc);
}

// Application thread, after the pads stopped.
gboolean stop(PmfEncoder *base) noexcept {
  auto *enc = PMF_AUDIO_ENCODER(base);
  // The subclass stops first, while the adapter and clock are still as streaming left them; the
  // reset follows even if it fails.
  const gboolean ok = !class_of(enc)->stop || class_of(enc)->stop(enc);
  reset(enc);
  return ok;
}

void finalize(GObject *object) noexcept {
  g_object_unref(PMF_AUDIO_ENCODER(object)->adapter);
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

void class_init(gpointer g_class, gpointer) noexcept {
  parent_class = PMF_ENCODER_CLASS(g_type_class_peek_parent(g_class));
  G_OBJECT_CLASS(g_class)->finalize = finalize;
  PmfEncoderClass *klass = PMF_ENCODER_CLASS(g_class);
  klass->start = start;
  klass->stop = stop;
  klass->set_format = set_format;
  klass->getcaps = getcaps;
  klass->handle_buffer = handle_buffer;
  klass->drain = drain;
  klass->flush = flush;
  if (!audioencoder_debug)
    PMF_DEBUG_CATEGORY_INIT(audioencoder_debug, "audioencoder", 0, "Audio Encoder");
}

// GObject hands over zeroed memory, so the format and the frame sizes start as unset without being
// written here.
void instance_init(GTypeInstance *instance, gpointer) noexcept {
  auto *enc = PMF_AUDIO_ENCODER(instance);
  enc->adapter = pmf_adapter_new();
  pmf_codec_clock_init(&enc->clock);
}

}  // namespace

GType pmf_audio_encoder_get_type(void) {
  static gsize type_id = 0;
  return pmf::detail::register_abstract_subclass(PMF_TYPE_ENCODER, &type_id, "PmfAudioEncoder",
                                                 sizeof(PmfAudioEncoderClass), class_init,
                                                 sizeof(PmfAudioEncoder), instance_init);
}

PmfAudioInfo *pmf_audio_encoder_get_audio_info(PmfAudioEncoder *enc) {
  g_return_val_if_fail(PMF_IS_AUDIO_ENCODER(enc), nullptr);
  return &enc->info;
}

void pmf_audio_encoder_set_frame_samples_min(PmfAudioEncoder *enc, gint num) {
  g_return_if_fail(PMF_IS_AUDIO_ENCODER(enc));
  enc->frame_samples_min = MAX(num, 0);
}

void pmf_audio_encoder_set_frame_samples_max(PmfAudioEncoder *enc, gint num) {
  g_return_if_fail(PMF_IS_AUDIO_ENCODER(enc));
  enc->frame_samples_max = MAX(num, 0);
}

void pmf_audio_encoder_set_frame_max(PmfAudioEncoder *enc, gint num) {
  g_return_if_fail(PMF_IS_AUDIO_ENCODER(enc));
  enc->frame_max = MAX(num, 0);
}

PmfFlowReturn pmf_audio_encoder_finish_frame(PmfAudioEncoder *enc, PmfBuffer *buffer,
                                             gint samples) {
  g_return_val_if_fail(PMF_IS_AUDIO_ENCODER(enc), PMF_FLOW_ERROR);
  // Set even without a buffer, so a subclass that finishes a frame with NULL during the drain is
  // called again.
  enc->finished = TRUE;
  if (!buffer)
    return PMF_FLOW_OK;
  // A negative sample count is taken as 0.
  pmf_codec_clock_stamp(&enc->clock, buffer, guint64(MAX(samples, 0)));
  return pmf_encoder_push(PMF_ENCODER(enc), buffer);
}

PmfFlowReturn pmf_audio_encoder_finish_priming(PmfAudioEncoder *enc, PmfBuffer *buffer,
                                               gint samples) {
  g_return_val_if_fail(PMF_IS_AUDIO_ENCODER(enc), PMF_FLOW_ERROR);
  g_return_val_if_fail(buffer != nullptr, PMF_FLOW_ERROR);
  enc->finished = TRUE;
  // The codec clock is left out on purpose, so the first real frame still gets the first input
  // time. Only the duration is worked out: 312 samples at 48000 Hz last 6.5 ms.
  PMF_BUFFER_TIMESTAMP(buffer) = PMF_CLOCK_TIME_NONE;
  PMF_BUFFER_DURATION(buffer) =
      enc->info.rate > 0
          ? pmf_util_uint64_scale_int(guint64(MAX(samples, 0)), PMF_SECOND, enc->info.rate)
          : PMF_CLOCK_TIME_NONE;
  return pmf_encoder_push(PMF_ENCODER(enc), buffer);
}

PmfCaps *pmf_audio_encoder_proxy_getcaps(PmfAudioEncoder *enc, PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_AUDIO_ENCODER(enc), nullptr);
  pmf::CapsRef peer(pmf::kAdopt, pmf_pad_peer_get_caps(PMF_ENCODER_SRC_PAD(enc)));
  // With no peer caps or ANY there is nothing to narrow by; the copy keeps the result owned by the
  // caller.
  if (!peer || pmf_caps_is_any(peer.get()))
    return pmf_caps_copy(caps);
  // What downstream takes of rate and channels, for each raw structure of |caps|.
  pmf::CapsRef filter(pmf::kAdopt, pmf_caps_new_empty());
  for (guint i = 0; i < pmf_caps_get_size(peer.get()); ++i) {
    const PmfStructure *ps = pmf_caps_get_structure(peer.get(), i);
    // Downstream names a coded format, which would never intersect with raw caps, so its rate and
    // channels are carried over under both raw names. A field the peer leaves out is not set and
    // so does not restrict. Values are copied as GValues, which keeps ranges and lists intact.
    for (const char *name : {"audio/x-raw-int", "audio/x-raw-float"}) {
      PmfStructure *s = pmf_structure_new_empty(name);
      for (const char *field : {"rate", "channels"})
        if (const GValue *v = pmf_structure_get_value(ps, field))
          pmf_structure_set_value(s, field, v);
      pmf_caps_append_structure(filter.get(), s);
    }
  }
  return pmf_caps_intersect(caps, filter.get());
}
