/* The Mimic decoder behind mimdec, with the calls of the libmimic interface it uses: a context
 * opened and closed, a decoder initialised from the first key frame, properties read by name
 * ("buffer_size", "width", "height") and frames decoded into packed 24-bit RGB (R, G, B bytes,
 * top row first). libavcodec's "mimic" decoder does the decoding, single-threaded so that every
 * payload gives its frame at once, and libswscale turns its pictures into RGB.
 *
 * A context is used by one thread at a time. */
#pragma once

#include <cstdint>
#include <span>

namespace pmf::mimic {

struct MimCtx;

// Size of the Mimic payload's own header, in front of its coefficients.
inline constexpr std::size_t kPayloadHeaderSize = 20;

// A new context, nullptr when no Mimic decoder is available.
MimCtx *mimic_open();
void mimic_close(MimCtx *ctx);

// Sets the decoder up from |frame|, a key frame's payload: its size must be 160x120 or
// 320x240. False when it is not a usable key frame or the decoder cannot start.
bool mimic_decoder_init(MimCtx *ctx, std::span<const std::uint8_t> frame);

// Reads "buffer_size" (bytes of a decoded frame), "width" or "height" of an initialised
// decoder into |value|; false for another name or before the decoder was initialised.
bool mimic_get_property(MimCtx *ctx, const char *name, int *value);

// Decodes |frame| into |out|, which holds the "buffer_size" bytes. False when the payload
// does not decode to a picture of the decoder's size.
bool mimic_decode_frame(MimCtx *ctx, std::span<const std::uint8_t> frame, std::uint8_t *out);

}  // namespace pmf::mimic
