// H.264 NAL units from start-code form into the avcC record and length-prefixed form.
#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegavc.h"

namespace {

constexpr guint8 kNalSps = 7, kNalPps = 8;

// The NAL units of |data| between start codes (00 00 01, or 00 00 00 01), without the zero
// bytes that trail a unit before the next start code; none when |data| does not start with one.
std::vector<std::span<const guint8>> split_units(std::span<const guint8> data) {
  std::vector<std::span<const guint8>> units;
  const std::size_t size = data.size();
  // The offset after the start code found at or after |from|, or |size|.
  const auto next_start = [&](std::size_t from, std::size_t *code_at) {
    for (std::size_t i = from; i + 3 <= size; i++) {
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
        *code_at = i;
        return i + 3;
      }
    }
    *code_at = size;
    return size;
  };
  std::size_t code_at = 0;
  std::size_t start = next_start(0, &code_at);
  if (code_at > 1 || (code_at == 1 && data[0] != 0))
    return units;
  while (start < size) {
    std::size_t next_code = size;
    const std::size_t next = next_start(start, &next_code);
    std::size_t end = next_code;
    while (end > start && data[end - 1] == 0)
      end--;
    if (end > start)
      units.push_back(data.subspan(start, end - start));
    start = next;
  }
  return units;
}

void put_be(std::vector<guint8> *out, std::size_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    out->push_back(guint8(value >> shift));
}

}  // namespace

std::vector<guint8> pmf_ffmpeg_avcc_from_annexb(std::span<const guint8> annexb) {
  std::vector<std::span<const guint8>> sps, pps;
  for (const std::span<const guint8> unit : split_units(annexb)) {
    const guint8 type = unit[0] & 0x1F;
    if (type == kNalSps && unit.size() >= 4 && sps.size() < 31)
      sps.push_back(unit);
    else if (type == kNalPps && pps.size() < 255)
      pps.push_back(unit);
  }
  std::vector<guint8> out;
  if (sps.empty() || pps.empty())
    return out;
  // Version 1, then the profile, its compatibility flags and the level of the first set.
  out = {1, sps[0][1], sps[0][2], sps[0][3], 0xFF, guint8(0xE0 | sps.size())};
  for (const std::span<const guint8> unit : sps) {
    if (unit.size() > 0xFFFF)
      return {};
    put_be(&out, unit.size(), 2);
    out.insert(out.end(), unit.begin(), unit.end());
  }
  out.push_back(guint8(pps.size()));
  for (const std::span<const guint8> unit : pps) {
    if (unit.size() > 0xFFFF)
      return {};
    put_be(&out, unit.size(), 2);
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

std::vector<guint8> pmf_ffmpeg_lengths_from_annexb(std::span<const guint8> annexb) {
  std::vector<guint8> out;
  out.reserve(annexb.size() + 16);
  for (const std::span<const guint8> unit : split_units(annexb)) {
    put_be(&out, unit.size(), 4);
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}
