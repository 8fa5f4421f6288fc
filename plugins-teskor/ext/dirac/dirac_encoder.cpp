// The Dirac encoder interface on libavcodec's VC-2 encoder.
#include "plugins-teskor/ext/dirac/dirac_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

// Holds the state behind dirac_encoder_t. Pictures enter through dirac_encoder_load, receive()
// copies the coded packets into the queue, and dirac_encoder_output hands them out one a call.
struct DiracCodec {
  AVCodecContext *ctx = nullptr;
  AVFrame *frame = nullptr;
  AVPacket *packet = nullptr;
  std::deque<std::vector<std::uint8_t>> ready;  // coded pictures not yet taken
  std::int64_t pts = 0;
  std::uint32_t last_unit_size = 0;  // of the last unit written, for the end unit's back link
  bool drained = false, eos_written = false;

  // These calls all accept a null pointer, so a codec that dirac_encoder_init gives up half built
  // is released the same way.
  ~DiracCodec() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
};

namespace {

constexpr int kMinSliceWidth = 32, kMinSliceHeight = 8;

constexpr AVPixelFormat pixel_format(dirac_chroma_t chroma) {
  switch (chroma) {
    case format444:
      return AV_PIX_FMT_YUV444P;
    case format422:
      return AV_PIX_FMT_YUV422P;
    case format420:
      return AV_PIX_FMT_YUV420P;
  }
  // Reached for a value outside the enum; dirac_encoder_init turns it into a refusal.
  return AV_PIX_FMT_NONE;
}

// Wavelet filters by Dirac's index: the encoder's option values are the same numbers.
bool wavelet_supported(int filter) {
  return filter == 0 || filter == 1 || filter == 3 || filter == 4;
}

// Subsampled dimensions round up, so an odd edge keeps its chroma: 5 x 5 has 3 x 3 chroma planes
// in 4:2:0 and 3 x 5 in 4:2:2.
void chroma_size(dirac_chroma_t chroma, int width, int height, int *cw, int *ch) {
  *cw = chroma == format444 ? width : (width + 1) / 2;
  *ch = chroma == format420 ? (height + 1) / 2 : height;
}

// The transform depth the codec codes correctly for |src|: its pictures come back garbled
// unless the smallest plane dimension spans at least three units of the deepest level.
int usable_depth(const dirac_sourceparams_t &src, int depth) {
  int cw, ch;
  chroma_size(src.chroma, src.width, src.height, &cw, &ch);
  const int smallest = std::min({src.width, src.height, cw, ch});
  // A 32 x 8 picture in 4:2:0 has 16 x 4 chroma, so the smallest is 4: depth 3 gives 0, depth 2
  // gives 1, and the loop ends at its lower limit of 1. At 64 x 48 the smallest is 24 and depth 3
  // stays, as 24 >> 3 is 3.
  while (depth > 1 && (smallest >> depth) < 3)
    --depth;
  return depth;
}

// Moves every packet the codec has ready into the queue.
bool receive(DiracCodec *codec) {
  for (;;) {
    const int ret = avcodec_receive_packet(codec->ctx, codec->packet);
    // EAGAIN means the codec wants another picture first, EOF that it is fully drained; neither is
    // a failure.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
      return true;
    if (ret < 0)
      return false;
    // The bytes are copied because the packet is unreferenced and used again in the next round.
    codec->ready.emplace_back(codec->packet->data, codec->packet->data + codec->packet->size);
    av_packet_unref(codec->packet);
  }
}

void put_be32(std::uint8_t *p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

}  // namespace

int dirac_picture_size(dirac_chroma_t chroma, int width, int height) {
  int cw, ch;
  chroma_size(chroma, width, height, &cw, &ch);
  // One byte a sample: 5 x 5 in 4:2:0 takes 25 + 2 * 9 = 43 bytes.
  return width * height + 2 * cw * ch;
}

void dirac_encoder_context_init(dirac_encoder_context_t *ctx, int video_format) {
  *ctx = {};
  // Width and height stay zero, which dirac_encoder_init refuses, so the caller must fill them in.
  // The encoding values below equal the defaults in the element's property table; change both
  // together.
  ctx->src_params.chroma = format420;
  ctx->src_params.frame_rate = {25, 1};
  ctx->src_params.pix_asr = {1, 1};
  dirac_encparams_t &e = ctx->enc_params;
  e.qf = 7.0f;
  e.L1_sep = 24;
  e.num_L1 = 1;
  e.cpd = 60.0f;
  e.xblen = e.yblen = 8;
  e.xbsep = e.ybsep = 12;
  e.video_format = video_format;
  e.intra_wlt_filter = 0;
  e.inter_wlt_filter = 1;
  e.wlt_depth = 3;
  e.spatial_partition = 1;
  e.using_ac = 1;
  e.mv_precision = 1;
  e.trate = 1000;
}

dirac_encoder_t *dirac_encoder_init(const dirac_encoder_context_t *ctx, int /*verbose*/) {
  const dirac_sourceparams_t &src = ctx->src_params;
  const dirac_encparams_t &enc = ctx->enc_params;
  if (enc.lossless || !wavelet_supported(enc.intra_wlt_filter) || src.width <= 0 ||
      src.height <= 0 || pixel_format(src.chroma) == AV_PIX_FMT_NONE)
    return nullptr;
  const AVCodec *vc2 = avcodec_find_encoder_by_name("vc2");
  if (!vc2)
    return nullptr;
  // Owned by the smart pointer until release() at the end, so the early returns below free what
  // was allocated.
  auto codec = std::make_unique<DiracCodec>();
  codec->ctx = avcodec_alloc_context3(vc2);
  codec->frame = av_frame_alloc();
  codec->packet = av_packet_alloc();
  if (!codec->ctx || !codec->frame || !codec->packet)
    return nullptr;
  AVCodecContext *c = codec->ctx;
  c->width = src.width;
  c->height = src.height;
  c->pix_fmt = pixel_format(src.chroma);
  // Without a frame rate the bit budget is spread as at 25 frames a second.
  const bool have_rate = src.frame_rate.numerator > 0 && src.frame_rate.denominator > 0;
  // One tick is one frame, which lets dirac_encoder_load count pts up by one: 30000/1001 frames a
  // second gives a time base of 1001/30000.
  c->time_base = have_rate ? AVRational{src.frame_rate.denominator, src.frame_rate.numerator}
                           : AVRational{1, 25};
  c->framerate = AVRational{c->time_base.den, c->time_base.num};
  if (src.pix_asr.numerator > 0 && src.pix_asr.denominator > 0)
    c->sample_aspect_ratio = AVRational{src.pix_asr.numerator, src.pix_asr.denominator};
  // "trate" is in kbit/s; widening before the multiplication keeps large rates from overflowing an
  // int.
  c->bit_rate = std::int64_t(enc.trate > 0 ? enc.trate : 1) * 1000;
  c->color_range = AVCOL_RANGE_MPEG;
  c->colorspace = AVCOL_SPC_BT709;
  c->flags |= AV_CODEC_FLAG_BITEXACT;
  // The codec's private options have to be in place before avcodec_open2, which sets the encoder
  // up from them.
  av_opt_set_int(c->priv_data, "wavelet_type", enc.intra_wlt_filter, 0);
  av_opt_set_int(c->priv_data, "wavelet_depth", usable_depth(src, enc.wlt_depth), 0);
  // Slices are at least 32 x 8 and must fit the picture: smaller pictures cannot be coded.
  if (src.width < kMinSliceWidth || src.height < kMinSliceHeight)
    return nullptr;
  av_opt_set_int(c->priv_data, "slice_width", kMinSliceWidth, 0);
  // A picture 8 to 15 lines high has no room for a 16-line slice.
  av_opt_set_int(c->priv_data, "slice_height", src.height >= 16 ? 16 : kMinSliceHeight, 0);
  if (avcodec_open2(c, vc2, nullptr) < 0)
    return nullptr;
  codec->frame->format = c->pix_fmt;
  codec->frame->width = c->width;
  codec->frame->height = c->height;
  auto *encoder = new dirac_encoder_t{};
  encoder->enc_ctx = *ctx;
  encoder->codec = codec.release();
  return encoder;
}

int dirac_encoder_min_rate(const dirac_sourceparams_t &src) {
  constexpr double kBitsPerSample = 1.5;
  const bool have_rate = src.frame_rate.numerator > 0 && src.frame_rate.denominator > 0;
  const double fps = have_rate ? double(src.frame_rate.numerator) / src.frame_rate.denominator
                               : 25.0;  // as the bit budget is spread without a rate
  const double samples = double(dirac_picture_size(src.chroma, src.width, src.height));
  // The added 1 makes up for the truncation to int: 320 x 240 in 4:2:0 has 115200 samples, so 25
  // frames a second give 4320 + 1 = 4321 kbit/s. The cap keeps the conversion in range.
  return int(std::min(samples * fps * kBitsPerSample / 1000.0 + 1.0, double(INT32_MAX)));
}

int dirac_encoder_load(dirac_encoder_t *encoder, const std::uint8_t *data, int size) {
  DiracCodec *codec = encoder->codec;
  const dirac_sourceparams_t &src = encoder->enc_ctx.src_params;
  const int need = dirac_picture_size(src.chroma, src.width, src.height);
  // A drained codec takes no more pictures; coding again needs a new encoder.
  if (size < need || codec->drained)
    return -1;
  int cw, ch;
  chroma_size(src.chroma, src.width, src.height, &cw, &ch);
  AVFrame *f = codec->frame;
  // The codec reads the planes in place; nothing keeps them past the call.
  f->data[0] = const_cast<std::uint8_t *>(data);
  f->data[1] = f->data[0] + src.width * src.height;
  f->data[2] = f->data[1] + cw * ch;
  f->linesize[0] = src.width;
  f->linesize[1] = f->linesize[2] = cw;
  f->pts = codec->pts++;
  const int ret = avcodec_send_frame(codec->ctx, f);
  f->data[0] = f->data[1] = f->data[2] = nullptr;
  // Packets are collected after each picture, since a codec with unread output may answer the next
  // send with EAGAIN.
  if (ret < 0 || !receive(codec))
    return -1;
  return need;
}

int dirac_encoder_end_sequence(dirac_encoder_t *encoder) {
  // Only raises a flag; the next dirac_encoder_output call does the draining.
  encoder->end_of_sequence = 1;
  return 0;
}

dirac_encoder_state_t dirac_encoder_output(dirac_encoder_t *encoder) {
  DiracCodec *codec = encoder->codec;
  if (encoder->end_of_sequence && !codec->drained) {
    // Set before the attempt, so the flush is sent once even when it fails.
    codec->drained = true;
    if (avcodec_send_frame(codec->ctx, nullptr) < 0 || !receive(codec))
      return ENC_STATE_INVALID;
  }
  if (!codec->ready.empty()) {
    std::vector<std::uint8_t> &unit = codec->ready.front();
    // On entry the size is the room in the buffer, on success the bytes written, so the caller
    // sets it again before each call. A unit that does not fit stays at the front of the queue.
    if (!encoder->enc_buf.buffer || unit.size() > std::size_t(encoder->enc_buf.size))
      return ENC_STATE_INVALID;
    std::memcpy(encoder->enc_buf.buffer, unit.data(), unit.size());
    encoder->enc_buf.size = int(unit.size());
    codec->last_unit_size = std::uint32_t(unit.size());
    codec->ready.pop_front();
    return ENC_STATE_AVAIL;
  }
  // Nothing to hand out: the codec needs more input, or the end unit has already gone.
  if (!codec->drained || codec->eos_written)
    return ENC_STATE_BUFFER;
  // The end-of-sequence parse unit: prefix "BBCD", parse code 0x10, no next unit, and the
  // offset back to the previous one.
  constexpr int kEndSize = 13;
  if (!encoder->enc_buf.buffer || encoder->enc_buf.size < kEndSize)
    return ENC_STATE_INVALID;
  std::uint8_t *p = encoder->enc_buf.buffer;
  std::memcpy(p, "BBCD", 4);
  p[4] = 0x10;
  put_be32(p + 5, 0);
  put_be32(p + 9, codec->last_unit_size);
  encoder->enc_buf.size = kEndSize;
  codec->eos_written = true;
  return ENC_STATE_EOS;
}

void dirac_encoder_close(dirac_encoder_t *encoder) {
  if (!encoder)
    return;
  delete encoder->codec;
  delete encoder;
}
