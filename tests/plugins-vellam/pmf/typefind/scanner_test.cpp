// The scanner's window over a stream: the bytes at the cursor and whether enough of them are
// left, as the stream holds them, and a stream asked again only when the window runs out.
#include "plugins-vellam/pmf/typefind/probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

namespace pmf::typefind {
namespace {

// A stream in memory that counts the peeks it answers.
class CountingProbe final : public Probe {
 public:
  CountingProbe(std::span<const guint8> data, bool length_known)
      : data_(data), length_known_(length_known) {}

  const guint8 *peek(gint64 offset, guint size) override {
    peeks++;
    if (offset < 0 || static_cast<guint64>(offset) + size > data_.size())
      return nullptr;
    return data_.data() + offset;
  }
  guint64 length() override { return length_known_ ? data_.size() : 0; }
  void suggest(guint, PmfCaps *caps) override { pmf_caps_unref(caps); }

  guint peeks = 0;

 private:
  std::span<const guint8> data_;
  bool length_known_;
};

TEST(TypeFindScanner, StepsThroughTheStreamAskingItOnlyForNewWindows) {
  std::vector<guint8> data(3000);
  for (size_t i = 0; i < data.size(); i++)
    data[i] = static_cast<guint8>(i * 7 + i / 256);
  for (const bool length_known : {true, false}) {
    SCOPED_TRACE(length_known ? "length known" : "length unknown (push mode)");
    CountingProbe probe(data, length_known);
    Scanner scanner(probe);
    size_t steps = 0;
    for (size_t at = 0; at < data.size(); at++, steps++) {
      const bool enough = scanner.ensure(4);
      ASSERT_EQ(enough, at + 4 <= data.size()) << "at " << at;
      if (enough)
        ASSERT_EQ(0, std::memcmp(scanner.data(), data.data() + at, 4)) << "at " << at;
      scanner.advance(1);
    }
    // A window of just the bytes asked for would take two peeks a step near the end.
    EXPECT_LT(probe.peeks, steps / 10);
  }
}

}  // namespace
}  // namespace pmf::typefind
