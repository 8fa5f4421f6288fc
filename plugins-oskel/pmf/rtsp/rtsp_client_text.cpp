// The texts an RTSP client reads.
#include "plugins-oskel/pmf/rtsp/rtsp_client_text.h"

#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace pmf::rtsp {
namespace {

// Parses |text| as a number of the whole text in [lo, hi].
std::optional<long> number(const std::string &text, long lo, long hi, int base = 10) {
  // The empty check is needed because strtol reads an empty text as 0 and stops on its terminator,
  // which would pass for a number.
  if (text.empty() || text.size() > 12)
    return std::nullopt;
  char *end = nullptr;
  const long v = std::strtol(text.c_str(), &end, base);
  // Anything left behind the digits refuses the whole text, so "96x" gives nothing rather than 96.
  if (*end != '\0' || v < lo || v > hi)
    return std::nullopt;
  return v;
}

std::string upper(std::string s) {
  for (char &c : s)
    c = g_ascii_toupper(c);
  return s;
}

// Runs before the section's attributes are read, so an "a=rtpmap" for the same payload type
// overrides these values. A type outside the table, such as 96, keeps an empty name and a clock
// rate of 0.
void static_payload(SdpMedia *m) {
  struct Static {
    int pt;
    const char *name;
    int rate;
  };
  static constexpr Static kStatic[] = {
      {0, "PCMU", 8000},   {3, "GSM", 8000},   {4, "G723", 8000},
      {8, "PCMA", 8000},   {9, "G722", 8000},  {14, "MPA", 90000},
      {26, "JPEG", 90000}, {32, "MPV", 90000}, {33, "MP2T", 90000}};
  for (const Static &s : kStatic) {
    if (s.pt == m->pt) {
      m->encoding_name = s.name;
      m->clock_rate = s.rate;
    }
  }
}

}  // namespace

std::optional<Sdp> parse_sdp(const std::string &text) {
  std::istringstream in(text);
  std::string line;
  Sdp sdp;
  bool first = true;
  // Points into sdp.medias, whose elements can move on push_back, so it is cleared at each "m="
  // line and taken again after the push.
  SdpMedia *current = nullptr;
  bool skipping = false;  // inside a section without RTP
  while (std::getline(in, line)) {
    // getline cuts at the line feed only; with the carriage return of a CRLF ending left on, "v=0"
    // would not match.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (first) {
      if (line != "v=0")
        return std::nullopt;
      first = false;
      continue;
    }
    if (line.size() < 2 || line[1] != '=')
      continue;
    const char kind = line[0];
    const std::string value = line.substr(2);
    if (kind == 'm') {
      // Both are set before the checks below: after a refused section, its attributes must reach
      // neither the previous section nor, through the null pointer, the session's control.
      current = nullptr;
      skipping = true;
      std::istringstream fields(value);
      std::string media, port, proto, fmt;
      // Only the first payload type listed counts: "audio 5004 RTP/AVP 0 8" gives 0. Fields that
      // are absent stay empty, and number() refuses them.
      fields >> media >> port >> proto >> fmt;
      const auto pt = number(fmt, 0, 127);
      // The port may carry a count: "5004/2" gives 5004.
      const auto p = number(port.substr(0, port.find('/')), 0, 65535);
      if (!pt || !p || proto.rfind("RTP/", 0) != 0)
        continue;
      SdpMedia m;
      m.media = media;
      m.port = int(*p);
      m.pt = int(*pt);
      static_payload(&m);
      sdp.medias.push_back(std::move(m));
      current = &sdp.medias.back();
      skipping = false;
      continue;
    }
    if (kind != 'a' || skipping)
      continue;
    const std::size_t colon = value.find(':');
    const std::string name = value.substr(0, colon);
    const std::string rest = colon == std::string::npos ? "" : value.substr(colon + 1);
    // With skipped sections already filtered out, a null current means that no "m=" line has come
    // yet, so the control is the session's.
    if (name == "control") {
      (current ? current->control : sdp.control) = rest;
    } else if (current && (name == "rtpmap" || name == "fmtp")) {
      const std::size_t space = rest.find(' ');
      // A payload type that does not parse compares unequal too, so only lines for the section's
      // own type pass.
      if (space == std::string::npos || number(rest.substr(0, space), 0, 127) != current->pt)
        continue;
      const std::string params = rest.substr(space + 1);
      if (name == "rtpmap") {
        gchar **parts = g_strsplit(params.c_str(), "/", 3);
        const guint n = g_strv_length(parts);
        // "opus/48000/2" gives OPUS, 48000 and "2". Without a valid rate, the values from
        // static_payload stay.
        if (n >= 2) {
          const auto rate = number(parts[1], 1, G_MAXINT);
          if (rate) {
            current->encoding_name = upper(parts[0]);
            current->clock_rate = int(*rate);
            current->encoding_params = n >= 3 ? parts[2] : "";
          }
        }
        g_strfreev(parts);
      } else {
        gchar **pairs = g_strsplit(params.c_str(), ";", -1);
        for (gchar **p = pairs; *p; ++p) {
          gchar *pair = g_strstrip(*p);
          // Splits at the first '=', so a value that itself ends in '=', as base64 does, stays
          // whole. Entries without a key or '=' are passed over, and a repeated key keeps its last
          // value.
          gchar *eq = std::strchr(pair, '=');
          if (!eq || eq == pair)
            continue;
          *eq = '\0';
          current->fmtp[pair] = eq + 1;
        }
        g_strfreev(pairs);
      }
    }
  }
  if (first)
    return std::nullopt;
  return sdp;
}

std::string control_url(const std::string &base, const std::string &control) {
  if (control.empty() || control == "*")
    return base;
  if (g_ascii_strncasecmp(control.c_str(), "rtsp://", 7) == 0)
    return control;
  if (!base.empty() && base.back() == '/')
    return base + control;
  return base + "/" + control;
}

std::optional<TransportReply> parse_transport_reply(const std::string &text) {
  TransportReply reply;
  gchar **params = g_strsplit(text.c_str(), ";", -1);
  // A failure is only flagged, so that the loop ends and params is freed on both outcomes.
  bool ok = true;
  // "4-5" and "4" both give 4 and 5, while a lone "255" fails for channels because 256 is out of
  // range. On failure the outputs are left as they were.
  auto pair = [&](const char *value, int *a, int *b, long hi) {
    const std::string v(value);
    const std::size_t dash = v.find('-');
    const auto first = number(v.substr(0, dash), 0, hi);
    // A single number stands for it and the next one, which must be in range too.
    const auto second = dash != std::string::npos ? number(v.substr(dash + 1), 0, hi)
                        : first && *first < hi    ? std::optional<long>(*first + 1)
                                                  : std::nullopt;
    if (!first || !second) {
      ok = false;
      return;
    }
    *a = int(*first);
    *b = int(*second);
  };
  for (gchar **p = params; *p && ok; ++p) {
    const gchar *param = g_strstrip(*p);
    if (g_str_has_prefix(param, "interleaved=")) {
      reply.interleaved = true;
      pair(param + 12, &reply.rtp_channel, &reply.rtcp_channel, 255);
    } else if (g_str_has_prefix(param, "server_port=")) {
      pair(param + 12, &reply.server_rtp_port, &reply.server_rtcp_port, 65535);
    } else if (g_str_has_prefix(param, "ssrc=")) {
      // Read as hexadecimal; a malformed value just leaves ssrc unset, whereas a malformed port or
      // channel pair refuses the whole reply.
      const auto v = number(param + 5, 0, 0xFFFFFFFFL, 16);
      if (v)
        reply.ssrc = unsigned(*v);
    }
  }
  g_strfreev(params);
  if (!ok)
    return std::nullopt;
  return reply;
}

}  // namespace pmf::rtsp
