// Game music files and MIDI.
#include <pmf/pmfutils.h>

#include "plugins-vellam/pmf/typefind/finders.h"

namespace pmf::typefind {

void find_nsf(Probe &probe) {
  suggest_if_magic(probe, "NESM\x1a", kMaximum, "audio/x-nsf");
}

void find_gym(Probe &probe) {
  suggest_if_magic(probe, "GYMX", kMaximum, "audio/x-gym");
}

void find_vgm(Probe &probe) {
  suggest_if_magic(probe, "Vgm ", kMaximum, "audio/x-vgm");
}

void find_spc(Probe &probe) {
  suggest_if_magic(probe, "SNES-SPC700 Sound File Data", kMaximum, "audio/x-spc");
}

void find_midi(Probe &probe) {
  // A standard MIDI file begins with its 6-byte "MThd" header chunk.
  suggest_if_header(
      probe, 0, "MThd", 8, [](const guint8 *h) { return PMF_READ_UINT32_BE(h + 4) == 6; },
      "audio/midi");
}

}  // namespace pmf::typefind
