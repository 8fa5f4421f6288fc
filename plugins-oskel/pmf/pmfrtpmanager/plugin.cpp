// The pmfrtpmanager module: its debug categories and registrations.
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpbin.h"
#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpjitterbuffer.h"
#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpptdemux.h"
#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpsession.h"
#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpssrcdemux.h"

namespace {

// Lists the module's elements and registers them when the plugin is loaded. plugin_init() creates
// the debug categories before it hands over the table, so that an element's code can log as soon
// as its type is in use. A new element needs a row here and, if it logs to a category of its own,
// a line in plugin_init().
constexpr pmf::ElementRegistration kElements[] = {
    {"pmfrtpbin", PMF_RANK_NONE, pmf_rtp_bin_get_type},
    {"pmfrtpjitterbuffer", PMF_RANK_NONE, pmf_rtp_jitter_buffer_get_type},
    {"pmfrtpptdemux", PMF_RANK_NONE, pmf_rtp_pt_demux_get_type},
    {"pmfrtpsession", PMF_RANK_NONE, pmf_rtp_session_get_type},
    {"pmfrtpssrcdemux", PMF_RANK_NONE, pmf_rtp_ssrc_demux_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_rtp_bin_debug, "pmfrtpbin", 0, "RTP bin");
  PMF_DEBUG_CATEGORY_INIT(pmf_rtp_jitter_buffer_debug, "pmfrtpjitterbuffer", 0,
                          "RTP jitter buffer");
  PMF_DEBUG_CATEGORY_INIT(pmf_rtp_pt_demux_debug, "pmfrtpptdemux", 0, "RTP payload type demuxer");
  PMF_DEBUG_CATEGORY_INIT(pmf_rtp_session_debug, "pmfrtpsession", 0, "RTP session");
  PMF_DEBUG_CATEGORY_INIT(pmf_rtp_ssrc_demux_debug, "pmfrtpssrcdemux", 0, "RTP SSRC demuxer");
  // Asks for the registration to end at the first row that fails; its result is also that of
  // loading the module.
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "pmfrtpmanager", "RTP session management plugin library", plugin_init,
                  "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel", PMF_PACKAGE_ORIGIN,
                  "2012-01-13T19:16Z");
