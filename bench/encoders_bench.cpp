// flacenc, theoraenc and vp8enc against libFLAC, libtheora and libvpx driven directly, each pair
// on the same input made in memory: 60 s of 16-bit stereo at 44.1 kHz for FLAC (preset 5, blocks
// of 4608), 100 pictures of a moving pattern at 352x288 for Theora (quality 48, key frames every
// 64) and VP8 (real-time speed, quantizer from quality 5, key frames every 60). Best of three
// rounds after a warm-up, in processor time of the calling thread, where all of the work runs;
// each round makes a new encoder, as the element does for a stream. Prints the time of each and,
// last, one line a codec with the ratio (time of the library over ours: above 1 means ours is
// faster; the library does the work, so about 1 is expected).
//
//   encoders_bench

#include <FLAC/stream_encoder.h>
#include <pmf/pmf.h>
#include <theora/theoraenc.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_support.h"

namespace {

using pmf::bench::thread_cpu_seconds;

constexpr int kRounds = 3;
constexpr int kRate = 44100, kSeconds = 60, kChunk = 4096;
constexpr int kWidth = 352, kHeight = 288, kPictures = 100;
constexpr std::size_t kPictureSize = kWidth * kHeight * 3 / 2;

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "encoders_bench: %s\n", what);
  std::exit(1);
}

template <typename Encode>
double best_time(Encode &&encode) {
  encode();  // warm-up
  double best = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    const double start = thread_cpu_seconds();
    encode();
    best = std::min(best, thread_cpu_seconds() - start);
  }
  return best;
}

// Pushes |chunks| of |size| bytes each, then end of stream, into the element |factory| set up
// by |configure|, with |caps_text|; the buffers it pushed.
template <typename Configure>
guint64 run_element(const char *factory, Configure &&configure, const char *caps_text,
                    const std::vector<const guint8 *> &chunks, std::size_t size,
                    PmfClockTime period) {
  PmfElement *element = pmf_element_factory_make(factory, nullptr);
  if (!element)
    fail(factory);
  configure(element);
  pmf::bench::DroppingRun run(element, PMF_FORMAT_TIME);
  PmfCaps *caps = pmf_caps_from_string(caps_text);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // The input's memory itself, as the library's side reads it: no copy.
    PmfBuffer *buffer = pmf_buffer_new();
    PMF_BUFFER_DATA(buffer) = const_cast<guint8 *>(chunks[i]);
    PMF_BUFFER_SIZE(buffer) = guint(size);
    pmf_buffer_set_caps(buffer, caps);
    PMF_BUFFER_TIMESTAMP(buffer) = i * period;
    PMF_BUFFER_DURATION(buffer) = period;
    if (pmf_pad_push(run.src(), buffer) != PMF_FLOW_OK)
      fail("an element refused its input");
  }
  pmf_pad_push_event(run.src(), pmf_event_new_eos());
  pmf_caps_unref(caps);
  return run.buffers_out();
}

// FLAC: the element and libFLAC's stream encoder writing into a callback that drops.
std::vector<gint16> flac_input() {
  std::vector<gint16> pcm(std::size_t(kRate) * kSeconds * 2);
  for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
    pcm[2 * i] = gint16(9000 * std::sin(2 * G_PI * 440 * double(i) / kRate) + int(i * 7 % 97));
    pcm[2 * i + 1] = gint16(7000 * std::sin(2 * G_PI * 660 * double(i) / kRate));
  }
  return pcm;
}

guint64 flac_library(const std::vector<gint16> &pcm) {
  FLAC__StreamEncoder *encoder = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(encoder, 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
  FLAC__stream_encoder_set_sample_rate(encoder, kRate);
  FLAC__stream_encoder_set_compression_level(encoder, 5);
  FLAC__stream_encoder_set_blocksize(encoder, 4608);
  guint64 writes = 0;
  const auto write = [](const FLAC__StreamEncoder *, const FLAC__byte[], size_t, uint32_t, uint32_t,
                        void *data) noexcept {
    ++*static_cast<guint64 *>(data);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  };
  if (FLAC__stream_encoder_init_stream(encoder, write, nullptr, nullptr, nullptr, &writes) !=
      FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    fail("libFLAC made no encoder");
  // The element widens each buffer to 32-bit samples the same way.
  std::vector<FLAC__int32> wide(kChunk * 2);
  for (std::size_t at = 0; at + kChunk * 2 <= pcm.size(); at += kChunk * 2) {
    for (std::size_t i = 0; i < wide.size(); ++i)
      wide[i] = pcm[at + i];
    FLAC__stream_encoder_process_interleaved(encoder, wide.data(), kChunk);
  }
  FLAC__stream_encoder_finish(encoder);
  FLAC__stream_encoder_delete(encoder);
  return writes;
}

// Pictures of a moving pattern, I420 with packed rows (the width is a multiple of 8).
std::vector<std::vector<guint8>> pictures() {
  std::vector<std::vector<guint8>> out;
  for (int n = 0; n < kPictures; ++n) {
    std::vector<guint8> p(kPictureSize, 128);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        p[std::size_t(y * kWidth + x)] = guint8(16 + ((x + 3 * n) ^ (y + n)) % 200);
    out.push_back(std::move(p));
  }
  return out;
}

guint64 theora_library(const std::vector<std::vector<guint8>> &frames) {
  th_info info;
  th_info_init(&info);
  info.frame_width = info.pic_width = kWidth;
  info.frame_height = info.pic_height = kHeight;
  info.fps_numerator = 25;
  info.fps_denominator = 1;
  info.aspect_numerator = info.aspect_denominator = 1;
  info.pixel_fmt = TH_PF_420;
  info.quality = 48;
  info.keyframe_granule_shift = 6;
  th_enc_ctx *encoder = th_encode_alloc(&info);
  th_info_clear(&info);
  if (!encoder)
    fail("libtheora made no encoder");
  ogg_uint32_t frequency = 64;
  th_encode_ctl(encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &frequency, sizeof frequency);
  int level = 1;
  th_encode_ctl(encoder, TH_ENCCTL_SET_SPLEVEL, &level, sizeof level);
  th_comment comment;
  th_comment_init(&comment);
  ogg_packet op;
  guint64 packets = 0;
  while (th_encode_flushheader(encoder, &comment, &op) > 0)
    ++packets;
  th_comment_clear(&comment);
  for (const auto &f : frames) {
    th_ycbcr_buffer planes;
    for (int c = 0; c < 3; ++c) {
      planes[c].width = c ? kWidth / 2 : kWidth;
      planes[c].height = c ? kHeight / 2 : kHeight;
      planes[c].stride = planes[c].width;
    }
    planes[0].data = const_cast<guint8 *>(f.data());
    planes[1].data = planes[0].data + kWidth * kHeight;
    planes[2].data = planes[1].data + kWidth * kHeight / 4;
    th_encode_ycbcr_in(encoder, planes);
    while (th_encode_packetout(encoder, 0, &op) > 0)
      ++packets;
  }
  th_encode_free(encoder);
  return packets;
}

guint64 vp8_library(const std::vector<std::vector<guint8>> &frames) {
  vpx_codec_enc_cfg_t cfg{};
  vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0);
  cfg.g_w = kWidth;
  cfg.g_h = kHeight;
  cfg.g_timebase.num = 1;
  cfg.g_timebase.den = 25;
  cfg.rc_end_usage = VPX_VBR;
  cfg.rc_min_quantizer = cfg.rc_max_quantizer = 32;
  cfg.kf_mode = VPX_KF_AUTO;
  cfg.kf_min_dist = 0;
  cfg.kf_max_dist = 60;
  cfg.g_threads = 1;
  vpx_codec_ctx_t context{};
  if (vpx_codec_enc_init(&context, vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK)
    fail("libvpx made no encoder");
  guint64 packets = 0;
  const auto take = [&] {
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t *packet = vpx_codec_get_cx_data(&context, &iter))
      if (packet->kind == VPX_CODEC_CX_FRAME_PKT)
        ++packets;
  };
  for (std::size_t i = 0; i < frames.size(); ++i) {
    vpx_image_t image;
    vpx_img_wrap(&image, VPX_IMG_FMT_I420, kWidth, kHeight, 1,
                 const_cast<guint8 *>(frames[i].data()));
    vpx_codec_encode(&context, &image, vpx_codec_pts_t(i), 1, 0, VPX_DL_REALTIME);
    take();
  }
  vpx_codec_encode(&context, nullptr, -1, 1, 0, VPX_DL_REALTIME);
  take();
  vpx_codec_destroy(&context);
  return packets;
}

struct Result {
  const char *ours_name, *theirs_name;
  double ours, theirs;
  guint64 ours_out, theirs_out;
};

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  std::vector<Result> results;

  const std::vector<gint16> pcm = flac_input();
  std::vector<const guint8 *> chunks;
  for (std::size_t at = 0; at + kChunk * 2 <= pcm.size(); at += kChunk * 2)
    chunks.push_back(reinterpret_cast<const guint8 *>(pcm.data() + at));
  Result flac{"flacenc", "libFLAC", 0, 0, 0, 0};
  flac.ours = best_time([&] {
    flac.ours_out = run_element(
        "flacenc", [](PmfElement *) {},
        "audio/x-raw-int, endianness=(int)1234, signed=(boolean)true, width=(int)16, "
        "depth=(int)16, rate=(int)44100, channels=(int)2",
        chunks, kChunk * 4, pmf_util_uint64_scale_int(kChunk, PMF_SECOND, kRate));
  });
  flac.theirs = best_time([&] { flac.theirs_out = flac_library(pcm); });
  results.push_back(flac);

  const auto frames = pictures();
  std::vector<const guint8 *> planes;
  for (const auto &f : frames)
    planes.push_back(f.data());
  const char *raw_caps =
      "video/x-raw-yuv, format=(fourcc)I420, width=(int)352, height=(int)288, "
      "framerate=(fraction)25/1";
  Result theora{"theoraenc", "libtheora", 0, 0, 0, 0};
  theora.ours = best_time([&] {
    theora.ours_out = run_element(
        "theoraenc", [](PmfElement *) {}, raw_caps, planes, kPictureSize, 40 * PMF_MSECOND);
  });
  theora.theirs = best_time([&] { theora.theirs_out = theora_library(frames); });
  results.push_back(theora);

  Result vp8{"vp8enc", "libvpx", 0, 0, 0, 0};
  vp8.ours = best_time([&] {
    vp8.ours_out = run_element(
        "vp8enc", [](PmfElement *e) { g_object_set(e, "speed", 2, nullptr); }, raw_caps, planes,
        kPictureSize, 40 * PMF_MSECOND);
  });
  vp8.theirs = best_time([&] { vp8.theirs_out = vp8_library(frames); });
  results.push_back(vp8);

  std::printf("%-12s %10s %10s\n", "encoder", "seconds", "outputs");
  for (const Result &r : results) {
    std::printf("%-12s %10.3f %10llu\n", r.ours_name, r.ours, (unsigned long long)r.ours_out);
    std::printf("%-12s %10.3f %10llu\n", r.theirs_name, r.theirs, (unsigned long long)r.theirs_out);
  }
  for (const Result &r : results)
    std::printf("%s vs %s, speed ratio (>1: %s faster): %.2f\n", r.ours_name, r.theirs_name,
                r.ours_name, r.theirs / r.ours);
  return 0;
}
