// Decoding speed of jp2kdec against libopenjp2 itself, on the same images in memory, in the
// same process and run. ffmpeg draws a 1280x720 test picture at bench time and opj_compress
// encodes it (lossless, 6 resolutions, one tile); jp2kdec gets it pushed kFrames times as
// "image/x-jpc" and hands every 24-bit RGB frame to a sink pad that drops it; libopenjp2 gets
// the same bytes through a memory stream, decodes them and packs the three components into an
// RGB frame, which is the work jp2kdec adds around the library. Each side runs a round to
// warm up, then the best of kRounds counts. Prints both rates in frames per second and last
// their ratio (above 1: jp2kdec is faster; the library does the work, so it stays near 1).
//
//   jp2kdec_bench [IMAGE.j2k]

#include <pmf/pmf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "plugins-teskor/ext/jp2k/openjpeg_io.h"

namespace {

constexpr int kFrames = 10;
constexpr int kRounds = 5;

using pmf::bench::Clock;
using pmf::bench::seconds_since;

bool run(const std::vector<std::string> &args) {
  return pmf::bench::run_program("jp2kdec_bench", args);
}

// Seconds jp2kdec takes for kFrames copies of |image|.
double element_once(const std::string &image, guint64 *frames) {
  PmfElement *dec = pmf_element_factory_make("jp2kdec", nullptr);
  if (!dec) {
    std::fprintf(stderr, "jp2kdec_bench: no jp2kdec element\n");
    std::exit(1);
  }
  pmf::bench::DroppingRun run(dec, PMF_FORMAT_TIME);
  PmfCaps *caps =
      pmf_caps_from_string("image/x-jpc, framerate = (fraction) 25/1, fourcc = (fourcc) sRGB");
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kFrames; ++i) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(image.size()));
    std::memcpy(PMF_BUFFER_DATA(buffer), image.data(), image.size());
    pmf_buffer_set_caps(buffer, caps);
    PMF_BUFFER_TIMESTAMP(buffer) = PmfClockTime(i) * PMF_SECOND / 25;
    if (pmf_pad_push(run.src(), buffer) != PMF_FLOW_OK) {
      std::fprintf(stderr, "jp2kdec_bench: jp2kdec refused the image\n");
      std::exit(1);
    }
  }
  const double seconds = seconds_since(start);
  pmf_caps_unref(caps);
  *frames = run.buffers_out();
  return seconds;
}

// Seconds libopenjp2 takes to decode kFrames copies of |image| into packed RGB frames.
double library_once(const std::string &image, guint64 *frames) {
  using namespace pmf::jp2k;
  std::vector<guint8> rgb;
  *frames = 0;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kFrames; ++i) {
    MemoryInput input{reinterpret_cast<const std::uint8_t *>(image.data()), image.size(), 0};
    Stream stream = open_memory_input(&input);
    Codec codec(opj_create_decompress(OPJ_CODEC_J2K));
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t *raw = nullptr;
    if (!opj_setup_decoder(codec.get(), &parameters) ||
        !opj_read_header(stream.get(), codec.get(), &raw)) {
      std::fprintf(stderr, "jp2kdec_bench: libopenjp2 refused the image\n");
      std::exit(1);
    }
    Image decoded(raw);
    if (!opj_decode(codec.get(), stream.get(), decoded.get()) ||
        !opj_end_decompress(codec.get(), stream.get()) || decoded->numcomps != 3) {
      std::fprintf(stderr, "jp2kdec_bench: libopenjp2 could not decode the image\n");
      std::exit(1);
    }
    const std::size_t pixels = std::size_t(decoded->comps[0].w) * decoded->comps[0].h;
    rgb.resize(pixels * 3);
    for (int c = 0; c < 3; ++c) {
      const OPJ_INT32 *samples = decoded->comps[c].data;
      for (std::size_t p = 0; p < pixels; ++p)
        rgb[p * 3 + c] = guint8(samples[p]);
    }
    ++*frames;
  }
  return seconds_since(start);
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  const std::string image = pmf::bench::load_input(
      "jp2kdec_bench", argc, argv, "bench.j2k",
      [](const std::string &dir, const std::string &path) {
        const std::string picture = dir + "/bench.ppm";
        const bool ok =
            run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "testsrc2=size=1280x720", "-frames:v", "1", "-pix_fmt", "rgb24", picture}) &&
            run({"opj_compress", "-i", picture, "-o", path, "-SOP"});
        g_remove(picture.c_str());
        return ok;
      });
  if (image.empty())
    return 1;

  // Round 0 warms both up and is not counted.
  double ours = 1e9, theirs = 1e9;
  guint64 our_frames = 0, their_frames = 0;
  for (int round = 0; round <= kRounds; ++round) {
    const double a = element_once(image, &our_frames);
    const double b = library_once(image, &their_frames);
    if (round == 0)
      continue;
    ours = std::min(ours, a);
    theirs = std::min(theirs, b);
  }
  std::printf("image: %zu bytes, 1280x720 RGB, lossless, decoded %d times a round\n", image.size(),
              kFrames);
  std::printf("jp2kdec: %.1f frames/s (%" G_GUINT64_FORMAT " frames)\n", kFrames / ours,
              our_frames);
  std::printf("libopenjp2 opj_decode + RGB packing: %.1f frames/s (%" G_GUINT64_FORMAT " frames)\n",
              kFrames / theirs, their_frames);
  std::printf("ratio jp2kdec / libopenjp2 (above 1: jp2kdec is faster): %.2f\n", theirs / ours);
  return 0;
}
