// One frame size and format to another through libswscale, optionally letterboxed: the
// picture keeps its display aspect ratio inside the output frame and the rest is black.
#pragma once

#include "plugins-vellam/pmf/videoscale/videoscale_formats.h"

#include <cstdint>
#include <vector>

struct SwsContext;

namespace pmf::videoscale {

enum class Method { Nearest = 0, Bilinear = 1, FourTap = 2 };

struct Frame {
  PmfVideoFormat format;
  int width;
  int height;
  int par_n = 1;
  int par_d = 1;
};

// Where the picture goes inside an output frame.
struct Rect {
  int x, y, width, height;
};

// The largest rectangle of |out| showing |in| at its display aspect ratio, centred, its edges
// on whole chroma samples of |out|'s format.
Rect letterbox_rect(const Frame &in, const Frame &out);

class Scaler {
 public:
  // |in| and |out| share one format with an entry in the format table.
  Scaler(const Frame &in, const Frame &out, Method method, bool add_borders);
  ~Scaler();
  Scaler(const Scaler &) = delete;
  Scaler &operator=(const Scaler &) = delete;

  // False when libswscale refused the sizes.
  bool ok() const { return context_ != nullptr; }

  // Scales the frame at |src| into |dst| (frames of the video library's layout).
  void scale(const std::uint8_t *src, std::uint8_t *dst);

 private:
  Frame in_;
  Frame out_;
  Rect rect_;
  const ScaleFormat *format_;
  SwsContext *context_ = nullptr;
  // The black frame behind a letterboxed picture; empty without borders.
  std::vector<std::uint8_t> background_;
};

}  // namespace pmf::videoscale
