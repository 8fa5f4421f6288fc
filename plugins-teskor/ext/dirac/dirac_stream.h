// Pure pieces of the Dirac encoder element: input pictures as tightly packed planes, the
// stream header made from the first coded unit, and Ogg-style granule positions.
#pragma once

#include <pmf/video/video.h>

#include <cstdint>
#include <span>
#include <vector>

namespace pmf::dirac {

// The picture |frame| of |format| (the video library's layout) at |width| x |height| as
// tightly packed Y, U and V planes (4:2:0 for I420 and YV12, 4:2:2 for YUY2 and UYVY, 4:4:4
// for AYUV, whose alpha is dropped); chroma widths and heights round up. Empty for another
// format or a frame shorter than the format's size.
std::vector<std::uint8_t> packed_planes(PmfVideoFormat format, int width, int height,
                                        std::span<const std::uint8_t> frame);

// Whether |frame| of |format| is already laid out as packed_planes would make it.
bool already_packed(PmfVideoFormat format, int width, int height);

// The stream header: the leading parse unit of |first| (its length is the next-parse offset,
// bytes 5 to 8, clamped to the data) and an end-of-sequence unit pointing back at it.
std::vector<std::uint8_t> stream_header(std::span<const std::uint8_t> first);

// The granule position of a frame: pt = offset + 2 x presentation number, dt = offset + 2 x
// decode number, delay = pt - dt, all 32-bit as the stream defines them.
std::uint64_t granulepos(std::uint64_t granule_offset, int presentation_frame_number,
                         int decode_frame_number, int distance_from_sync);

}  // namespace pmf::dirac
