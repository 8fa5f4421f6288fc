// Fuzz target: one hostile section, in memory of exactly its size, through every table
// reader, the descriptor loop lookups and the DVB text decoding. The readers share one
// packetizer across inputs, cleared after each: its table of 8192 PIDs is made once.

#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/pmf/mpegdemux/mpegdemux-mpegdesc.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtstables.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtstext.h"

#include <cstring>

namespace {

using Reader = PmfStructure *(*)(MpegTSPacketizer *, MpegTSPacketizerSection *);
constexpr Reader kReaders[] = {mpegts_packetizer_parse_pat, mpegts_packetizer_parse_pmt,
                               mpegts_packetizer_parse_nit, mpegts_packetizer_parse_sdt,
                               mpegts_packetizer_parse_eit, mpegts_packetizer_parse_tdt};

// Needs a size of at least 1, because data[0] serves below as a tag to search for; the caller
// skips empty input.
void walk_descriptors(const guint8 *data, guint size) {
  PmfMPEGDescriptor *desc = pmf_mpeg_descriptor_parse(data, size);
  if (desc == nullptr)
    return;
  PMF_FUZZ_CHECK(desc->data_length <= size);
  for (guint i = 0; i < desc->n_desc; i++) {
    const guint8 *nth = pmf_mpeg_descriptor_nth(desc, i);
    // A descriptor is a tag byte, a length byte and that many payload bytes: with nth[1] == 3 it
    // takes 5 bytes, which must end within data_length.
    PMF_FUZZ_CHECK(nth != nullptr && nth + 2 + nth[1] <= desc->data + desc->data_length);
    // The tag was just read from this list, so a lookup by it must find some entry.
    PMF_FUZZ_CHECK(pmf_mpeg_descriptor_find(desc, nth[0]) != nullptr);
  }
  PMF_FUZZ_CHECK(pmf_mpeg_descriptor_nth(desc, desc->n_desc) == nullptr);
  g_array_free(pmf_mpeg_descriptor_find_all(desc, data[0]), TRUE);
  pmf_mpeg_descriptor_free(desc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  std::size_t got = 0;
  guint8 *bytes = input.copy(input.remaining(), &got);
  static MpegTSPacketizer *const packetizer = mpegts_packetizer_new();
  for (Reader reader : kReaders) {
    // A fresh section and buffer for each reader keep what one changes there from reaching the
    // next.
    MpegTSPacketizerSection section{};
    section.buffer = pmf_buffer_new_and_alloc(got);
    // memcpy must not be given a null pointer, even for a length of 0.
    if (got > 0)
      memcpy(PMF_BUFFER_DATA(section.buffer), bytes, got);
    if (PmfStructure *table = reader(packetizer, &section))
      pmf_structure_free(table);
    pmf_buffer_unref(section.buffer);
  }
  if (got > 0) {
    walk_descriptors(bytes, guint(got));
    gchar *text = get_encoding_and_convert(reinterpret_cast<const gchar *>(bytes), guint(got));
    PMF_FUZZ_CHECK(text != nullptr);
    g_free(text);
  }
  // The static packetizer outlives this call, so state left in it could make the next input's run
  // depend on this one.
  mpegts_packetizer_clear(packetizer);
  g_free(bytes);
  return 0;
}
