// What the audio parsers share: caps on the source pad only when the stream changes, and the
// warning when a stream in sync loses it.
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

// The duration of a frame of |samples| at |rate|, worked out again only when either changed.
class FrameDuration {
 public:
  PmfClockTime of(guint64 samples, gint rate) {
    if (samples != samples_ || rate != rate_) {
      samples_ = samples;
      rate_ = rate;
      duration_ = pmf_util_uint64_scale(samples, PMF_SECOND, guint64(rate));
    }
    return duration_;
  }
  void reset() { *this = {}; }

 private:
  guint64 samples_ = 0;
  gint rate_ = 0;
  PmfClockTime duration_ = 0;
};

// Logs, at warning level, that a parser in sync with its stream skips |skip| bytes: damage
// after frames were found, said once a run.
void warn_lost_sync(PmfBaseParse *parse, gint skip);

}  // namespace pmf::audioparsers
