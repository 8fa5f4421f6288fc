// What fir-kernel-demo and iir-coefficient-demo share: a test tone through an audio filter
// whose coefficients the program computes whenever the filter's rate changes.
#pragma once

#include <pmf/pmf.h>

namespace examples {

// Plays white noise through the filter |factory|, with |on_rate_changed| connected to its
// "rate-changed" signal, until an error, a warning or the end of the stream.
int filter_demo_main(const char *factory, GCallback on_rate_changed);

// A value array of |count| doubles (free with g_value_array_free).
GValueArray *double_array(const gdouble *values, guint count);

}  // namespace examples
