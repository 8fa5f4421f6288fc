// DVD sub-picture units written by the tests: run-length coded fields of 2-bit pixels and the
// control sequences around them.
#pragma once

#include <glib.h>

#include <vector>

namespace pmf::dvdspu::test {

using Bytes = std::vector<guint8>;

// Writes half-bytes.
class NibbleWriter {
 public:
  void put(unsigned nibble) {
    if (half_)
      bytes_.back() |= guint8(nibble & 0xF);
    else
      bytes_.push_back(guint8((nibble & 0xF) << 4));
    half_ = !half_;
  }
  void put_code(unsigned code, int nibbles) {
    for (int i = nibbles - 1; i >= 0; --i)
      put(code >> (4 * i));
  }
  void align() { half_ = false; }
  const Bytes &bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  bool half_ = false;
};

// One line of pixel values in runs; the last run of a line is written as "to the end of the
// line" when |fill_last| is set.
inline void write_line(NibbleWriter &out, const std::vector<guint8> &line, bool fill_last) {
  for (std::size_t x = 0; x < line.size();) {
    std::size_t run = 1;
    while (x + run < line.size() && line[x + run] == line[x] && run < 255)
      ++run;
    const unsigned value = line[x];
    if (fill_last && x + run == line.size())
      out.put_code(value, 4);  // count 0: the rest of the line
    else if (run < 4)
      out.put_code(unsigned(run) << 2 | value, 1);
    else if (run < 16)
      out.put_code(unsigned(run) << 2 | value, 2);
    else if (run < 64)
      out.put_code(unsigned(run) << 2 | value, 3);
    else
      out.put_code(unsigned(run) << 2 | value, 4);
    x += run;
  }
  out.align();
}

inline void put16(Bytes &out, unsigned value) {
  out.push_back(guint8(value >> 8));
  out.push_back(guint8(value));
}

struct UnitSpec {
  int left, top;
  std::vector<std::vector<guint8>> pixels;  // rows of 2-bit values
  unsigned colours;                         // SET_COLOR: entries of values 3, 2, 1, 0
  unsigned alphas;                          // SET_CONTR: levels of values 3, 2, 1, 0
  unsigned stop_delay;                      // in 1024/90000 s
  bool forced = false;
};

// A unit that shows |spec| at once and stops after its delay.
inline Bytes unit(const UnitSpec &spec) {
  NibbleWriter top, bottom;
  for (std::size_t y = 0; y < spec.pixels.size(); ++y)
    write_line(y % 2 ? bottom : top, spec.pixels[y], y % 3 == 2);
  const int right = spec.left + int(spec.pixels[0].size()) - 1;
  const int bottom_line = spec.top + int(spec.pixels.size()) - 1;
  Bytes out(4);
  const unsigned top_offset = unsigned(out.size());
  out.insert(out.end(), top.bytes().begin(), top.bytes().end());
  const unsigned bottom_offset = unsigned(out.size());
  out.insert(out.end(), bottom.bytes().begin(), bottom.bytes().end());
  const unsigned first = unsigned(out.size());
  const unsigned second = first + 4 + 1 + 3 + 3 + 7 + 5 + 1;
  put16(out, 0);
  put16(out, second);
  out.push_back(spec.forced ? 0x00 : 0x01);
  out.push_back(0x03);
  put16(out, spec.colours);
  out.push_back(0x04);
  put16(out, spec.alphas);
  out.push_back(0x05);
  out.push_back(guint8(spec.left >> 4));
  out.push_back(guint8((spec.left & 0xF) << 4 | right >> 8));
  out.push_back(guint8(right));
  out.push_back(guint8(spec.top >> 4));
  out.push_back(guint8((spec.top & 0xF) << 4 | bottom_line >> 8));
  out.push_back(guint8(bottom_line));
  out.push_back(0x06);
  put16(out, top_offset);
  put16(out, bottom_offset);
  out.push_back(0xFF);
  put16(out, spec.stop_delay);
  put16(out, second);
  out.push_back(0x02);
  out.push_back(0xFF);
  out[0] = guint8(out.size() >> 8);
  out[1] = guint8(out.size());
  out[2] = guint8(first >> 8);
  out[3] = guint8(first);
  return out;
}

}  // namespace pmf::dvdspu::test
