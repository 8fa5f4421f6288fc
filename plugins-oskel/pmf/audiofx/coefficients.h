/* Filter coefficients as element properties carry them: arrays of doubles in a GValueArray
 * (the "kernel" of the FIR filter, "a" and "b" of the IIR filter), with the parameter spec
 * those properties share. */
#pragma once

#include <glib-object.h>

#include <vector>

namespace pmf::audiofx {

// The doubles of the GValueArray held by |value| (NULL: none); items that are not doubles
// count as 0.
std::vector<double> coefficients_from_value(const GValue *value);

// Sets |value| (of type G_TYPE_VALUE_ARRAY) to a new array of |coefficients|.
void coefficients_to_value(const std::vector<double> &coefficients, GValue *value);

// A read-write, static-string value-array parameter whose items are doubles.
GParamSpec *coefficients_param_spec(const char *name, const char *nick, const char *blurb);

}  // namespace pmf::audiofx
