// Matroska and WebM: an EBML header whose document type names the format.
#include <pmf/pmfutils.h>

#include <optional>
#include <string_view>

#include "plugins-vellam/pmf/typefind/finders.h"

namespace pmf::typefind {

namespace {

constexpr guint32 kEbmlHeaderId = 0x1a45dfa3;
constexpr guint32 kDocTypeId = 0x4282;
// An EBML header is a few dozen bytes; more than this is not one.
constexpr guint64 kMaxHeaderSize = 1024;

// An EBML variable-length number: the position of the first set bit of the first byte gives
// its length (1 to 8 bytes).
struct VarInt {
  guint length;
  guint64 value;  // with the length marker bit (ids) or without it (sizes)
};

// The length of the number whose first byte is |first|; 0 for the invalid zero byte.
guint varint_length(guint8 first) {
  for (guint length = 1; length <= 8; length++) {
    if ((first & (0x80 >> (length - 1))) != 0)
      return length;
  }
  return 0;
}

std::optional<VarInt> read_varint(const guint8 *data, guint available, bool keep_marker) {
  guint length = available > 0 ? varint_length(data[0]) : 0;
  if (length == 0 || length > available)
    return std::nullopt;
  guint64 value = keep_marker ? data[0] : data[0] & (0xffu >> length);
  for (guint i = 1; i < length; i++)
    value = (value << 8) | data[i];
  return VarInt{length, value};
}

// The document type of the EBML header at the start of the stream, empty if none is found.
std::string_view doc_type(Probe &probe) {
  const guint8 *h = probe.peek(0, 4);
  if (h == nullptr || PMF_READ_UINT32_BE(h) != kEbmlHeaderId)
    return {};
  const guint8 *first = probe.peek(4, 1);
  guint size_length = first != nullptr ? varint_length(first[0]) : 0;
  const guint8 *sized = size_length != 0 ? probe.peek(4, size_length) : nullptr;
  std::optional<VarInt> size = sized ? read_varint(sized, size_length, false) : std::nullopt;
  if (!size || size->value > kMaxHeaderSize)
    return {};
  guint body_size = static_cast<guint>(size->value);
  const guint8 *body = probe.peek(4 + size_length, body_size);
  if (body == nullptr)
    return {};
  // Walk the header's children for the document type.
  guint position = 0;
  while (position < body_size) {
    std::optional<VarInt> id = read_varint(body + position, body_size - position, true);
    if (!id)
      return {};
    position += id->length;
    std::optional<VarInt> length = read_varint(body + position, body_size - position, false);
    if (!length || length->value > body_size - position - length->length)
      return {};
    position += length->length;
    if (id->value == kDocTypeId) {
      std::string_view type(reinterpret_cast<const char *>(body + position), length->value);
      // The string may be padded with zero bytes.
      return type.substr(0, type.find('\0'));
    }
    position += static_cast<guint>(length->value);
  }
  return {};
}

}  // namespace

void find_matroska(Probe &probe) {
  if (doc_type(probe) == "matroska")
    suggest_caps(probe, kMaximum, "video/x-matroska");
}

void find_webm(Probe &probe) {
  if (doc_type(probe) == "webm")
    suggest_caps(probe, kMaximum, "video/webm");
}

}  // namespace pmf::typefind
