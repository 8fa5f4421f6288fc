// DTMF tone pairs and telephone-event payloads.
#include "plugins-teskor/pmf/dtmf/dtmf_tone.h"

#include <algorithm>
#include <cmath>

namespace pmf::dtmf {

namespace {

constexpr double kRows[] = {697, 770, 852, 941};
constexpr double kColumns[] = {1209, 1336, 1477, 1633};

// Row and column of each event code on the keypad ("1" is the top left key).
struct KeyPlace {
  int row;
  int column;
};
constexpr KeyPlace kPlaces[kMaxEventNumber + 1] = {
    {3, 1},                          // 0
    {0, 0}, {0, 1}, {0, 2},          // 1 2 3
    {1, 0}, {1, 1}, {1, 2},          // 4 5 6
    {2, 0}, {2, 1}, {2, 2},          // 7 8 9
    {3, 0}, {3, 2},                  // * #
    {0, 3}, {1, 3}, {2, 3}, {3, 3},  // A B C D
};

// The peak of a sine at 0 dBm0 in 16-bit samples (3.14 dB under full scale). The pair shares
// the level's power, so each sine has 1/sqrt(2) of it: at 0 dBm0 the pair peaks just under
// full scale.
constexpr double kZeroDbm0Peak = 22702;

}  // namespace

KeyFrequencies key_frequencies(int number) {
  const KeyPlace place = kPlaces[std::clamp(number, 0, kMaxEventNumber)];
  return {kRows[place.row], kColumns[place.column]};
}

void ToneGenerator::start(int number, int volume, int rate) {
  const KeyFrequencies f = key_frequencies(number);
  low_step_ = f.low / rate;
  high_step_ = f.high / rate;
  amplitude_ =
      kZeroDbm0Peak / std::sqrt(2.0) * std::pow(10.0, -std::clamp(volume, 0, kMaxVolume) / 20.0);
  position_ = 0;
}

void ToneGenerator::fill(std::span<gint16> out) {
  for (gint16 &sample : out) {
    // The phase in turns, reduced before the sine so that long tones keep their precision.
    const double n = static_cast<double>(position_++);
    const double low = std::fmod(n * low_step_, 1.0);
    const double high = std::fmod(n * high_step_, 1.0);
    const double value = amplitude_ * (std::sin(2 * G_PI * low) + std::sin(2 * G_PI * high));
    sample = static_cast<gint16>(std::lround(std::clamp(value, -32768.0, 32767.0)));
  }
}

void write_telephone_event(const TelephoneEvent &event, guint8 out[kTelephoneEventSize]) {
  out[0] = event.event;
  out[1] = static_cast<guint8>((event.end ? 0x80 : 0) | (event.volume & 0x3f));
  out[2] = static_cast<guint8>(event.duration >> 8);
  out[3] = static_cast<guint8>(event.duration & 0xff);
}

std::optional<TelephoneEvent> read_telephone_event(std::span<const guint8> payload) {
  if (payload.size() < kTelephoneEventSize)
    return std::nullopt;
  TelephoneEvent event;
  event.event = payload[0];
  event.end = (payload[1] & 0x80) != 0;
  event.volume = payload[1] & 0x3f;
  event.duration = static_cast<guint16>(payload[2] << 8 | payload[3]);
  return event;
}

}  // namespace pmf::dtmf
