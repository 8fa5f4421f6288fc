// The DTMF tone pairs and the telephone-event payload: every key's tone is heard as that key by
// the tone detector at every level it should be, levels follow dBm0, the phase carries over
// between fills, and payloads read back what was written.
#include "plugins-teskor/pmf/dtmf/dtmf_tone.h"
#include "plugins-teskor/pmf/dtmf/tone_detect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace pmf::dtmf::test {
namespace {

// Makes tones with ToneGenerator and judges them by the key a detector hears, by their peak level,
// and by comparing one long fill with several short ones. The helpers tone and heard form a round
// trip from event number to samples and back to text. The last test does the same for the
// telephone-event payload, writing it and reading it back. The codes are indexed by event number,
// so 10 is '*' and 11 is '#'.
constexpr char kCodes[] = "0123456789*#ABCD";

// Each call starts a new generator, so equal arguments give equal samples.
std::vector<gint16> tone(int number, int volume, int rate, int samples) {
  ToneGenerator generator;
  generator.start(number, volume, rate);
  std::vector<gint16> out(static_cast<std::size_t>(samples));
  generator.fill(out);
  return out;
}

std::string heard(const std::vector<gint16> &samples) {
  dtmf_detect_state_t state;
  zap_dtmf_detect_init(&state);
  std::vector<gint16> padded = samples;
  // The 800 zeros are 100 ms at 8000 Hz, so the tone ends inside the data and not at its edge.
  padded.resize(padded.size() + 800, 0);
  zap_dtmf_detect(&state, padded.data(), static_cast<int>(padded.size()), 0);
  char keys[kMaxDtmfDigits] = {};
  // The text is cut to the returned count, so a missed key gives an empty string and a key heard
  // twice gives two letters.
  return std::string(keys, static_cast<std::size_t>(zap_dtmf_get(&state, keys, kMaxDtmfDigits)));
}

TEST(DtmfTone, EveryKeyIsHeardAsItselfAtLoudAndQuietLevels) {
  // The 400 samples are 50 ms at 8000 Hz, and a larger volume number means a quieter tone.
  for (int number = 0; number <= kMaxEventNumber; ++number)
    for (int volume : {0, 10, 25})
      EXPECT_EQ(heard(tone(number, volume, 8000, 400)), std::string(1, kCodes[number]))
          << "key " << number << " at -" << volume << " dBm0";
}

TEST(DtmfTone, LevelsFollowDbm0AndThePairNeverClips) {
  auto peak = [](const std::vector<gint16> &samples) {
    int p = 0;
    for (gint16 s : samples)
      p = std::max(p, std::abs(static_cast<int>(s)));
    return p;
  };
  // Two seconds: the pair's peaks meet.
  const int loud = peak(tone(11, 0, 8000, 16000));
  EXPECT_GT(loud, 31000);
  EXPECT_LE(loud, 32767);
  const int quieter = peak(tone(11, 20, 8000, 16000));
  // A drop of 20 dB divides the amplitude by 10^(20/20) = 10.
  EXPECT_NEAR(static_cast<double>(loud) / quieter, 10.0, 0.2);
  // Volumes above kMaxVolume must sound exactly like kMaxVolume.
  EXPECT_EQ(peak(tone(11, kMaxVolume + 10, 8000, 8000)), peak(tone(11, kMaxVolume, 8000, 8000)));
}

TEST(DtmfTone, FillsCarryThePhaseOn) {
  const std::vector<gint16> whole = tone(5, 6, 22050, 3001);
  ToneGenerator generator;
  generator.start(5, 6, 22050);
  std::vector<gint16> parts;
  // The pieces add up to 1 + 999 + 2 + 1999 = 3001 samples, the length of the single fill.
  for (int n : {1, 999, 2, 1999}) {
    std::vector<gint16> part(static_cast<std::size_t>(n));
    generator.fill(part);
    parts.insert(parts.end(), part.begin(), part.end());
  }
  EXPECT_EQ(parts, whole);
  EXPECT_EQ(generator.position(), 3001u);
}

TEST(DtmfTone, TelephoneEventPayloadRoundTrips) {
  const TelephoneEvent cases[] = {
      {0, false, 0, 0}, {11, true, 10, 400}, {15, false, 63, 0xffff}, {255, true, 37, 0x1234}};
  for (const TelephoneEvent &event : cases) {
    // The spare byte shows that a payload longer than the event is still read.
    guint8 bytes[kTelephoneEventSize + 1] = {};
    write_telephone_event(event, bytes);
    const auto back = read_telephone_event({bytes, kTelephoneEventSize + 1});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->event, event.event);
    EXPECT_EQ(back->end, event.end);
    EXPECT_EQ(back->volume, event.volume);
    EXPECT_EQ(back->duration, event.duration);
  }
  // RFC 4733's layout: event, E|R|volume, duration in network order.
  guint8 bytes[kTelephoneEventSize];
  write_telephone_event({9, true, 10, 0x0320}, bytes);
  // The second byte is the end bit 0x80 plus volume 10, giving 0x8a; the duration 0x0320 is split
  // into 0x03 and 0x20.
  EXPECT_EQ(std::vector<guint8>(bytes, bytes + 4), (std::vector<guint8>{9, 0x8a, 0x03, 0x20}));
  EXPECT_FALSE(read_telephone_event({bytes, 3}));
}

}  // namespace
}  // namespace pmf::dtmf::test
