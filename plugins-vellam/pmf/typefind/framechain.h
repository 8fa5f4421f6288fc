// Finding a stream made of back-to-back frames: each frame header tells the frame's length,
// so a real stream shows one header right after the other.
#pragma once

#include <optional>

#include "plugins-vellam/pmf/typefind/probe.h"

namespace pmf::typefind {

// What a frame header says: the frame's length and the fields that stay the same from frame
// to frame of one stream.
struct Frame {
  guint length;
  guint32 key;
};

// A run of frames in sync.
struct FrameChain {
  guint64 offset = 0;   // where the first frame starts
  guint frames = 0;     // frames found one after the other, at most the number wanted
  guint32 key = 0;      // the first frame's key
  bool to_end = false;  // the last frame ends exactly where the stream does
};

// Follows frames from |offset| while |parse| (std::optional<Frame>(const guint8 *header))
// accepts |header_size| bytes and the key stays the same, up to |wanted| frames.
template <typename Parse>
FrameChain follow_frames(Probe &probe, guint64 offset, guint header_size, guint wanted,
                         Parse parse) {
  FrameChain chain{.offset = offset};
  guint64 position = offset;
  while (chain.frames < wanted) {
    const guint8 *header = probe.peek(static_cast<gint64>(position), header_size);
    if (header == nullptr) {
      chain.to_end = chain.frames > 0 && probe.length() == position;
      break;
    }
    std::optional<Frame> frame = parse(header);
    if (!frame || frame->length == 0 || (chain.frames > 0 && frame->key != chain.key))
      break;
    if (chain.frames == 0)
      chain.key = frame->key;
    chain.frames++;
    position += frame->length;
  }
  return chain;
}

// Searches the |range| bytes from |start| for the first place where at least two frames
// follow each other, and returns the chain found there (frames 0 when none is).
template <typename Parse>
FrameChain find_frames(Probe &probe, guint64 start, guint range, guint header_size, guint wanted,
                       Parse parse) {
  Scanner scanner(probe, start);
  while (scanner.offset() < start + range && scanner.ensure(header_size)) {
    if (parse(scanner.data())) {
      FrameChain chain = follow_frames(probe, scanner.offset(), header_size, wanted, parse);
      if (chain.frames >= 2)
        return chain;
    }
    scanner.advance(1);
  }
  return {};
}

}  // namespace pmf::typefind
