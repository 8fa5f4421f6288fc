// Every type finder over arbitrary bytes. The first input byte says whether the stream's length
// is known; the rest is the stream. Each peek is copied into a block of exactly the size asked
// for, so that the sanitizer catches a finder reading past what it peeked.
#include <pmf/cxx/ref.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "plugins-vellam/pmf/typefind/table.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class FuzzProbe final : public pmf::typefind::Probe {
 public:
  FuzzProbe(const guint8 *data, std::size_t size, bool length_known)
      : data_(data), size_(size), length_known_(length_known) {}

  const guint8 *peek(gint64 offset, guint size) override {
    auto length = static_cast<gint64>(size_);
    if (offset < 0 && length_known_)
      offset += length;
    if (offset < 0 || offset > length || size > static_cast<guint64>(length - offset))
      return nullptr;
    blocks_.push_back(std::make_unique<guint8[]>(size == 0 ? 1 : size));
    std::memcpy(blocks_.back().get(), data_ + offset, size);
    return blocks_.back().get();
  }
  guint64 length() override { return length_known_ ? size_ : 0; }
  void suggest(guint probability, PmfCaps *caps) override {
    pmf::CapsRef held(pmf::kAdopt, caps);
    if (probability < pmf::typefind::kMinimum || probability > pmf::typefind::kMaximum ||
        !PMF_IS_CAPS(caps))
      std::abort();
  }

 private:
  const guint8 *data_;
  std::size_t size_;
  bool length_known_;
  std::vector<std::unique_ptr<guint8[]>> blocks_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  bool length_known = (input.u8() & 1) != 0;
  std::size_t stream_size = 0;
  const guint8 *stream = input.bytes(input.remaining(), &stream_size);
  for (const pmf::typefind::FinderInfo &info : pmf::typefind::finders()) {
    FuzzProbe probe(stream, stream_size, length_known);
    info.find(probe);
  }
  return 0;
}
