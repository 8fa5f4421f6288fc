// The exchange between the registry and the scanner program, over one socket.
//
// A packet is a 9-byte header (type: 1 byte; tag: 32 bits; payload length: 32 bits, both
// little-endian) followed by the payload, a byte record. The scanner starts with a hello
// carrying the protocol version and the library version; the registry then sends one load
// request at a time (the module's path), which the scanner answers with the same tag: a
// plug-in record, or a failure with its reason. An exit request ends the exchange.
#pragma once

#include <glib.h>

#include <string>

namespace pmf::detail::loader {

enum class PacketType : guint8 {
  kHello = 1,   // scanner → registry: u32 protocol version, string library version
  kLoad = 2,    // registry → scanner: string module path
  kPlugin = 3,  // scanner → registry: plug-in record
  kFailed = 4,  // scanner → registry: string reason
  kExit = 5,    // registry → scanner: no payload
};

inline constexpr guint32 kProtocolVersion = 1;
// No honest packet comes near this size; a larger length is refused unread.
inline constexpr guint32 kMaxPayload = 32u << 20;

struct Packet {
  PacketType type = PacketType::kExit;
  guint32 tag = 0;
  std::string payload;
};

// Writes a whole packet to |fd| without raising SIGPIPE. False when the peer is gone.
bool write_packet(int fd, PacketType type, guint32 tag, const std::string &payload);

enum class ReadResult {
  kOk,
  kClosed,   // the peer closed the connection before a packet began
  kBroken,   // an error, a packet cut short, or a length out of range
  kTimedOut  // nothing complete arrived before the deadline
};

// Reads one packet from |fd|. |timeout_ms| bounds the wait for the whole packet (-1: none).
// The type is not checked: the caller refuses the types it does not expect.
ReadResult read_packet(int fd, int timeout_ms, Packet &packet);

}  // namespace pmf::detail::loader
