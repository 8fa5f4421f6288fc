// The raw audio sample formats of the audio element tests: their caps and how one sample reads
// and writes on a scale where full scale is 1.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <cmath>
#include <cstring>
#include <string>

namespace pmf::test {

struct SampleFormat {
  const char *name;
  const char *caps;  // without byte order, rate and channels
  int bytes;
  bool is_float;
};

inline const SampleFormat kSampleFormats[] = {
    {"S16", "audio/x-raw-int, signed=(boolean)true, width=(int)16, depth=(int)16", 2, false},
    {"S32", "audio/x-raw-int, signed=(boolean)true, width=(int)32, depth=(int)32", 4, false},
    {"F32", "audio/x-raw-float, width=(int)32", 4, true},
    {"F64", "audio/x-raw-float, width=(int)64", 8, true},
};

// The caps string of |format| in host byte order at |rate| with |channels|.
inline std::string sample_caps_string(const SampleFormat &format, int rate, int channels) {
  return std::string(format.caps) + ", endianness=(int)" + std::to_string(G_BYTE_ORDER) +
         ", rate=(int)" + std::to_string(rate) + ", channels=(int)" + std::to_string(channels);
}

// The same as caps (transfer full).
inline CapsRef sample_caps(const SampleFormat &format, int rate, int channels) {
  return CapsRef(kAdopt, pmf_caps_from_string(sample_caps_string(format, rate, channels).c_str()));
}

// Full scale of an integer format (the largest positive sample); 1 for floats.
inline double full_scale(const SampleFormat &format) {
  return format.is_float ? 1.0 : double((1ull << (8 * format.bytes - 1)) - 1);
}

template <typename T>
T load_as(const guint8 *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The sample at |p|.
inline double read_sample(const SampleFormat &format, const guint8 *p) {
  switch (format.bytes * 2 + format.is_float) {
    case 4:
      return load_as<gint16>(p) / full_scale(format);
    case 8:
      return load_as<gint32>(p) / full_scale(format);
    case 9:
      return load_as<gfloat>(p);
    default:
      return load_as<gdouble>(p);
  }
}

// Writes |value| at |p|, integers rounded to the nearest step.
inline void write_sample(const SampleFormat &format, guint8 *p, double value) {
  const double scaled = std::nearbyint(value * full_scale(format));
  switch (format.bytes * 2 + format.is_float) {
    case 4: {
      const auto v = static_cast<gint16>(scaled);
      std::memcpy(p, &v, sizeof v);
      break;
    }
    case 8: {
      const auto v = static_cast<gint32>(scaled);
      std::memcpy(p, &v, sizeof v);
      break;
    }
    case 9: {
      const auto v = static_cast<gfloat>(value);
      std::memcpy(p, &v, sizeof v);
      break;
    }
    default:
      std::memcpy(p, &value, sizeof value);
      break;
  }
}

}  // namespace pmf::test
