/* The raw-audio caps of the ReplayGain volume and limiter: 32-bit floats in native byte
 * order, any rate and channel count. */
#pragma once

#define PMF_RG_FLOAT_CAPS                                                \
  "audio/x-raw-float, width = (int) 32, endianness = (int) BYTE_ORDER, " \
  "channels = (int) [ 1, MAX ], rate = (int) [ 1, MAX ]"
