// The decoder's sample copy: libvorbis hands out one plane of floats per channel; the raw
// audio the decoder pushes has them interleaved.
#pragma once

#include <glib.h>

namespace pmf::vorbis {

// Copies |samples| samples of |channels| planes at |planes| into |out| interleaved.
using CopySampleFunc = void (*)(float *out, float **planes, guint samples, gint channels);

// One channel: the first plane as it is.
void copy_samples_m(float *out, float **planes, guint samples, gint channels);
// Two channels: left and right alternately.
void copy_samples_s(float *out, float **planes, guint samples, gint channels);
// Any number: out[i * channels + j] = planes[j][i].
void copy_samples(float *out, float **planes, guint samples, gint channels);

// The routine for |channels| channels of samples |width| bytes wide (4: 32-bit float), or NULL
// for another width.
CopySampleFunc get_copy_sample_func(gint channels, gint width);

}  // namespace pmf::vorbis
