#include "plugins-vellam/pmf/typefind/probe.h"

#include <algorithm>

namespace pmf::typefind {

namespace {
// Bytes a scanner asks for at once; finders look at the first few kilobytes of a stream.
constexpr guint kScanWindow = 4096;
// What a frame chain loses when it is found past the start of the stream.
constexpr guint kLaterChainPenalty = 20;
}  // namespace

void suggest_caps(Probe &probe, guint probability, const gchar *caps_string) {
  PmfCaps *caps = pmf_caps_from_string(caps_string);
  g_return_if_fail(caps != nullptr);
  probe.suggest(probability, caps);
}

void suggest_if_magic(Probe &probe, std::string_view magic, guint probability,
                      const gchar *caps_string) {
  if (magic_at(probe, 0, magic))
    suggest_caps(probe, probability, caps_string);
}

void suggest_if_header(Probe &probe, gint64 offset, std::string_view magic, guint header_size,
                       bool (*valid)(const guint8 *header), const gchar *caps_string) {
  const guint8 *header = probe.peek(offset, header_size);
  if (header == nullptr) {
    if (magic_at(probe, offset, magic))
      suggest_caps(probe, kLikely, caps_string);
    return;
  }
  if (has_magic(header, magic))
    suggest_caps(probe, valid(header) ? kMaximum : kLikely, caps_string);
}

bool Scanner::ensure(guint size) {
  if (size_ >= size)
    return true;
  const guint want = std::max(size, kScanWindow);
  if (const guint8 *data = probe_.peek(static_cast<gint64>(offset_), want)) {
    data_ = data;
    size_ = want;
    return true;
  }
  // Near the end of the stream: take what is left when the length is known, else the largest
  // of the halved windows that the stream still holds, down to just enough. A window of only
  // |size| bytes would have every step of the scan ask the stream again, twice.
  guint64 length = probe_.length();
  if (length == 0) {
    for (guint window = want / 2; window > size; window /= 2) {
      if (const guint8 *data = probe_.peek(static_cast<gint64>(offset_), window)) {
        data_ = data;
        size_ = window;
        return true;
      }
    }
  }
  guint64 rest = length > offset_ ? length - offset_ : 0;
  guint fallback = length == 0 ? size : static_cast<guint>(std::min<guint64>(rest, want));
  if (fallback < size)
    return false;
  const guint8 *data = probe_.peek(static_cast<gint64>(offset_), fallback);
  if (data == nullptr)
    return false;
  data_ = data;
  size_ = fallback;
  return true;
}

void Scanner::advance(guint64 count) {
  if (count < size_) {
    data_ += count;
    size_ -= static_cast<guint>(count);
  } else {
    data_ = nullptr;
    size_ = 0;
  }
  offset_ += count;
}

guint sync_probability(guint frames, guint wanted, bool at_start, bool to_end) {
  if (frames < 2 || wanted < 2)
    return 0;
  guint counted = std::min(frames, wanted);
  if (to_end)
    counted = std::min(wanted, counted + wanted / 2);
  guint probability = kPossible + (kNearlyCertain - kPossible) * (counted - 1) / (wanted - 1);
  // Elementary streams inside containers chain too, between the container's headers: a chain
  // that does not start the stream stays below one that does.
  return at_start ? probability : probability - kLaterChainPenalty;
}

guint64 skip_id3v2(Probe &probe) {
  guint64 offset = 0;
  // An ID3v2 header: "ID3", version and revision below 0xff, flags, a 28-bit size in four
  // seven-bit bytes; a footer flag adds ten bytes after the tag.
  while (const guint8 *header = probe.peek(static_cast<gint64>(offset), 10)) {
    if (header[0] != 'I' || header[1] != 'D' || header[2] != '3' || header[3] == 0xff ||
        header[4] == 0xff || ((header[6] | header[7] | header[8] | header[9]) & 0x80) != 0)
      break;
    guint64 size = (guint64{header[6]} << 21) | (guint64{header[7]} << 14) |
                   (guint64{header[8]} << 7) | header[9];
    offset += 10 + size + ((header[5] & 0x10) != 0 ? 10 : 0);
  }
  return offset;
}

}  // namespace pmf::typefind
