// Reading the replies of RAOP receivers.

#include "plugins-teskor/ext/apexsink/raop_reply.h"

#include "plugins-teskor/ext/apexsink/pmfapexraop.h"

namespace pmf::apex {
namespace {

// The test depends neither on the locale nor on the sign of char, as isspace() would.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Stops at the end of the text at the latest, so the skips can be chained without a check after
// each one.
std::size_t skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_space(text[pos]))
    ++pos;
  return pos;
}

std::size_t skip_word(std::string_view text, std::size_t pos) {
  while (pos < text.size() && !is_space(text[pos]))
    ++pos;
  return pos;
}

// A decimal number of at most |max_digits| digits at |pos|, with an optional sign.
std::optional<long> number_at(std::string_view text, std::size_t pos, int max_digits, bool sign) {
  bool negative = false;
  if (sign && pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
    negative = text[pos++] == '-';
  long value = 0;
  int digits = 0;
  // The digit limit also keeps the value from overflowing. Digits past it are left unread, not
  // rejected: with a limit of 9, "1234567890" gives 123456789.
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < max_digits) {
    value = value * 10 + (text[pos++] - '0');
    ++digits;
  }
  // A sign with no digit after it is not a number.
  if (digits == 0)
    return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

std::optional<int> reply_status(std::string_view reply) {
  // Passes any leading space, the first word and the space after it: for "RTSP/1.0 200 OK" the
  // number is read at position 9.
  const std::size_t word = skip_space(reply, skip_word(reply, skip_space(reply, 0)));
  const std::optional<long> status = number_at(reply, word, 9, true);
  if (!status)
    return std::nullopt;
  // Nine digits give at most 999999999, which fits an int.
  return int(*status);
}

std::optional<std::string> header_word(std::string_view reply, std::string_view name) {
  const std::size_t at = reply.rfind(name);
  if (at == std::string_view::npos)
    return std::nullopt;
  // The skip starts inside the name itself, so it passes the rest of that word too, such as the
  // colon in "Session:".
  const std::size_t start = skip_space(reply, skip_word(reply, at));
  const std::size_t end = skip_word(reply, start);
  if (start == end)
    return std::nullopt;
  return std::string(reply.substr(start, std::min(end - start, kHeaderWordMax)));
}

std::optional<unsigned> server_port(std::string_view reply) {
  constexpr std::string_view key = "server_port=";
  const std::size_t at = reply.rfind(key);
  if (at == std::string_view::npos)
    return std::nullopt;
  // Six digits are read although a port has at most five: "123456" is then refused as too large,
  // where a limit of five would take it for 12345.
  const std::optional<long> port = number_at(reply, at + key.size(), 6, false);
  if (!port || *port > 65535)
    return std::nullopt;
  return unsigned(*port);
}

JackState jack_state(std::string_view reply, JackState current) {
  constexpr std::string_view header = "Audio-Jack-Status";
  const std::size_t at = reply.rfind(header);
  if (at == std::string_view::npos)
    return current;
  // Words end only at whitespace, so the semicolon is part of the comparison: "connected;"
  // matches, while "connected" or a missing word gives the undefined status.
  const std::optional<std::string> word = header_word(reply, header);
  if (word == "connected;")
    current.status = PMF_APEX_JACK_STATUS_CONNECTED;
  else if (word == "disconnected;")
    current.status = PMF_APEX_JACK_STATUS_DISCONNECTED;
  else
    current.status = PMF_APEX_JACK_STATUS_UNDEFINED;

  constexpr std::string_view type_key = "type=";
  const std::size_t type_at = reply.rfind(type_key);
  // A "type=" that stands before the header is not used, and the type then stays as it was in
  // |current|.
  if (type_at != std::string_view::npos && type_at > at) {
    const std::size_t start = type_at + type_key.size();
    std::size_t end = reply.find('\n', start);
    if (end == std::string_view::npos)
      end = reply.size();
    // Lines may end in "\r\n"; a '\r' left on the value would make "analog" compare unequal.
    if (end > start && reply[end - 1] == '\r')
      --end;
    const std::string_view type = reply.substr(start, end - start);
    current.type = type == "analog"    ? PMF_APEX_JACK_TYPE_ANALOG
                   : type == "digital" ? PMF_APEX_JACK_TYPE_DIGITAL
                                       : PMF_APEX_JACK_TYPE_UNDEFINED;
  }
  return current;
}

}  // namespace pmf::apex
