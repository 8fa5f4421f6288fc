// The texts an RTSP client reads: the SDP of a DESCRIBE reply (its media sections and what
// their caps need) and the Transport header of a SETUP reply.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pmf::rtsp {

// One "m=" section with an RTP payload type.
struct SdpMedia {
  std::string media;  // "audio", "video", ...
  int port = 0;
  int pt = -1;
  std::string encoding_name;  // upper case, from "a=rtpmap"
  int clock_rate = 0;
  std::string encoding_params;  // channels of audio, or empty
  std::map<std::string, std::string> fmtp;
  std::string control;  // "a=control", or empty
};

struct Sdp {
  std::string control;  // the session's "a=control", or empty
  std::vector<SdpMedia> medias;
};

// The sections of |text| that carry RTP (RTP/AVP and relatives, a payload type of 0 to 127);
// nothing when the text is no SDP ("v=0" first). Static payload types without "a=rtpmap"
// get the encoding and clock rate of RFC 3551.
std::optional<Sdp> parse_sdp(const std::string &text);

// The URL of a stream's control |control| against the base URL |base|.
std::string control_url(const std::string &base, const std::string &control);

// What a SETUP reply's Transport header says.
struct TransportReply {
  bool interleaved = false;
  int rtp_channel = -1;
  int rtcp_channel = -1;
  int server_rtp_port = -1;
  int server_rtcp_port = -1;
  std::optional<unsigned> ssrc;
};
std::optional<TransportReply> parse_transport_reply(const std::string &text);

}  // namespace pmf::rtsp
