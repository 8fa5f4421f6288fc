// The sizes of GSM 06.10 full-rate frames, as both gsm elements cut their streams.
#pragma once

#include <pmf/pmf.h>

namespace pmf::gsm {

inline constexpr guint kFrameSamples = 160;                    // samples a frame codes
inline constexpr guint kFrameSampleBytes = kFrameSamples * 2;  // those samples, 16-bit
inline constexpr guint kFrameBytes = 33;                       // a plain frame
inline constexpr guint kWav49SecondFrameBytes = 32;            // the second frame of a WAV49 pair
inline constexpr PmfClockTime kFrameDuration = 20 * PMF_MSECOND;  // 160 samples at 8000 Hz

}  // namespace pmf::gsm
