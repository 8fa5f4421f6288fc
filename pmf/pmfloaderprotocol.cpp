// Packets between the registry and the scanner program.

#include <pmf/pmfloaderprotocol_private.h>

#include <pmf/cxx/bytecursor.h>

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pmf::detail::loader {

namespace {

// Sum of the fields write_packet appends and read_packet takes back: 1 byte of type, 4 of tag, 4
// of length.
constexpr std::size_t kHeaderSize = 9;

bool write_all(int fd, const char *data, std::size_t size) {
  while (size > 0) {
    // send may take only part of the data, so the loop goes on from the first unsent byte. It
    // fails with ENOTSOCK on a descriptor such as a pipe, and the same bytes then go through
    // write.
    ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0 && errno == ENOTSOCK)
      written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Fills |out| with |size| bytes. |started| tells whether part of the packet was read before,
// which makes an end of input a broken packet rather than a closed connection.
ReadResult read_all(int fd, gint64 deadline, char *out, std::size_t size, bool started) {
  std::size_t done = 0;
  while (done < size) {
    int wait_ms = -1;
    if (deadline >= 0) {
      gint64 left = deadline - g_get_monotonic_time();
      if (left <= 0)
        return ReadResult::kTimedOut;
      // Microseconds become milliseconds, rounded up: with 500 left, 500 / 1000 + 1 gives 1. A
      // plain division would give 0 and make poll spin until the deadline.
      wait_ms = static_cast<int>(MIN(left / 1000 + 1, G_MAXINT));
    }
    struct pollfd poll_fd = {fd, POLLIN, 0};
    int ready = poll(&poll_fd, 1, wait_ms);
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      return ReadResult::kBroken;
    }
    if (ready == 0)
      continue;  // the deadline check above ends the wait
    ssize_t got = read(fd, out + done, size - done);
    if (got < 0) {
      // Neither is a failure: the loop returns to poll with the bytes read so far kept.
      if (errno == EINTR || errno == EAGAIN)
        continue;
      return ReadResult::kBroken;
    }
    if (got == 0)
      return (started || done > 0) ? ReadResult::kBroken : ReadResult::kClosed;
    done += static_cast<std::size_t>(got);
  }
  return ReadResult::kOk;
}

// Shifting makes the byte order independent of the host: 0x01020304 is appended as 04 03 02 01.
void append_u32(std::string &out, guint32 value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

bool write_packet(int fd, PacketType type, guint32 tag, const std::string &payload) {
  std::string packet;
  packet.reserve(kHeaderSize + payload.size());
  packet.push_back(static_cast<char>(type));
  append_u32(packet, tag);
  append_u32(packet, static_cast<guint32>(payload.size()));
  packet.append(payload);
  return write_all(fd, packet.data(), packet.size());
}

ReadResult read_packet(int fd, int timeout_ms, Packet &packet) {
  // One deadline covers header and payload together, so a slow header leaves less time for the
  // payload. Widening to 64 bits first keeps the multiplication from overflowing an int.
  gint64 deadline = timeout_ms < 0 ? -1 : g_get_monotonic_time() + gint64{timeout_ms} * 1000;
  std::uint8_t header[kHeaderSize];
  ReadResult result = read_all(fd, deadline, reinterpret_cast<char *>(header), kHeaderSize, false);
  if (result != ReadResult::kOk)
    return result;
  pmf::ByteCursor fields(header, kHeaderSize);
  const std::uint8_t type = fields.u8();
  const guint32 tag = fields.u32_le();
  const guint32 length = fields.u32_le();
  // Checked before the resize, so a bad length cannot cause a huge allocation.
  if (length > kMaxPayload)
    return ReadResult::kBroken;
  packet.type = static_cast<PacketType>(type);
  packet.tag = tag;
  packet.payload.resize(length);
  // From here |packet| is already changed; its payload is complete only on kOk. A length of 0
  // answers kOk without waiting.
  return read_all(fd, deadline, packet.payload.data(), length, true);
}

}  // namespace pmf::detail::loader
