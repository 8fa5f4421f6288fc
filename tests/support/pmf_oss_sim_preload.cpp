// libpmfosssim.so: the simulated classic OSS device of pmf_oss_sim.h as /dev/dsp for programs
// that are not tests, loaded with LD_PRELOAD. It takes signed 16-bit samples, little or big
// endian, in one or two channels at any rate from 4000 to 96000 Hz. When the program ends,
// the file named by PMF_OSSSIM receives the line "FORMAT CHANNELS RATE" (as last set, the
// format as its OSS code) and then every byte played.
#include <glib.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "tests/support/pmf_oss_sim.h"

namespace {

struct Simulated {
  std::string record;
  std::shared_ptr<pmf::test::SimOssDsp> dsp;
  std::unique_ptr<pmf::test::devsim::Attachment> attachment;
};

Simulated *simulated = nullptr;

[[gnu::constructor]] void attach_dsp() {
  const char *record = g_getenv("PMF_OSSSIM");
  if (!record)
    return;
  simulated = new Simulated;
  simulated->record = record;
  simulated->dsp = std::make_shared<pmf::test::SimOssDsp>(
      pmf::test::SimOssDsp::kS16Le | pmf::test::SimOssDsp::kS16Be,
      pmf::test::SimOssDsp::all_rates(4000, 96000));
  simulated->attachment =
      std::make_unique<pmf::test::devsim::Attachment>("/dev/dsp", simulated->dsp);
}

[[gnu::destructor]] void write_record() {
  if (!simulated)
    return;
  if (FILE *out = std::fopen(simulated->record.c_str(), "wb")) {
    const std::vector<guint8> played = simulated->dsp->played();
    std::fprintf(out, "%d %d %d\n", simulated->dsp->format(), simulated->dsp->channels(),
                 simulated->dsp->rate());
    std::fwrite(played.data(), 1, played.size(), out);
    std::fclose(out);
  }
  // The device stays attached: streams may still be closed after this.
}

}  // namespace
