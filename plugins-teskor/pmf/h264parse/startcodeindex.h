// pmf::h264parse::StartCodeIndex: the start codes (00 00 01) of a byte stream that arrives in
// pieces, found once as each piece arrives and kept as stream offsets, so that a parser
// holding the stream in a queue asks where the next unit begins without scanning the queued
// bytes again. C++ only.
//
// Threads: a plain value, used from one thread at a time.
#pragma once

#include <glib.h>

#include <deque>

namespace pmf::h264parse {

class StartCodeIndex {
 public:
  // Forgets every code; the queue is empty.
  void clear() noexcept {
    codes_.clear();
    head_ = tail_ = 0;
    last_ = 0xffff;
  }

  // Scans the next |len| bytes of the stream, appended at the queue's end.
  void feed(const guint8 *data, gsize len) noexcept;

  // The first |n| queued bytes were taken.
  void advance(guint64 n) noexcept {
    head_ += n;
    while (!codes_.empty() && codes_.front() < head_)
      codes_.pop_front();
  }

  // The offset from the queue head of the first start code at offset |from| or later, or -1.
  // With |header| the byte behind the code must be queued too.
  gssize find(guint64 from, bool header) const noexcept {
    for (guint64 code : codes_) {
      if (code < head_ + from)
        continue;
      if (header && code + 3 >= tail_)
        return -1;
      return gssize(code - head_);
    }
    return -1;
  }

 private:
  std::deque<guint64> codes_;  // stream offsets of the codes' first 00, ascending
  guint64 head_ = 0;           // stream offset of the first queued byte
  guint64 tail_ = 0;           // stream offset behind the last queued byte
  guint16 last_ = 0xffff;      // the last two bytes fed, for codes across piece edges
};

}  // namespace pmf::h264parse
