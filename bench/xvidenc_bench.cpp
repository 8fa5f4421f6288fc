// xvidenc against libxvidcore driven directly, on the same I420 frames drawn in memory (a
// moving pattern at 352x288, 25 frames a second). Both encode with the element's default
// motion search and frame flags, one B-frame and a constant quantizer of 4, best of three
// rounds after a warm-up; each round makes a new encoder, as the element does at caps time.
// Prints frames per second for each; the last line is the ratio (time of libxvidcore over
// ours: above 1 means ours is faster; the library does the work, so about 1 is expected).
//
//   xvidenc_bench [FRAMES]      (default 150 frames)

#include <pmf/pmf.h>
#include <xvid.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"

namespace {

using pmf::bench::Clock;
using pmf::bench::seconds_since;

constexpr int kWidth = 352, kHeight = 288, kRounds = 3, kQuantizer = 4;
constexpr int kVersion = XVID_MAKE_VERSION(1, 2, 2);

std::vector<guint8> frame(int n) {
  std::vector<guint8> out(kWidth * kHeight * 3 / 2);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      out[y * kWidth + x] = guint8(16 + ((x + 3 * n) ^ (y + n)) % 200);
  std::memset(out.data() + kWidth * kHeight, 128, kWidth * kHeight / 2);
  return out;
}

// One run of xvidenc over |frames|; the number of buffers it pushed.
guint64 encode_with_element(const std::vector<std::vector<guint8>> &frames) {
  PmfElement *enc = pmf_element_factory_make("xvidenc", nullptr);
  if (!enc) {
    std::fprintf(stderr, "xvidenc_bench: no xvidenc\n");
    std::exit(1);
  }
  g_object_set(enc, "pass", 3, "quantizer", kQuantizer, "max-bframes", 1, nullptr);
  pmf::bench::DroppingRun run(enc, PMF_FORMAT_TIME);
  PmfCaps *caps = pmf_caps_from_string(
      "video/x-raw-yuv, format = (fourcc) I420, width = (int) 352, height = (int) 288, "
      "framerate = (fraction) 25/1");
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The frame's memory itself, as the library's side reads it: no copy.
    PmfBuffer *buffer = pmf_buffer_new();
    PMF_BUFFER_DATA(buffer) = const_cast<guint8 *>(frames[i].data());
    PMF_BUFFER_SIZE(buffer) = guint(frames[i].size());
    pmf_buffer_set_caps(buffer, caps);
    PMF_BUFFER_TIMESTAMP(buffer) = i * 40 * PMF_MSECOND;
    if (pmf_pad_push(run.src(), buffer) != PMF_FLOW_OK) {
      std::fprintf(stderr, "xvidenc_bench: xvidenc refused a frame\n");
      std::exit(1);
    }
  }
  pmf_pad_push_event(run.src(), pmf_event_new_eos());
  pmf_caps_unref(caps);
  return run.buffers_out();
}

// The same work on the library: its encoder made as xvidenc makes it, every frame encoded
// into a buffer of the same size, then drained.
guint64 encode_with_library(const std::vector<std::vector<guint8>> &frames) {
  xvid_plugin_single_t single = {};
  single.version = kVersion;
  single.bitrate = 1800000;
  xvid_enc_zone_t zone = {};
  zone.mode = XVID_ZONE_QUANT;
  zone.increment = kQuantizer;
  zone.base = 1;
  xvid_enc_plugin_t plugin = {xvid_plugin_single, &single};
  xvid_enc_create_t create = {};
  create.version = kVersion;
  create.width = kWidth;
  create.height = kHeight;
  create.fbase = 25;
  create.fincr = 1;
  create.max_bframes = 1;
  create.bquant_ratio = 150;
  create.bquant_offset = 100;
  create.global = 0;  // unpacked, as xvidenc codes
  create.max_key_interval = 250;
  create.min_quant[0] = create.min_quant[1] = create.min_quant[2] = 2;
  create.max_quant[0] = create.max_quant[1] = create.max_quant[2] = 31;
  create.zones = &zone;
  create.num_zones = 1;
  create.plugins = &plugin;
  create.num_plugins = 1;
  if (xvid_encore(NULL, XVID_ENC_CREATE, &create, NULL) < 0) {
    std::fprintf(stderr, "xvidenc_bench: libxvidcore made no encoder\n");
    std::exit(1);
  }
  const int size = 2 * kWidth * kHeight * 3 / 2 + 4096;
  std::vector<guint8> out(size);
  xvid_enc_frame_t record = {};
  record.version = kVersion;
  record.par = XVID_PAR_11_VGA;
  record.vop_flags =
      XVID_VOP_HALFPEL | XVID_VOP_MODEDECISION_RD | XVID_VOP_INTER4V | XVID_VOP_HQACPRED;
  record.motion = 1108 | XVID_ME_CHROMA_PVOP | XVID_ME_CHROMA_BVOP;
  record.type = XVID_TYPE_AUTO;
  guint64 outputs = 0;
  for (const std::vector<guint8> &f : frames) {
    xvid_enc_frame_t frame = record;
    frame.bitstream = out.data();
    frame.length = size;
    frame.input.csp = XVID_CSP_I420;
    frame.input.plane[0] = const_cast<guint8 *>(f.data());
    frame.input.plane[1] = const_cast<guint8 *>(f.data()) + kWidth * kHeight;
    frame.input.plane[2] = const_cast<guint8 *>(f.data()) + kWidth * kHeight * 5 / 4;
    frame.input.stride[0] = kWidth;
    frame.input.stride[1] = frame.input.stride[2] = kWidth / 2;
    if (xvid_encore(create.handle, XVID_ENC_ENCODE, &frame, NULL) > 0)
      ++outputs;
  }
  // The frames held for B-frames come out of calls without input, up to the end code.
  for (guint64 held = frames.size() - outputs; held > 0; --held) {
    xvid_enc_frame_t frame = {};
    frame.version = kVersion;
    frame.input.csp = XVID_CSP_NULL;
    frame.bitstream = out.data();
    frame.length = size;
    if (xvid_encore(create.handle, XVID_ENC_ENCODE, &frame, NULL) <= 0)
      break;
    ++outputs;
  }
  xvid_encore(create.handle, XVID_ENC_DESTROY, NULL, NULL);
  return outputs;
}

template <typename Encode>
double best_time(Encode &&encode) {
  encode();  // warm-up
  double best = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    const Clock::time_point start = Clock::now();
    encode();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 150;
  if (count <= 0) {
    std::fprintf(stderr, "usage: xvidenc_bench [FRAMES]\n");
    return 2;
  }
  std::vector<std::vector<guint8>> frames;
  for (int i = 0; i < count; ++i)
    frames.push_back(frame(i));
  xvid_gbl_init_t init = {};
  init.version = kVersion;
  xvid_global(NULL, XVID_GBL_INIT, &init, NULL);

  guint64 ours_out = 0, theirs_out = 0;
  const double ours = best_time([&] { ours_out = encode_with_element(frames); });
  const double theirs = best_time([&] { theirs_out = encode_with_library(frames); });
  std::printf("%-12s %12s %10s\n", "encoder", "frames/s", "outputs");
  std::printf("%-12s %12.1f %10llu\n", "xvidenc", count / ours, (unsigned long long)ours_out);
  std::printf("%-12s %12.1f %10llu\n", "libxvidcore", count / theirs,
              (unsigned long long)theirs_out);
  std::printf("xvidenc vs libxvidcore, speed ratio (>1: xvidenc faster): %.2f\n", theirs / ours);
  return 0;
}
