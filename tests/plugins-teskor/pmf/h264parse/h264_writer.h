// Writes H.264 syntax for the tests: bits, Exp-Golomb codes, NAL units with
// emulation-prevention bytes, and the parameter sets, SEI and slice headers the parser reads.
#pragma once

#include <glib.h>

#include <cstdint>
#include <vector>

namespace pmf::h264parse::test {

using Bytes = std::vector<std::uint8_t>;

class BitWriter {
 public:
  void bits(std::uint64_t value, unsigned n) {
    for (unsigned i = n; i > 0; --i)
      bit((value >> (i - 1)) & 1);
  }
  void bit(unsigned b) {
    cur_ = std::uint8_t((cur_ << 1) | (b & 1));
    if (++fill_ == 8) {
      out_.push_back(cur_);
      cur_ = 0;
      fill_ = 0;
    }
  }
  void ue(std::uint64_t v) {
    std::uint64_t x = v + 1;
    unsigned len = 0;
    while ((x >> len) > 1)
      len++;
    bits(0, len);
    bits(x, len + 1);
  }
  void se(std::int64_t v) { ue(v > 0 ? std::uint64_t(2 * v - 1) : std::uint64_t(-2 * v)); }
  // rbsp_trailing_bits: a 1 then zeros to the byte boundary.
  void trailing() {
    bit(1);
    while (fill_ != 0)
      bit(0);
  }
  // Pads with zeros to the byte boundary without a stop bit.
  void align() {
    while (fill_ != 0)
      bit(0);
  }
  const Bytes &bytes() const { return out_; }

 private:
  Bytes out_;
  std::uint8_t cur_ = 0;
  unsigned fill_ = 0;
};

// A NAL unit: the header byte and |rbsp| with 03 inserted after every 00 00 that precedes a
// byte of 00 to 03.
inline Bytes nal_unit(unsigned ref_idc, unsigned type, const Bytes &rbsp) {
  Bytes out{std::uint8_t((ref_idc << 5) | type)};
  unsigned zeros = 0;
  for (std::uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

struct SpsFields {
  unsigned profile_idc = 66;
  unsigned constraint = 0xc0;
  unsigned level_idc = 30;
  unsigned sps_id = 0;
  unsigned chroma_format_idc = 1;  // written for the high profiles only
  unsigned log2_max_frame_num_minus4 = 0;
  unsigned poc_type = 2;
  unsigned width_mbs_minus1 = 19;
  unsigned height_map_units_minus1 = 14;
  bool frame_mbs_only = true;
  bool crop = false;
  unsigned crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
  bool vui = false;
  bool timing = false;
  std::uint32_t num_units_in_tick = 1001;
  std::uint32_t time_scale = 60000;
  bool fixed_frame_rate = true;
  bool nal_hrd = false;
  unsigned cpb_cnt_minus1 = 0;
  unsigned cpb_removal_delay_length_minus1 = 23;
  unsigned dpb_output_delay_length_minus1 = 23;
  bool pic_struct_present = false;
};

inline Bytes sps_rbsp(const SpsFields &f) {
  BitWriter w;
  w.bits(f.profile_idc, 8);
  w.bits(f.constraint, 8);
  w.bits(f.level_idc, 8);
  w.ue(f.sps_id);
  if (f.profile_idc == 100 || f.profile_idc == 110 || f.profile_idc == 122 ||
      f.profile_idc == 244 || f.profile_idc == 44 || f.profile_idc == 83 || f.profile_idc == 86) {
    w.ue(f.chroma_format_idc);
    if (f.chroma_format_idc == 3)
      w.bit(0);
    w.ue(0);
    w.ue(0);
    w.bit(0);
    w.bit(0);
  }
  w.ue(f.log2_max_frame_num_minus4);
  w.ue(f.poc_type);
  if (f.poc_type == 0)
    w.ue(2);
  w.ue(1);  // num_ref_frames
  w.bit(0);
  w.ue(f.width_mbs_minus1);
  w.ue(f.height_map_units_minus1);
  w.bit(f.frame_mbs_only);
  if (!f.frame_mbs_only)
    w.bit(0);
  w.bit(1);
  w.bit(f.crop);
  if (f.crop) {
    w.ue(f.crop_left);
    w.ue(f.crop_right);
    w.ue(f.crop_top);
    w.ue(f.crop_bottom);
  }
  w.bit(f.vui);
  if (f.vui) {
    w.bit(0);  // aspect ratio
    w.bit(0);  // overscan
    w.bit(0);  // video signal type
    w.bit(0);  // chroma location
    w.bit(f.timing);
    if (f.timing) {
      w.bits(f.num_units_in_tick, 32);
      w.bits(f.time_scale, 32);
      w.bit(f.fixed_frame_rate);
    }
    w.bit(f.nal_hrd);
    if (f.nal_hrd) {
      w.ue(f.cpb_cnt_minus1);
      w.bits(0, 4);
      w.bits(0, 4);
      for (unsigned i = 0; i <= f.cpb_cnt_minus1; i++) {
        w.ue(1000);
        w.ue(1000);
        w.bit(0);
      }
      w.bits(23, 5);
      w.bits(f.cpb_removal_delay_length_minus1, 5);
      w.bits(f.dpb_output_delay_length_minus1, 5);
      w.bits(24, 5);
    }
    w.bit(0);  // vcl hrd
    if (f.nal_hrd)
      w.bit(0);
    w.bit(f.pic_struct_present);
    w.bit(0);  // bitstream_restriction_flag
  }
  w.trailing();
  return w.bytes();
}

inline Bytes sps_nal(const SpsFields &f) {
  return nal_unit(3, 7, sps_rbsp(f));
}

inline Bytes pps_nal(unsigned pps_id = 0, unsigned sps_id = 0) {
  BitWriter w;
  w.ue(pps_id);
  w.ue(sps_id);
  w.bit(0);  // entropy_coding_mode_flag
  w.bit(0);
  w.ue(0);
  w.ue(0);
  w.ue(0);
  w.bit(0);
  w.bits(0, 2);
  w.se(0);
  w.se(0);
  w.se(0);
  w.bit(0);
  w.bit(0);
  w.bit(0);
  w.trailing();
  return nal_unit(3, 8, w.bytes());
}

// A slice unit: header fields, then |body_bytes| of filler payload.
inline Bytes slice_nal(unsigned type, unsigned first_mb, unsigned slice_type, unsigned pps_id = 0,
                       unsigned frame_num = 0, unsigned frame_num_bits = 4,
                       unsigned body_bytes = 8) {
  BitWriter w;
  w.ue(first_mb);
  w.ue(slice_type);
  w.ue(pps_id);
  w.bits(frame_num, frame_num_bits);
  if (type == 5)
    w.ue(0);  // idr_pic_id
  w.trailing();
  Bytes rbsp = w.bytes();
  for (unsigned i = 0; i < body_bytes; i++)
    rbsp.push_back(std::uint8_t(0x40 + i));
  return nal_unit(type == 5 ? 3 : 2, type, rbsp);
}

// An SEI unit with one message of |type| and the given payload bits.
inline Bytes sei_nal(unsigned type, const Bytes &payload) {
  Bytes rbsp;
  unsigned t = type;
  while (t >= 255) {
    rbsp.push_back(255);
    t -= 255;
  }
  rbsp.push_back(std::uint8_t(t));
  rbsp.push_back(std::uint8_t(payload.size()));
  rbsp.insert(rbsp.end(), payload.begin(), payload.end());
  rbsp.push_back(0x80);
  return nal_unit(0, 6, rbsp);
}

inline Bytes aud_nal() {
  return {0x09, 0xf0};
}

// Joins units behind start codes of |code_size| (3 or 4) bytes.
inline Bytes byte_stream(const std::vector<Bytes> &units, unsigned code_size = 4) {
  Bytes out;
  for (const Bytes &u : units) {
    if (code_size == 4)
      out.push_back(0);
    out.insert(out.end(), {0, 0, 1});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// Joins units behind big-endian length prefixes of |prefix| bytes.
inline Bytes length_prefixed(const std::vector<Bytes> &units, unsigned prefix = 4) {
  Bytes out;
  for (const Bytes &u : units) {
    for (unsigned i = prefix; i > 0; --i)
      out.push_back(std::uint8_t(u.size() >> (8 * (i - 1))));
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// avcC codec data for the given SPS and PPS units.
inline Bytes avcc(const std::vector<Bytes> &sps, const std::vector<Bytes> &pps,
                  unsigned nal_length_size = 4) {
  Bytes out{1,
            sps.empty() ? std::uint8_t(66) : sps[0][1],
            sps.empty() ? std::uint8_t(0) : sps[0][2],
            sps.empty() ? std::uint8_t(30) : sps[0][3],
            std::uint8_t(0xfc | (nal_length_size - 1)),
            std::uint8_t(0xe0 | sps.size())};
  for (const Bytes &s : sps) {
    out.push_back(std::uint8_t(s.size() >> 8));
    out.push_back(std::uint8_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  out.push_back(std::uint8_t(pps.size()));
  for (const Bytes &p : pps) {
    out.push_back(std::uint8_t(p.size() >> 8));
    out.push_back(std::uint8_t(p.size()));
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

}  // namespace pmf::h264parse::test
