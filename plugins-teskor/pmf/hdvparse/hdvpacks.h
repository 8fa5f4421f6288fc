/* The auxiliary packs of HDV camcorder streams ("AUX-A" audio and "AUX-V" video frame packs,
 * DV multi-packs of camera settings, and packs that carry nothing of interest): the reader
 * that walks one buffer of packs and collects the fields hdvparse reports. Plain C++ for the
 * element, its tests and fuzz target. */
#pragma once

#include <glib.h>

#include <cstddef>
#include <optional>
#include <string>

namespace pmf::hdvparse {

struct AuxDate {
  int day = 0, month = 0, year = 0;  // as decoded; the year is the two-digit value itself
};

struct AuxFraction {
  int num = 0, den = 1;
};

// What the packs of one buffer told; later packs overwrite earlier values.
struct AuxFields {
  std::optional<guint64> pts;  // nanoseconds, of the audio frame pack
  std::optional<guint64> dts;  // nanoseconds, of the video frame pack
  std::optional<bool> recording_start_point;
  std::optional<bool> interlaced;
  std::optional<std::string> title_time_code;  // "hh:mm:ss.ff"
  std::optional<AuxDate> date;
  std::optional<int> timezone;
  std::optional<bool> daylight_saving;
  std::optional<std::string> time;  // "hh:mm:ss"
  std::optional<double> aperture_fnumber;
  std::optional<double> gain;  // dB
  std::optional<AuxFraction> shutter_speed;

  bool empty() const;
};

// Why reading the packs stopped early.
enum class AuxError {
  kNone,
  kTruncated,          // a pack runs past the end of the buffer
  kBadAudioFrameSize,  // "Invalid size for audio frame"
  kBadVideoFrameSize,  // "Invalid size for Video frame"
  kUnknownPack,        // "Unknown AUX pack data of type 0x%x"
};

struct AuxResult {
  AuxError error = AuxError::kNone;
  guint keyword = 0;  // the keyword of the pack that stopped the reading
};

// Reads the packs of |data| (|size| bytes) into |fields| until the end or the first pack
// that stops the reading; fields found before it stay.
AuxResult read_aux_packs(const guint8 *data, std::size_t size, AuxFields *fields);

}  // namespace pmf::hdvparse
