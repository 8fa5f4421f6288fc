/* The raw-audio caps of the module's sample-by-sample effects: 16-bit signed integers and
 * 32-bit floats in native byte order, any rate and channel count. */
#pragma once

#define PMF_AUDIOFX_S16_F32_CAPS                                                           \
  "audio/x-raw-float, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "              \
  "endianness = (int) BYTE_ORDER, width = (int) 32; "                                      \
  "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "                \
  "endianness = (int) BYTE_ORDER, width = (int) 16, depth = (int) 16, signed = (boolean) " \
  "true"
