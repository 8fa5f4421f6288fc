// What a type finder sees of a stream: bytes peeked at offsets, the length when known, and a
// place to put its suggestion. The module's finders are written against this interface so that
// they run the same over the framework's type finding and over plain memory in tests.
#pragma once

#include <glib.h>
#include <pmf/pmfcaps.h>
#include <pmf/pmftypefind.h>

#include <cstring>
#include <string_view>

namespace pmf::typefind {

// How sure a finder is of its suggestion, on the framework's scale.
inline constexpr guint kMinimum = PMF_TYPE_FIND_MINIMUM;
inline constexpr guint kPossible = PMF_TYPE_FIND_POSSIBLE;
inline constexpr guint kLikely = PMF_TYPE_FIND_LIKELY;
inline constexpr guint kNearlyCertain = PMF_TYPE_FIND_NEARLY_CERTAIN;
inline constexpr guint kMaximum = PMF_TYPE_FIND_MAXIMUM;

class Probe {
 public:
  // |size| bytes at |offset| (a negative offset counts back from the end), or nullptr when the
  // stream does not hold them. The bytes stay valid until the finder returns.
  virtual const guint8 *peek(gint64 offset, guint size) = 0;
  // The stream's length in bytes, 0 when unknown.
  virtual guint64 length() = 0;
  // Records that the stream is |caps| (transfer full) with |probability|.
  virtual void suggest(guint probability, PmfCaps *caps) = 0;

 protected:
  ~Probe() = default;
};

// Suggests caps written as a caps string.
void suggest_caps(Probe &probe, guint probability, const gchar *caps_string);

// Whether |data| (nullptr allowed) begins with the bytes of |magic|.
inline bool has_magic(const guint8 *data, std::string_view magic) {
  return data != nullptr && std::memcmp(data, magic.data(), magic.size()) == 0;
}

// Whether the stream holds the bytes of |magic| at |offset|.
inline bool magic_at(Probe &probe, gint64 offset, std::string_view magic) {
  return has_magic(probe.peek(offset, static_cast<guint>(magic.size())), magic);
}

// Suggests |caps_string| with |probability| when the stream begins with |magic|.
void suggest_if_magic(Probe &probe, std::string_view magic, guint probability,
                      const gchar *caps_string);

// Suggests |caps_string| when the stream holds |magic| at |offset|: as MAXIMUM when the
// |header_size| bytes there pass |valid|, as LIKELY when they do not or the stream ends first.
void suggest_if_header(Probe &probe, gint64 offset, std::string_view magic, guint header_size,
                       bool (*valid)(const guint8 *header), const gchar *caps_string);

// Walks forward through a stream, holding a window of peeked bytes at the cursor.
class Scanner {
 public:
  explicit Scanner(Probe &probe, guint64 offset = 0) : probe_(probe), offset_(offset) {}

  // True when at least |size| bytes are readable at the cursor; data() then points at
  // available() >= |size| of them.
  bool ensure(guint size);
  const guint8 *data() const { return data_; }
  guint available() const { return size_; }
  guint64 offset() const { return offset_; }
  // Moves the cursor |count| bytes on, keeping what is left of the window.
  void advance(guint64 count);

 private:
  Probe &probe_;
  guint64 offset_;
  const guint8 *data_ = nullptr;
  guint size_ = 0;
};

// How sure a finder is after |frames| consecutive frames in sync, where |wanted| frames settle
// it: below two frames nothing (0), then rising from POSSIBLE to NEARLY_CERTAIN. A chain found
// past the start of the stream counts for less (at most LIKELY - 1). A stream that ends exactly
// where its last frame does (|to_end|) is settled by fewer frames.
guint sync_probability(guint frames, guint wanted, bool at_start, bool to_end);

// Where the stream's content starts once leading ID3v2 tags are skipped (0 without tags).
guint64 skip_id3v2(Probe &probe);

}  // namespace pmf::typefind
