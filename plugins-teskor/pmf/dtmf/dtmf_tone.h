// DTMF keys as sound and as RFC 4733 telephone events: the two frequencies of each of the
// sixteen event codes, a phase-continuous generator of the key's tone pair at a level given in
// dBm0, and the four bytes of a telephone-event payload. No GObject here.
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pmf::dtmf {

// Event codes 0 to 15 ("0"-"9", "*", "#", "A"-"D"); higher codes are other telephone events.
inline constexpr int kMaxEventNumber = 15;
// Volumes are levels from 0 to -63 dBm0, written without their sign.
inline constexpr int kMaxVolume = 63;

struct KeyFrequencies {
  double low;
  double high;
};

// The row and column frequencies of event |number| (0 to kMaxEventNumber).
KeyFrequencies key_frequencies(int number);

// Makes the tone pair of one key at one level, sample by sample; the phase carries on from
// one call of fill to the next.
class ToneGenerator {
 public:
  // Starts the tone of event |number| at -|volume| dBm0 for audio at |rate| Hz.
  void start(int number, int volume, int rate);
  // Writes the next |out.size()| samples of the tone.
  void fill(std::span<gint16> out);
  // Samples written since start.
  guint64 position() const { return position_; }

 private:
  double low_step_ = 0;  // phase advance per sample, in turns
  double high_step_ = 0;
  double amplitude_ = 0;  // of each of the two sines
  guint64 position_ = 0;
};

// The payload of a telephone-event packet (RFC 4733, section 2.3).
struct TelephoneEvent {
  guint8 event = 0;
  bool end = false;
  guint8 volume = 0;     // 6 bits
  guint16 duration = 0;  // in RTP clock units since the event's timestamp
};

inline constexpr std::size_t kTelephoneEventSize = 4;

void write_telephone_event(const TelephoneEvent &event, guint8 out[kTelephoneEventSize]);
// The event at the start of |payload|; nothing when it is shorter than four bytes.
std::optional<TelephoneEvent> read_telephone_event(std::span<const guint8> payload);

}  // namespace pmf::dtmf
