// DVB SI text decoding: character table selection, control codes and conversion to UTF-8.
#include "plugins-teskor/pmf/mpegdemux/mpegtstext.h"

#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer_private.h"

// Decodes a broadcast text in three steps: the leading bytes pick a character table, the control
// codes are filtered out while the text is still in that table, and iconv turns the rest into
// UTF-8. get_encoding_and_convert runs these steps and supplies the fallbacks, while
// convert_to_utf8 can also be called with a known encoding. The returned strings are newly
// allocated and belong to the caller.
#define PMF_CAT_DEFAULT mpegts_packetizer_debug

namespace {

constexpr guint8 kEmphasisOn = 0x86;
constexpr guint8 kEmphasisOff = 0x87;
constexpr guint8 kLineBreak = 0x8A;
// In two-byte text the same three controls are 16-bit units, so they must be compared as whole
// units and not byte by byte.
constexpr guint16 kWideEmphasisOn = 0xE086;
constexpr guint16 kWideEmphasisOff = 0xE087;
constexpr guint16 kWideLineBreak = 0xE08A;

struct Encoding {
  gchar *name;  // NULL when the first byte names no table we know
  guint start;  // selector bytes before the text
  gboolean is_multibyte;
};

// Needs at least one byte of text. The name is allocated and freed by the caller.
Encoding choose_encoding(const guint8 *text, guint length) {
  const guint8 first = text[0];
  // The selector is offset by four from the ISO 8859 part: 0x05 picks iso8859-9.
  if (first <= 0x0B)
    return {g_strdup_printf("iso8859-%u", first + 4u), 1, FALSE};
  // Here the part number follows as a big-endian 16-bit value, so 10 00 0F picks iso8859-15 with
  // the text starting at byte 3.
  if (first == 0x10) {
    if (length < 3)
      return {nullptr, 0, FALSE};
    return {g_strdup_printf("iso8859-%u", (guint(text[1]) << 8) | text[2]), 3, FALSE};
  }
  // DVB's UCS-2 is big-endian; iconv reads "ISO-10646/UCS2" in the host's byte order.
  if (first == 0x11)
    return {g_strdup("UCS-2BE"), 1, TRUE};
  if (first < 0x20)
    return {nullptr, 0, FALSE};
  return {g_strdup("iso6937"), 0, FALSE};
}

// The text must hold a terminator, since no other bound applies. The wide form steps by whole
// units, so a zero low byte followed by a zero high byte does not end it.
gsize text_length(const guint8 *text, gboolean is_multibyte) {
  gsize n = 0;
  if (is_multibyte) {
    while (text[n] != 0 || text[n + 1] != 0)
      n += 2;
  } else {
    while (text[n] != 0)
      n++;
  }
  return n;
}

GByteArray *filter_control_codes(const guint8 *text, gsize length, gboolean is_multibyte) {
  // The size is only a first guess for the allocation; the array grows as needed.
  GByteArray *filtered = g_byte_array_sized_new(static_cast<guint>(length * 1.1));
  if (is_multibyte) {
    // An odd last byte cannot form a unit and is dropped.
    for (gsize i = 0; i + 1 < length; i += 2) {
      const guint16 unit = static_cast<guint16>((text[i] << 8) | text[i + 1]);
      if (unit == kWideEmphasisOn || unit == kWideEmphasisOff)
        continue;
      const guint8 line_feed[] = {0x00, 0x0A};
      g_byte_array_append(filtered, unit == kWideLineBreak ? line_feed : text + i, 2);
    }
  } else {
    for (gsize i = 0; i < length; i++) {
      if (text[i] == kEmphasisOn || text[i] == kEmphasisOff)
        continue;
      // For example, 41 86 42 8A comes out as 41 42 0A.
      const guint8 byte = text[i] == kLineBreak ? 0x0A : text[i];
      g_byte_array_append(filtered, &byte, 1);
    }
  }
  return filtered;
}

}  // namespace

gchar *convert_to_utf8(const gchar *text, gint length, guint start, const gchar *encoding,
                       gboolean is_multibyte, GError **error) {
  g_return_val_if_fail(text != nullptr, nullptr);
  g_return_val_if_fail(encoding != nullptr, nullptr);
  const auto *bytes = reinterpret_cast<const guint8 *>(text) + start;
  const gsize size = length < 0 ? text_length(bytes, is_multibyte) : static_cast<gsize>(length);

  GByteArray *filtered = filter_control_codes(bytes, size, is_multibyte);
  gchar *result;
  // Text made up of nothing but emphasis codes, or only of a selector, gives an empty string
  // without involving iconv.
  if (filtered->len == 0) {
    result = g_strdup("");
  } else {
    result = g_convert(reinterpret_cast<const gchar *>(filtered->data), filtered->len, "utf-8",
                       encoding, nullptr, nullptr, error);
  }
  g_byte_array_free(filtered, TRUE);
  return result;
}

gchar *get_encoding_and_convert(const gchar *text, guint length) {
  g_return_val_if_fail(text != nullptr, nullptr);
  if (length == 0)
    return g_strdup("");

  const auto *bytes = reinterpret_cast<const guint8 *>(text);
  Encoding encoding = choose_encoding(bytes, length);
  PMF_DEBUG("Found encoding %s, first byte is 0x%02x, start_text: %u, is_multibyte: %d",
            encoding.name, bytes[0], encoding.start, encoding.is_multibyte);
  // With no table to go by, the bytes are copied unconverted, selector included, so the result
  // need not be UTF-8.
  if (encoding.name == nullptr) {
    PMF_WARNING_RATELIMITED("Could not detect encoding");
    return g_strndup(text, length);
  }

  GError *error = nullptr;
  // The length passed on counts from the first byte after the selector.
  gchar *converted = convert_to_utf8(text, static_cast<gint>(length - encoding.start),
                                     encoding.start, encoding.name, encoding.is_multibyte, &error);
  if (converted == nullptr) {
    PMF_WARNING_RATELIMITED("Could not convert string, encoding is %s: %s", encoding.name,
                            error->message);
    g_clear_error(&error);
    if (encoding.start == 0) {  // the ISO 6937 default, often really ISO 8859-9
      PMF_INFO("Trying encoding ISO 8859-9");
      converted = convert_to_utf8(text, static_cast<gint>(length), 0, "iso8859-9", FALSE, &error);
      if (converted == nullptr) {
        PMF_WARNING_RATELIMITED("Could not convert string while assuming encoding ISO 8859-9: %s",
                                error->message);
        g_clear_error(&error);
      }
    }
  }
  g_free(encoding.name);
  // If no conversion worked, the bytes after the selector are returned unconverted.
  return converted != nullptr ? converted
                              : g_strndup(text + encoding.start, length - encoding.start);
}
