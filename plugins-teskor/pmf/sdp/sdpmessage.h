// SDP session descriptions (RFC 4566) as sdpdemux needs them: the session's connection, and
// per media its type, port, transport, payload types with their rtpmap and fmtp attributes
// and its own connection; and the RTP caps of each media. Plain C++ over text, so that tests
// and the fuzz target reach it.
#pragma once

#include <pmf/pmf.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pmf::sdp {

// Longest description read.
inline constexpr std::size_t kMaxDescription = 1 << 20;

struct Connection {
  std::string address;  // without a TTL or count suffix
  int ttl = 0;
  bool multicast = false;
};

struct RtpMap {
  std::string encoding_name;
  int clock_rate = 0;
  std::string encoding_parameters;  // channels, "" when absent
};

struct Media {
  std::string type;  // "audio", "video", ...
  int port = 0;
  std::string protocol;  // "RTP/AVP", ...
  std::vector<int> formats;
  std::optional<Connection> connection;
  std::map<int, RtpMap> rtpmaps;
  std::map<int, std::string> fmtps;  // the parameters after the payload type
};

struct Session {
  std::optional<Connection> connection;
  std::vector<Media> media;

  // The connection a media uses: its own, else the session's.
  const Connection *connection_of(const Media &m) const {
    return m.connection ? &*m.connection : connection ? &*connection : nullptr;
  }
};

// Parses |text|: nullopt with |error| set when it is no SDP (no "v=0" first, a line without
// "x=", a media line that does not parse, or more than kMaxDescription bytes).
std::optional<Session> parse(const std::string &text, std::string *error);

// The "application/x-rtp" caps of the first format of |media| (transfer full): media, payload,
// clock-rate, encoding-name and the fmtp parameters; static payload types from the payload
// table. NULL when the clock rate is unknown.
PmfCaps *rtp_caps(const Media &media, int pt);

}  // namespace pmf::sdp
