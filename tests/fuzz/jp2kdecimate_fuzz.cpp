// Fuzz target: parse, decimate and write over hostile code streams, with several limits per
// input. Whatever the parser accepts and the writer writes must parse again, to the size the
// model gave for it.

#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/pmf/jp2kdecimator/jp2kcodestream.h"

namespace {

using namespace pmf::jp2kdecimator;

void decimate_once(const std::uint8_t *data, std::size_t size, const DecimationLimits &limits) {
  PmfByteReader reader = PMF_BYTE_READER_INIT(data, guint(size));
  MainHeader header;
  PmfFlowReturn ret = parse_main_header(nullptr, &reader, &header);
  if (ret == PMF_FLOW_OK)
    ret = decimate_main_header(nullptr, &header, limits);
  PmfByteWriter writer;
  pmf_byte_writer_init(&writer);
  if (ret == PMF_FLOW_OK)
    ret = write_main_header(nullptr, &writer, header);
  PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || ret == PMF_FLOW_ERROR || ret == PMF_FLOW_UNEXPECTED);
  if (ret == PMF_FLOW_OK) {
    const guint written = pmf_byte_writer_get_size(&writer);
    PMF_FUZZ_CHECK(written == sizeof_main_header(nullptr, header));
    PmfByteReader again = PMF_BYTE_READER_INIT(writer.parent.data, written);
    MainHeader reparsed;
    // With the position budget of the stream it was decimated from.
    PMF_FUZZ_CHECK(parse_main_header(nullptr, &again, &reparsed, size) == PMF_FLOW_OK);
    PMF_FUZZ_CHECK(pmf_byte_reader_get_pos(&again) == written);
    PMF_FUZZ_CHECK(sizeof_main_header(nullptr, reparsed) == written);
    reset_main_header(nullptr, &reparsed);
  }
  pmf_byte_writer_reset(&writer);
  reset_main_header(nullptr, &header);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  if (size > G_MAXUINT)
    return 0;
  for (const DecimationLimits &limits : {DecimationLimits{1, -1}, DecimationLimits{0, 0},
                                         DecimationLimits{2, 1}, DecimationLimits{65535, 32}})
    decimate_once(data, size, limits);
  return 0;
}
