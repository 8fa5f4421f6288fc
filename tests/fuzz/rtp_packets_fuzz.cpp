// Fuzz target: RTP packets from the network into the elements that read them first: "rtpdec",
// and the RTP manager's "rtpsession" (its receiving side), "rtpssrcdemux", "rtpptdemux" and
// "rtpjitterbuffer". rtpdec passes on every valid packet and counts every other one.
//
// Input: a byte whose value picks the element and the caps' clock rate, then packets as the
// packet harness reads them (for the two demuxers, pieces as the demuxer harness reads them).

#include <pmf/pmf.h>
#include <pmf/rtp/pmfrtpbuffer.h>

#include <string>

#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpjitterbuffer.h"
#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpptdemux.h"
#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpsession.h"
#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpssrcdemux.h"
#include "plugins-oskel/pmf/rtsp/pmfrtpdec.h"
#include "tests/fuzz/demux_fuzz_harness.h"
#include "tests/fuzz/packet_fuzz_harness.h"

namespace {

// The packets rtpdec passed on, and the valid ones among those pushed (the harness pushes on
// this thread, and rtpdec passes on from its chain function).
guint64 g_passed = 0;

PmfFlowReturn count_passed(PmfPad *, PmfBuffer *buffer) noexcept {
  g_passed++;
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

// The packets of |input| as the packet harness will read them: how many, and how many of
// them are valid RTP.
void count_packets(pmf::fuzz::Input input, guint64 *packets, guint64 *valid) {
  *packets = *valid = 0;
  while (!input.empty()) {
    const guint length = input.u16();
    if (input.u8() & 2)
      input.number64();
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, length);
    (*packets)++;
    if (pmf_rtp_buffer_validate(buffer))
      (*valid)++;
    pmf_buffer_unref(buffer);
  }
}

void run_rtpdec(const std::string &caps, pmf::fuzz::Input &input) {
  static guint64 packets = 0, valid = 0;
  count_packets(input, &packets, &valid);
  g_passed = 0;
  pmf::fuzz::push_packets(PMF_ELEMENT(g_object_new(PMF_TYPE_RTP_DEC, nullptr)), caps.c_str(), input,
                          count_passed, "sink", "src", [](PmfElement *dec) {
                            guint64 invalid = 0;
                            g_object_get(dec, "invalid-packets", &invalid, nullptr);
                            PMF_FUZZ_CHECK(g_passed == valid && invalid == packets - valid);
                          });
}

// The caps of every payload type: the session's, at |rate|.
PmfCaps *pt_map(PmfElement *, guint, gpointer rate) {
  const guint clock_rate = GPOINTER_TO_UINT(rate);
  return clock_rate ? pmf_caps_new_simple("application/x-rtp", "clock-rate", G_TYPE_INT,
                                          gint(clock_rate), nullptr)
                    : pmf_caps_from_string("application/x-rtp");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const guint8 choice = input.u8();
  // Clock rates of audio, video, none, and one a sender may well get wrong.
  const guint rates[] = {8000, 90000, 0, 1};
  const guint rate = rates[(choice >> 4) % G_N_ELEMENTS(rates)];
  const std::string caps =
      rate ? "application/x-rtp, clock-rate=(int)" + std::to_string(rate) : "application/x-rtp";
  switch (choice % 5) {
    case 0:
      run_rtpdec(caps, input);
      break;
    case 1:
      pmf::fuzz::push_packets(PMF_ELEMENT(g_object_new(PMF_TYPE_RTP_SESSION, nullptr)),
                              caps.c_str(), input, pmf::fuzz::drop_output, "recv_rtp_sink",
                              "recv_rtp_src");
      break;
    case 2:
      pmf::fuzz::push_packets(PMF_ELEMENT(g_object_new(PMF_TYPE_RTP_JITTER_BUFFER, nullptr)),
                              caps.c_str(), input);
      break;
    case 3:
      pmf::fuzz::run_demuxer(PMF_TYPE_RTP_SSRC_DEMUX, input);
      break;
    default: {
      PmfElement *demux = PMF_ELEMENT(g_object_new(PMF_TYPE_RTP_PT_DEMUX, nullptr));
      g_signal_connect(demux, "request-pt-map", G_CALLBACK(pt_map), GUINT_TO_POINTER(rate));
      pmf::fuzz::run_demuxer(demux, input);
      break;
    }
  }
  return 0;
}
