/* The resampling library: a state holding formats, rates and filter length, a queue of input
 * chunks, the size arithmetic and band-limited interpolation between two rates. */
#pragma once

#include <glib.h>

#include <pmf/legacyresample/buffer.h>
#include <pmf/legacyresample/functable.h>

G_BEGIN_DECLS

typedef enum {
  RESAMPLE_FORMAT_S16 = 0,
  RESAMPLE_FORMAT_S32 = 1,
  RESAMPLE_FORMAT_F32 = 2,
  RESAMPLE_FORMAT_F64 = 3
} ResampleFormat;

typedef void (*ResampleCallback)(void *closure);

/* The reference method's kernel tabulated for a rational rate ratio (private). */
typedef struct _ResampleKernelTable ResampleKernelTable;

typedef struct _ResampleState {
  int n_channels;
  ResampleFormat format;
  int filter_length;
  double i_rate;
  double o_rate;
  int method;
  int need_reinit;
  unsigned char *o_buf;
  int o_size;
  AudioresampleBufferQueue *queue;
  int sample_size;
  unsigned char *buffer;
  int buffer_len;
  int buffer_filled;
  double i_start;
  double i_inc;
  double o_inc;
  double sinc_scale;
  Functable *ft;
  ResampleKernelTable *kernel_table; /* of the reference method, owned; NULL when not worth it */
} ResampleState;

void resample_init(void);
ResampleState *resample_new(void);
void resample_free(ResampleState *r);

void resample_add_input_data(ResampleState *r, void *data, int size, ResampleCallback free_func,
                             void *closure);
void resample_input_flush(ResampleState *r);
void resample_input_pushthrough(ResampleState *r);
void resample_input_eos(ResampleState *r);

int resample_get_input_size_for_output(ResampleState *r, int size);
int resample_get_output_size_for_input(ResampleState *r, int size);
int resample_get_output_size(ResampleState *r);
int resample_get_output_data(ResampleState *r, void *data, int size);

void resample_set_filter_length(ResampleState *r, int length);
void resample_set_input_rate(ResampleState *r, double rate);
void resample_set_output_rate(ResampleState *r, double rate);
void resample_set_n_channels(ResampleState *r, int n_channels);
void resample_set_format(ResampleState *r, ResampleFormat format);
void resample_set_method(ResampleState *r, int method);
int resample_format_size(ResampleFormat format);

void resample_scale_ref(ResampleState *r);
void resample_scale_functable(ResampleState *r);
double resample_sinc_window(double x, double halfwidth, double scale);

G_END_DECLS
