// Fuzz target: the movie-recovery record and the cut file that "qtmoovrecover" reads, rebuilt
// into a new file when the record reads. A file rebuilt is read back by libavformat.
//
// Input: two bytes for the record's length (bit 15: the index first), the record, then the cut
// file.

#include <glib/gstdio.h>

#include <string>

#include "plugins-oskel/pmf/isomp4/moovrecovery.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Whether libavformat opens the file at |path|.
bool reads_back(const std::string &path) {
  AVFormatContext *format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
    return false;
  avformat_close_input(&format);
  return true;
}

// The names in |dir|.
guint entries_of(const std::string &dir) {
  GDir *listing = g_dir_open(dir.c_str(), 0, nullptr);
  PMF_FUZZ_CHECK(listing != nullptr);
  guint count = 0;
  while (g_dir_read_name(listing))
    count++;
  g_dir_close(listing);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  std::size_t got = 0;
  const guint16 head = input.u16();
  const bool faststart = head & 0x8000;
  const std::uint8_t *record_bytes = input.bytes(head & 0x7fff, &got);
  const std::string record(reinterpret_cast<const char *>(record_bytes), got);
  pmf::isomp4::Recovery recovery;
  std::string why;
  if (!pmf::isomp4::read_recovery(record, &recovery, &why))
    return 0;
  PMF_FUZZ_CHECK(!recovery.format.empty() && !recovery.streams.empty());
  const std::size_t broken_size = input.remaining();
  const std::uint8_t *broken = input.bytes(broken_size, &got);
  // The rebuilt file goes beside an empty file in a directory of its own, which must hold
  // nothing else afterwards: the record chooses no other path.
  pmf::fuzz::TempFile place(nullptr, 0);
  const std::string output = place.path() + ".mov";
  gchar *dir = g_path_get_dirname(place.path().c_str());
  guint recovered = 0;
  const bool rebuilt =
      pmf::isomp4::recover_movie(recovery, std::span<const std::uint8_t>(broken, broken_size),
                                 output, faststart, &recovered, &why);
  PMF_FUZZ_CHECK(!rebuilt || recovered > 0);
  if (rebuilt)
    PMF_FUZZ_CHECK(reads_back(output));
  g_unlink(output.c_str());
  PMF_FUZZ_CHECK(entries_of(dir) == 1);
  g_free(dir);
  return 0;
}
