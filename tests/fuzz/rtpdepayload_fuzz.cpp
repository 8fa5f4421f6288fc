// Fuzz target: RTP packets into every depayloader (VP8, Siren, MPEG-1 system streams, A-law,
// mu-law). The first byte picks the depayloader and the caps it gets; the rest is cut into
// packets whose sizes the input chooses. Output only ever carries bytes that came in.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include "plugins-oskel/pmf/rtp/pmfrtpmp1sdepay.h"
#include "plugins-oskel/pmf/rtp/pmfrtppcmadepay.h"
#include "plugins-oskel/pmf/rtp/pmfrtppcmudepay.h"
#include "plugins-oskel/pmf/rtp/pmfrtpsirendepay.h"
#include "plugins-teskor/pmf/rtpvp8/pmfrtpvp8depay.h"

namespace {

guint64 bytes_out = 0;

PmfFlowReturn take_output(PmfPad *, PmfBuffer *buffer) noexcept {
  bytes_out += PMF_BUFFER_SIZE(buffer);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

struct Depayloader {
  GType (*get_type)();
  const char *caps;
};

const Depayloader kDepayloaders[] = {
    {pmf_rtp_vp8_depay_get_type,
     "application/x-rtp, media=(string)video, payload=(int)96, clock-rate=(int)90000, "
     "encoding-name=(string)VP8-DRAFT-IETF-01"},
    {pmf_rtp_siren_depay_get_type,
     "application/x-rtp, media=(string)audio, payload=(int)96, clock-rate=(int)16000, "
     "encoding-name=(string)SIREN, dct-length=(int)320"},
    {pmf_rtp_mp1s_depay_get_type,
     "application/x-rtp, media=(string)video, payload=(int)96, encoding-name=(string)MP1S"},
    {pmf_rtp_pcma_depay_get_type,
     "application/x-rtp, media=(string)audio, payload=(int)8, clock-rate=(int)8000"},
    {pmf_rtp_pcmu_depay_get_type,
     "application/x-rtp, media=(string)audio, payload=(int)0, clock-rate=(int)8000"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const Depayloader &which = kDepayloaders[input.below(G_N_ELEMENTS(kDepayloaders))];
  pmf::fuzz::ElementHarness harness(PMF_ELEMENT(g_object_new(which.get_type(), NULL)), take_output);
  PmfCaps *caps = pmf_caps_from_string(which.caps);
  bytes_out = 0;
  guint64 bytes_in = 0;
  for (int packets = 0; !input.empty() && packets < 2000; ++packets) {
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, input.below(1500) + 1);
    pmf_buffer_set_caps(buffer, caps);
    bytes_in += PMF_BUFFER_SIZE(buffer);
    const PmfFlowReturn ret = pmf_pad_push(harness.src(), buffer);
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK);
  }
  pmf_caps_unref(caps);
  PMF_FUZZ_CHECK(bytes_out <= bytes_in);
  return 0;
}
