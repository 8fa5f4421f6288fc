// Splitting an FLV byte stream into whole tags, whatever the buffer boundaries: the file
// header is dropped, each tag comes out with its 11-byte header, its data and its trailing
// previous-tag size, as an RTMP publisher sends them. Plain C++ for tests and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pmf::rtmp {

class FlvTagSplitter {
 public:
  // Takes |size| more bytes; appends the tags they complete to |tags|. False (and nothing
  // more accepted) when the stream is not FLV: a header that is not "FLV" or a tag of an
  // unknown type.
  bool push(const std::uint8_t *data, std::size_t size, std::vector<std::string> *tags);
  void reset();
  bool failed() const { return failed_; }

 private:
  std::string pending_;
  bool header_checked_ = false;
  bool failed_ = false;
};

}  // namespace pmf::rtmp
