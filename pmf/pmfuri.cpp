// Taking URIs apart and putting them together.

#include <pmf/pmfurihandler.h>

#include <pmf/cxx/ref.h>

#include <cstring>
#include <optional>

namespace {

bool is_protocol_char(gchar c) {
  return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.';
}

// The length of the protocol that starts |text| (a letter, then protocol characters).
std::size_t protocol_prefix(const gchar *text) {
  if (!g_ascii_isalpha(text[0]))
    return 0;
  std::size_t length = 1;
  // Ends at the terminating NUL at the latest, as that is no protocol character.
  while (is_protocol_char(text[length]))
    ++length;
  return length;
}

// The length of |uri|'s protocol when |uri| is valid.
std::optional<std::size_t> protocol_length(const gchar *uri) {
  std::size_t length = protocol_prefix(uri);
  if (length == 0 || std::strncmp(uri + length, "://", 3) != 0)
    return std::nullopt;
  return length;
}

}  // namespace

gboolean pmf_uri_protocol_is_valid(const gchar *protocol) {
  g_return_val_if_fail(protocol != nullptr, FALSE);
  std::size_t length = protocol_prefix(protocol);
  return length > 0 && protocol[length] == '\0';
}

gboolean pmf_uri_is_valid(const gchar *uri) {
  g_return_val_if_fail(uri != nullptr, FALSE);
  return protocol_length(uri).has_value();
}

gchar *pmf_uri_get_protocol(const gchar *uri) {
  g_return_val_if_fail(uri != nullptr, nullptr);
  auto length = protocol_length(uri);
  if (!length)
    return nullptr;
  return g_ascii_strdown(uri, static_cast<gssize>(*length));
}

gboolean pmf_uri_has_protocol(const gchar *uri, const gchar *protocol) {
  g_return_val_if_fail(uri != nullptr, FALSE);
  g_return_val_if_fail(protocol != nullptr, FALSE);
  auto length = protocol_length(uri);
  return length && std::strlen(protocol) == *length &&
         g_ascii_strncasecmp(uri, protocol, *length) == 0;
}

gchar *pmf_uri_get_location(const gchar *uri) {
  g_return_val_if_fail(uri != nullptr, nullptr);
  auto length = protocol_length(uri);
  if (!length)
    return nullptr;
  // Refuses broken escapes and escaped NUL bytes.
  return g_uri_unescape_string(uri + *length + 3, nullptr);
}

gchar *pmf_uri_construct(const gchar *protocol, const gchar *location) {
  g_return_val_if_fail(protocol != nullptr && pmf_uri_protocol_is_valid(protocol), nullptr);
  g_return_val_if_fail(location != nullptr, nullptr);
  pmf::GCharPtr lower(g_ascii_strdown(protocol, -1));
  // A percent sign is escaped too, so the location "a%20b" becomes "a%2520b" and
  // pmf_uri_get_location gives back "a%20b".
  pmf::GCharPtr escaped(g_uri_escape_string(location, "!$&'()*+,;=:@/", FALSE));
  return g_strdup_printf("%s://%s", lower.get(), escaped.get());
}

gchar *pmf_filename_to_uri(const gchar *filename, GError **error) {
  g_return_val_if_fail(filename != nullptr, nullptr);
  // g_filename_to_uri accepts only absolute paths, so a relative name is first resolved against
  // the current directory.
  pmf::GCharPtr absolute(g_canonicalize_filename(filename, nullptr));
  return g_filename_to_uri(absolute.get(), nullptr, error);
}
