/* The raw-audio caps the module's float filters take: 32- and 64-bit floats in native byte
 * order, any rate and channel count. */
#pragma once

#define PMF_AUDIOFX_FLOAT_CAPS                                                \
  "audio/x-raw-float, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], " \
  "endianness = (int) BYTE_ORDER, width = (int) { 32, 64 }"
