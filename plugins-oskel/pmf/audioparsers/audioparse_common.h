// What the audio parsers share: caps on the source pad only when the stream changes, and the
// bookkeeping of sync (a warning when a stream in sync loses it).
#pragma once

#include <pmf/base/pmfbaseparse.h>
#include <pmf/pmf.h>

namespace pmf::audioparsers {

// Sets |caps| (transfer full) on |parse|'s source pad unless it already has equal caps.
void set_src_caps(PmfBaseParse *parse, PmfCaps *caps);

// The stream parameters the source caps were last made from, packed by the parser into one
// value: frames of an unchanged stream make no caps.
class CapsKey {
 public:
  // Whether |key| differs from the last one, which it replaces.
  bool update(guint64 key) {
    if (key == key_)
      return false;
    key_ = key;
    return true;
  }
  void reset() { key_ = G_MAXUINT64; }

 private:
  guint64 key_ = G_MAXUINT64;
};

// Whether a parser is in sync with its stream. A parser that finds no frame where one should
// start skips bytes; after frames were found that is damage, and it says so once a run.
class SyncState {
 public:
  bool synced() const { return synced_; }
  void found() { synced_ = true; }
  // The parser skips |skip| bytes.
  void skipping(PmfBaseParse *parse, gint skip);
  void reset() { synced_ = false; }

 private:
  bool synced_ = false;
};

}  // namespace pmf::audioparsers
