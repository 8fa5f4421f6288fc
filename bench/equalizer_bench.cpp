// Speed of the 10-band equaliser beside libsox running ten "equalizer" effects with the same
// centres, widths (Hz) and gains, on the same 48 kHz stereo float samples in memory: seconds of
// audio filtered per second by each, and last their ratio (ours over libsox's; 1 or more is the
// aim).
//
//   equalizer_bench [SECONDS]   (seconds of audio, 60 by default)
//
// Ours: "equalizer-nbands" from the registry between a pad the bench pushes 4096-frame buffers
// into and one that drops them. libsox: an effects chain from the samples in memory through the
// ten effects to its null output, in this process, less the same chain without the effects (its
// reading and writing). Both timed on this thread's processor clock.

#include "bench/bench_support.h"

#include <pmf/pmf.h>
#include <sox.h>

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

// Processor seconds libsox takes to carry |samples| from memory to its null output through the
// equalizer effects of |bands| (none: the carrying alone).
double sox_seconds(const std::vector<float> &samples, const std::vector<Band> &bands) {
  sox_signalinfo_t signal = {};
  signal.rate = kRate;
  signal.channels = 2;
  signal.precision = 32;
  sox_encodinginfo_t encoding = {};
  encoding.encoding = SOX_ENCODING_FLOAT;
  encoding.bits_per_sample = 32;
  sox_format_t *in = sox_open_mem_read(const_cast<float *>(samples.data()),
                                       samples.size() * sizeof(float), &signal, &encoding, "raw");
  sox_format_t *out = sox_open_write("", &in->signal, &in->encoding, "null", nullptr, nullptr);
  if (!in || !out) {
    std::fprintf(stderr, "equalizer_bench: libsox cannot open its input or output\n");
    std::exit(1);
  }
  sox_effects_chain_t *chain = sox_create_effects_chain(&in->encoding, &out->encoding);
  sox_signalinfo_t interm = in->signal;
  auto add = [&](const char *name, int argc, char **argv) {
    sox_effect_t *e = sox_create_effect(sox_find_effect(name));
    if (sox_effect_options(e, argc, argv) != SOX_SUCCESS ||
        sox_add_effect(chain, e, &interm, &in->signal) != SOX_SUCCESS) {
      std::fprintf(stderr, "equalizer_bench: libsox refuses the effect %s\n", name);
      std::exit(1);
    }
    free(e);
  };
  char *input_args[] = {reinterpret_cast<char *>(in)};
  add("input", 1, input_args);
  for (const Band &b : bands) {
    std::string freq = std::to_string(b.freq), width = std::to_string(b.width) + "h",
                gain = std::to_string(b.gain);
    char *args[] = {freq.data(), width.data(), gain.data()};
    add("equalizer", 3, args);
  }
  char *output_args[] = {reinterpret_cast<char *>(out)};
  add("output", 1, output_args);
  const double start = pmf::bench::thread_cpu_seconds();
  sox_flow_effects(chain, nullptr, nullptr);
  const double took = pmf::bench::thread_cpu_seconds() - start;
  sox_delete_effects_chain(chain);
  sox_close(out);
  sox_close(in);
  return took;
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

  if (sox_init() != SOX_SUCCESS) {
    std::fprintf(stderr, "equalizer_bench: libsox does not start\n");
    return 1;
  }
  const double sox = sox_seconds(samples, bands) - sox_seconds(samples, {});
  sox_quit();

  std::printf("equalizer-nbands: %.1f s of audio per second\n", seconds / ours);
  std::printf("libsox equalizer x10: %.1f s of audio per second\n", seconds / sox);
  std::printf("ratio: %.2f\n", sox / ours);
  return 0;
}
