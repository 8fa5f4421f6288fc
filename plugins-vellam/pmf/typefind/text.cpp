// Text formats: session descriptions, SVG drawings and plain text.
#include "plugins-vellam/pmf/typefind/finders.h"
#include "plugins-vellam/pmf/typefind/textwindow.h"

namespace pmf::typefind {

namespace {

// Plain text examined at this length or more counts as likely text.
constexpr size_t kConvincingText = 1024;

// An SDP line: a lower-case type letter, "=", the value.
bool sdp_line(std::string_view line) {
  return line.size() >= 2 && line[0] >= 'a' && line[0] <= 'z' && line[1] == '=';
}

// Whether text is valid UTF-8 without control characters other than tab, line ends and form
// feed. A window cut from a longer stream may end within a character.
bool readable_text(std::string_view text, bool whole) {
  const gchar *end = nullptr;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end)) {
    size_t valid = static_cast<size_t>(end - text.data());
    // A cut character is at most three bytes of a four-byte sequence.
    if (whole || text.size() - valid > 3 ||
        g_utf8_get_char_validated(end, static_cast<gssize>(text.size() - valid)) !=
            static_cast<gunichar>(-2))
      return false;
    text = text.substr(0, valid);
  }
  for (char c : text) {
    auto byte = static_cast<guchar>(c);
    if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || byte == 0x7f)
      return false;
  }
  return true;
}

}  // namespace

void find_sdp(Probe &probe) {
  std::optional<TextWindow> window = text_window(probe);
  if (!window)
    return;
  // "v=0" first, then origin and session-name lines among lines of the same shape.
  LineReader lines(window->text);
  std::optional<std::string_view> line = lines.next();
  if (!line || *line != "v=0")
    return;
  bool origin = false, name = false;
  while ((line = lines.next()) && sdp_line(*line)) {
    origin = origin || line->starts_with("o=");
    name = name || line->starts_with("s=");
  }
  suggest_caps(probe, origin && name ? kMaximum : kLikely, "application/sdp");
}

void find_svg(Probe &probe) {
  std::optional<TextWindow> window = text_window(probe);
  if (!window)
    return;
  std::string_view text = skip_space(window->text);
  if (!text.starts_with('<'))
    return;
  // An XML document whose root element, or document type, is svg.
  for (size_t at = text.find("<svg"); at != std::string_view::npos;
       at = text.find("<svg", at + 1)) {
    char next = at + 4 < text.size() ? text[at + 4] : ' ';
    if (next == ' ' || next == '>' || next == '\t' || next == '\r' || next == '\n') {
      suggest_caps(probe, kMaximum, "image/svg+xml");
      return;
    }
  }
  if (text.find("<!DOCTYPE svg") != std::string_view::npos)
    suggest_caps(probe, kMaximum, "image/svg+xml");
}

void find_plain_text(Probe &probe) {
  std::optional<TextWindow> window = text_window(probe);
  if (!window || window->text.empty() || !readable_text(window->text, window->whole))
    return;
  bool convincing = window->whole || window->text.size() >= kConvincingText;
  suggest_caps(probe, convincing ? kPossible : kMinimum, "text/plain");
}

}  // namespace pmf::typefind
