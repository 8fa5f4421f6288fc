// What the kate module's elements share: the kinds of Kate packets, the caps of a Kate stream
// with its header packets, and a reader of the header packets over libkate that tells when the
// headers are complete and what times granule positions stand for.
#pragma once

#include <kate/kate.h>
#include <pmf/pmf.h>

#include <vector>

namespace pmf::kate {

// The identification before the comment record of the comment header: the packet type 0x81,
// "kate", three zero bytes of the signature and a reserved zero byte.
inline constexpr guint8 kCommentId[] = {0x81, 'k', 'a', 't', 'e', 0, 0, 0, 0};
inline constexpr guint8 kCommentHeaderType = 0x81;
// The type of the first header (identification); header n is typed this plus n.
inline constexpr int kHeaderTypeBase = 0x80;

// Header packets have the high bit of their type set; data packets (text 0x00, keepalive 0x01,
// repeat 0x02, end 0x7f) have not.
inline bool is_header(const PmfBuffer *buffer) {
  return PMF_BUFFER_SIZE(buffer) > 0 && (PMF_BUFFER_DATA(buffer)[0] & 0x80) != 0;
}

// "subtitle/x-kate" for the subtitle-like categories (subtitles, captions, transcripts,
// lyrics), "application/x-kate" for others; its "streamheader" holds copies of |headers|, each
// of which is flagged IN_CAPS (transfer full).
PmfCaps *caps_with_headers(const char *category, const std::vector<PmfBuffer *> &headers);

// The header buffers of the "streamheader" field of |caps| (transfer none), empty when it has
// none.
std::vector<PmfBuffer *> headers_of_caps(const PmfCaps *caps);

// libkate's view of a stream's header packets. One thread at a time.
class HeaderReader {
 public:
  HeaderReader() {
    kate_info_init(&info_);
    kate_comment_init(&comment_);
  }
  ~HeaderReader() { clear(); }
  HeaderReader(const HeaderReader &) = delete;
  HeaderReader &operator=(const HeaderReader &) = delete;

  void reset() {
    clear();
    kate_info_init(&info_);
    kate_comment_init(&comment_);
    count_ = 0;
  }
  // Reads the next header packet; a negative libkate error when it is not the header expected.
  int read(PmfBuffer *header);
  // All the headers the identification header announced were read.
  bool complete() const { return count_ > 0 && count_ == info_.num_headers; }
  const kate_info &info() const { return info_; }
  // The stream time of the start the granule position |granulepos| stands for (none before
  // the headers are complete).
  PmfClockTime granule_time(gint64 granulepos) const;

 private:
  void clear() {
    kate_info_clear(&info_);
    kate_comment_clear(&comment_);
  }

  kate_info info_;
  kate_comment comment_;
  int count_ = 0;
};

// Granules of the stream |info| describes as a clock time (0 for negative counts), and back
// (rounded down). Exact, where libkate's floating-point seconds are not.
PmfClockTime granules_to_time(const kate_info &info, kate_int64_t granules);
kate_int64_t time_to_granules(const kate_info &info, PmfClockTime time);

// The start and the duration of |event|.
void event_times(const kate_info &info, const kate_event *event, PmfClockTime *start,
                 PmfClockTime *duration);

}  // namespace pmf::kate
