// The finders on data that is not what they look for: random bytes, constant fill, and every
// format cut short. They must stay within the bytes they peeked (each peek is a separate
// allocation, so the sanitizer sees a read past it) and not claim more than they saw.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/plugins-vellam/pmf/typefind/fixtures.h"

namespace pmf::typefind::test {
namespace {

Bytes random_bytes(guint32 seed, guint size) {
  GRand *rand = g_rand_new_with_seed(seed);
  Bytes data(size);
  for (guint8 &byte : data)
    byte = static_cast<guint8>(g_rand_int_range(rand, 0, 256));
  g_rand_free(rand);
  return data;
}

TEST(Robustness, RandomBytesGetNoConfidentSuggestion) {
  for (guint32 seed = 1; seed <= 40; seed++) {
    for (guint size : {16u, 333u, 4096u, 70000u}) {
      Bytes data = random_bytes(seed, size);
      for (bool length_known : {true, false}) {
        const gchar *finder = "none";
        EXPECT_LE(highest_suggestion(data, length_known, &finder), kPossible)
            << "seed " << seed << ", " << size << " bytes, by " << finder;
      }
    }
  }
}

TEST(Robustness, ConstantFillGetsNoConfidentSuggestion) {
  for (guint8 fill : {0x00, 0x01, 0x47, 0xff}) {
    const gchar *finder = "none";
    EXPECT_LE(highest_suggestion(filler(70000, fill), true, &finder), kPossible)
        << "fill " << guint{fill} << " by " << finder;
  }
}

class CutShort : public ::testing::TestWithParam<Case> {};

TEST_P(CutShort, StaysWithinItsBytes) {
  const Case &c = GetParam();
  guint full = highest_suggestion(c.data, true);
  // Every cut through the first headers, then cuts further apart.
  for (size_t cut = 0; cut < c.data.size(); cut += cut < 128 ? 1 : cut < 1024 ? 13 : 997) {
    std::span<const guint8> part(c.data.data(), cut);
    for (bool length_known : {true, false}) {
      // A stream that ends early is no surer than the whole; a magic number read in full
      // stays as sure.
      EXPECT_LE(highest_suggestion(part, length_known), std::max(full, kPossible))
          << "cut at " << cut;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HandBuilt, CutShort, ::testing::ValuesIn(hand_built_cases()),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace pmf::typefind::test
