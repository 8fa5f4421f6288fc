// GAB2 records through the checked byte cursor; SubRip cues by their time lines.
#include "plugins-oskel/pmf/avi/gab2.h"

#include <pmf/base/pmfbytecursor.h>
#include <pmf/pmf.h>

#include <cstring>

namespace pmf::avi {

namespace {

// Extracts the subtitle text and its name from a GAB2 chunk, and cuts SubRip text into timed cues.
// parse_gab2 walks the records and turns their bodies into UTF-8 through convert and file_text.
// split_subrip takes any string, such as the text parse_gab2 returns, and gets both times of a cue
// from read_time. A malformed chunk gives nullopt, while a malformed cue is just left out.
constexpr guint16 kRecordName = 2;
constexpr guint16 kRecordFile = 4;

// |bytes| converted from |charset| to UTF-8; nullopt when they are not text of that set.
std::optional<std::string> convert(std::span<const std::uint8_t> bytes, const char *charset) {
  gsize written = 0;
  gchar *out = g_convert(reinterpret_cast<const gchar *>(bytes.data()), gssize(bytes.size()),
                         "UTF-8", charset, nullptr, &written, nullptr);
  if (out == nullptr)
    return std::nullopt;
  std::string text(out, written);
  g_free(out);
  return text;
}

std::optional<std::string> file_text(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
    return convert(bytes.subspan(2), "UTF-16LE");
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
    return convert(bytes.subspan(2), "UTF-16BE");
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    bytes = bytes.subspan(3);
  // UTF-8 is tried before the fallback because its bytes would decode there too, but wrongly: C3
  // A9 is one letter in UTF-8 and two characters in WINDOWS-1252.
  const char *data = reinterpret_cast<const char *>(bytes.data());
  if (g_utf8_validate(data, gssize(bytes.size()), nullptr))
    return std::string(data, bytes.size());
  return convert(bytes, "WINDOWS-1252");
}

// "HH:MM:SS,mmm" (or with a dot) at |p|; advances |p| past it.
bool read_time(const char *&p, guint64 *time) {
  guint h = 0, m = 0, s = 0, ms = 0;
  int used = 0;
  // Neither the skipped separator nor %n counts towards the 4. "01:02:03,500" sets used to 12 and
  // gives 3723.5 seconds.
  if (sscanf(p, " %u:%u:%u%*[,.]%u%n", &h, &m, &s, &ms, &used) != 4 || m > 59 || s > 59)
    return false;
  p += used;
  *time = ((guint64(h) * 60 + m) * 60 + s) * PMF_SECOND + guint64(ms) * PMF_MSECOND;
  return true;
}

}  // namespace

std::optional<Gab2Chunk> parse_gab2(std::span<const std::uint8_t> chunk) {
  ByteCursor c(chunk.data(), chunk.size());
  const std::span<const std::uint8_t> magic = c.bytes(5);
  if (!c.ok() || memcmp(magic.data(), "GAB2\0", 5) != 0)
    return std::nullopt;
  Gab2Chunk out;
  bool have_file = false;
  while (c.ok() && c.remaining() > 0 && !have_file) {
    const guint16 type = c.u16_le();
    const guint32 size = c.u32_le();
    // This also steps over the body, so records of other types are skipped.
    const std::span<const std::uint8_t> body = c.bytes(size);
    if (!c.ok())
      return std::nullopt;
    if (type == kRecordName) {
      // A UTF-16LE name, usually ending in a NUL character.
      std::optional<std::string> name = convert(body.first(body.size() & ~gsize(1)), "UTF-16LE");
      if (name) {
        out.name = name->substr(0, strnlen(name->c_str(), name->size()));
      }
    } else if (type == kRecordFile) {
      std::optional<std::string> text = file_text(body);
      // Unreadable text fails the parse, whereas an unreadable name is only left unset.
      if (!text)
        return std::nullopt;
      out.text = std::move(*text);
      have_file = true;
    }
  }
  if (!have_file)
    return std::nullopt;
  return out;
}

std::vector<SubripCue> split_subrip(const std::string &text) {
  std::vector<SubripCue> cues;
  std::string normal;
  normal.reserve(text.size());
  // Dropping carriage returns lets "\n\n" mark a blank line in CRLF text too.
  for (char ch : text) {
    if (ch != '\r')
      normal.push_back(ch);
  }
  size_t at = 0;
  while (at < normal.size()) {
    // A block runs to the next blank line.
    while (at < normal.size() && normal[at] == '\n')
      at++;
    if (at >= normal.size())
      break;
    size_t end = normal.find("\n\n", at);
    if (end == std::string::npos)
      end = normal.size();
    const std::string block = normal.substr(at, end - at);
    at = end;
    const size_t arrow = block.find("-->");
    if (arrow == std::string::npos)
      continue;
    // Steps back to the start of the time line, past a cue number: in "1\n00:00:01,000 --> ..."
    // the arrow is at 15, the newline at 1, so p starts at 2.
    const size_t line_start = block.rfind('\n', arrow);
    const char *p = block.c_str() + (line_start == std::string::npos ? 0 : line_start + 1);
    SubripCue cue;
    if (!read_time(p, &cue.start))
      continue;
    while (*p == ' ' || *p == '\t')
      p++;
    if (strncmp(p, "-->", 3) != 0)
      continue;
    p += 3;
    if (!read_time(p, &cue.end) || cue.end < cue.start)
      continue;
    // The block keeps its number and time line, and regains the blank line that ended it.
    cue.block = block + "\n\n";
    cues.push_back(std::move(cue));
  }
  return cues;
}

}  // namespace pmf::avi
