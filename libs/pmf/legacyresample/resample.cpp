/*
 * Keeps the resampler's state, input queue and byte arithmetic; the interpolation itself runs in
 * the two scale functions that resample_get_output_data chooses between. Setters only store a
 * value and raise need_reinit, and the next scale call then rebuilds history and kernel from the
 * settings. The size functions predict byte counts from the rates, the queued bytes and the filled
 * part of the history, rounded down to whole frames. A channel count has to be set first: until
 * then sample_size is 0 and every size function returns 0.
 */
#include <pmf/legacyresample/resample.h>

#include <cmath>
#include <cstring>

#include <pmf/legacyresample/kerneltable.h>
#include <pmf/legacyresample/resample_debug.h>

PMF_DEBUG_CATEGORY(libaudioresample_debug);

namespace {

// Adapts the buffer's two-argument free hook to the caller's one-argument callback, which travels
// in priv2 with its closure in priv.
void release_input(AudioresampleBuffer *buffer, void *priv) {
  auto free_func = reinterpret_cast<ResampleCallback>(buffer->priv2);
  free_func(priv);
}

/* Sizes beyond the byte counts' range (absurd rate ratios) end at the largest count. */
int saturate_to_int(double bytes) {
  // The negated comparison also catches NaN, as from two rates of 0, and turns it into 0; infinity
  // becomes G_MAXINT.
  if (!(bytes < static_cast<double>(G_MAXINT)))
    return bytes >= 0.0 ? G_MAXINT : 0;
  return bytes > 0.0 ? static_cast<int>(bytes) : 0;
}

void update_sample_size(ResampleState *r) {
  r->sample_size = r->n_channels * resample_format_size(r->format);
  r->need_reinit = 1;
}

}  // namespace

void resample_init(void) {
  static gsize done = 0;
  if (g_once_init_enter(&done)) {
    PMF_DEBUG_CATEGORY_GET(libaudioresample_debug, "libaudioresample");
    PMF_DEBUG_CATEGORY_INIT(libaudioresample_debug, "libaudioresample", 0,
                            "audio resampling library");
    g_once_init_leave(&done, 1);
  }
}

ResampleState *resample_new(void) {
  auto *r = g_new0(ResampleState, 1);
  r->filter_length = 16;
  r->method = 0;
  r->need_reinit = 1;
  r->queue = audioresample_buffer_queue_new();
  return r;
}

void resample_free(ResampleState *r) {
  g_free(r->buffer);
  if (r->ft)
    functable_free(r->ft);
  pmf::legacyresample::kernel_table_free(r->kernel_table);
  audioresample_buffer_queue_free(r->queue);
  g_free(r);
}

// Queues the caller's memory by pointer without copying it here, so it has to stay valid and
// unchanged while queued.
void resample_add_input_data(ResampleState *r, void *data, int size, ResampleCallback free_func,
                             void *closure) {
  AudioresampleBuffer *buffer = audioresample_buffer_new();
  buffer->data = static_cast<unsigned char *>(data);
  buffer->length = size;
  if (free_func) {
    buffer->free = release_input;
    buffer->priv = closure;
    buffer->priv2 = reinterpret_cast<void *>(free_func);
  }
  audioresample_buffer_queue_push(r->queue, buffer);
}

// Raising need_reinit makes the next computation start from a zeroed history, so no sample from
// before the flush is mixed into later output.
void resample_input_flush(ResampleState *r) {
  audioresample_buffer_queue_flush(r->queue);
  r->buffer_filled = 0;
  r->need_reinit = 1;
}

// Queues half a filter of silence so that the last real frames can reach the middle of the window:
// 16 taps of 4-byte frames need 4 * 8 = 32 bytes. With an empty history there is no tail to push
// out.
void resample_input_pushthrough(ResampleState *r) {
  if (r->sample_size == 0 || r->buffer_filled <= 0)
    return;
  /* Whole frames only: for an odd filter length the half filter is rounded down. */
  gint64 size = static_cast<gint64>(r->sample_size) * (r->filter_length / 2);
  if (size <= 0 || size > G_MAXINT)
    return;
  AudioresampleBuffer *silence = audioresample_buffer_new_and_alloc(size);
  memset(silence->data, 0, size);
  audioresample_buffer_queue_push(r->queue, silence);
}

void resample_input_eos(ResampleState *r) {
  resample_input_pushthrough(r);
}

int resample_get_input_size_for_output(ResampleState *r, int size) {
  if (r->sample_size == 0)
    return 0;
  int n = saturate_to_int(std::ceil(size * r->i_rate / r->o_rate));
  return n - n % r->sample_size;
}

int resample_get_output_size_for_input(ResampleState *r, int size) {
  if (r->sample_size == 0)
    return 0;
  // Half a filter of input is held back until the history fills. With 16 taps of 4-byte frames,
  // 4096 new bytes count as 4096 - 32 = 4064 at first, and in full once buffer_filled is 64.
  gint64 available =
      static_cast<gint64>(audioresample_buffer_queue_get_depth(r->queue)) + size -
      ((static_cast<gint64>(r->sample_size) * r->filter_length) / 2 - r->buffer_filled / 2);
  if (available <= 0)
    return 0;
  int n = saturate_to_int(std::floor(static_cast<double>(available) * r->o_rate / r->i_rate));
  return n - n % r->sample_size;
}

int resample_get_output_size(ResampleState *r) {
  return resample_get_output_size_for_input(r, 0);
}

// The scale functions advance o_buf and lower o_size per frame written, so the difference is the
// bytes produced, fewer than |size| when input runs dry.
int resample_get_output_data(ResampleState *r, void *data, int size) {
  r->o_buf = static_cast<unsigned char *>(data);
  r->o_size = size;
  if (size == 0)
    return 0;
  switch (r->method) {
    case 0:
      resample_scale_ref(r);
      break;
    case 1:
      resample_scale_functable(r);
      break;
    default:
      break;
  }
  return size - r->o_size;
}

void resample_set_filter_length(ResampleState *r, int length) {
  r->filter_length = length;
  r->need_reinit = 1;
}

void resample_set_input_rate(ResampleState *r, double rate) {
  r->i_rate = rate;
  r->need_reinit = 1;
}

void resample_set_output_rate(ResampleState *r, double rate) {
  r->o_rate = rate;
  r->need_reinit = 1;
}

void resample_set_n_channels(ResampleState *r, int n_channels) {
  r->n_channels = n_channels;
  update_sample_size(r);
}

void resample_set_format(ResampleState *r, ResampleFormat format) {
  r->format = format;
  update_sample_size(r);
}

void resample_set_method(ResampleState *r, int method) {
  r->method = method;
  r->need_reinit = 1;
}

int resample_format_size(ResampleFormat format) {
  switch (format) {
    case RESAMPLE_FORMAT_S16:
      return 2;
    case RESAMPLE_FORMAT_S32:
    case RESAMPLE_FORMAT_F32:
      return 4;
    case RESAMPLE_FORMAT_F64:
      return 8;
  }
  return 0;
}
