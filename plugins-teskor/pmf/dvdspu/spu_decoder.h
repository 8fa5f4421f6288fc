// DVD sub-picture units (SPUs): the packet's control sequences (display start and stop, forced
// start, colours, contrast, display area, field offsets, each after its delay) and its
// run-length coded fields, drawn onto 4:2:0 video. Plain C++ over memory, so that the overlay
// element, the tests and the fuzz target share it.
//
// A packet is its 16-bit size, the 16-bit offset of the first control sequence, the run-length
// coded pixels, then the control sequences. Each sequence is a 16-bit delay in units of 1024
// ticks of 90 kHz, the 16-bit offset of the next sequence (its own for the last) and commands
// up to 0xFF. Pixels are 2-bit values (background, pattern, emphasis 1 and 2) that the
// colour and contrast commands map to palette entries and alpha levels.
#pragma once

#include <glib.h>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "plugins-teskor/pmf/dvdspu/spurender.h"

namespace pmf::dvdspu {

// A palette entry of the DVD colour lookup table.
struct YuvColour {
  guint8 y, u, v;
};
using Palette = std::array<YuvColour, 16>;

// The palette entry and alpha level (0 to 15) of each 2-bit pixel value, by value.
struct PixelColours {
  std::array<guint8, 4> index{};
  std::array<guint8, 4> alpha{};
};

struct Rect {
  gint left = 0, top = 0, right = -1, bottom = -1;  // inclusive
  bool contains(gint x, gint y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// The commands of one control sequence.
struct ControlSequence {
  guint64 delay_ns = 0;  // from the packet's time
  bool start = false;
  bool forced_start = false;
  bool stop = false;
  std::optional<std::array<guint8, 4>> colours;  // palette entry by pixel value
  std::optional<std::array<guint8, 4>> alphas;   // alpha level by pixel value
  std::optional<Rect> area;
  std::optional<std::array<guint16, 2>> offsets;  // of the top and bottom field's pixels
};

// A whole packet and its control sequences. Empty sequences when the packet is damaged.
struct SpuPacket {
  std::vector<guint8> data;
  std::vector<ControlSequence> sequences;
};

// The size a packet starting with |data| (2 bytes or more) says it has.
std::size_t spu_packet_size(const guint8 *data);
// Reads the control sequences of |data|; nothing when they cannot be read.
std::optional<SpuPacket> parse_spu_packet(std::vector<guint8> data);

// What the sub-picture shows after the sequences so far.
struct DisplayState {
  bool visible = false;
  bool forced = false;
  PixelColours colours;
  Rect area;
  std::array<guint16, 2> offsets{};
  void apply(const ControlSequence &sequence);
};

// A button highlight: inside |area| the pixel values take |colours| instead.
struct Highlight {
  Rect area;
  PixelColours colours;
};

// A 4:2:0 frame to draw on: the three planes' first bytes and row strides.
struct Frame {
  guint8 *planes[3];
  gint strides[3];
  gint width, height;
};

// Draws the fields of |packet| under |state| onto |frame|: luma blended pixel by pixel, chroma
// through the 2x2 accumulators of |comp| (which holds (width + 1) / 2 entries per array).
void render_spu(const SpuPacket &packet, const DisplayState &state, const Palette &palette,
                const std::optional<Highlight> &highlight, const Frame &frame, SpuState *comp);

}  // namespace pmf::dvdspu
