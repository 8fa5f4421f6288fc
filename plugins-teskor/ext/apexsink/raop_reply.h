// Reading the replies of RAOP receivers: the status number, header words and the jack state.
// Replies come from the network: every read is bounded by the reply's received length and a
// header word by 127 characters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pmf::apex {

// Replies are received into a buffer of this size, at most one byte less.
constexpr std::size_t kReplyBufferSize = 1024;
// The longest header word kept.
constexpr std::size_t kHeaderWordMax = 127;

// The second whitespace-separated word as a decimal number ("RTSP/1.0 200 OK" gives 200);
// nullopt when there is none.
std::optional<int> reply_status(std::string_view reply);

// The word after the word at the last occurrence of |name| ("Session: 1234" gives "1234"), at
// most kHeaderWordMax characters; nullopt when |name| does not occur or no word follows.
std::optional<std::string> header_word(std::string_view reply, std::string_view name);

// The port after the last "server_port="; nullopt when it is missing or not a port number.
std::optional<unsigned> server_port(std::string_view reply);

// Jack status and type as numbered by PmfApExJackStatus and PmfApExJackType.
struct JackState {
  int status;
  int type;
};

// The jack state an "Audio-Jack-Status" header gives, starting from |current|, which stands
// unchanged when the reply has no such header.
JackState jack_state(std::string_view reply, JackState current);

}  // namespace pmf::apex
