// A plain RTSP client for tests: sends requests on one TCP connection to the loopback server
// and reads back responses (with their bodies) and interleaved data, each read bounded by a
// generous time-out.
#pragma once

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace pmf::rtspserver::test {

struct Response {
  std::string head;  // status line and header fields, up to the blank line
  std::string body;

  int status() const { return head.size() > 12 ? std::atoi(head.c_str() + 9) : 0; }
  // The value of header field |name| (exact case), or empty.
  std::string header(const std::string &name) const {
    const std::size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos)
      return {};
    const std::size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

struct Interleaved {
  guint8 channel;
  std::vector<guint8> data;
};

class RtspTestClient {
 public:
  explicit RtspTestClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(guint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) == 0;
  }
  ~RtspTestClient() { close(fd_); }
  RtspTestClient(const RtspTestClient &) = delete;
  RtspTestClient &operator=(const RtspTestClient &) = delete;

  bool connected() const { return connected_; }
  void send_text(const std::string &text) {
    EXPECT_EQ(send(fd_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
  }
  // Sends |method| |uri| with CSeq, |headers| (each ending in CRLF) and |body|, returns the
  // response.
  Response request(const std::string &method, const std::string &uri,
                   const std::string &headers = "", const std::string &body = "") {
    const std::string length =
        body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n";
    send_text(method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) + "\r\n" +
              headers + length + "\r\n" + body);
    return read_response();
  }
  Response read_response() {
    Response r;
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!fill())
        return r;
    r.head = buffer_.substr(0, end + 2);
    buffer_.erase(0, end + 4);
    const std::string length = r.header("Content-Length");
    const std::size_t body = length.empty() ? 0 : std::stoul(length);
    while (buffer_.size() < body)
      if (!fill())
        return r;
    r.body = buffer_.substr(0, body);
    buffer_.erase(0, body);
    return r;
  }
  // The next response, passing over the interleaved frames before it.
  Response read_response_after_data() {
    for (;;) {
      while (buffer_.empty())
        if (!fill())
          return {};
      if (buffer_[0] != '$')
        return read_response();
      if (!read_interleaved())
        return {};
    }
  }
  // The next interleaved frame, or nothing when the bytes are not one or do not come.
  std::optional<Interleaved> read_interleaved() {
    while (buffer_.size() < 4)
      if (!fill())
        return std::nullopt;
    if (buffer_[0] != '$')
      return std::nullopt;
    const std::size_t size = (guint8(buffer_[2]) << 8) | guint8(buffer_[3]);
    while (buffer_.size() < 4 + size)
      if (!fill())
        return std::nullopt;
    Interleaved frame{guint8(buffer_[1]),
                      std::vector<guint8>(buffer_.begin() + 4, buffer_.begin() + 4 + size)};
    buffer_.erase(0, 4 + size);
    return frame;
  }

 private:
  bool fill() {
    struct pollfd pfd = {fd_, POLLIN, 0};
    if (poll(&pfd, 1, 20000) <= 0)
      return false;
    char buf[8192];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0)
      return false;
    buffer_.append(buf, std::size_t(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  int cseq_ = 0;
  std::string buffer_;
};

}  // namespace pmf::rtspserver::test
