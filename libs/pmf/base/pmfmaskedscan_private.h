// The start-code search shared by the byte reader and the adapter: finds the first big-endian
// 32-bit word w with (w & mask) == pattern in bytes that may arrive in several pieces.
#pragma once

#include <glib.h>

#include <cstddef>
#include <optional>

namespace pmf::detail {

class MaskedWordScanner {
 public:
  MaskedWordScanner(guint32 mask, guint32 pattern) noexcept : mask_(mask), pattern_(pattern) {}

  // Shifts in the |len| bytes at |data|, the stream's next piece. Returns the index in this
  // piece of the byte that completes the first matching word, which then starts 3 bytes
  // earlier in the stream; nothing when no word completed in the piece matches.
  std::optional<std::size_t> feed(const guint8 *data, std::size_t len) noexcept {
    for (std::size_t i = 0; i < len; i++) {
      word_ = (word_ << 8) | data[i];
      if (filled_ < 4)
        filled_++;
      if (filled_ == 4 && (word_ & mask_) == pattern_)
        return i;
    }
    return std::nullopt;
  }

  // The last four bytes shifted in.
  guint32 word() const noexcept { return word_; }

 private:
  guint32 mask_;
  guint32 pattern_;
  guint32 word_ = 0;
  guint filled_ = 0;  // bytes in word_, up to 4
};

}  // namespace pmf::detail
