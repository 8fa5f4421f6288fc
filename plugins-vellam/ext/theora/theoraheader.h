// The identification header of a Theora stream (the packet 0x80 "theora"): what the parser needs
// of it to stamp packets and describe the stream. Plain code over bytes, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pmf::theora {

struct Identification {
  std::uint8_t version_major = 0, version_minor = 0, version_subminor = 0;
  int width = 0, height = 0;  // of the picture region
  int fps_n = 0, fps_d = 0;
  int par_n = 0, par_d = 0;  // 0/0: not given
  int granule_shift = 0;
  // Frames count from 1 in granule positions from version 3.2.1 on, from 0 before.
  bool counts_from_one() const {
    return version_major > 3 ||
           (version_major == 3 &&
            (version_minor > 2 || (version_minor == 2 && version_subminor >= 1)));
  }
};

// Reads the identification header in the |size| bytes at |data|; false when it is not one, is cut
// short or gives no frame rate.
bool parse_identification(const std::uint8_t *data, std::size_t size, Identification *out);

}  // namespace pmf::theora
