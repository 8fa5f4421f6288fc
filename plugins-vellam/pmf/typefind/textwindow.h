// The start of a stream read as text, line by line.
#pragma once

#include <optional>
#include <string_view>

#include "plugins-vellam/pmf/typefind/probe.h"

namespace pmf::typefind {

// The first bytes of a stream, a UTF-8 byte-order mark left out.
struct TextWindow {
  std::string_view text;
  bool whole;  // the window holds the whole stream
};

// Up to |max| bytes from the start of the stream, fewer when the stream is shorter; nullopt
// when not even a few bytes can be read.
std::optional<TextWindow> text_window(Probe &probe, guint max = 4096);

// Splits text into lines at "\n", dropping a "\r" before it.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}
  // The next line, or nullopt at the end of the text.
  std::optional<std::string_view> next();
  // The next line that is not empty or blank.
  std::optional<std::string_view> next_nonblank();

 private:
  std::string_view rest_;
};

// Whether |text| begins with |prefix|, ignoring ASCII case.
bool starts_with_nocase(std::string_view text, std::string_view prefix);

// |text| without leading spaces, tabs and line ends.
std::string_view skip_space(std::string_view text);

}  // namespace pmf::typefind
