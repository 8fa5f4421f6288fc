// Choosing a transport from a SETUP request's offers.

#include <pmf/rtsp-server/rtsp-transport.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace pmf::rtspserver {
namespace {

// Picks a transport from the comma-separated offers of a SETUP header and formats the value sent
// back. A chooser splits the header at commas, hands each specification to its parser, which
// splits it again at semicolons, and takes the first one that fits. All the pieces are views into
// the header's own text, so that text must outlive them; the offers returned hold plain numbers.
// Splitting yields at least one part, even for empty text, which is why the parsers read element 0
// unchecked.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos)
      return parts;
    text.remove_prefix(end + 1);
  }
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// The sizes are compared first because the views are not null-terminated; a mere prefix, such as
// "RTP/AVP" of "RTP/AVP/TCP", therefore does not match.
bool equal_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A channel number 0 to 255 of exactly |text|.
std::optional<guint8> parse_channel(std::string_view text) {
  // Three digits at most keep the sum at 999 or below, so it cannot overflow before the range
  // check.
  if (text.empty() || text.size() > 3)
    return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + unsigned(c - '0');
  }
  if (value > 255)
    return std::nullopt;
  return guint8(value);
}

// One specification: "RTP/AVP/TCP;unicast;interleaved=0-1". Nothing when it is not RTP over
// TCP in unicast; |*bad| when it is, but its channels cannot be used (the RTCP channel
// follows the RTP one, so 255 cannot be the RTP channel).
std::optional<InterleavedOffer> parse_spec(std::string_view spec, bool *bad) {
  const std::vector<std::string_view> params = split(spec, ';');
  if (!equal_nocase(trim(params[0]), "RTP/AVP/TCP"))
    return std::nullopt;
  InterleavedOffer offer;
  for (std::size_t i = 1; i < params.size(); ++i) {
    const std::string_view param = trim(params[i]);
    // One "multicast" parameter rules out the whole specification, even after channels were read
    // from it.
    if (equal_nocase(param, "multicast"))
      return std::nullopt;
    const std::size_t eq = param.find('=');
    if (eq == std::string_view::npos || !equal_nocase(param.substr(0, eq), "interleaved"))
      continue;
    const std::vector<std::string_view> range = split(param.substr(eq + 1), '-');
    offer.rtp_channel = parse_channel(range[0]);
    // "4-5" splits into "4" and "5"; "4" alone is accepted and leaves the RTCP channel unset,
    // while "4-5-6" is refused.
    if (range.size() > 2 || !offer.rtp_channel || *offer.rtp_channel == 255) {
      *bad = true;
      return std::nullopt;
    }
    if (range.size() == 2) {
      offer.rtcp_channel = parse_channel(range[1]);
      if (!offer.rtcp_channel) {
        *bad = true;
        return std::nullopt;
      }
    }
  }
  // Without an "interleaved" parameter this still counts as an offer, with both channels unset.
  return offer;
}

}  // namespace

std::optional<InterleavedOffer> choose_interleaved(const char *header) {
  if (!header)
    return std::nullopt;
  for (std::string_view spec : split(header, ',')) {
    bool bad = false;
    std::optional<InterleavedOffer> offer = parse_spec(spec, &bad);
    // Unusable channels end the search: later specifications are not tried, unlike in choose_udp.
    if (bad)
      return std::nullopt;
    if (offer)
      return offer;
  }
  return std::nullopt;
}

std::string interleaved_reply(guint8 rtp, guint32 ssrc) {
  char text[96];
  // The channel is widened before the addition, so 255 would print as "255-256" and not wrap to 0.
  std::snprintf(text, sizeof text, "RTP/AVP/TCP;unicast;interleaved=%u-%u;ssrc=%08X;mode=\"PLAY\"",
                unsigned(rtp), unsigned(rtp) + 1, unsigned(ssrc));
  return text;
}

namespace {

// A port 1 to 65535 of exactly |text|.
std::optional<guint16> parse_port(std::string_view text) {
  // Five digits give at most 99999, which fits before the range check.
  if (text.empty() || text.size() > 5)
    return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + unsigned(c - '0');
  }
  if (value == 0 || value > 65535)
    return std::nullopt;
  return guint16(value);
}

std::optional<UdpOffer> parse_udp_spec(std::string_view spec) {
  const std::vector<std::string_view> params = split(spec, ';');
  const std::string_view proto = trim(params[0]);
  if (!equal_nocase(proto, "RTP/AVP") && !equal_nocase(proto, "RTP/AVP/UDP"))
    return std::nullopt;
  // Stays empty until a "client_port" is read, since UDP cannot be offered without a port to send
  // to.
  std::optional<UdpOffer> offer;
  for (std::size_t i = 1; i < params.size(); ++i) {
    const std::string_view param = trim(params[i]);
    if (equal_nocase(param, "multicast"))
      return std::nullopt;
    const std::size_t eq = param.find('=');
    if (eq == std::string_view::npos || !equal_nocase(param.substr(0, eq), "client_port"))
      continue;
    const std::vector<std::string_view> range = split(param.substr(eq + 1), '-');
    const std::optional<guint16> rtp = parse_port(range[0]);
    if (range.size() > 2 || !rtp)
      return std::nullopt;
    // A lone 5000 is paired with 5001; a lone 65535 has no port after it and is refused.
    std::optional<guint16> rtcp =
        range.size() == 2
            ? parse_port(range[1])
            : (*rtp < 65535 ? std::optional<guint16>(guint16(*rtp + 1)) : std::nullopt);
    if (!rtcp)
      return std::nullopt;
    offer = UdpOffer{*rtp, *rtcp};
  }
  return offer;
}

}  // namespace

std::optional<UdpOffer> choose_udp(const char *header) {
  if (!header)
    return std::nullopt;
  // A specification that fails to parse is passed over, and the next one gets its turn.
  for (std::string_view spec : split(header, ','))
    if (std::optional<UdpOffer> offer = parse_udp_spec(spec))
      return offer;
  return std::nullopt;
}

std::string udp_reply(const UdpOffer &offer, guint16 server_rtp, guint16 server_rtcp,
                      guint32 ssrc) {
  // With every port at five digits the text takes 77 characters, well within the buffer.
  char text[128];
  std::snprintf(text, sizeof text, "RTP/AVP;unicast;client_port=%u-%u;server_port=%u-%u;ssrc=%08X",
                offer.rtp_port, offer.rtcp_port, server_rtp, server_rtcp, ssrc);
  return text;
}

}  // namespace pmf::rtspserver
