// Fuzz target: the RFB client over what a hostile server sends. The input's first byte picks
// the protocol version, the copy-rectangle encoding and the password; the rest is the server's
// byte stream: handshake, initialisation and messages, read until the client gives up. Every
// update leaves the framebuffer its agreed size.

#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstring>

#include "plugins-teskor/pmf/librfb/rfbclient.h"

namespace {

// The server's bytes from the input; what the client writes is dropped.
class InputStream final : public pmf::librfb::RfbStream {
 public:
  InputStream(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
  bool read(std::uint8_t *out, std::size_t n) override {
    if (n > size_)
      return false;
    std::memcpy(out, data_, n);
    data_ += n;
    size_ -= n;
    return true;
  }
  bool write(const std::uint8_t *, std::size_t) override { return true; }

 private:
  const std::uint8_t *data_;
  std::size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t choice = data[0];
  InputStream stream(data + 1, size - 1);
  pmf::librfb::RfbClient client(stream);
  pmf::librfb::ClientOptions options;
  const int minors[] = {3, 7, 8};
  options.version_minor = minors[choice % 3];
  options.use_copyrect = (choice & 4) != 0;
  options.password = (choice & 8) ? "password" : "";
  std::string error;
  if (!client.connect(options, &error)) {
    PMF_FUZZ_CHECK(!error.empty());
    return 0;
  }
  PMF_FUZZ_CHECK(client.width() > 0 && client.width() <= pmf::librfb::kMaxFramebufferSide);
  PMF_FUZZ_CHECK(client.height() > 0 && client.height() <= pmf::librfb::kMaxFramebufferSide);
  const std::size_t frame_size = std::size_t(client.stride()) * std::size_t(client.height());
  while (client.read_update(&error)) {
    PMF_FUZZ_CHECK(client.framebuffer().size() == frame_size);
    client.request_update(true, 0, 0, client.width(), client.height());
  }
  PMF_FUZZ_CHECK(!error.empty());
  return 0;
}
