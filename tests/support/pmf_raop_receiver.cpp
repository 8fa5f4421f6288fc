// The fake RAOP receiver of tests (pmf_raop_receiver.h).

#include "tests/support/pmf_raop_receiver.h"

#include "tests/support/pmf_test_bound.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace pmf::test {
namespace {

// A socket of |type| bound on loopback: to |wanted|, or to any free port when it is 0.
int bound_socket(int type, int *port, int wanted = 0) {
  // On success the caller owns the returned descriptor and |port| holds the port bound; on failure
  // the result is -1 and |port| keeps its old value.
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(guint16(wanted));
  socklen_t len = sizeof addr;
  // A fixed port may still have connections of an earlier test in TIME_WAIT, and without
  // SO_REUSEADDR bind would refuse it. With port 0 the system picks a free one itself.
  if (fd >= 0 && wanted != 0) {
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  // The steps short-circuit in order: bind, listen for stream sockets only, then getsockname,
  // which writes the port really assigned back into |addr|. Without that last call a request for
  // port 0 would report 0.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      (type == SOCK_STREAM && listen(fd, 4) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    if (fd >= 0)
      close(fd);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

// A listening socket on a free port below 32000 (receivers' control ports are below it,
// where the system hands out no ports of its own).
int bound_control_socket(int *port) {
  // Starting from the process id spreads test processes that run at once over the range: pid 100
  // begins at 12000 + 791900 % 20000 = 23900, pid 101 at 31819. The counter is atomic and shared
  // by the receivers of a process, so each attempt moves on to the next port.
  static std::atomic<unsigned> next{unsigned(getpid()) * 7919u};
  for (int attempt = 0; attempt < 200; ++attempt) {
    // Yields 12000 to 31999. A port already taken just makes bound_socket fail, and the loop tries
    // the next one.
    const int wanted = 12000 + int(next++ % 20000u);
    const int fd = bound_socket(SOCK_STREAM, port, wanted);
    if (fd >= 0)
      return fd;
  }
  return -1;
}

// The value of "a=NAME:" in |sdp|.
std::string sdp_attribute(const std::string &sdp, const std::string &name) {
  const std::string key = "a=" + name + ":";
  const size_t at = sdp.find(key);
  if (at == std::string::npos)
    return "";
  // If no line end follows, |end| is npos and the count stays larger than the text, so substr
  // returns everything to the end.
  const size_t end = sdp.find("\r\n", at);
  return sdp.substr(at + key.size(), end - at - key.size());
}

// GLib's decoder drops an incomplete last group of four, so the stripped padding is put back
// first. A 16-byte key comes as 22 characters and gets two "=" to make 24.
std::string base64_decode_unpadded(std::string text) {
  while (text.size() % 4)
    text += '=';
  gsize len = 0;
  guchar *bytes = g_base64_decode(text.c_str(), &len);
  std::string out(reinterpret_cast<char *>(bytes), len);
  g_free(bytes);
  return out;
}

// Decrypts |wrapped| with the RSA key in the PEM file, using OAEP padding. Every failure, from a
// missing file to a padding mismatch, ends in an empty string, which session_key() then reports as
// false by its length check.
std::string unwrap_key(const std::string &pem, const std::string &wrapped) {
  FILE *in = fopen(pem.c_str(), "r");
  if (!in)
    return "";
  EVP_PKEY *key = PEM_read_PrivateKey(in, nullptr, nullptr, nullptr);
  fclose(in);
  std::string out;
  EVP_PKEY_CTX *ctx = key ? EVP_PKEY_CTX_new(key, nullptr) : nullptr;
  size_t len = 0;
  // The first decrypt call has no output buffer and only asks for an upper bound of the length.
  // The second one sets |len| to the real size: with a 2048-bit key the buffer starts at 256 bytes
  // and shrinks to 16 for an AES-128 key.
  if (ctx && EVP_PKEY_decrypt_init(ctx) > 0 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
      EVP_PKEY_decrypt(ctx, nullptr, &len, reinterpret_cast<const guchar *>(wrapped.data()),
                       wrapped.size()) > 0) {
    out.resize(len);
    if (EVP_PKEY_decrypt(ctx, reinterpret_cast<guchar *>(out.data()), &len,
                         reinterpret_cast<const guchar *>(wrapped.data()), wrapped.size()) > 0)
      out.resize(len);
    else
      out.clear();
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  return out;
}

}  // namespace

std::string RaopRequest::header(const std::string &name) const {
  // The leading line break ties the match to the start of a line, so "Length" does not match
  // inside "Content-Length" and the request line is never searched as a header. Names are compared
  // with their case.
  const std::string key = "\r\n" + name + ": ";
  const size_t at = head.find(key);
  if (at == std::string::npos)
    return "";
  const size_t end = head.find("\r\n", at + key.size());
  return head.substr(at + key.size(), end - at - key.size());
}

// Both sockets are bound before the thread starts, so port() is valid as soon as the constructor
// returns, and a client that connects at once waits in the listen queue. The thread also reads the
// ports and the script without a lock because they are set before it exists.
RaopReceiver::RaopReceiver(const std::string &private_key, Script script)
    : private_key_(private_key), script_(std::move(script)) {
  listen_fd_ = bound_control_socket(&port_);
  // With UDP |data_fd_| is the receiving socket from the start. With TCP it stays -1 until run()
  // accepts a connection on |data_listen_fd_|.
  if (script_.udp) {
    data_fd_ = bound_socket(SOCK_DGRAM, &data_port_);
    // Room for seconds of sound: on a loaded machine the receiving thread may not run for a
    // while, and the system drops the datagrams that do not fit (the test counts every sample).
    const int room = 4 << 20;
    if (data_fd_ >= 0)
      setsockopt(data_fd_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  } else
    data_listen_fd_ = bound_socket(SOCK_STREAM, &data_port_);
  thread_ = std::thread([this] { run(); });
}

RaopReceiver::~RaopReceiver() {
  // run() sees the flag after at most one 20 ms poll when idle. The descriptors are closed only
  // after the join, since the thread uses and replaces them without a lock.
  stop_ = true;
  thread_.join();
  for (int fd : {listen_fd_, data_listen_fd_, data_fd_})
    if (fd >= 0)
      close(fd);
}

std::vector<RaopRequest> RaopReceiver::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool RaopReceiver::wait_for_requests(std::size_t count, gint64 timeout_us) const {
  const gint64 end = g_get_monotonic_time() + bound_us(timeout_us);
  while (g_get_monotonic_time() < end) {
    // requests() takes the lock for its copy only, so the serving thread can add requests between
    // two looks.
    if (requests().size() >= count)
      return true;
    g_usleep(2000);
  }
  return false;
}

bool RaopReceiver::wait_for_data(std::size_t bytes, gint64 timeout_us) const {
  const gint64 end = g_get_monotonic_time() + bound_us(timeout_us);
  while (g_get_monotonic_time() < end) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Only one of the two stores fills, depending on the script's |udp|, so the sum serves both
      // transports.
      size_t total = data_.size();
      for (const std::string &d : datagrams_)
        total += d.size();
      if (total >= bytes)
        return true;
    }
    g_usleep(2000);
  }
  return false;
}

bool RaopReceiver::session_key(std::string *key, std::string *iv) const {
  std::lock_guard<std::mutex> lock(mutex_);
  *key = key_;
  *iv = iv_;
  // Both outputs are written even when the result is false. 16 bytes is the AES-128 key and block
  // size that raop_decrypt() needs.
  return key_.size() == 16 && iv_.size() == 16;
}

std::string RaopReceiver::data() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_;
}

std::vector<std::string> RaopReceiver::datagrams() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return datagrams_;
}

// Runs on the serving thread and must be called without |mutex_| held, because ANNOUNCE locks it
// here and the mutex is not recursive.
std::string RaopReceiver::reply_to(RaopRequest &request) {
  const auto listed = script_.status.find(request.method);
  const int status = listed == script_.status.end() ? 200 : listed->second;
  std::string reply = "RTSP/1.0 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                      "\r\nCSeq: " + request.header("CSeq") + "\r\n";
  if (request.method == "ANNOUNCE") {
    // The RSA work is done before the lock is taken, so tests reading the state do not wait for
    // it. A later ANNOUNCE replaces both values, also with empty ones when unwrapping fails.
    const std::string key =
        unwrap_key(private_key_, base64_decode_unpadded(sdp_attribute(request.body, "rsaaeskey")));
    const std::string iv = base64_decode_unpadded(sdp_attribute(request.body, "aesiv"));
    std::lock_guard<std::mutex> lock(mutex_);
    key_ = key;
    iv_ = iv;
    if (!script_.jack_line.empty())
      reply += script_.jack_line + "\r\n";
  }
  if (request.method == "SETUP") {
    if (script_.session)
      reply += "Session: " + script_.session_id + "\r\n";
    reply += "Transport: RTP/AVP/TCP;unicast;mode=record";
    if (script_.server_port)
      reply += ";server_port=" + std::to_string(data_port_);
    reply += "\r\n";
  }
  if (!script_.extra_line.empty())
    reply += script_.extra_line + "\r\n";
  return reply + "\r\n";
}

// Serves one control and one data connection at a time. The poll list is rebuilt on each turn
// because connections come and go, and the 20 ms limit lets the loop notice |stop_|.
void RaopReceiver::run() {
  int control_fd = -1;
  std::string pending;
  // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut.
  char buffer[65536];
  while (!stop_) {
    std::vector<pollfd> fds;
    fds.push_back({listen_fd_, POLLIN, 0});
    if (control_fd >= 0)
      fds.push_back({control_fd, POLLIN, 0});
    if (data_listen_fd_ >= 0)
      fds.push_back({data_listen_fd_, POLLIN, 0});
    if (data_fd_ >= 0)
      fds.push_back({data_fd_, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 20) <= 0)
      continue;
    for (const pollfd &p : fds) {
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      if (p.fd == listen_fd_) {
        // A new control connection replaces the old one. Accepting before closing gives the new
        // descriptor a different number, so the old one's entry later in this pass no longer
        // matches |control_fd|. Half a request from the old connection is dropped too.
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (control_fd >= 0)
          close(control_fd);
        control_fd = fd;
        pending.clear();
      } else if (p.fd == data_listen_fd_) {
        const int fd = accept4(data_listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (data_fd_ >= 0)
          close(data_fd_);
        data_fd_ = fd;
        if (script_.drop_data_after) {
          // One data connection only: the client's next one is refused.
          close(data_listen_fd_);
          data_listen_fd_ = -1;
        }
      } else if (p.fd == data_fd_) {
        const ssize_t got = recv(data_fd_, buffer, sizeof buffer, 0);
        std::lock_guard<std::mutex> lock(mutex_);
        if (got > 0 && script_.udp)
          datagrams_.emplace_back(buffer, size_t(got));
        else if (got > 0)
          data_.append(buffer, size_t(got));
        // An empty read means the end of a TCP stream but is a valid empty datagram on UDP, so
        // only TCP closes here. The drop limit is checked after the whole read is stored, so
        // |data_| may end up longer than the limit.
        if (!script_.udp &&
            (got <= 0 || (script_.drop_data_after && data_.size() >= script_.drop_data_after))) {
          close(data_fd_);
          data_fd_ = -1;
        }
      } else if (p.fd == control_fd) {
        const ssize_t got = recv(control_fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
          close(control_fd);
          control_fd = -1;
          continue;
        }
        pending.append(buffer, size_t(got));
        // Whole requests: head, empty line, a body of "Content-Length" bytes.
        for (;;) {
          // A read may hold part of a request or several, so the loop takes complete ones off the
          // front of |pending| and leaves the rest for the next read.
          const size_t head_end = pending.find("\r\n\r\n");
          if (head_end == std::string::npos)
            break;
          RaopRequest request;
          // Keeps the line break of the last header, which header() looks for as the end of a
          // value. The blank line's own two bytes are skipped by the 4 added below.
          request.head = pending.substr(0, head_end + 2);
          const std::string length = request.header("Content-Length");
          const size_t body_size = length.empty() ? 0 : std::stoul(length);
          if (pending.size() < head_end + 4 + body_size)
            break;
          request.body = pending.substr(head_end + 4, body_size);
          pending.erase(0, head_end + 4 + body_size);
          request.method = request.head.substr(0, request.head.find(' '));
          const bool silent = script_.silent.count(request.method) != 0;
          // The reply is built, and an ANNOUNCE's key stored, before the request is recorded, and
          // it is sent only after that. A test that sees the ANNOUNCE in requests() can therefore
          // read its key, and a client that has its reply finds its request listed. Silent methods
          // are recorded but never reach reply_to().
          const std::string reply = silent ? "" : reply_to(request);
          {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
          }
          if (silent) {
            close(control_fd);
            control_fd = -1;
            break;
          }
          // MSG_NOSIGNAL keeps a client that has already hung up from ending the test process with
          // SIGPIPE.
          send(control_fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
      }
    }
  }
  if (control_fd >= 0)
    close(control_fd);
}

std::string raop_decrypt(const std::string &data, const std::string &key, const std::string &iv) {
  std::string out = data;
  // Rounds down to whole blocks: of 100 bytes the first 96 are decrypted and the last 4 stay as
  // copied into |out|.
  const size_t whole = data.size() / 16 * 16;
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const guchar *>(key.data()),
                     reinterpret_cast<const guchar *>(iv.data()));
  // With padding on, OpenSSL would hold back the last block until a final call and check it for
  // padding bytes. Off, the update returns all the blocks at once.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  if (whole)
    EVP_DecryptUpdate(ctx, reinterpret_cast<guchar *>(out.data()), &len,
                      reinterpret_cast<const guchar *>(data.data()), int(whole));
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

std::string raop_frames_audio(const std::vector<std::string> &frames, std::size_t header_size,
                              const std::string &key, const std::string &iv) {
  std::string audio;
  for (const std::string &frame : frames) {
    // Ensures that substr() starts inside the frame and that the three header bytes exist. The
    // errors return the audio decoded so far with a marker at its end, so a failed comparison
    // shows how far it got.
    if (frame.size() < header_size + 3)
      return audio + "<short frame>";
    const std::string area = raop_decrypt(frame.substr(header_size), key, iv);
    // Two channels, uncompressed: 0x20 0x00 0x02, the last bit the first sample's.
    if (guchar(area[0]) != 0x20 || area[1] != 0 || (guchar(area[2]) & 0xFE) != 0x02)
      return audio + "<bad Apple Lossless header>";
    // Samples from bit 23 on, high byte first.
    const size_t samples = (area.size() - 3) / 2;
    // Reads eight bits from any bit position out of two neighbouring bytes. For bit 23 it takes
    // the last bit of byte 2 and the upper seven of byte 3, a shift right by one.
    auto bits_at = [&](size_t bit) {
      const unsigned hi = guchar(area[bit / 8]);
      const unsigned lo = bit / 8 + 1 < area.size() ? guchar(area[bit / 8 + 1]) : 0;
      return guchar(((hi << 8 | lo) >> (8 - bit % 8)) & 0xFF);
    };
    for (size_t i = 0; i < samples; ++i) {
      const guchar high = bits_at(23 + 16 * i);
      const guchar low = bits_at(23 + 16 * i + 8);
      audio += char(low);
      audio += char(high);
    }
  }
  return audio;
}

std::vector<std::string> raop_split_interleaved(const std::string &stream) {
  std::vector<std::string> frames;
  size_t at = 0;
  while (at + 4 <= stream.size() && stream[at] == '$') {
    // The length is big-endian and leaves out the 4-byte prefix: 0x01 0x2C is 300, so the frame
    // takes 304 bytes. Frames keep the prefix, so the header size given to raop_frames_audio() has
    // to include it.
    const size_t after = size_t(guchar(stream[at + 2])) << 8 | guchar(stream[at + 3]);
    // A frame cut off at the end of the stream is left out, as is everything from the first byte
    // that is not "$" where a frame should start.
    if (at + 4 + after > stream.size())
      break;
    frames.push_back(stream.substr(at, 4 + after));
    at += 4 + after;
  }
  return frames;
}

}  // namespace pmf::test
