// FLV tag splitting.

#include "plugins-teskor/ext/rtmp/flvtags.h"

namespace pmf::rtmp {

// Collects stream bytes in pending_ and cuts them into whole FLV tags. A push first gets past the
// file header, then takes off the complete tags and leaves a partial one for the next push. A
// failure sticks until reset clears it, so a new stream needs a reset first.
void FlvTagSplitter::reset() {
  pending_.clear();
  header_checked_ = false;
  failed_ = false;
}

bool FlvTagSplitter::push(const std::uint8_t *data, std::size_t size,
                          std::vector<std::string> *tags) {
  if (failed_)
    return false;
  pending_.append(reinterpret_cast<const char *>(data), size);
  if (!header_checked_) {
    if (pending_.size() < 3)
      return true;
    if (pending_.compare(0, 3, "FLV") == 0) {
      // The header: "FLV", version, flags, header size (32 bits); then previous tag size 0.
      if (pending_.size() < 9)
        return true;
      const std::size_t header = std::size_t(std::uint8_t(pending_[5])) << 24 |
                                 std::size_t(std::uint8_t(pending_[6])) << 16 |
                                 std::size_t(std::uint8_t(pending_[7])) << 8 |
                                 std::size_t(std::uint8_t(pending_[8]));
      if (header < 9 || header > 1024) {
        failed_ = true;
        return false;
      }
      if (pending_.size() < header + 4)
        return true;
      pending_.erase(0, header + 4);
    }
    // Bytes that do not begin with "FLV" are taken as bare tags, and the type check below judges
    // them.
    header_checked_ = true;
  }
  std::size_t pos = 0;
  while (pending_.size() - pos >= 11) {
    const auto *p = reinterpret_cast<const std::uint8_t *>(pending_.data() + pos);
    const std::uint8_t type = p[0] & 0x1f;
    if (type != 8 && type != 9 && type != 18) {
      failed_ = true;
      return false;
    }
    const std::size_t data_size = std::size_t(p[1]) << 16 | std::size_t(p[2]) << 8 | p[3];
    // Tag header, data and 4-byte previous tag size: length bytes 00 01 00 give 256 data bytes and
    // a tag of 271.
    const std::size_t tag = 11 + data_size + 4;
    if (pending_.size() - pos < tag)
      break;
    tags->push_back(pending_.substr(pos, tag));
    pos += tag;
  }
  pending_.erase(0, pos);
  return true;
}

}  // namespace pmf::rtmp
