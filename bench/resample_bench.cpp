// The resampler behind legacyresample against libsoxr, speexdsp and libsamplerate, 44.1 kHz to
// 48 kHz stereo, 16-bit and 32-bit float, in one run. For each: the real-time factor on one
// thread (processing time over audio time, best of five; lower is faster), the
// signal-to-noise ratio of a 1 kHz sine (what is left after the best-fitting 1 kHz sine is
// taken out), and the images a 20.1 to 22 kHz sweep leaves between 22.1 and 24 kHz, relative
// to the sweep itself. Input goes in pieces of 1024 frames, as buffers of a pipeline would.
//
//   resample_bench [SECONDS]      (default 30 seconds of audio for the timing)

#include <samplerate.h>
#include <soxr.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <pmf/legacyresample/resample.h>

namespace {

// 48000/44100 reduces to 160/147, so a piece of 1024 frames becomes about 1115 output frames. The
// output buffers of 2 * kPiece frames below rest on this; a much larger ratio would make their
// loops take more calls per piece.
constexpr int kInRate = 44100;
constexpr int kOutRate = 48000;
constexpr int kChannels = 2;
constexpr int kPiece = 1024;  // frames handed over at a time
constexpr int kRounds = 5;

// --- signals -------------------------------------------------------------------------------

template <typename T>
T to_sample(double value);
template <>
float to_sample<float>(double value) {
  return static_cast<float>(value);
}
// Full scale is 32767 on both sides, so 1.0 becomes 32767 and from_sample turns it back into 1.0.
// The clamp keeps values beyond full scale from wrapping when narrowed to short.
template <>
short to_sample<short>(double value) {
  return static_cast<short>(std::lrint(std::clamp(value * 32767.0, -32768.0, 32767.0)));
}

// The sample type is told apart by its size: two bytes means 16-bit integers to be scaled down,
// anything else is taken as float already in the range of 1.0.
template <typename T>
double from_sample(T value) {
  return sizeof(T) == 2 ? value / 32767.0 : value;
}

// Interleaved stereo frames of |phase|(t), both channels alike, amplitude 0.5.
template <typename T, typename Phase>
std::vector<T> make_signal(double seconds, Phase phase) {
  // A fractional last frame is cut off. Three seconds give 132300 frames, or 264600 interleaved
  // samples.
  const auto frames = static_cast<std::size_t>(seconds * kInRate);
  std::vector<T> out(frames * kChannels);
  for (std::size_t i = 0; i < frames; ++i) {
    const T v = to_sample<T>(0.5 * std::sin(phase(double(i) / kInRate)));
    for (int c = 0; c < kChannels; ++c)
      out[i * kChannels + c] = v;
  }
  return out;
}

template <typename T>
std::vector<T> tone(double seconds) {
  return make_signal<T>(seconds, [](double t) { return 2.0 * M_PI * 1000.0 * t; });
}

// An input frequency f has its first image at 44100 - f, so a sweep from 20100 to 22000 Hz mirrors
// to 24000 down to 22100 Hz. This is the band sweep_images measures, and changing the limits here
// means changing its bands too.
constexpr double kSweepLow = 20100.0, kSweepHigh = 22000.0, kSweepSeconds = 2.0;

template <typename T>
std::vector<T> sweep() {
  return make_signal<T>(kSweepSeconds, [](double t) {
    const double slope = (kSweepHigh - kSweepLow) / kSweepSeconds;
    // The phase is the integral of the frequency, hence the factor 0.5. The slope is 950 Hz per
    // second, so the frequency is 21050 Hz after one second and 22000 Hz after two; without the
    // 0.5 the sweep would end at 23900 Hz.
    return 2.0 * M_PI * (kSweepLow * t + 0.5 * slope * t * t);
  });
}

// --- the resamplers, each converting a whole signal in pieces ------------------------------

template <typename T>
ResampleFormat legacy_format() {
  return sizeof(T) == 2 ? RESAMPLE_FORMAT_S16 : RESAMPLE_FORMAT_F32;
}

// Appends whatever output the state has ready. The vector first grows by the announced size and is
// then trimmed to what was really written. Sizes of the library are in bytes and those of the
// vector in samples, so each is divided by sizeof(T).
template <typename T>
void legacy_output(ResampleState *r, std::vector<T> &out) {
  const int size = resample_get_output_size(r);
  const std::size_t have = out.size();
  out.resize(have + std::size_t(size) / sizeof(T));
  const int written = resample_get_output_data(r, out.data() + have, size);
  out.resize(have + std::size_t(written) / sizeof(T));
}

template <typename T>
std::vector<T> run_legacy(const std::vector<T> &in, int method) {
  ResampleState *r = resample_new();
  resample_set_format(r, legacy_format<T>());
  resample_set_n_channels(r, kChannels);
  resample_set_input_rate(r, kInRate);
  resample_set_output_rate(r, kOutRate);
  resample_set_method(r, method);
  std::vector<T> out;
  // Room for the whole result, so that the resizing in legacy_output need not move it again and
  // again. For 30 seconds this is 2880000 samples plus 4096 to spare.
  out.reserve(in.size() * kOutRate / kInRate + 4096);
  // Here pos and n count interleaved samples, not frames as in the other runners, so the step is
  // kPiece * kChannels.
  for (std::size_t pos = 0; pos < in.size(); pos += kPiece * kChannels) {
    const std::size_t n = std::min<std::size_t>(kPiece * kChannels, in.size() - pos);
    // The signal outlives the state, so the library may read it in place.
    resample_add_input_data(r, const_cast<T *>(in.data() + pos), int(n * sizeof(T)), nullptr,
                            nullptr);
    legacy_output(r, out);
  }
  // The end has to be announced before the last read, which then collects the output still
  // outstanding.
  resample_input_eos(r);
  legacy_output(r, out);
  resample_free(r);
  return out;
}

// Two overloads under one name let run_speex stay a single template. Both lengths are in frames
// per channel and work both ways: on entry the frames offered and the room available, on return
// the frames consumed and written.
int speex_process(SpeexResamplerState *st, const short *in, spx_uint32_t *in_len, short *out,
                  spx_uint32_t *out_len) {
  return speex_resampler_process_interleaved_int(st, in, in_len, out, out_len);
}
int speex_process(SpeexResamplerState *st, const float *in, spx_uint32_t *in_len, float *out,
                  spx_uint32_t *out_len) {
  return speex_resampler_process_interleaved_float(st, in, in_len, out, out_len);
}

template <typename T>
std::vector<T> run_speex(const std::vector<T> &in, int quality) {
  int err = 0;
  SpeexResamplerState *st = speex_resampler_init(kChannels, kInRate, kOutRate, quality, &err);
  std::vector<T> out;
  std::vector<T> piece(kPiece * kChannels * 2);
  const std::size_t frames = in.size() / kChannels;
  // Feeds count frames, going round again with the rest whenever the resampler took less than it
  // was offered. The output room of 2048 frames exceeds the 1115 or so that a full piece yields.
  auto pump = [&](const T *data, std::size_t count) {
    while (count > 0) {
      spx_uint32_t in_len = spx_uint32_t(count);
      spx_uint32_t out_len = spx_uint32_t(piece.size() / kChannels);
      speex_process(st, data, &in_len, piece.data(), &out_len);
      out.insert(out.end(), piece.begin(), piece.begin() + out_len * kChannels);
      data += in_len * kChannels;
      count -= in_len;
    }
  };
  for (std::size_t pos = 0; pos < frames; pos += kPiece)
    pump(in.data() + pos * kChannels, std::min<std::size_t>(kPiece, frames - pos));
  // The filter's tail: as much silence as it holds back.
  std::vector<T> silence(std::size_t(speex_resampler_get_input_latency(st)) * kChannels);
  // The latency is counted in input frames, so this much silence pushes the last real samples
  // through the filter. It has to happen before the state is destroyed.
  pump(silence.data(), silence.size() / kChannels);
  speex_resampler_destroy(st);
  return out;
}

template <typename T>
std::vector<T> run_soxr(const std::vector<T> &in) {
  const soxr_datatype_t type = sizeof(T) == 2 ? SOXR_INT16_I : SOXR_FLOAT32_I;
  const soxr_io_spec_t io = soxr_io_spec(type, type);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread, to keep the timing comparable with the other engines.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t s = soxr_create(kInRate, kOutRate, kChannels, &error, &io, &quality, &runtime);
  if (error) {
    std::fprintf(stderr, "resample_bench: soxr: %s\n", error);
    std::exit(1);
  }
  std::vector<T> out;
  std::vector<T> piece(kPiece * kChannels * 2);
  const std::size_t frames = in.size() / kChannels;
  // The loop has no bound because one extra round is needed after the input. With 1500 frames the
  // rounds hand over 1024, then 476, then at pos 2048 a null pointer, which tells soxr that the
  // input has ended.
  for (std::size_t pos = 0;; pos += kPiece) {
    const bool last = pos >= frames;
    const std::size_t count = last ? 0 : std::min<std::size_t>(kPiece, frames - pos);
    const T *data = last ? nullptr : in.data() + pos * kChannels;
    std::size_t done = 0;
    do {
      std::size_t idone = 0, odone = 0;
      soxr_process(s, data ? data + done * kChannels : nullptr, count - done, &idone, piece.data(),
                   piece.size() / kChannels, &odone);
      out.insert(out.end(), piece.begin(), piece.begin() + odone * kChannels);
      done += idone;
      // In the closing round the loop condition stays true, so this is its way out: soxr is called
      // until it yields no more frames.
      if (last && odone == 0)
        break;
    } while (done < count || last);
    if (last)
      break;
  }
  soxr_delete(s);
  return out;
}

template <typename T>
std::vector<T> run_libsamplerate(const std::vector<T> &in) {
  int err = 0;
  SRC_STATE *src = src_new(SRC_SINC_FASTEST, kChannels, &err);
  std::vector<T> out;
  std::vector<float> fin(kPiece * kChannels), fout(kPiece * kChannels * 2);
  std::vector<short> sout(fout.size());
  const std::size_t frames = in.size() / kChannels;
  // The last round hands over no input and ends it.
  for (std::size_t pos = 0; pos < frames + kPiece; pos += kPiece) {
    const std::size_t count = pos < frames ? std::min<std::size_t>(kPiece, frames - pos) : 0;
    const float *data;
    // libsamplerate works on floats only. The 16-bit run therefore converts each piece on the way
    // in and out, and that work is part of its measured time.
    if constexpr (sizeof(T) == 2) {
      src_short_to_float_array(in.data() + pos * kChannels, fin.data(), int(count * kChannels));
      data = fin.data();
    } else {
      data = in.data() + pos * kChannels;
    }
    SRC_DATA d{};
    d.src_ratio = double(kOutRate) / kInRate;
    // Set only in the closing round, where count is 0. The inner loop then repeats with no input
    // until a call generates no frames, which empties the filter.
    d.end_of_input = count == 0;
    std::size_t done = 0;
    do {
      d.data_in = data + done * kChannels;
      d.input_frames = long(count - done);
      d.data_out = fout.data();
      d.output_frames = long(fout.size() / kChannels);
      src_process(src, &d);
      const std::size_t produced = std::size_t(d.output_frames_gen) * kChannels;
      if constexpr (sizeof(T) == 2) {
        src_float_to_short_array(fout.data(), sout.data(), int(produced));
        out.insert(out.end(), sout.begin(), sout.begin() + long(produced));
      } else {
        out.insert(out.end(), fout.begin(), fout.begin() + long(produced));
      }
      done += std::size_t(d.input_frames_used);
      if (d.end_of_input && d.output_frames_gen == 0)
        break;
    } while (done < count || d.end_of_input);
  }
  src_delete(src);
  return out;
}

// --- measures ------------------------------------------------------------------------------

template <typename T>
std::vector<double> channel0(const std::vector<T> &out) {
  // One channel is enough, since make_signal writes the same value to both.
  std::vector<double> x(out.size() / kChannels);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = from_sample(out[i * kChannels]);
  return x;
}

// Signal-to-noise ratio in dB of a 1 kHz tone at the output rate, away from both ends.
double tone_snr(const std::vector<double> &x) {
  // Leaves out 0.1 s at each end, where the filter starts and runs out. The signal must be longer
  // than 9600 samples, as the subtraction below is unsigned.
  const std::size_t skip = 4800;
  const std::size_t n = x.size() - 2 * skip;
  // Least squares on sin, cos and a constant (the three are nearly orthogonal over whole
  // periods, so a projection does).
  const std::size_t periods = n / 48 * 48;
  // A 1 kHz period is 48 samples at the output rate, and periods is a sample count rounded down to
  // a multiple of it. Two seconds of tone leave 86400 samples, or 1800 periods. Fitting both sine
  // and cosine matches any phase, so a resampler's delay does not count as noise.
  double s = 0, c = 0, dc = 0;
  for (std::size_t i = 0; i < periods; ++i) {
    const double w = 2.0 * M_PI * 1000.0 * double(i) / kOutRate;
    s += x[skip + i] * std::sin(w);
    c += x[skip + i] * std::cos(w);
    dc += x[skip + i];
  }
  // Over whole periods the squares of sine and cosine each sum to half the sample count, so 2/N
  // turns the sums into amplitudes. The constant term needs only 1/N.
  s *= 2.0 / double(periods);
  c *= 2.0 / double(periods);
  dc /= double(periods);
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < periods; ++i) {
    const double w = 2.0 * M_PI * 1000.0 * double(i) / kOutRate;
    const double fit = s * std::sin(w) + c * std::cos(w) + dc;
    signal += fit * fit;
    noise += (x[skip + i] - fit) * (x[skip + i] - fit);
  }
  return 10.0 * std::log10(signal / std::max(noise, 1e-300));
}

// In-place radix-2 transform without scaling; the length must be a power of two. Callers that
// compare energies within one spectrum need no scaling, as it cancels.
void fft(std::vector<std::complex<double>> &a) {
  const std::size_t n = a.size();
  // Puts the elements in bit-reversed order, with j counting up from the top bit. For n = 8, j
  // runs 4, 2, 6, 1 and so on; i = 1 swaps with 4, and the test i < j keeps i = 4 from swapping
  // them back.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1)
      j ^= bit;
    j ^= bit;
    if (i < j)
      std::swap(a[i], a[j]);
  }
  // Joins neighbouring transforms of half the length into ones of length len, from pairs up to the
  // whole array.
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI / double(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1.0;
      for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Energy of the sweep's images (22.1 to 24 kHz) over that of the sweep (20 to 22.05 kHz),
// in dB, from a Hann-windowed spectrum of the output.
double sweep_images(const std::vector<double> &x) {
  // Needs at least 73728 samples; the two-second sweep gives about 96000. The skipped start keeps
  // the filter's onset out of the spectrum, and the length suits fft.
  const std::size_t n = 65536, skip = 8192;
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < n; ++i)
    a[i] = x[skip + i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n)));
  fft(a);
  double in_band = 0, images = 0;
  // The input is real, so the upper half of the spectrum mirrors the lower and is left out. Bins
  // are about 0.73 Hz apart, and the last one, n / 2, is 24000 Hz.
  for (std::size_t k = 0; k <= n / 2; ++k) {
    const double f = double(k) * kOutRate / double(n);
    const double e = std::norm(a[k]);
    // Bins from 22050 up to 22100 Hz belong to neither sum, which keeps the edge of the sweep from
    // being counted as an image.
    if (f >= 20000.0 && f < 22050.0)
      in_band += e;
    if (f >= 22100.0)
      images += e;
  }
  return 10.0 * std::log10(std::max(images, 1e-300) / in_band);
}

// --- the table -----------------------------------------------------------------------------

template <typename T>
struct Engine {
  const char *name;
  // A plain function pointer: the lambdas in the table capture nothing and so convert to it, while
  // fixing the method or quality that their runner takes.
  std::vector<T> (*run)(const std::vector<T> &);
};

template <typename T>
const Engine<T> kEngines[] = {
    {"legacyresample (reference method)",
     [](const std::vector<T> &in) { return run_legacy(in, 0); }},
    {"legacyresample (table method)", [](const std::vector<T> &in) { return run_legacy(in, 1); }},
    {"speexdsp quality 4", [](const std::vector<T> &in) { return run_speex(in, 4); }},
    {"libsoxr HQ", run_soxr<T>},
    {"libsamplerate sinc fastest", run_libsamplerate<T>},
};

template <typename T>
void table(const char *format, double seconds, double *speex_rtf, double *legacy_rtf) {
  const std::vector<T> timing_input = tone<T>(seconds);
  const std::vector<T> tone_input = tone<T>(2.0);
  const std::vector<T> sweep_input = sweep<T>();
  for (const Engine<T> &engine : kEngines<T>) {
    double best = 1e300;
    for (int round = 0; round < kRounds; ++round) {
      // The time covers creating and freeing the resampler and growing the output, not just the
      // filtering. The result is released only after the clock has been read.
      const auto begin = std::chrono::steady_clock::now();
      const std::vector<T> out = engine.run(timing_input);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
      best = std::min(best, took.count());
      // A coarse check that only warns. A full result has about 8.8 % more samples than the input,
      // for 30 seconds 2880000 against 2646000.
      if (out.size() < timing_input.size())
        std::fprintf(stderr, "%s: short output\n", engine.name);
    }
    // If 30 seconds of audio take 0.3 s, the factor is 0.01 and the next column shows 100 times
    // real time.
    const double rtf = best / seconds;
    const double snr = tone_snr(channel0(engine.run(tone_input)));
    const double images = sweep_images(channel0(engine.run(sweep_input)));
    std::printf("%-36s %-6s %10.5f %12.0f %12.1f %14.1f\n", engine.name, format, rtf, 1.0 / rtf,
                snr, images);
    // The two engines for the final ratio are found by name. These strings must match the entries
    // of kEngines exactly, or main keeps its initial zeros and the ratio means nothing.
    if (std::string(engine.name) == "speexdsp quality 4")
      *speex_rtf = rtf;
    if (std::string(engine.name) == "legacyresample (reference method)")
      *legacy_rtf = rtf;
  }
}

}  // namespace

int main(int argc, char **argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  // Text that is not a number reads as 0 and ends here. Written as a negated comparison, the test
  // turns away NaN as well.
  if (!(seconds >= 3.0)) {
    std::fprintf(stderr, "usage: resample_bench [SECONDS >= 3]\n");
    return 2;
  }
  resample_init();
  std::printf("44100 Hz -> 48000 Hz, stereo, %.0f s of audio, best of %d, one thread\n\n", seconds,
              kRounds);
  std::printf("%-36s %-6s %10s %12s %12s %14s\n", "resampler", "format", "RTF", "x real time",
              "SNR 1k (dB)", "images (dB)");
  double speex16 = 0, legacy16 = 0, speexf = 0, legacyf = 0;
  table<short>("S16", seconds, &speex16, &legacy16);
  table<float>("F32", seconds, &speexf, &legacyf);
  // Speex's time is the numerator: factors of 0.004 for speexdsp and 0.002 for legacyresample
  // print 2.00. Both table calls must have run by now to fill in the four values.
  std::printf(
      "\nratio legacyresample / speexdsp quality 4 (above 1: legacyresample is faster): "
      "%.2f (S16), %.2f (F32)\n",
      speex16 / legacy16, speexf / legacyf);
  return 0;
}
