// Parsing of SDP session descriptions and the RTP caps of their media.

#include "plugins-teskor/pmf/sdp/sdpmessage.h"

#include <pmf/rtp/pmfrtppayloads.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace pmf::sdp {

namespace {

// Turns the text of an SDP description into a Session and, in a separate step, one payload type of
// a media into RTP caps. parse walks the text line by line and hands connection, media, rtpmap and
// fmtp values to small parsers; what follows a media line belongs to that media until the next
// one. rtp_caps then looks up by payload type what they stored. A wrong first line, line shape or
// media line ends the parse with an error, while an unreadable connection or attribute is skipped.
std::string trim(const std::string &s) {
  const std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos)
    return "";
  const std::size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// A number of |text| from |min| to |max|, or -1.
int number(const std::string &text, int min, int max) {
  // Ten characters hold G_MAXINT, 2147483647, the largest bound passed in. Empty text is refused
  // here because strtol would read it as 0.
  if (text.empty() || text.size() > 10)
    return -1;
  char *end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // Text left over after the digits fails the whole number, so "96x" gives -1 and not 96.
  if (*end != '\0' || v < min || v > max)
    return -1;
  return int(v);
}

// "IN IP4 224.2.36.42/127"
std::optional<Connection> parse_connection(const std::string &value) {
  std::istringstream in(value);
  std::string net, type, address;
  if (!(in >> net >> type >> address) || net != "IN" || (type != "IP4" && type != "IP6"))
    return std::nullopt;
  Connection c;
  const std::size_t slash = address.find('/');
  c.address = address.substr(0, slash);
  if (slash != std::string::npos && type == "IP4")
    c.ttl = std::max(
        0, number(address.substr(slash + 1, address.find('/', slash + 1) - slash - 1), 0, 255));
  in_addr v4;
  in6_addr v6;
  // Only a numeric address can be found to be multicast; a host name fails both conversions and
  // keeps false. IN_MULTICAST expects host byte order, hence the ntohl.
  if (inet_pton(AF_INET, c.address.c_str(), &v4) == 1)
    c.multicast = IN_MULTICAST(ntohl(v4.s_addr));
  else if (inet_pton(AF_INET6, c.address.c_str(), &v6) == 1)
    c.multicast = IN6_IS_ADDR_MULTICAST(&v6);
  return c;
}

// "96 H264/90000" or "8 PCMA/8000/1" into |m|.
void parse_rtpmap(const std::string &value, Media &m) {
  const std::size_t space = value.find(' ');
  if (space == std::string::npos)
    return;
  const int pt = number(value.substr(0, space), 0, 127);
  if (pt < 0)
    return;
  const std::string rest = trim(value.substr(space + 1));
  RtpMap map;
  const std::size_t s1 = rest.find('/');
  map.encoding_name = rest.substr(0, s1);
  if (s1 != std::string::npos) {
    const std::size_t s2 = rest.find('/', s1 + 1);
    // In "PCMA/8000/1" the slashes are at 4 and 9, so the rate is the 4 characters from 5. Without
    // a second slash the length comes out huge and substr stops at the end. A bad rate becomes 0,
    // which rtp_caps takes as unknown.
    map.clock_rate = std::max(0, number(rest.substr(s1 + 1, s2 - s1 - 1), 1, G_MAXINT));
    if (s2 != std::string::npos)
      map.encoding_parameters = rest.substr(s2 + 1);
  }
  m.rtpmaps[pt] = map;
}

void parse_fmtp(const std::string &value, Media &m) {
  const std::size_t space = value.find(' ');
  // Without a space the whole value is read as the payload type, and its parameters are stored
  // empty.
  const int pt = number(value.substr(0, space), 0, 127);
  if (pt >= 0)
    m.fmtps[pt] = space == std::string::npos ? "" : trim(value.substr(space + 1));
}

// "audio 5004 RTP/AVP 8 0"
bool parse_media(const std::string &value, Media *m) {
  std::istringstream in(value);
  std::string port;
  if (!(in >> m->type >> port >> m->protocol))
    return false;
  // A port count, as in "5004/2", is cut off.
  m->port = number(port.substr(0, port.find('/')), 0, 65535);
  if (m->port < 0)
    return false;
  std::string format;
  while (in >> format) {
    const int pt = number(format, 0, 127);
    if (pt >= 0)
      m->formats.push_back(pt);
  }
  return true;
}

}  // namespace

std::optional<Session> parse(const std::string &text, std::string *error) {
  if (text.size() > kMaxDescription) {
    *error = "The session description is too long";
    return std::nullopt;
  }
  Session session;
  std::istringstream in(text);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty())
      continue;
    if (line.size() < 2 || line[1] != '=') {
      *error = "The session description has a line that is not \"type=value\"";
      return std::nullopt;
    }
    const char type = line[0];
    const std::string value = line.substr(2);
    if (first) {
      if (type != 'v' || value != "0") {
        *error = "The session description does not start with \"v=0\"";
        return std::nullopt;
      }
      first = false;
      continue;
    }
    // Looked up again for each line, since push_back may move the vector's elements.
    Media *media = session.media.empty() ? nullptr : &session.media.back();
    switch (type) {
      case 'c': {
        auto c = parse_connection(value);
        if (!c)
          break;
        if (media)
          media->connection = c;
        else
          session.connection = c;
        break;
      }
      case 'm': {
        Media m;
        if (!parse_media(value, &m)) {
          *error = "The session description has a media line that does not parse";
          return std::nullopt;
        }
        session.media.push_back(std::move(m));
        break;
      }
      case 'a':
        if (media == nullptr)
          break;
        if (value.rfind("rtpmap:", 0) == 0)
          parse_rtpmap(value.substr(7), *media);
        else if (value.rfind("fmtp:", 0) == 0)
          parse_fmtp(value.substr(5), *media);
        break;
      default:
        break;
    }
  }
  if (first) {
    *error = "The session description is empty";
    return std::nullopt;
  }
  return session;
}

PmfCaps *rtp_caps(const Media &media, int pt) {
  std::string encoding_name;
  int clock_rate = 0;
  std::string parameters;
  const auto map = media.rtpmaps.find(pt);
  if (map != media.rtpmaps.end()) {
    encoding_name = map->second.encoding_name;
    clock_rate = map->second.clock_rate;
    parameters = map->second.encoding_parameters;
  }
  // Types from 96 up are dynamic and mean only what their rtpmap says. Below that the table fills
  // just the fields the rtpmap left empty or 0.
  if (pt < 96) {
    const PmfRTPPayloadInfo *info = pmf_rtp_payload_info_for_pt(guint8(pt));
    if (info != nullptr) {
      if (encoding_name.empty())
        encoding_name = info->encoding_name;
      if (clock_rate == 0)
        clock_rate = int(info->clock_rate);
      if (parameters.empty() && info->encoding_parameters)
        parameters = info->encoding_parameters;
    }
  }
  if (clock_rate <= 0)
    return nullptr;
  PmfCaps *caps =
      pmf_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, media.type.c_str(),
                          "payload", G_TYPE_INT, pt, "clock-rate", G_TYPE_INT, clock_rate, NULL);
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  if (!encoding_name.empty()) {
    // RTP encoding names ignore case, so "h264" and "H264" must give the same caps.
    gchar *upper = g_ascii_strup(encoding_name.c_str(), -1);
    pmf_structure_set(s, "encoding-name", G_TYPE_STRING, upper, NULL);
    g_free(upper);
  }
  if (!parameters.empty())
    pmf_structure_set(s, "encoding-params", G_TYPE_STRING, parameters.c_str(), NULL);
  const auto fmtp = media.fmtps.find(pt);
  if (fmtp != media.fmtps.end()) {
    // "key=value;key=value": each a string field, the key in lower case.
    gchar **pairs = g_strsplit(fmtp->second.c_str(), ";", -1);
    for (gchar **p = pairs; *p; ++p) {
      gchar *pair = g_strstrip(*p);
      // Splitting at the first '=' keeps base64 padding in the value: "a=Zg==" gives the key "a"
      // and the value "Zg==". The cuts are made inside the strings that pairs owns until
      // g_strfreev.
      gchar *eq = strchr(pair, '=');
      if (eq == nullptr || eq == pair)
        continue;
      *eq = '\0';
      gchar *key = g_ascii_strdown(g_strstrip(pair), -1);
      if (key[0] != '\0' && g_ascii_isalpha(key[0]))
        pmf_structure_set(s, key, G_TYPE_STRING, g_strstrip(eq + 1), NULL);
      g_free(key);
    }
    g_strfreev(pairs);
  }
  return caps;
}

}  // namespace pmf::sdp
