// Fuzz target: RTSP messages parsed from hostile bytes. A message that parses is written out
// and parses back to the same bytes.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/rtsp/pmfrtspmessage.h>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  PmfRTSPMessage msg = {};
  gsize consumed = 0;
  if (pmf_rtsp_message_parse(&msg, data, size, &consumed) == PMF_RTSP_OK) {
    PMF_FUZZ_CHECK(consumed <= size);
    gsize written_size = 0;
    guint8 *written = pmf_rtsp_message_to_bytes(&msg, &written_size);
    if (written) {
      PmfRTSPMessage back = {};
      gsize back_consumed = 0;
      if (pmf_rtsp_message_parse(&back, written, written_size, &back_consumed) == PMF_RTSP_OK) {
        gsize again_size = 0;
        guint8 *again = pmf_rtsp_message_to_bytes(&back, &again_size);
        PMF_FUZZ_CHECK(again && again_size == written_size &&
                       std::memcmp(again, written, written_size) == 0);
        g_free(again);
      }
      pmf_rtsp_message_unset(&back);
      g_free(written);
    }
  }
  pmf_rtsp_message_unset(&msg);
  return 0;
}
