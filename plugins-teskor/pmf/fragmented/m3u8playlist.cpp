// Parsing of HLS playlists.

#include "plugins-teskor/pmf/fragmented/m3u8playlist.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace pmf::fragmented {

namespace {

// Carriage return counts as blank, so playlists with CRLF line ends parse like those with LF. A
// string of blanks only becomes empty.
std::string trim(const std::string &s) {
  const std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos)
    return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// "KEY=value,KEY2=\"quoted, text\"" into a map; quotes removed.
std::map<std::string, std::string> attributes(const std::string &list) {
  // Walks the list one attribute per turn, with i at the start of a name and next at the comma
  // after its value. Text without an equals sign ends the walk, and what was read before it is
  // kept.
  std::map<std::string, std::string> out;
  std::size_t i = 0;
  while (i < list.size()) {
    const std::size_t eq = list.find('=', i);
    if (eq == std::string::npos)
      break;
    const std::string name = trim(list.substr(i, eq - i));
    std::string value;
    std::size_t next;
    // A quoted value runs to its closing quote, so commas inside it, as in CODECS="a,b", do not
    // split it.
    if (eq + 1 < list.size() && list[eq + 1] == '"') {
      const std::size_t close = list.find('"', eq + 2);
      if (close == std::string::npos) {
        // With no closing quote the rest of the list is the value, and setting next to the end
        // stops the loop.
        value = list.substr(eq + 2);
        next = list.size();
      } else {
        value = list.substr(eq + 2, close - eq - 2);
        next = list.find(',', close);
      }
    } else {
      next = list.find(',', eq + 1);
      value = trim(list.substr(eq + 1, next == std::string::npos ? next : next - eq - 1));
    }
    // A name given twice keeps its last value.
    out[name] = value;
    if (next == std::string::npos)
      break;
    i = next + 1;
  }
  return out;
}

// A non-negative decimal, or nullopt.
std::optional<std::uint64_t> unsigned_of(const std::string &text) {
  // Nineteen digits are at most 9,999,999,999,999,999,999, which fits in 64 bits, so the
  // conversion cannot overflow. Signs, blanks and fractions are refused as well.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::strtoull(text.c_str(), nullptr, 10);
}

// Seconds as nanoseconds, or nullopt when not a finite non-negative number.
std::optional<guint64> seconds_of(const std::string &text) {
  if (text.empty())
    return std::nullopt;
  char *end = nullptr;
  // Unlike strtod, this reads a point as the decimal separator in every locale. Text after the
  // number is ignored.
  const double v = g_ascii_strtod(text.c_str(), &end);
  // The bound of 1e9 seconds keeps the product at 1e18 or less, within the range of llround.
  if (end == text.c_str() || !std::isfinite(v) || v < 0 || v > 1e9)
    return std::nullopt;
  return guint64(std::llround(v * 1e9));
}

// The text must be 0x and exactly 32 digits, 34 characters in all. Digits 2 + 2i and 3 + 2i make
// byte i, so 0x1F at the start gives a first byte of 31.
std::optional<std::array<std::uint8_t, 16>> iv_of(const std::string &text) {
  if (text.size() != 34 || (text.compare(0, 2, "0x") != 0 && text.compare(0, 2, "0X") != 0))
    return std::nullopt;
  std::array<std::uint8_t, 16> iv{};
  for (int i = 0; i < 16; ++i) {
    const int hi = g_ascii_xdigit_value(text[2 + 2 * i]);
    const int lo = g_ascii_xdigit_value(text[3 + 2 * i]);
    if (hi < 0 || lo < 0)
      return std::nullopt;
    iv[i] = std::uint8_t(hi << 4 | lo);
  }
  return iv;
}

}  // namespace

std::array<std::uint8_t, 16> Fragment::iv() const {
  if (key.iv)
    return *key.iv;
  // The sequence number fills the last eight bytes, lowest byte last, and the first eight stay
  // zero. For sequence 258, iv[15] is 2 and iv[14] is 1.
  std::array<std::uint8_t, 16> iv{};
  for (int i = 0; i < 8; ++i)
    iv[15 - i] = std::uint8_t(std::uint64_t(sequence) >> (8 * i));
  return iv;
}

guint64 Playlist::duration() const {
  guint64 total = 0;
  for (const Fragment &f : fragments)
    total += f.duration;
  return total;
}

std::string resolve_uri(const std::string &base, const std::string &reference, std::string *error) {
  // A reference with a scheme is already absolute and is returned unchanged, even when the base is
  // unknown.
  gchar *scheme = g_uri_parse_scheme(reference.c_str());
  g_free(scheme);
  if (scheme != nullptr)
    return reference;
  GError *gerror = nullptr;
  if (base.empty()) {
    *error = "The playlist's location is unknown, so \"" + reference + "\" cannot be resolved";
    return "";
  }
  // The reference replaces the last path segment of the base: seg1.ts against /a/list.m3u8 gives
  // /a/seg1.ts.
  gchar *resolved =
      g_uri_resolve_relative(base.c_str(), reference.c_str(), G_URI_FLAGS_NONE, &gerror);
  if (resolved == nullptr) {
    *error = "\"" + reference + "\" does not resolve against \"" + base + "\": " + gerror->message;
    g_error_free(gerror);
    return "";
  }
  std::string out = resolved;
  g_free(resolved);
  return out;
}

std::optional<Playlist> parse_playlist(const std::string &text, const std::string &uri,
                                       std::string *error) {
  if (text.size() > kMaxPlaylist) {
    *error = "The playlist is too long";
    return std::nullopt;
  }
  std::istringstream in(text);
  std::string line;
  // rfind at position 0 tests for a prefix, so more text may follow the marker on the first line.
  if (!std::getline(in, line) || trim(line).rfind("#EXTM3U", 0) != 0) {
    *error = "The playlist does not start with #EXTM3U";
    return std::nullopt;
  }
  Playlist p;
  Fragment next;  // what the tags before the next URI say of it
  bool have_extinf = false;
  // Set by a stream tag until the next URI line, which then names a variant and not a fragment.
  std::optional<Variant> pending_variant;
  // Kept apart from next, which is reset after each fragment, because a key holds for all
  // following fragments until another key tag.
  Key key;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty())
      continue;
    if (line[0] != '#') {
      const std::string resolved = resolve_uri(uri, line, error);
      if (resolved.empty())
        return std::nullopt;
      if (pending_variant) {
        pending_variant->uri = resolved;
        p.variants.push_back(*pending_variant);
        pending_variant.reset();
      } else {
        next.uri = resolved;
        next.key = key;
        // Takes the target duration as read so far, which is 0 if its tag has not come yet.
        if (!have_extinf)
          next.duration = p.target_duration;
        p.fragments.push_back(next);
        next = Fragment();
        have_extinf = false;
      }
      continue;
    }
    // Only the first colon splits the line, so a URI inside the value stays whole. Without a colon
    // the whole line is the tag. Tags not handled below, and plain comments, are skipped.
    const std::size_t colon = line.find(':');
    const std::string tag = line.substr(0, colon);
    const std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    if (tag == "#EXT-X-STREAM-INF") {
      p.master = true;
      Variant v;
      const auto attrs = attributes(value);
      if (auto it = attrs.find("BANDWIDTH"); it != attrs.end())
        v.bandwidth = unsigned_of(it->second).value_or(0);
      if (auto it = attrs.find("CODECS"); it != attrs.end())
        v.codecs = it->second;
      if (auto it = attrs.find("RESOLUTION"); it != attrs.end()) {
        const std::size_t x = it->second.find_first_of("xX");
        if (x != std::string::npos) {
          // Clamped while still 64 bits wide, so the narrowing to int cannot wrap. 1280x720 splits
          // at index 4 into 1280 and 720; an unreadable side becomes 0.
          v.width = int(
              std::min<std::uint64_t>(unsigned_of(it->second.substr(0, x)).value_or(0), G_MAXINT));
          v.height = int(
              std::min<std::uint64_t>(unsigned_of(it->second.substr(x + 1)).value_or(0), G_MAXINT));
        }
      }
      pending_variant = v;
    } else if (tag == "#EXTINF") {
      const std::size_t comma = value.find(',');
      // "9.5,Intro" gives 9,500,000,000 nanoseconds and the title Intro. An unreadable duration
      // becomes 0 and is not replaced by the target duration, since have_extinf is set regardless.
      next.duration = seconds_of(trim(value.substr(0, comma))).value_or(0);
      if (comma != std::string::npos)
        next.title = trim(value.substr(comma + 1));
      have_extinf = true;
    } else if (tag == "#EXT-X-TARGETDURATION") {
      p.target_duration = seconds_of(value).value_or(0);
    } else if (tag == "#EXT-X-MEDIA-SEQUENCE") {
      // Half the maximum leaves room for the fragment indexes added after the loop, whose count
      // the playlist's size limit bounds.
      p.media_sequence = std::int64_t(
          std::min<std::uint64_t>(unsigned_of(value).value_or(0), std::uint64_t(G_MAXINT64 / 2)));
    } else if (tag == "#EXT-X-DISCONTINUITY") {
      next.discontinuity = true;
    } else if (tag == "#EXT-X-ENDLIST") {
      p.endlist = true;
    } else if (tag == "#EXT-X-KEY") {
      const auto attrs = attributes(value);
      const auto method = attrs.find("METHOD");
      // A key tag without a method counts as NONE: the fragments after it are not encrypted.
      if (method == attrs.end() || method->second == "NONE") {
        key = Key();
      } else if (method->second == "AES-128") {
        const auto key_uri = attrs.find("URI");
        if (key_uri == attrs.end() || key_uri->second.empty()) {
          *error = "An AES-128 key of the playlist has no URI";
          return std::nullopt;
        }
        key.uri = resolve_uri(uri, key_uri->second, error);
        if (key.uri.empty())
          return std::nullopt;
        // Drops the IV of the previous key; without one of its own, this key's fragments derive
        // theirs from the sequence number.
        key.iv.reset();
        if (auto iv = attrs.find("IV"); iv != attrs.end()) {
          key.iv = iv_of(iv->second);
          if (!key.iv) {
            *error = "The playlist's key has an IV that is not 32 hexadecimal digits";
            return std::nullopt;
          }
        }
      } else {
        *error = "The playlist's encryption method \"" + method->second + "\" is not supported";
        return std::nullopt;
      }
    }
  }
  // Numbered once the playlist is read: its media sequence may come after fragments.
  for (std::size_t i = 0; i < p.fragments.size(); i++)
    p.fragments[i].sequence = p.media_sequence + std::int64_t(i);
  return p;
}

}  // namespace pmf::fragmented
