// Speed of the 10-band equaliser beside sox running ten "equalizer" effects with the same
// centres, widths (Hz) and gains, on the same 48 kHz stereo float samples: seconds of audio
// filtered per second by each, and last their ratio (ours over sox's; 1 or more is the aim).
//
//   equalizer_bench [SECONDS]   (seconds of audio, 60 by default)
//
// Ours: "equalizer-nbands" from the registry between a pad the bench pushes 4096-frame buffers
// into and one that drops them, timed on the pushing thread's processor clock. sox: the sox
// program on a raw file of the same samples, timed once with the ten effects and once without
// any, the difference being the filtering; libsox itself is not linked here.

#include "bench/bench_support.h"

#include <pmf/pmf.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBands = 10;
constexpr int kFramesPerBuffer = 4096;

struct Band {
  double freq, width, gain;
};

// Seconds sox takes to copy |input| to nowhere through |effects|.
double sox_seconds(const std::string &input, const std::vector<std::string> &effects) {
  std::vector<std::string> args = {"sox",
                                   "-r",
                                   std::to_string(kRate),
                                   "-e",
                                   "floating-point",
                                   "-b",
                                   "32",
                                   "-c",
                                   "2",
                                   "-t",
                                   "raw",
                                   input,
                                   "-t",
                                   "raw",
                                   "-r",
                                   std::to_string(kRate),
                                   "-e",
                                   "floating-point",
                                   "-b",
                                   "32",
                                   "-c",
                                   "2",
                                   "/dev/null"};
  args.insert(args.end(), effects.begin(), effects.end());
  const pmf::bench::Clock::time_point start = pmf::bench::Clock::now();
  if (!pmf::bench::run_program("equalizer_bench", args))
    std::exit(1);
  return pmf::bench::seconds_since(start);
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const std::size_t frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<float> samples(frames * 2);
  guint32 noise = 12345;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    samples[i] = static_cast<float>(0.2 * std::sin(0.01 * static_cast<double>(i)) +
                                    0.1 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5));
  }

  PmfElement *eq = pmf_element_factory_make("equalizer-nbands", nullptr);
  if (!eq) {
    std::fprintf(stderr, "equalizer_bench: no equalizer-nbands in the registry\n");
    return 1;
  }
  // Gains of ±6 dB in turn; the centres and widths the element spreads over 20 Hz to 20 kHz.
  std::vector<Band> bands;
  for (guint i = 0; i < kBands; ++i) {
    PmfObject *band = pmf_child_proxy_get_child_by_index(PMF_CHILD_PROXY(eq), i);
    const double gain = i % 2 ? -6.0 : 6.0;
    g_object_set(band, "gain", gain, nullptr);
    Band b{0, 0, gain};
    g_object_get(band, "freq", &b.freq, "bandwidth", &b.width, nullptr);
    bands.push_back(b);
    pmf_object_unref(band);
  }

  double ours;
  {
    pmf::bench::DroppingRun run(eq, PMF_FORMAT_TIME);
    PmfCaps *caps = pmf_caps_new_simple("audio/x-raw-float", "width", G_TYPE_INT, 32, "endianness",
                                        G_TYPE_INT, G_BYTE_ORDER, "rate", G_TYPE_INT, kRate,
                                        "channels", G_TYPE_INT, 2, nullptr);
    const double start = pmf::bench::thread_cpu_seconds();
    for (std::size_t at = 0; at < frames; at += kFramesPerBuffer) {
      const std::size_t n = std::min<std::size_t>(kFramesPerBuffer, frames - at);
      PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(n * 8));
      std::memcpy(PMF_BUFFER_DATA(buffer), &samples[at * 2], n * 8);
      pmf_buffer_set_caps(buffer, caps);
      if (pmf_pad_push(run.src(), buffer) != PMF_FLOW_OK) {
        std::fprintf(stderr, "equalizer_bench: the equaliser refused data\n");
        return 1;
      }
    }
    ours = pmf::bench::thread_cpu_seconds() - start;
    pmf_caps_unref(caps);
  }

  gchar *dir = g_dir_make_tmp("pmf-bench-XXXXXX", nullptr);
  const std::string input = std::string(dir) + "/samples.raw";
  g_file_set_contents(input.c_str(), reinterpret_cast<const gchar *>(samples.data()),
                      static_cast<gssize>(samples.size() * 4), nullptr);
  std::vector<std::string> effects;
  for (const Band &b : bands) {
    effects.insert(effects.end(), {"equalizer", std::to_string(b.freq),
                                   std::to_string(b.width) + "h", std::to_string(b.gain)});
  }
  const double sox = sox_seconds(input, effects) - sox_seconds(input, {});
  g_remove(input.c_str());
  g_rmdir(dir);
  g_free(dir);

  std::printf("equalizer-nbands: %.1f s of audio per second\n", seconds / ours);
  std::printf("sox equalizer x10: %.1f s of audio per second\n", seconds / sox);
  std::printf("ratio: %.2f\n", sox / ours);
  return 0;
}
