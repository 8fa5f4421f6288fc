// Hand-built MPEG-4 Part 2 configuration headers for the configuration parser's and the
// element's tests.
#pragma once

#include <glib.h>

#include <vector>

namespace pmf::mpeg4videoparse::test {

using Bytes = std::vector<guint8>;

// Writes bits most significant first.
class BitWriter {
 public:
  void put(guint32 value, guint nbits) {
    for (guint i = nbits; i-- > 0;) {
      if (bit_ % 8 == 0)
        bytes_.push_back(0);
      if ((value >> i) & 1)
        bytes_.back() |= guint8(0x80 >> (bit_ % 8));
      ++bit_;
    }
  }
  // next_start_code(): a 0 bit, then 1 bits to the byte boundary.
  void stuff() {
    put(0, 1);
    while (bit_ % 8)
      put(1, 1);
  }
  bool aligned() const { return bit_ % 8 == 0; }
  const Bytes &bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::size_t bit_ = 0;
};

// The fields of a video object layer header, and which of its marker bits to break.
struct VolFields {
  guint aspect_ratio_info = 1;
  guint par_w = 0, par_h = 0;  // with aspect_ratio_info 15
  bool vol_control = false;
  bool vbv = false;
  guint shape = 0;
  guint resolution = 30000;
  bool fixed_rate = true;
  guint increment = 1001;
  guint increment_bits = 15;
  guint width = 320, height = 240;
  int broken_marker = -1;  // 0 to 4: that marker bit is 0
};

// A video object start code and a video object layer header.
inline Bytes video_object_layer(const VolFields &f) {
  BitWriter w;
  w.put(0x00000100, 32);
  w.put(0x00000120, 32);
  w.put(0, 1);  // random_accessible_vol
  w.put(1, 8);  // video_object_type_indication: simple
  w.put(1, 1);  // is_object_layer_identifier
  w.put(2, 4);  // video_object_layer_verid
  w.put(1, 3);  // video_object_layer_priority
  w.put(f.aspect_ratio_info, 4);
  if (f.aspect_ratio_info == 15) {
    w.put(f.par_w, 8);
    w.put(f.par_h, 8);
  }
  w.put(f.vol_control, 1);
  if (f.vol_control) {
    w.put(1, 2);  // chroma_format
    w.put(1, 1);  // low_delay
    w.put(f.vbv, 1);
    if (f.vbv) {
      for (int i = 0; i < 79; ++i)
        w.put(1, 1);
    }
  }
  w.put(f.shape, 2);
  int marker = 0;
  auto put_marker = [&]() { w.put(f.broken_marker == marker++ ? 0 : 1, 1); };
  put_marker();
  w.put(f.resolution, 16);
  put_marker();
  w.put(f.fixed_rate, 1);
  if (f.fixed_rate)
    w.put(f.increment, f.increment_bits);
  put_marker();
  w.put(f.width, 13);
  put_marker();
  w.put(f.height, 13);
  put_marker();
  w.put(0, 1);  // interlaced
  w.put(1, 1);  // obmc_disable
  w.stuff();
  return w.bytes();
}

inline Bytes user_data(const char *text) {
  Bytes out = {0x00, 0x00, 0x01, 0xB2};
  for (const char *c = text; *c; ++c)
    out.push_back(guint8(*c));
  return out;
}

// A visual object sequence header of |profile| with a video visual object, user data behind
// each, then the video object layer.
inline Bytes visual_object_sequence(guint8 profile, const VolFields &vol, int user_blocks = 0,
                                    bool signal_type = false) {
  Bytes out = {0x00, 0x00, 0x01, 0xB0, profile};
  for (int i = 0; i < user_blocks; ++i) {
    Bytes u = user_data("encoder notes");
    out.insert(out.end(), u.begin(), u.end());
  }
  BitWriter w;
  w.put(0x000001B5, 32);
  w.put(1, 1);  // is_visual_object_identifier
  w.put(2, 4);  // visual_object_verid
  w.put(3, 3);  // visual_object_priority
  w.put(1, 4);  // visual_object_type: video
  w.put(signal_type, 1);
  if (signal_type) {
    w.put(5, 3);  // video_format
    w.put(0, 1);  // video_range
    w.put(1, 1);  // colour_description
    w.put(0x010101, 24);
  }
  w.stuff();
  out.insert(out.end(), w.bytes().begin(), w.bytes().end());
  for (int i = 0; i < user_blocks; ++i) {
    Bytes u = user_data("more");
    out.insert(out.end(), u.begin(), u.end());
  }
  Bytes layer = video_object_layer(vol);
  out.insert(out.end(), layer.begin(), layer.end());
  return out;
}

// A VOP of coding type |type| (0 I, 1 P, 2 B) with |payload| bytes after its header byte.
inline Bytes vop(guint type, std::size_t payload = 16) {
  Bytes out = {0x00, 0x00, 0x01, 0xB6, guint8(type << 6)};
  for (std::size_t i = 0; i < payload; ++i)
    out.push_back(guint8(0x30 + i % 32));
  return out;
}

inline Bytes gov() {
  return {0x00, 0x00, 0x01, 0xB3, 0x00, 0x00, 0x10};
}

inline void append(Bytes *out, const Bytes &more) {
  out->insert(out->end(), more.begin(), more.end());
}

}  // namespace pmf::mpeg4videoparse::test
