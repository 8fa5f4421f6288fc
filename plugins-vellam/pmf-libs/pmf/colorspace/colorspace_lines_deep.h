// Unpack and pack routines of the formats whose components have more than 8 bits (v210,
// v216, UYVP, ARGB64 and AYUV64, r210): an 8-bit pair for every format and, except for
// UYVP, a 16-bit pair that keeps the full depth for the 16-bit chain. The line table
// (colorspace_lines.cpp) points at them.
#pragma once

#include <pmf/colorspace/colorspace_private.h>

namespace pmf::colorspace {

void getline_v210(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j);
void putline_v210(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line, int j);
void getline16_v210(ColorspaceConvert *convert, std::uint16_t *line, const std::uint8_t *src,
                    int j);
void putline16_v210(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint16_t *line,
                    int j);

void getline_v216(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j);
void putline_v216(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line, int j);
void getline16_v216(ColorspaceConvert *convert, std::uint16_t *line, const std::uint8_t *src,
                    int j);
void putline16_v216(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint16_t *line,
                    int j);

void getline_UYVP(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j);
void putline_UYVP(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line, int j);

// ARGB64 and AYUV64: four 16-bit host-order samples per pixel in the working line's order.
void getline_AY64(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j);
void putline_AY64(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line, int j);
void getline16_AY64(ColorspaceConvert *convert, std::uint16_t *line, const std::uint8_t *src,
                    int j);
void putline16_AY64(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint16_t *line,
                    int j);

void getline_r210(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j);
void putline_r210(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line, int j);
void getline16_r210(ColorspaceConvert *convert, std::uint16_t *line, const std::uint8_t *src,
                    int j);
void putline16_r210(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint16_t *line,
                    int j);

}  // namespace pmf::colorspace
