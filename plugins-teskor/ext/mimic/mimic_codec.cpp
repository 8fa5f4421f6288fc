// The Mimic decoder over libavcodec, with libswscale for the RGB output.
#include "plugins-teskor/ext/mimic/mimic_codec.h"

#include <pmf/cxx/bytecursor.h>

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace pmf::mimic {

// Decodes Mimic payloads one at a time into packed RGB rows. The context holds what lives between
// calls: mimic_open makes the packet and frame that are reused for each payload,
// mimic_decoder_init reads the size from a key frame and opens the codec, and mimic_decode_frame
// then sends a packet, receives a picture and converts it to RGB. A null codec context means not
// yet initialised, and the property and decode calls fail until it is set. mimic_close also
// accepts a context that was only partly built.
struct MimCtx {
  const AVCodec *codec = nullptr;
  AVCodecContext *context = nullptr;  // set by mimic_decoder_init
  AVPacket *packet = nullptr;
  AVFrame *frame = nullptr;
  SwsContext *scaler = nullptr;  // made for the first picture's format
  int width = 0;
  int height = 0;
};

MimCtx *mimic_open() {
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MIMIC);
  if (!codec)
    return nullptr;
  auto *ctx = new MimCtx;
  ctx->codec = codec;
  ctx->packet = av_packet_alloc();
  ctx->frame = av_frame_alloc();
  if (!ctx->packet || !ctx->frame) {
    mimic_close(ctx);
    return nullptr;
  }
  return ctx;
}

void mimic_close(MimCtx *ctx) {
  if (!ctx)
    return;
  sws_freeContext(ctx->scaler);
  av_frame_free(&ctx->frame);
  av_packet_free(&ctx->packet);
  avcodec_free_context(&ctx->context);
  delete ctx;
}

bool mimic_decoder_init(MimCtx *ctx, std::span<const std::uint8_t> frame) {
  // A context is set up once, and a second call after success is refused. The payload must be
  // longer than its 20-byte header, so 21 bytes is the least accepted.
  if (ctx->context || frame.size() <= kPayloadHeaderSize)
    return false;
  pmf::ByteCursor cursor(frame);
  cursor.skip(4);  // a constant and the quality
  const int width = cursor.u16_le();
  const int height = cursor.u16_le();
  cursor.skip(4);
  const std::uint32_t predicted = cursor.u32_le();
  // The reads above are checked together here. A nonzero last field marks a predicted frame, which
  // cannot start a stream.
  if (!cursor.ok() || predicted != 0)
    return false;
  if (!((width == 320 && height == 240) || (width == 160 && height == 120)))
    return false;

  // Kept in a local until the codec opens, so a failed start leaves ctx->context null and the call
  // can be tried again.
  AVCodecContext *context = avcodec_alloc_context3(ctx->codec);
  if (!context)
    return false;
  context->thread_count = 1;
  if (avcodec_open2(context, ctx->codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return false;
  }
  ctx->context = context;
  ctx->width = width;
  ctx->height = height;
  return true;
}

bool mimic_get_property(MimCtx *ctx, const char *name, int *value) {
  if (!ctx->context)
    return false;
  if (std::strcmp(name, "buffer_size") == 0)
    *value = ctx->width * ctx->height * 3;
  else if (std::strcmp(name, "width") == 0)
    *value = ctx->width;
  else if (std::strcmp(name, "height") == 0)
    *value = ctx->height;
  else
    return false;
  return true;
}

bool mimic_decode_frame(MimCtx *ctx, std::span<const std::uint8_t> frame, std::uint8_t *out) {
  if (!ctx->context || frame.size() <= kPayloadHeaderSize || frame.size() > INT32_MAX)
    return false;
  // A packet of our own: the decoder reads whole words past the end, into the padding.
  if (av_new_packet(ctx->packet, int(frame.size())) < 0)
    return false;
  std::memcpy(ctx->packet->data, frame.data(), frame.size());
  const int sent = avcodec_send_packet(ctx->context, ctx->packet);
  av_packet_unref(ctx->packet);
  if (sent < 0) {
    // A refused packet may leave the decoder waiting for its output to be read.
    while (avcodec_receive_frame(ctx->context, ctx->frame) >= 0)
      av_frame_unref(ctx->frame);
    return false;
  }
  if (avcodec_receive_frame(ctx->context, ctx->frame) < 0)
    return false;
  AVFrame *picture = ctx->frame;
  bool ok = picture->width == ctx->width && picture->height == ctx->height;
  if (ok) {
    ctx->scaler = sws_getCachedContext(
        ctx->scaler, ctx->width, ctx->height, AVPixelFormat(picture->format), ctx->width,
        ctx->height, AV_PIX_FMT_RGB24, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    // The rows are written without gaps: at 320x240 a row is 960 bytes and the picture 230400, the
    // same as "buffer_size".
    std::uint8_t *planes[4] = {out, nullptr, nullptr, nullptr};
    const int strides[4] = {ctx->width * 3, 0, 0, 0};
    ok = ctx->scaler && sws_scale(ctx->scaler, picture->data, picture->linesize, 0, ctx->height,
                                  planes, strides) == ctx->height;
  }
  av_frame_unref(picture);
  return ok;
}

}  // namespace pmf::mimic
