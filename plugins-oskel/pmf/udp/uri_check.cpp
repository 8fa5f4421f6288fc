// The URIs a UDP source can listen on.

#include "plugins-oskel/pmf/udp/uri_check.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <cstring>
#include <string_view>

namespace pmf::udp {

namespace {

// Checks a URI step by step and returns the first objection as a newly allocated sentence, or NULL
// if there is none. The scheme is tested first, then the location is split into host and port, and
// the port text goes to a helper that judges the digits.
constexpr std::size_t kMaxPortDigits = 5;
constexpr unsigned long kMaxPort = G_MAXUINT16;

// Why |port|, the text after the port separator of |uri|, is no port, or NULL.
gchar *port_refusal(const gchar *uri, std::string_view port) {
  if (port.empty())
    return g_strdup_printf("\"%s\" has no port after its ':'", uri);
  unsigned long value = 0;
  // Every character is checked even when the text is too long, so "123456x" is reported as not
  // decimal rather than out of range. Adding up stops for long texts, which keeps |value| at 99999
  // or less.
  for (const char c : port) {
    if (!g_ascii_isdigit(c))
      return g_strdup_printf("the port of \"%s\" is not a decimal number", uri);
    if (port.size() <= kMaxPortDigits)
      value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (port.size() > kMaxPortDigits || value > kMaxPort)
    return g_strdup_printf("the port of \"%s\" lies outside 0 to %lu", uri, kMaxPort);
  return nullptr;
}

}  // namespace

gchar *uri_refusal(const gchar *uri) {
  if (uri == nullptr)
    return g_strdup("no URI was given");
  const GCharPtr protocol(pmf_uri_get_protocol(uri));
  if (!protocol || std::strcmp(protocol.get(), "udp") != 0)
    return g_strdup_printf("\"%s\" is not a udp:// URI", uri);
  const GCharPtr location(pmf_uri_get_location(uri));
  // |rest|, |host| and |after_host| are views into |location|, which must outlive them.
  std::string_view rest = location ? location.get() : "";
  if (const auto at = rest.find('@'); at != std::string_view::npos)
    rest.remove_prefix(at + 1);

  std::string_view host;
  std::string_view after_host;  // empty, or the port separator and the port
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos)
      return g_strdup_printf("the IPv6 address of \"%s\" lacks its closing ']'", uri);
    // For "[::1]:5004" the bracket closes at index 4, so the host is "::1" and |after_host| is
    // ":5004".
    host = rest.substr(1, close - 1);
    after_host = rest.substr(close + 1);
    if (!after_host.empty() && after_host.front() != ':')
      return g_strdup_printf("\"%s\" has more than a port after its IPv6 address", uri);
  } else {
    const auto colon = rest.rfind(':');
    // Without a colon, |colon| is npos and substr takes the whole text as the host.
    host = rest.substr(0, colon);
    after_host = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
  }
  if (host.empty())
    return g_strdup_printf("\"%s\" names no host", uri);
  if (!after_host.empty())
    return port_refusal(uri, after_host.substr(1));
  return nullptr;
}

}  // namespace pmf::udp
