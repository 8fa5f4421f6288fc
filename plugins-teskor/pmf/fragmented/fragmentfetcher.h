// Fetching what playlists name: http and https over libsoup, file through GIO; bounded in
// size, cancellable from another thread, with the rate of the last fetch; and the AES-128-CBC
// decryption of fragments.
#pragma once

#include <gio/gio.h>

#include <array>
#include <cstdint>
#include <string>

typedef struct _SoupSession SoupSession;

namespace pmf::fragmented {

class Fetcher {
 public:
  Fetcher();
  ~Fetcher();
  Fetcher(const Fetcher &) = delete;
  Fetcher &operator=(const Fetcher &) = delete;

  // The body of |uri| (at most |limit| bytes): false with |error| set on failure, a status
  // other than 2xx, or cancellation.
  bool fetch(const std::string &uri, std::size_t limit, std::string *body, std::string *error);
  // Makes a running and every later fetch fail until reset(); any thread.
  void cancel();
  void reset();
  // Bits per second of the last successful fetch.
  double last_rate() const { return last_rate_; }

 private:
  SoupSession *session_;
  GCancellable *cancellable_;  // replaced by reset() while no fetch runs
  double last_rate_ = 0;
};

// Decrypts |data| (AES-128-CBC, PKCS#7 padding) in place: false with |error| set when the
// data or its padding is not valid.
bool aes128_cbc_decrypt(const std::string &key, const std::array<std::uint8_t, 16> &iv,
                        std::string *data, std::string *error);

}  // namespace pmf::fragmented
