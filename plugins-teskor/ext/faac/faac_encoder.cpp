// The AAC encoder interface on libavcodec's "aac" encoder.
#include "plugins-teskor/ext/faac/faac_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <deque>
#include <vector>

// Interleaved samples are turned into libavcodec's planar floats, encoded, and handed back one AAC
// packet per call, with an ADTS header if configured. A handle is opened with rate and channels,
// and must then be configured, which is what creates the codec, before anything can be encoded.
// Packets the codec produces wait in a queue in the handle, and an encode call takes at most one
// from its front. Null input drains the codec, and calls with null input then go on until they
// return 0. Input after a drain reopens the codec with the stored configuration.
struct faacEncStruct {
  unsigned long rate;
  unsigned int channels;
  // Left alone by close(), like the rate and channels, which is what lets the codec be reopened
  // after a drain.
  faacEncConfiguration config{};
  AVCodecContext *ctx = nullptr;
  AVFrame *frame = nullptr;
  AVPacket *packet = nullptr;
  // Holds bare AAC data; the ADTS header is written only when a packet is taken.
  std::deque<std::vector<std::uint8_t>> ready;  // packets not yet taken
  bool draining = false;
  // Counted in samples per channel, matching the time base of 1/rate.
  std::int64_t pts = 0;

  ~faacEncStruct() { close(); }
  // The libavcodec free functions also null the pointers they are given, so closing twice, or
  // before any configuration, does nothing harmful.
  void close() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    ready.clear();
    draining = false;
    pts = 0;
  }
};

namespace {

constexpr unsigned long kFrameSamples = 1024;
// 6144 bits is AAC's limit per channel and frame, so 768 bytes; for stereo the caller is told 768
// * 2 + 7 = 1543.
constexpr unsigned long kMaxBytesPerChannel = 6144 / 8;
// The order is that of the standard's sampling frequency index, as the position goes straight into
// the ADTS header: 44100 is index 4.
constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                          22050, 16000, 12000, 11025, 8000,  7350};

int rate_index(unsigned long rate) {
  for (int i = 0; i < int(std::size(kRates)); ++i)
    if (kRates[i] == int(rate))
      return i;
  return -1;
}

// For each channel of libavcodec's default layout, the input channel that holds it: input
// comes in AAC's order (centre first from three channels on), the codec takes its own.
constexpr unsigned kInputChannel[6][6] = {
    {0}, {0, 1}, {1, 2, 0}, {1, 2, 0, 3}, {1, 2, 0, 3, 4}, {1, 2, 0, 5, 3, 4},
};

// Moves each finished packet into the queue. Running out because the codec wants more input and
// reaching the end of a drain both count as success.
bool receive(faacEncStruct *enc) {
  for (;;) {
    const int ret = avcodec_receive_packet(enc->ctx, enc->packet);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
      return true;
    if (ret < 0)
      return false;
    // The bytes are copied because the packet's own buffer is given up on the next line.
    enc->ready.emplace_back(enc->packet->data, enc->packet->data + enc->packet->size);
    av_packet_unref(enc->packet);
  }
}

// Sample |i| of |input| in |format| as a float of full scale 1.
float sample_at(const void *input, unsigned int format, std::size_t i) {
  switch (format) {
    case FAAC_INPUT_16BIT:
      // Full scale maps to 1, so a 16-bit sample of 16384 becomes 0.5.
      return float(static_cast<const std::int16_t *>(input)[i]) / 32768.0f;
    case FAAC_INPUT_24BIT:
    case FAAC_INPUT_32BIT:
      return float(double(static_cast<const std::int32_t *>(input)[i]) / 2147483648.0);
    case FAAC_INPUT_FLOAT:
      return static_cast<const float *>(input)[i];
    default:
      return 0.0f;
  }
}

}  // namespace

faacEncHandle faacEncOpen(unsigned long sample_rate, unsigned int channels,
                          unsigned long *input_samples, unsigned long *max_output_bytes) {
  // The limit of six channels is also the size of kInputChannel, which is indexed by channels - 1
  // without a further check.
  if (rate_index(sample_rate) < 0 || channels < 1 || channels > 6)
    return nullptr;
  auto *enc = new faacEncStruct{};
  enc->rate = sample_rate;
  enc->channels = channels;
  // Filled by position, so the values must follow the order of the fields in faacEncConfiguration.
  enc->config = {MPEG4, LOW, 1, 0, 0, 0, 0, 100, 1, FAAC_INPUT_32BIT, SHORTCTL_NORMAL};
  // Counts samples over all channels, 2048 for stereo, the same unit faacEncEncode expects.
  if (input_samples)
    *input_samples = kFrameSamples * channels;
  if (max_output_bytes)
    *max_output_bytes = kMaxBytesPerChannel * channels + 7;  // room for the ADTS header
  return enc;
}

// The pointer is to the live configuration. Codec settings edited through it take effect only when
// passed to faacEncSetConfiguration, but the input and output formats are read from it on each
// encode.
faacEncConfiguration *faacEncGetCurrentConfiguration(faacEncHandle handle) {
  return handle ? &handle->config : nullptr;
}

int faacEncSetConfiguration(faacEncHandle handle, const faacEncConfiguration *config) {
  if (!handle || !config)
    return 0;
  int profile;
  switch (config->aacObjectType) {
    case MAIN:
      profile = FF_PROFILE_AAC_MAIN;
      break;
    case LOW:
      profile = FF_PROFILE_AAC_LOW;
      break;
    case LTP:
      profile = FF_PROFILE_AAC_LTP;
      break;
    default:  // SSR and anything else
      return 0;
  }
  if (config->inputFormat < FAAC_INPUT_16BIT || config->inputFormat > FAAC_INPUT_FLOAT)
    return 0;
  const AVCodec *codec = avcodec_find_encoder_by_name("aac");
  if (!codec)
    return 0;
  // The checks above come first so that a refused configuration leaves a running encoder as it
  // was. From here on the old codec, its queued packets and its timestamps are gone.
  handle->close();
  AVCodecContext *c = avcodec_alloc_context3(codec);
  handle->ctx = c;
  handle->frame = av_frame_alloc();
  handle->packet = av_packet_alloc();
  if (!c || !handle->frame || !handle->packet)
    return 0;
  c->sample_rate = int(handle->rate);
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&c->ch_layout, int(handle->channels));
  c->time_base = AVRational{1, int(handle->rate)};
  c->profile = profile;
  // libavcodec marks its long-term prediction as experimental.
  if (profile == FF_PROFILE_AAC_LTP)
    c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  if (config->bitRate > 0) {
    // The configured rate is per channel while libavcodec wants the total: 64000 for stereo gives
    // 128000.
    c->bit_rate = std::int64_t(config->bitRate) * handle->channels;
  } else {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = int(config->quantqual * FF_QP2LAMBDA / 100);
  }
  av_opt_set_int(c->priv_data, "aac_tns", config->useTns ? 1 : 0, 0);
  // -1 leaves the mid/side choice to the codec, 0 turns it off.
  av_opt_set_int(c->priv_data, "aac_ms", config->allowMidside ? -1 : 0, 0);
  if (avcodec_open2(c, codec, nullptr) < 0) {
    handle->close();
    return 0;
  }
  handle->config = *config;
  handle->frame->format = AV_SAMPLE_FMT_FLTP;
  handle->frame->sample_rate = c->sample_rate;
  av_channel_layout_copy(&handle->frame->ch_layout, &c->ch_layout);
  return 1;
}

// The bytes belong to the codec context, so they are valid only until the handle is configured
// again, reopened after a drain, or closed.
int faacEncGetDecoderSpecificInfo(faacEncHandle handle, const std::uint8_t **info,
                                  unsigned long *length) {
  if (!handle || !handle->ctx || !handle->ctx->extradata || handle->ctx->extradata_size <= 0)
    return -1;
  *info = handle->ctx->extradata;
  *length = unsigned(handle->ctx->extradata_size);
  return 0;
}

unsigned long faacEncGetPrimingSamples(faacEncHandle handle) {
  if (!handle || !handle->ctx || handle->ctx->initial_padding <= 0)
    return 0;
  return unsigned(handle->ctx->initial_padding);
}

// Returns the bytes written, 0 when no packet is ready, or -1 on failure. A 0 for real input is
// normal, as the codec may hold frames back before its first packet.
int faacEncEncode(faacEncHandle handle, const void *input, unsigned int samples,
                  std::uint8_t *output, unsigned int size) {
  if (!handle || !handle->ctx || !output)
    return -1;
  // Input after a drain starts a new stream: libavcodec's encoder takes nothing once drained,
  // so it is opened again with the same configuration.
  if (input && samples > 0 && handle->draining) {
    // Reopening empties the queue and restarts the timestamps at 0, so packets of the drained
    // stream must be taken before new input is given.
    const faacEncConfiguration config = handle->config;
    if (!faacEncSetConfiguration(handle, &config))
      return -1;
  }
  if (input && samples > 0) {
    const unsigned int per_channel = samples / handle->channels;
    if (per_channel == 0 || per_channel > kFrameSamples)
      return -1;
    AVFrame *f = handle->frame;
    f->nb_samples = int(per_channel);
    if (av_frame_get_buffer(f, 0) < 0)
      return -1;
    // With six channels, plane 3 reads input channel 5, so its sample 2 is input element 2 * 6 + 5
    // = 17.
    const unsigned *order = kInputChannel[handle->channels - 1];
    for (unsigned int c = 0; c < handle->channels; ++c) {
      auto *plane = reinterpret_cast<float *>(f->data[c]);
      for (unsigned int i = 0; i < per_channel; ++i)
        plane[i] = sample_at(input, handle->config.inputFormat,
                             std::size_t(i) * handle->channels + order[c]);
    }
    f->pts = handle->pts;
    handle->pts += per_channel;
    const int ret = avcodec_send_frame(handle->ctx, f);
    // Unreferencing resets the frame's fields too, so format, rate and layout are set again for
    // the next buffer allocation.
    av_frame_unref(f);
    f->format = AV_SAMPLE_FMT_FLTP;
    f->sample_rate = handle->ctx->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &handle->ctx->ch_layout);
    if (ret < 0 || !receive(handle))
      return -1;
  } else if (!input && !handle->draining) {
    // Set before sending, so further null calls skip this branch and only take what is queued.
    handle->draining = true;
    if (avcodec_send_frame(handle->ctx, nullptr) < 0 || !receive(handle))
      return -1;
  }
  if (handle->ready.empty())
    return 0;
  const std::vector<std::uint8_t> &raw = handle->ready.front();
  const bool adts = handle->config.outputFormat == 1;
  const std::size_t total = raw.size() + (adts ? 7 : 0);
  // 8191 is the largest value the header's 13-bit length field holds. On failure the packet stays
  // at the front of the queue.
  if (total > size || total > 8191)
    return -1;
  std::uint8_t *p = output;
  if (adts) {
    // Sync word, MPEG version, no CRC, object type, rate index, channels, frame length,
    // buffer fullness unknown (0x7ff), one raw block.
    const unsigned profile = handle->config.aacObjectType - 1;
    const unsigned index = unsigned(rate_index(handle->rate));
    const unsigned channels = handle->channels;
    p[0] = 0xff;
    p[1] = std::uint8_t(0xf0 | (handle->config.mpegVersion == MPEG2 ? 0x08 : 0) | 0x01);
    // For profile 1, 44100 Hz, stereo and 400 bytes of data, |total| is 407 and bytes 2 to 5
    // become 0x50, 0x80, 0x32 and 0xff. The length counts the header itself.
    p[2] = std::uint8_t(profile << 6 | index << 2 | channels >> 2);
    p[3] = std::uint8_t((channels & 3) << 6 | total >> 11);
    p[4] = std::uint8_t(total >> 3);
    p[5] = std::uint8_t((total & 7) << 5 | 0x1f);
    p[6] = 0xfc;
    p += 7;
  }
  std::memcpy(p, raw.data(), raw.size());
  // Removed only after the copy, since |raw| refers to the queue's own element.
  handle->ready.pop_front();
  return int(total);
}

void faacEncClose(faacEncHandle handle) {
  // The destructor frees the codec and drops packets not yet taken; a null handle is fine for
  // delete.
  delete handle;
}
