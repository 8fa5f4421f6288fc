/* A function and its derivative sampled at equal spacing, evaluated by cubic Hermite
 * interpolation and summed as a FIR filter. */
#pragma once

#include <glib.h>

/* Holds the C interface to an interpolating table: a callback supplies a value and a slope per
   point, and readers get interpolated values or filter sums at an arbitrary x. */
G_BEGIN_DECLS

typedef void (*FunctableFunc)(double *fx, double *dfx, void *closure, double x);

/* Cubic Hermite interpolation needs the slope as well as the value at both ends of an interval,
   hence two arrays. */
typedef struct _Functable {
  int length;
  double offset;
  double multiplier;
  double inv_multiplier;
  double *fx;
  double *dfx;
} Functable;

Functable *functable_new(void);
void functable_free(Functable *t);
void functable_set_length(Functable *t, int length);
void functable_set_offset(Functable *t, double offset);
void functable_set_multiplier(Functable *t, double multiplier);
void functable_calculate(Functable *t, FunctableFunc func, void *closure);
void functable_calculate_multiply(Functable *t, FunctableFunc func, void *closure);
double functable_evaluate(Functable *t, double x);
double functable_fir(Functable *t, int stride, const double *data, int len, double x);
void functable_fir2(Functable *t, double *sum0, double *sum1, int stride, const double *data,
                    int len, double x);

/* These share the signature of FunctableFunc, so each can be passed as func to the two calculate
   functions. */
void functable_func_sinc(double *fx, double *dfx, void *closure, double x);
void functable_func_boxcar(double *fx, double *dfx, void *closure, double x);
void functable_func_hanning(double *fx, double *dfx, void *closure, double x);

G_END_DECLS
