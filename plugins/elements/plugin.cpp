// The coreelements module: registers the core elements by factory name.

#include "plugins/elements/pmfcapsfilter.h"
#include "plugins/elements/pmffakesink.h"
#include "plugins/elements/pmffakesrc.h"
#include "plugins/elements/pmffdsink.h"
#include "plugins/elements/pmffdsrc.h"
#include "plugins/elements/pmffilesink.h"
#include "plugins/elements/pmffilesrc.h"
#include "plugins/elements/pmffunnel.h"
#include "plugins/elements/pmfidentity.h"
#include "plugins/elements/pmfinputselector.h"
#include "plugins/elements/pmfmultiqueue.h"
#include "plugins/elements/pmfoutputselector.h"
#include "plugins/elements/pmfqueue.h"
#include "plugins/elements/pmfqueue2.h"
#include "plugins/elements/pmftee.h"
#include "plugins/elements/pmftypefindelement.h"
#include "plugins/elements/pmfvalve.h"

#include <pmf/cxx/registration.h>

#include "pmf/pmfconfig.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"capsfilter", PMF_RANK_NONE, pmf_capsfilter_get_type},
    {"fakesrc", PMF_RANK_NONE, pmf_fake_src_get_type},
    {"fakesink", PMF_RANK_NONE, pmf_fake_sink_get_type},
    {"fdsrc", PMF_RANK_NONE, pmf_fd_src_get_type},
    {"fdsink", PMF_RANK_NONE, pmf_fd_sink_get_type},
    {"filesrc", PMF_RANK_PRIMARY, pmf_file_src_get_type},
    {"funnel", PMF_RANK_NONE, pmf_funnel_get_type},
    {"identity", PMF_RANK_NONE, pmf_identity_get_type},
    {"input-selector", PMF_RANK_NONE, pmf_input_selector_get_type},
    {"output-selector", PMF_RANK_NONE, pmf_output_selector_get_type},
    {"queue", PMF_RANK_NONE, pmf_queue_get_type},
    {"queue2", PMF_RANK_NONE, pmf_queue2_get_type},
    {"filesink", PMF_RANK_PRIMARY, pmf_file_sink_get_type},
    {"tee", PMF_RANK_NONE, pmf_tee_get_type},
    {"typefind", PMF_RANK_NONE, pmf_type_find_element_get_type},
    {"multiqueue", PMF_RANK_NONE, pmf_multi_queue_get_type},
    {"valve", PMF_RANK_NONE, pmf_valve_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "coreelements", "standard Plumora elements", plugin_init, "0.10.35.1",
                  "LGPL", "plumora", "Plumora", PMF_PACKAGE_ORIGIN, "2012-01-13T18:59Z");
