// The session description a DESCRIBE is answered with, made from the output caps of a
// media's payloaders: one "m=" section per stream, with its payload type, encoding, clock
// rate, parameters and control URL "stream=N". Pure C++, no objects.
#pragma once

#include <pmf/pmf.h>

#include <optional>
#include <string>
#include <vector>

namespace pmf::rtspserver {

// The "m=" section of stream |index| from its "application/x-rtp" caps structure, or nothing
// when the caps lack the media, payload type or clock rate, or hold text that would break
// the description (line breaks, spaces in tokens).
std::optional<std::string> sdp_media_section(const PmfStructure *caps, guint index);

// The whole description: session lines for a server at |server_ip| (IPv4 or IPv6 text),
// then |sections| in order.
std::string sdp_session(const std::string &server_ip, guint64 session_id,
                        const std::vector<std::string> &sections);

}  // namespace pmf::rtspserver
