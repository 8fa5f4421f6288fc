// G.711 sample conversions: 16-bit linear samples to 8-bit mu-law and A-law codes and back.
#pragma once

#include <glib.h>

#include <cstddef>

namespace pmf::law {

// |n| linear samples into |n| mu-law codes (bias 132, clip level 32635).
void mulaw_encode(const gint16 *in, guint8 *out, std::size_t n);
// |n| mu-law codes into |n| linear samples.
void mulaw_decode(const guint8 *in, gint16 *out, std::size_t n);

// |n| linear samples into |n| A-law codes (13-bit segments, even bits inverted).
void alaw_encode(const gint16 *in, guint8 *out, std::size_t n);
// |n| A-law codes into |n| linear samples, each the middle of its code's interval.
void alaw_decode(const guint8 *in, gint16 *out, std::size_t n);

}  // namespace pmf::law
