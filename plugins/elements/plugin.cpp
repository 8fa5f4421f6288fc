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
#include <pmf/pmfconfig.h>

namespace {

// Ties each factory name to a rank and to the function that yields the element's type, then hands
// the whole table to the library when the plugin is initialised. The table is a compile-time
// constant holding function pointers, so building it calls none of them. At load time plugin_init
// first sets up one debug category per row and then registers the rows. The plugin definition at
// the end gives the library plugin_init as its entry point. A new element needs both a row here
// and a category in plugin_init, under the same name.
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

// Categories come before registration, so that code run on behalf of an element type finds its
// category ready to log to. Being noexcept, the function ends the process on an escaping exception
// instead of unwinding into the library that called it.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_capsfilter_debug, "capsfilter", 0, "caps filter element");
  PMF_DEBUG_CATEGORY_INIT(pmf_fake_src_debug, "fakesrc", 0, "fake source element");
  PMF_DEBUG_CATEGORY_INIT(pmf_fake_sink_debug, "fakesink", 0, "fake sink element");
  PMF_DEBUG_CATEGORY_INIT(pmf_fd_src_debug, "fdsrc", 0, "file descriptor source element");
  PMF_DEBUG_CATEGORY_INIT(pmf_fd_sink_debug, "fdsink", 0, "file descriptor sink element");
  PMF_DEBUG_CATEGORY_INIT(pmf_file_src_debug, "filesrc", 0, "file source element");
  PMF_DEBUG_CATEGORY_INIT(pmf_funnel_debug, "funnel", 0, "funnel element");
  PMF_DEBUG_CATEGORY_INIT(pmf_identity_debug, "identity", 0, "identity element");
  PMF_DEBUG_CATEGORY_INIT(pmf_input_selector_debug, "input-selector", 0, "input selector element");
  PMF_DEBUG_CATEGORY_INIT(pmf_output_selector_debug, "output-selector", 0,
                          "output selector element");
  PMF_DEBUG_CATEGORY_INIT(pmf_queue_debug, "queue", 0, "Simple data queue");
  PMF_DEBUG_CATEGORY_INIT(pmf_queue2_debug, "queue2", 0, "Queue element with buffering");
  PMF_DEBUG_CATEGORY_INIT(pmf_file_sink_debug, "filesink", 0, "file sink element");
  // The third argument holds display flags for the category's log output; 0 asks for no special
  // style.
  PMF_DEBUG_CATEGORY_INIT(pmf_tee_debug, "tee", PMF_DEBUG_BOLD, "tee element");
  PMF_DEBUG_CATEGORY_INIT(pmf_type_find_debug, "typefind", PMF_DEBUG_BG_YELLOW,
                          "type finding element");
  // The MultiQueue core does not name this variable; it logs to the category its constructor was
  // given.
  PMF_DEBUG_CATEGORY_INIT(pmf_multi_queue_debug, "multiqueue", 0, "multiqueue element");
  PMF_DEBUG_CATEGORY_INIT(pmf_valve_debug, "valve", 0, "valve element");
  // The result becomes the plugin's own, so a failed registration is reported as a failed
  // initialisation. Row order matters with this mode: rows ahead of a failing one have already
  // been handled.
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

// Stands outside the unnamed namespace because names in there have internal linkage, while the
// loader must be able to find the plugin's descriptor. plugin_init can stay internal, as it is
// reached through its address.
PMF_PLUGIN_DEFINE(0, 10, "coreelements", "standard Plumora elements", plugin_init, "0.10.35.1",
                  "LGPL", "plumora", "Plumora", PMF_PACKAGE_ORIGIN, "2012-01-13T18:59Z");
