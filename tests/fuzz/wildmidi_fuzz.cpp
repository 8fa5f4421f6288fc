// Fuzz target: "wildmidi" in push mode on a MIDI file, gathered and then rendered from the
// element's task with the patches of the system's WildMIDI configuration.
//
// Input: two bytes for the piece size, then the file.

#include <wildmidi_lib.h>

#include "plugins-teskor/ext/wildmidi/pmfwildmidi.h"
#include "tests/fuzz/render_fuzz_harness.h"

namespace {

// The library, set up once as the module's start-up does.
void init_library() {
  static const bool done = [] {
    PMF_DEBUG_CATEGORY_INIT(pmf_wildmidi_debug, "wildmidi", 0, "Wildmidi plugin");
    PMF_FUZZ_CHECK(WildMidi_Init("/etc/wildmidi/wildmidi.cfg", 44100, 0) == 0);
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  init_library();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::render(PMF_ELEMENT(g_object_new(PMF_TYPE_WILDMIDI, nullptr)), "audio/midi", input);
  return 0;
}
