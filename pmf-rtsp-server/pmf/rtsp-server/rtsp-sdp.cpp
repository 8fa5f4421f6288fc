// SDP text from RTP caps.

#include <pmf/rtsp-server/rtsp-sdp.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace pmf::rtspserver {
namespace {

// Fields that the "m=" and "a=rtpmap" lines carry, or that only the sender uses.
constexpr std::array<const char *, 8> kNonFormatFields = {
    "media",           "payload", "clock-rate", "encoding-name",
    "encoding-params", "ssrc",    "clock-base", "seqnum-base"};

// A token that cannot end a line or split an attribute: printable, no spaces.
bool is_token(const char *text) {
  if (!text || !*text)
    return false;
  for (const char *p = text; *p; ++p)
    if (*p <= ' ' || *p == 0x7f)
      return false;
  return true;
}

bool is_format_field(const char *name) {
  return std::none_of(kNonFormatFields.begin(), kNonFormatFields.end(),
                      [name](const char *known) { return std::strcmp(name, known) == 0; });
}

// "key=value;..." of the caps' other text fields; fields whose value would break the line or
// the list are left out.
std::string format_parameters(const PmfStructure *caps) {
  std::string params;
  const gint n = pmf_structure_n_fields(caps);
  for (gint i = 0; i < n; ++i) {
    const gchar *name = pmf_structure_nth_field_name(caps, guint(i));
    if (!is_format_field(name))
      continue;
    const gchar *value = pmf_structure_get_string(caps, name);
    if (!is_token(name) || !is_token(value) || std::strchr(value, ';'))
      continue;
    if (!params.empty())
      params += ';';
    params += std::string(name) + '=' + value;
  }
  return params;
}

}  // namespace

std::optional<std::string> sdp_media_section(const PmfStructure *caps, guint index) {
  const gchar *media = pmf_structure_get_string(caps, "media");
  const gchar *encoding = pmf_structure_get_string(caps, "encoding-name");
  gint payload = -1, clock_rate = 0;
  if (!is_token(media) || !pmf_structure_get_int(caps, "payload", &payload) || payload < 0 ||
      payload > 127 || !pmf_structure_get_int(caps, "clock-rate", &clock_rate) || clock_rate <= 0)
    return std::nullopt;
  // A dynamic payload type means nothing without its encoding.
  if (!is_token(encoding) && payload >= 96)
    return std::nullopt;
  const std::string pt = std::to_string(payload);
  std::string section = std::string("m=") + media + " 0 RTP/AVP " + pt + "\r\n";
  section += "c=IN IP4 0.0.0.0\r\n";
  if (is_token(encoding)) {
    section += "a=rtpmap:" + pt + ' ' + encoding + '/' + std::to_string(clock_rate);
    const gchar *params = pmf_structure_get_string(caps, "encoding-params");
    if (is_token(params))
      section += std::string("/") + params;
    section += "\r\n";
  }
  const std::string fmtp = format_parameters(caps);
  if (!fmtp.empty())
    section += "a=fmtp:" + pt + ' ' + fmtp + "\r\n";
  section += "a=control:stream=" + std::to_string(index) + "\r\n";
  return section;
}

std::string sdp_session(const std::string &server_ip, guint64 session_id,
                        const std::vector<std::string> &sections) {
  const char *family = server_ip.find(':') != std::string::npos ? "IP6" : "IP4";
  std::string sdp = "v=0\r\no=- " + std::to_string(session_id) + " 1 IN " + family + ' ' +
                    server_ip + "\r\ns=Media Presentation\r\nt=0 0\r\na=control:*\r\n";
  for (const std::string &section : sections)
    sdp += section;
  return sdp;
}

}  // namespace pmf::rtspserver
