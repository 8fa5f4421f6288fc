// A fake RAOP receiver (AirPort Express) on loopback for tests: it answers the RTSP requests
// of a RAOP client as a script says, records them, takes the audio on a TCP or UDP data
// socket, and opens the frames with the session key the client wrapped with the public half
// of the test's own RSA key pair (made by `openssl genpkey`).
//
// One thread of its own serves the control and data connections until the receiver goes.
#pragma once

#include <glib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pmf::test {

struct RaopRequest {
  std::string method;
  std::string head;  // request line and headers
  std::string body;
  // The value of header |name| ("" when absent).
  std::string header(const std::string &name) const;
};

class RaopReceiver {
 public:
  struct Script {
    std::map<std::string, int> status;  // reply status per method; 200 when not listed
    std::set<std::string> silent;       // methods answered by closing the connection
    std::string jack_line;              // an "Audio-Jack-Status" line of the ANNOUNCE reply
    bool session = true;                // SETUP's reply holds "Session"
    bool server_port = true;            // SETUP's reply holds "server_port="
    std::string session_id = "DEADBEEF";
    std::string extra_line;           // one more header line in every reply (overlong ones)
    bool udp = false;                 // the data socket's type
    std::size_t drop_data_after = 0;  // closes the TCP data connection after this many bytes
  };

  // |private_key| is the PEM file of the RSA key whose public half the client uses.
  RaopReceiver(const std::string &private_key, Script script);
  ~RaopReceiver();
  RaopReceiver(const RaopReceiver &) = delete;
  RaopReceiver &operator=(const RaopReceiver &) = delete;

  int port() const { return port_; }
  std::vector<RaopRequest> requests() const;
  // Waits until |count| requests came; whether they did within |timeout_us|.
  bool wait_for_requests(std::size_t count, gint64 timeout_us) const;
  // Waits until at least |bytes| bytes of audio frames came.
  bool wait_for_data(std::size_t bytes, gint64 timeout_us) const;
  // The session key and IV of the last ANNOUNCE; FALSE when it could not be unwrapped.
  bool session_key(std::string *key, std::string *iv) const;
  // The data as received: the TCP byte stream, or the UDP datagrams one after another.
  std::string data() const;
  std::vector<std::string> datagrams() const;

 private:
  void run();
  void serve_control(int fd);
  std::string reply_to(RaopRequest &request);

  std::string private_key_;
  Script script_;
  int listen_fd_ = -1;
  int data_listen_fd_ = -1;  // TCP
  int data_fd_ = -1;         // the accepted TCP connection or the UDP socket
  int data_port_ = 0;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;

  mutable std::mutex mutex_;
  // Guarded by |mutex_|:
  std::vector<RaopRequest> requests_;
  std::string data_;
  std::vector<std::string> datagrams_;
  std::string key_, iv_;
};

// The audio of RAOP frames: each frame's Apple Lossless area decrypted (whole AES blocks from
// |iv|), its 3-byte header checked, its samples turned back to 16-bit little-endian bytes.
// |frames| are whole frames with their |header_size|-byte headers.
std::string raop_frames_audio(const std::vector<std::string> &frames, std::size_t header_size,
                              const std::string &key, const std::string &iv);
// A generation-one TCP stream cut into its frames ("$", channel, 16-bit length).
std::vector<std::string> raop_split_interleaved(const std::string &stream);
// The AES-128-CBC decryption of the whole blocks of |data| from |iv|; the tail kept as it is.
std::string raop_decrypt(const std::string &data, const std::string &key, const std::string &iv);

}  // namespace pmf::test
