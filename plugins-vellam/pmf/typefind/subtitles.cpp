// Subtitle files: SubRip, MPL2 and SAMI.
#include "plugins-vellam/pmf/typefind/finders.h"
#include "plugins-vellam/pmf/typefind/textwindow.h"

namespace pmf::typefind {

namespace {

// Takes the digits at the start of |text|; false if there are fewer than |min| or more than
// |max| of them.
bool take_digits(std::string_view &text, size_t min, size_t max) {
  size_t count = 0;
  while (count < text.size() && g_ascii_isdigit(text[count]))
    count++;
  if (count < min || count > max)
    return false;
  text.remove_prefix(count);
  return true;
}

bool take(std::string_view &text, std::string_view what) {
  if (!text.starts_with(what))
    return false;
  text.remove_prefix(what.size());
  return true;
}

// A SubRip time, "HH:MM:SS,mmm" (some writers put a full stop before the milliseconds).
bool take_subrip_time(std::string_view &text) {
  return take_digits(text, 1, 3) && take(text, ":") && take_digits(text, 2, 2) && take(text, ":") &&
         take_digits(text, 2, 2) && (take(text, ",") || take(text, ".")) && take_digits(text, 1, 3);
}

// A SubRip timing line: "start --> end".
bool subrip_timing(std::string_view line) {
  line = skip_space(line);
  if (!take_subrip_time(line))
    return false;
  line = skip_space(line);
  if (!take(line, "-->"))
    return false;
  line = skip_space(line);
  return take_subrip_time(line);
}

// An MPL2 line: "[start][end]text", the times in tenths of a second.
bool mpl2_line(std::string_view line) {
  return take(line, "[") && take_digits(line, 1, 9) && take(line, "][") &&
         take_digits(line, 1, 9) && take(line, "]");
}

}  // namespace

void find_subrip(Probe &probe) {
  std::optional<TextWindow> window = text_window(probe);
  if (!window)
    return;
  // The first entry: its number on a line of its own, then its timing line.
  LineReader lines(window->text);
  std::optional<std::string_view> number = lines.next_nonblank();
  if (!number)
    return;
  std::string_view digits = skip_space(*number);
  if (!take_digits(digits, 1, 9) || !skip_space(digits).empty())
    return;
  std::optional<std::string_view> timing = lines.next();
  if (timing && subrip_timing(*timing))
    suggest_caps(probe, kMaximum, "application/x-subtitle");
}

void find_mpl2(Probe &probe) {
  std::optional<TextWindow> window = text_window(probe);
  if (!window)
    return;
  LineReader lines(window->text);
  guint matching = 0;
  while (matching < 2) {
    std::optional<std::string_view> line = lines.next_nonblank();
    if (!line || !mpl2_line(*line))
      break;
    matching++;
  }
  if (matching > 0)
    suggest_caps(probe, matching >= 2 ? kNearlyCertain : kLikely, "application/x-subtitle-mpl2");
}

void find_sami(Probe &probe) {
  std::optional<TextWindow> window = text_window(probe);
  if (window && starts_with_nocase(skip_space(window->text), "<SAMI>"))
    suggest_caps(probe, kMaximum, "application/x-subtitle-sami");
}

}  // namespace pmf::typefind
