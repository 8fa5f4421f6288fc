// The DTMF tone detector over synthetic keys: every key of the pad, keys split across calls,
// the second key after a pause, single tones and noise that are no keys, twist, and the limit
// of pending keys.
#include "plugins-teskor/pmf/dtmf/tone_detect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace pmf::dtmf::test {
namespace {

// Keys stand row by row, four to a row, so index / 4 picks the row tone and index % 4 the column
// tone: '6' has index 6, which gives 770 and 1477 Hz.
constexpr char kKeys[] = "123A456B789C*0#D";
constexpr double kRows[] = {697, 770, 852, 941};
constexpr double kCols[] = {1209, 1336, 1477, 1633};

// |ms| of |key| at |row_level| and |col_level| (amplitudes), then |gap_ms| of silence.
void append_key(std::vector<gint16> *out, char key, int ms, int gap_ms = 60,
                double row_level = 8000, double col_level = 8000) {
  // |key| must be one of kKeys, since the index is used unchecked.
  const int index = static_cast<int>(std::string(kKeys).find(key));
  // At 8000 Hz a millisecond is 8 samples.
  const int count = ms * 8;
  for (int i = 0; i < count; ++i) {
    const double t = i / 8000.0;
    // The two levels are added, so their sum has to stay within 32767 to fit a sample; the
    // defaults reach 16000 at most.
    out->push_back(static_cast<gint16>(row_level * std::sin(2 * G_PI * kRows[index / 4] * t) +
                                       col_level * std::sin(2 * G_PI * kCols[index % 4] * t)));
  }
  out->insert(out->end(), static_cast<std::size_t>(gap_ms * 8), 0);
}

// The keys the detector finds in |samples| fed in calls of |chunk| samples.
std::string detect(const std::vector<gint16> &samples, std::size_t chunk, int *lost = nullptr) {
  // One state serves all the calls, which is what lets a key begin in one chunk and end in a later
  // one.
  dtmf_detect_state_t state;
  zap_dtmf_detect_init(&state);
  std::string keys;
  for (std::size_t at = 0; at < samples.size(); at += chunk) {
    const std::size_t n = std::min(chunk, samples.size() - at);
    zap_dtmf_detect(&state, samples.data() + at, static_cast<int>(n), 0);
    // Keys are collected after each call, so they pile up only within a single chunk. The string
    // is built from the count returned, and the buffer is filled before the constructor reads it.
    char buffer[kMaxDtmfDigits + 1] = {};
    keys +=
        std::string(buffer, static_cast<std::size_t>(zap_dtmf_get(&state, buffer, kMaxDtmfDigits)));
  }
  if (lost)
    *lost = state.lost_digits;
  return keys;
}

TEST(ToneDetect, FindsEveryKeyWhateverTheCallSizes) {
  // The keys last from 50 ms for '1' to 200 ms for 'D', so their edges fall at many places within
  // the chunks.
  std::vector<gint16> samples;
  for (const char *key = kKeys; *key; ++key)
    append_key(&samples, *key, 50 + 10 * static_cast<int>(key - kKeys));
  for (std::size_t chunk :
       {std::size_t{1}, std::size_t{37}, std::size_t{102}, std::size_t{999}, samples.size()})
    EXPECT_EQ(detect(samples, chunk), kKeys) << "chunk " << chunk;
}

TEST(ToneDetect, WhatIsNoKey) {
  const struct {
    const char *what;
    std::vector<gint16> samples;
  } cases[] = {
      {"silence", std::vector<gint16>(8000, 0)},
      {"row tone alone",
       [] {
         std::vector<gint16> s;
         for (int i = 0; i < 4000; ++i)
           s.push_back(static_cast<gint16>(10000 * std::sin(2 * G_PI * 697 * i / 8000)));
         return s;
       }()},
      {"column tone alone",
       [] {
         std::vector<gint16> s;
         for (int i = 0; i < 4000; ++i)
           s.push_back(static_cast<gint16>(10000 * std::sin(2 * G_PI * 1336 * i / 8000)));
         return s;
       }()},
      {"white noise",
       [] {
         // The fixed seed repeats the same noise in each run.
         std::mt19937 random(7);
         std::uniform_int_distribution<int> sample(-12000, 12000);
         std::vector<gint16> s;
         for (int i = 0; i < 16000; ++i)
           s.push_back(static_cast<gint16>(sample(random)));
         return s;
       }()},
      {"key too short (two blocks)",
       [] {
         std::vector<gint16> s;
         append_key(&s, '5', 26);
         return s;
       }()},
      {"row 12 dB over column",
       [] {
         std::vector<gint16> s;
         // Amplitudes of 8000 and 2000 differ by a factor of 4, and 20 * log10(4) is about 12 dB.
         append_key(&s, '5', 100, 60, 8000, 2000);
         return s;
       }()},
      {"too quiet",
       [] {
         std::vector<gint16> s;
         append_key(&s, '5', 100, 60, 60, 60);
         return s;
       }()},
  };
  for (const auto &c : cases)
    EXPECT_EQ(detect(c.samples, 160), "") << c.what;
}

// '#' and '1' touch without silence and still count as two keys. The same key counts again only
// because of the pauses, here of 60 and 40 ms.
TEST(ToneDetect, DifferentKeysFollowAtOnceRepeatsAfterAPause) {
  std::vector<gint16> samples;
  append_key(&samples, '#', 100, 0);
  append_key(&samples, '1', 100, 60);
  append_key(&samples, '1', 80, 40);
  append_key(&samples, '1', 80, 40);
  EXPECT_EQ(detect(samples, 80), "#111");
}

TEST(ToneDetect, KeepsAtMost128PendingAndCountsTheRest) {
  std::vector<gint16> samples;
  for (int i = 0; i < 130; ++i)
    append_key(&samples, kKeys[i % 16], 50, 40);
  int lost = 0;
  // All samples go in as one call, so no key is collected in between: of 130 keys 128 stay and 2
  // are counted as lost.
  const std::string keys = detect(samples, samples.size(), &lost);
  EXPECT_EQ(keys.size(), 128u);
  EXPECT_EQ(lost, 2);
  // Collected a few at a time, in order.
  dtmf_detect_state_t state;
  zap_dtmf_detect_init(&state);
  std::vector<gint16> three;
  for (char key : std::string("9*0"))
    append_key(&three, key, 50);
  EXPECT_EQ(zap_dtmf_detect(&state, three.data(), static_cast<int>(three.size()), 0), 3);
  char buffer[2];
  ASSERT_EQ(zap_dtmf_get(&state, buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "9*");
  // Keys collected before are gone from the state, so this call gets the one left over and the
  // next gets none.
  ASSERT_EQ(zap_dtmf_get(&state, buffer, 2), 1);
  EXPECT_EQ(buffer[0], '0');
  EXPECT_EQ(zap_dtmf_get(&state, buffer, 2), 0);
}

}  // namespace
}  // namespace pmf::dtmf::test
