/* libpmffft-0.10: fast Fourier transforms.
 *
 * Real transforms of 16-bit, 32-bit, single and double samples. A transform of length L (even)
 * turns L samples into L / 2 + 1 complex bins, bin k at k × rate / L, and back. They are fast
 * on the lengths pmf_fft_next_fast_length gives and work on any even length.
 *
 * Scaling: the float and double transforms scale neither way, so an inverse of a forward
 * transform gives L times the input. The integer forward transforms divide by L (bins of a
 * full-scale sine are about half full scale); their inverse transforms do not scale, so an
 * inverse of a forward transform gives the input back. Integer results are rounded to the
 * nearest value and clipped to the type.
 *
 * Windows over the length L, for i = 0 … L − 1: rectangular 1; Hamming
 * 0.54 − 0.46 cos(2πi / L); Hann 0.5 − 0.5 cos(2πi / L); Bartlett 1 − |2i − (L − 1)| / (L − 1);
 * Blackman 0.42 − 0.5 cos(2πi / L) + 0.08 cos(4πi / L).
 *
 * Threads: a transform object is used by one thread at a time; different objects are
 * independent. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* The smallest even length not below |n| (1 or more) for which the transforms are fast: twice
 * a number with no prime factor other than 2, 3 and 5. 0, with a critical, for an |n| below
 * 1 or one whose fast length does not fit a gint. */
gint pmf_fft_next_fast_length(gint n);

typedef enum {
  PMF_FFT_WINDOW_RECTANGULAR = 0,
  PMF_FFT_WINDOW_HAMMING = 1,
  PMF_FFT_WINDOW_HANN = 2,
  PMF_FFT_WINDOW_BARTLETT = 3,
  PMF_FFT_WINDOW_BLACKMAN = 4
} PmfFFTWindow;

typedef struct {
  gint16 r;
  gint16 i;
} PmfFFTS16Complex;
typedef struct {
  gint32 r;
  gint32 i;
} PmfFFTS32Complex;
typedef struct {
  gfloat r;
  gfloat i;
} PmfFFTF32Complex;
typedef struct {
  gdouble r;
  gdouble i;
} PmfFFTF64Complex;

typedef struct _PmfFFTS16 PmfFFTS16;
typedef struct _PmfFFTS32 PmfFFTS32;
typedef struct _PmfFFTF32 PmfFFTF32;
typedef struct _PmfFFTF64 PmfFFTF64;

/* For each sample type: _new makes a transform of |len| samples (even, 2 or more; NULL with a
 * critical otherwise), forward unless |inverse|; _fft turns |len| samples into |len| / 2 + 1
 * bins (a forward transform); _inverse_fft turns |len| / 2 + 1 bins into |len| samples (an
 * inverse transform); _window multiplies |len| samples in place by |window|; _free frees. */
PmfFFTS16 *pmf_fft_s16_new(gint len, gboolean inverse);
void pmf_fft_s16_fft(PmfFFTS16 *self, const gint16 *timedata, PmfFFTS16Complex *freqdata);
void pmf_fft_s16_inverse_fft(PmfFFTS16 *self, const PmfFFTS16Complex *freqdata, gint16 *timedata);
void pmf_fft_s16_window(PmfFFTS16 *self, gint16 *timedata, PmfFFTWindow window);
void pmf_fft_s16_free(PmfFFTS16 *self);

PmfFFTS32 *pmf_fft_s32_new(gint len, gboolean inverse);
void pmf_fft_s32_fft(PmfFFTS32 *self, const gint32 *timedata, PmfFFTS32Complex *freqdata);
void pmf_fft_s32_inverse_fft(PmfFFTS32 *self, const PmfFFTS32Complex *freqdata, gint32 *timedata);
void pmf_fft_s32_window(PmfFFTS32 *self, gint32 *timedata, PmfFFTWindow window);
void pmf_fft_s32_free(PmfFFTS32 *self);

PmfFFTF32 *pmf_fft_f32_new(gint len, gboolean inverse);
void pmf_fft_f32_fft(PmfFFTF32 *self, const gfloat *timedata, PmfFFTF32Complex *freqdata);
void pmf_fft_f32_inverse_fft(PmfFFTF32 *self, const PmfFFTF32Complex *freqdata, gfloat *timedata);
void pmf_fft_f32_window(PmfFFTF32 *self, gfloat *timedata, PmfFFTWindow window);
void pmf_fft_f32_free(PmfFFTF32 *self);

PmfFFTF64 *pmf_fft_f64_new(gint len, gboolean inverse);
void pmf_fft_f64_fft(PmfFFTF64 *self, const gdouble *timedata, PmfFFTF64Complex *freqdata);
void pmf_fft_f64_inverse_fft(PmfFFTF64 *self, const PmfFFTF64Complex *freqdata, gdouble *timedata);
void pmf_fft_f64_window(PmfFFTF64 *self, gdouble *timedata, PmfFFTWindow window);
void pmf_fft_f64_free(PmfFFTF64 *self);

G_END_DECLS
