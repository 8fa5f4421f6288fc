/*
 * Peeks a block at the start of a stream and returns it as a view, which LineReader cuts into
 * lines without copying. The views point into the probe's bytes, so they must not be kept after
 * the finder returns.
 */
#include "plugins-vellam/pmf/typefind/textwindow.h"

#include <algorithm>

namespace pmf::typefind {

namespace {
// The shortest window worth reading as text.
constexpr guint kMinWindow = 4;
}  // namespace

std::optional<TextWindow> text_window(Probe &probe, guint max) {
  guint64 length = probe.length();
  guint size = length != 0 ? static_cast<guint>(std::min<guint64>(length, max)) : max;
  const guint8 *data = probe.peek(0, size);
  // Less of the stream may be at hand than asked for: halve the window until it is.
  while (data == nullptr && size / 2 >= kMinWindow) {
    // With the default maximum and an unknown length, this tries 2048 bytes after 4096, then 1024,
    // and so on down to 4.
    size /= 2;
    data = probe.peek(0, size);
  }
  if (data == nullptr || size < kMinWindow)
    return std::nullopt;
  // An unknown length is 0 and cannot equal a size of at least 4, so such a window counts as
  // partial.
  bool whole = length == size;
  std::string_view text(reinterpret_cast<const char *>(data), size);
  if (text.starts_with("\xef\xbb\xbf"))
    text.remove_prefix(3);
  return TextWindow{text, whole};
}

std::optional<std::string_view> LineReader::next() {
  if (rest_.empty())
    return std::nullopt;
  size_t end = rest_.find('\n');
  std::string_view line = rest_.substr(0, end);
  // Without a newline, end + 1 would wrap to 0 and next() would return the same line forever.
  rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
  if (line.ends_with('\r'))
    line.remove_suffix(1);
  return line;
}

std::optional<std::string_view> LineReader::next_nonblank() {
  while (std::optional<std::string_view> line = next()) {
    if (!skip_space(*line).empty())
      return line;
  }
  return std::nullopt;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view skip_space(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

}  // namespace pmf::typefind
