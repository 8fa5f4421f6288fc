/* The two interpolation methods over one frame loop: the reference method evaluates the
 * windowed-sinc kernel (from a table of its values between integer rates, otherwise with one
 * sine per output frame), the table method reads it from a Functable built once per
 * configuration. */
#include <cmath>
#include <cstring>
#include <type_traits>

#include <pmf/legacyresample/kerneltable.h>
#include <pmf/legacyresample/resample.h>
#include <pmf/legacyresample/resample_debug.h>

namespace {

void reinit_history(ResampleState *r) {
  g_free(r->buffer);
  r->buffer_len = r->filter_length * r->sample_size;
  r->buffer = static_cast<unsigned char *>(g_malloc0(MAX(r->buffer_len, 1)));
  r->buffer_filled = 0;
  r->i_inc = r->o_rate / r->i_rate;
  r->o_inc = r->i_rate / r->o_rate;
  r->i_start = -r->i_inc * r->filter_length;
  r->sinc_scale = 1.0;
}

/* How far one computation goes: the frames it makes and the input frames it pulls on the way,
 * found by running the timing alone. `starved` when the queue runs dry before the output
 * space is full; the pulls then include those made for the frame that could not be
 * finished. */
struct Plan {
  int frames = 0;
  int pulls = 0;
  bool starved = false;
};

Plan plan(const ResampleState *r) {
  const int available = audioresample_buffer_queue_get_depth(r->queue) / r->sample_size;
  const int room = r->o_size / r->sample_size;
  double i_start = r->i_start;
  Plan p;
  while (p.frames < room) {
    double midpoint = i_start + (r->filter_length - 1) * 0.5 * r->i_inc;
    while (midpoint < -0.5 * r->i_inc) {
      if (p.pulls == available) {
        p.starved = true;
        return p;
      }
      p.pulls++;
      i_start += r->i_inc;
      midpoint += r->i_inc;
    }
    p.frames++;
    i_start -= 1.0;
  }
  return p;
}

/* The history followed by the input frames a computation pulls, so that each output frame
 * reads its window in place: the window of an output frame starts `pulled` frames in. */
unsigned char *make_window(ResampleState *r, int pulls) {
  const gsize size = static_cast<gsize>(r->buffer_len) + static_cast<gsize>(pulls) * r->sample_size;
  auto *window = static_cast<unsigned char *>(g_malloc(MAX(size, 1)));
  if (r->buffer_len > 0)
    std::memcpy(window, r->buffer, r->buffer_len);
  if (pulls > 0) {
    AudioresampleBuffer *input = audioresample_buffer_queue_pull(r->queue, pulls * r->sample_size);
    std::memcpy(window + r->buffer_len, input->data, pulls * r->sample_size);
    audioresample_buffer_unref(input);
  }
  return window;
}

/* Keeps the last `filter_length` frames of the window as the history. */
void keep_history(ResampleState *r, const unsigned char *window, int pulls) {
  if (r->buffer_len > 0)
    std::memcpy(r->buffer, window + pulls * r->sample_size, r->buffer_len);
  r->buffer_filled = static_cast<int>(
      MIN(static_cast<gint64>(r->buffer_filled) + static_cast<gint64>(pulls) * r->sample_size,
          r->buffer_len));
}

template <typename T>
void store(unsigned char *out, double acc) {
  T value;
  if constexpr (std::is_same_v<T, gint16>)
    value = static_cast<T>(std::nearbyint(CLAMP(acc, -32768.0, 32767.0)));
  else if constexpr (std::is_same_v<T, gint32>)
    value = static_cast<T>(std::nearbyint(CLAMP(acc, -2147483648.0, 2147483647.0)));
  else
    value = static_cast<T>(acc);
  std::memcpy(out, &value, sizeof(T));
}

/* Writes one output frame: for each channel the weighted sum of the window's frames.
 * kChannels 0 stands for any channel count, summed tap after tap; for one or two channels the
 * taps are summed in four interleaved runs, so that the additions need not wait for one
 * another. */
template <typename T, int kChannels>
void write_frame(ResampleState *r, const unsigned char *window, const double *weights,
                 double *acc) {
  const int channels = kChannels > 0 ? kChannels : r->n_channels;
  const int taps = r->filter_length;
  const auto *samples = reinterpret_cast<const T *>(window);
  if constexpr (kChannels > 0) {
    constexpr int kRuns = 4;
    double runs[kRuns][kChannels] = {};
    int j = 0;
    for (; j + kRuns <= taps; j += kRuns) {
      for (int k = 0; k < kRuns; k++) {
        const T *frame = samples + (j + k) * kChannels;
        for (int c = 0; c < kChannels; c++)
          runs[k][c] += weights[j + k] * frame[c];
      }
    }
    for (; j < taps; j++) {
      const T *frame = samples + j * kChannels;
      for (int c = 0; c < kChannels; c++)
        runs[0][c] += weights[j] * frame[c];
    }
    for (int c = 0; c < kChannels; c++)
      acc[c] = (runs[0][c] + runs[1][c]) + (runs[2][c] + runs[3][c]);
  } else {
    for (int c = 0; c < channels; c++)
      acc[c] = 0.0;
    for (int j = 0; j < taps; j++) {
      const T *frame = samples + j * channels;
      for (int c = 0; c < channels; c++)
        acc[c] += weights[j] * frame[c];
    }
  }
  for (int c = 0; c < channels; c++)
    store<T>(r->o_buf + c * sizeof(T), acc[c]);
}

using FrameWriter = void (*)(ResampleState *r, const unsigned char *window, const double *weights,
                             double *acc);

template <typename T>
FrameWriter writer_for_channels(int channels) {
  switch (channels) {
    case 1:
      return write_frame<T, 1>;
    case 2:
      return write_frame<T, 2>;
    default:
      return write_frame<T, 0>;
  }
}

FrameWriter writer_for(const ResampleState *r) {
  switch (r->format) {
    case RESAMPLE_FORMAT_S16:
      return writer_for_channels<gint16>(r->n_channels);
    case RESAMPLE_FORMAT_S32:
      return writer_for_channels<gint32>(r->n_channels);
    case RESAMPLE_FORMAT_F32:
      return writer_for_channels<float>(r->n_channels);
    case RESAMPLE_FORMAT_F64:
      return writer_for_channels<double>(r->n_channels);
  }
  return nullptr;
}

/* The frame loop both methods share; `weigh` fills the weights of the taps for the current
 * output instant. The timing and the pulls are those of one frame at a time; the input a
 * computation needs is pulled in one go beforehand. */
template <typename Kernel>
void scale(ResampleState *r, Kernel weigh) {
  if (r->sample_size <= 0 || r->o_size < r->sample_size)
    return;
  const Plan p = plan(r);
  unsigned char *window = make_window(r, p.pulls);
  double *weights = g_new0(double, MAX(r->filter_length, 1));
  double *acc = g_new(double, r->n_channels);
  const FrameWriter write_frame = writer_for(r);
  int pulled = 0;
  // Brings the window's middle up to the next output instant, with the frames planned.
  auto advance = [r, &pulled, &p] {
    double midpoint = r->i_start + (r->filter_length - 1) * 0.5 * r->i_inc;
    if (midpoint > 0.5 * r->i_inc)
      PMF_CAT_ERROR(libaudioresample_debug, "inconsistent state");
    while (midpoint < -0.5 * r->i_inc && pulled < p.pulls) {
      pulled++;
      r->i_start += r->i_inc;
      midpoint += r->i_inc;
    }
  };
  for (int frame = 0; frame < p.frames; frame++) {
    advance();
    weigh(weights);
    write_frame(r, window + pulled * r->sample_size, weights, acc);
    r->o_buf += r->sample_size;
    r->o_size -= r->sample_size;
    r->i_start -= 1.0;
  }
  if (p.starved) {
    advance();
    PMF_CAT_ERROR(libaudioresample_debug, "buffer_queue_pull returned NULL");
  }
  keep_history(r, window, p.pulls);
  g_free(acc);
  g_free(weights);
  g_free(window);
}

/* The tap positions of the current output instant, in input frames. */
double tap_position(const ResampleState *r, int j) {
  return (r->i_start + j * r->i_inc) * r->o_inc;
}

/* The reference kernel at every tap of the current output instant. The library's kernel scale
 * is 1 and taps lie one input frame apart, so the sines of the taps are one sine with
 * alternating signs. It is taken at the tap nearest the instant, where the kernel is largest
 * and most sensitive to its sine; further out its error is a rounding error of the taps'
 * spacing. */
void sinc_window_weights(const ResampleState *r, double *weights) {
  const double halfwidth = 0.5 * r->filter_length;
  const double inv_halfwidth = 1.0 / halfwidth;
  const double scale = r->sinc_scale;
  const double first = tap_position(r, 0);
  const int nearest =
      CLAMP(static_cast<int>(std::floor(0.5 - first)), 0, MAX(r->filter_length - 1, 0));
  const double nearest_sine = std::sin(tap_position(r, nearest) * scale * G_PI);
  const double first_sine = nearest % 2 ? -nearest_sine : nearest_sine;
  const double i_start = r->i_start, i_inc = r->i_inc, o_inc = r->o_inc;
  const int taps = r->filter_length;
  // Without branches, so that the taps are computed side by side: the tap at the instant
  // itself weighs 1, taps beyond the half-width 0.
  for (int j = 0; j < taps; j++) {
    const double x = (i_start + j * i_inc) * o_inc;
    const double at_instant = x == 0.0 ? 1.0 : 0.0;
    const double inside = std::fabs(x) <= halfwidth ? 1.0 : 0.0;
    const double y = x * scale * G_PI;
    const double q = x * inv_halfwidth;
    const double taper = (1.0 - q * q) * (1.0 - q * q);
    const double sine = j % 2 ? -first_sine : first_sine;
    weights[j] =
        inside * (1.0 - at_instant) * (sine / (y + at_instant) * scale * taper) + at_instant;
  }
}

void func_sinc(double *fx, double *dfx, void *, double x) {
  if (x == 0.0) {
    *fx = 1.0;
    *dfx = 0.0;
    return;
  }
  double px = G_PI * x;
  *fx = std::sin(px) / px;
  *dfx = (std::cos(px) - std::sin(px) / px) * G_PI / px;
}

void func_hanning(double *fx, double *dfx, void *closure, double x) {
  functable_func_hanning(fx, dfx, closure, x);
}

}  // namespace

double resample_sinc_window(double x, double halfwidth, double scale) {
  if (x == 0.0)
    return 1.0;
  if (x < -halfwidth || x > halfwidth)
    return 0.0;
  double y = x * scale * G_PI;
  double r = x / halfwidth;
  return std::sin(y) / y * scale * (1.0 - r * r) * (1.0 - r * r);
}

void resample_scale_ref(ResampleState *r) {
  if (r->need_reinit) {
    reinit_history(r);
    pmf::legacyresample::kernel_table_free(r->kernel_table);
    r->kernel_table = pmf::legacyresample::kernel_table_new(r);
    r->need_reinit = 0;
  }
  scale(r, [r](double *weights) {
    if (!r->kernel_table || !pmf::legacyresample::kernel_table_weights(r->kernel_table, r, weights))
      sinc_window_weights(r, weights);
  });
}

void resample_scale_functable(ResampleState *r) {
  if (r->need_reinit) {
    reinit_history(r);
    if (r->ft)
      functable_free(r->ft);
    r->ft = functable_new();
    functable_set_length(r->ft, 16 * r->filter_length);
    functable_set_offset(r->ft, -(r->filter_length / 2));
    functable_set_multiplier(r->ft, 0.0625);
    double halfwidth = r->filter_length / 2;
    functable_calculate(r->ft, func_sinc, nullptr);
    functable_calculate_multiply(r->ft, func_hanning, &halfwidth);
    r->need_reinit = 0;
  }
  Functable *table = r->ft;
  scale(r, [r, table](double *weights) {
    for (int j = 0; j < r->filter_length; j++)
      weights[j] = functable_evaluate(table, tap_position(r, j));
  });
}
