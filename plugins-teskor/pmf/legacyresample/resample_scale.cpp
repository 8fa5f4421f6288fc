/* The two interpolation methods: the reference method evaluates the windowed-sinc kernel for
 * every tap, the table method reads it from a Functable built once per configuration. */
#include <cmath>
#include <cstring>

#include "resample.h"
#include "resample_debug.h"

namespace {

// Turns queued input frames into output frames by weighting a sliding window of history with a
// sinc kernel. Both entry points at the end rebuild their state when need_reinit is set, then run
// the shared loop scale, which pulls input, computes one weight per tap and lets write_frame
// convolve each channel. Positions are counted in output frames: i_inc is the spacing of input
// frames on that scale, and o_inc converts back to input frames. From 22050 to 44100 Hz i_inc is 2
// and o_inc 0.5, so two outputs use up one input.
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

/* Pulls one frame into the newest history slot; false when the queue has run dry. */
bool pull_frame(ResampleState *r) {
  AudioresampleBuffer *frame = audioresample_buffer_queue_pull(r->queue, r->sample_size);
  if (frame == nullptr) {
    PMF_CAT_ERROR(libaudioresample_debug, "buffer_queue_pull returned NULL");
    return false;
  }
  // The oldest frame falls off the front and the new one takes the last slot; the check keeps a
  // filter of length 0 from copying at a negative offset.
  if (r->buffer_len > 0) {
    std::memmove(r->buffer, r->buffer + r->sample_size, r->buffer_len - r->sample_size);
    std::memcpy(r->buffer + r->buffer_len - r->sample_size, frame->data, r->sample_size);
  }
  r->buffer_filled = MIN(r->buffer_filled + r->sample_size, r->buffer_len);
  audioresample_buffer_unref(frame);
  return true;
}

template <typename T>
double history_sample(const ResampleState *r, int frame, int channel) {
  T value;
  std::memcpy(&value, r->buffer + frame * r->sample_size + channel * sizeof(T), sizeof(T));
  return value;
}

template <typename T>
void store_clipped(unsigned char *out, double acc, double low, double high) {
  // Clamping comes before the conversion, as a double outside T's range has no defined integer
  // value: 40000.0 becomes 32767 for S16.
  T value = static_cast<T>(std::nearbyint(CLAMP(acc, low, high)));
  std::memcpy(out, &value, sizeof(T));
}

template <typename T>
void store_plain(unsigned char *out, double acc) {
  T value = static_cast<T>(acc);
  std::memcpy(out, &value, sizeof(T));
}

template <typename T>
double convolve(const ResampleState *r, const double *weights, int channel) {
  double acc = 0.0;
  for (int j = 0; j < r->filter_length; j++)
    acc += weights[j] * history_sample<T>(r, j, channel);
  return acc;
}

void write_frame(ResampleState *r, const double *weights) {
  int width = resample_format_size(r->format);
  for (int c = 0; c < r->n_channels; c++) {
    unsigned char *out = r->o_buf + c * width;
    switch (r->format) {
      case RESAMPLE_FORMAT_S16:
        store_clipped<gint16>(out, convolve<gint16>(r, weights, c), -32768.0, 32767.0);
        break;
      case RESAMPLE_FORMAT_S32:
        store_clipped<gint32>(out, convolve<gint32>(r, weights, c), -2147483648.0, 2147483647.0);
        break;
      case RESAMPLE_FORMAT_F32:
        store_plain<float>(out, convolve<float>(r, weights, c));
        break;
      case RESAMPLE_FORMAT_F64:
        store_plain<double>(out, convolve<double>(r, weights, c));
        break;
    }
  }
}

/* The frame loop both methods share; `weight` gives the kernel at a tap position in input
 * frames. */
template <typename Kernel>
void scale(ResampleState *r, Kernel weight) {
  double *weights = g_new0(double, MAX(r->filter_length, 1));
  // Without the check on sample_size a zero size would never end the loop.
  while (r->sample_size > 0 && r->o_size >= r->sample_size) {
    double midpoint = r->i_start + (r->filter_length - 1) * 0.5 * r->i_inc;
    if (midpoint > 0.5 * r->i_inc)
      PMF_CAT_ERROR(libaudioresample_debug, "inconsistent state");
    bool starved = false;
    // Pulls input until the window's middle lies within half an input frame of the output
    // position, which is 0. A filter length of 16 with i_inc 2 starts with the middle at -17 and
    // needs 8 pulls to reach -1.
    while (midpoint < -0.5 * r->i_inc) {
      if (!pull_frame(r)) {
        starved = true;
        break;
      }
      r->i_start += r->i_inc;
      midpoint += r->i_inc;
    }
    // i_start and the history keep the pulls made so far, so the next call goes on from there once
    // the queue is filled.
    if (starved)
      break;
    for (int j = 0; j < r->filter_length; j++)
      weights[j] = weight((r->i_start + j * r->i_inc) * r->o_inc);
    write_frame(r, weights);
    r->o_buf += r->sample_size;
    r->o_size -= r->sample_size;
    r->i_start -= 1.0;
  }
  g_free(weights);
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
    r->need_reinit = 0;
  }
  double halfwidth = 0.5 * r->filter_length;
  double s = r->sinc_scale;
  scale(r, [halfwidth, s](double x) { return resample_sinc_window(x, halfwidth, s); });
}

void resample_scale_functable(ResampleState *r) {
  if (r->need_reinit) {
    reinit_history(r);
    if (r->ft)
      functable_free(r->ft);
    r->ft = functable_new();
    // Sixteen entries per input frame over the filter's span: for length 16 that is 256 entries
    // from -8 in steps of 0.0625.
    functable_set_length(r->ft, 16 * r->filter_length);
    functable_set_offset(r->ft, -(r->filter_length / 2));
    functable_set_multiplier(r->ft, 0.0625);
    double halfwidth = r->filter_length / 2;
    functable_calculate(r->ft, func_sinc, nullptr);
    // Windowing multiplies into the sinc values, so it has to come second.
    functable_calculate_multiply(r->ft, func_hanning, &halfwidth);
    r->need_reinit = 0;
  }
  Functable *table = r->ft;
  scale(r, [table](double x) { return functable_evaluate(table, x); });
}
