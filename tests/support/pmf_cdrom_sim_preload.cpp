// libpmfcdromsim.so: the simulated CD-ROM drive of tests/support/pmf_cdrom_sim.h for programs
// that are not ours (cd-discid), loaded with LD_PRELOAD and set up by the environment:
//
//   PMF_CDROMSIM_DEVICE   path of the drive
//   PMF_CDROMSIM_TRACKS   the sectors the audio tracks start at, "0,4500,11250"
//   PMF_CDROMSIM_SECTORS  the sectors of the disc
#include <glib.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "tests/support/pmf_cdrom_sim.h"

namespace {

// The drive lives as long as the process: its path must answer until its very end.
__attribute__((constructor)) void attach_simulated_drive() {
  const gchar *device = g_getenv("PMF_CDROMSIM_DEVICE");
  const gchar *tracks = g_getenv("PMF_CDROMSIM_TRACKS");
  const gchar *sectors = g_getenv("PMF_CDROMSIM_SECTORS");
  if (!device || !tracks || !sectors)
    return;
  std::vector<guint32> starts;
  gchar **words = g_strsplit(tracks, ",", -1);
  for (gchar **word = words; *word; ++word)
    starts.push_back(guint32(g_ascii_strtoull(*word, nullptr, 10)));
  g_strfreev(words);
  new pmf::test::devsim::Attachment(
      device, pmf::test::SimCdrom::audio_disc(std::move(starts),
                                              guint32(g_ascii_strtoull(sectors, nullptr, 10))));
}

}  // namespace
