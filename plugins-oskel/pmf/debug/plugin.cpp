// The debug module: elements for testing and debugging.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-oskel/pmf/debug/pmfbreakmydata.h"
#include "plugins-oskel/pmf/debug/pmfcapsdebug.h"
#include "plugins-oskel/pmf/debug/pmfcapssetter.h"
#include "plugins-oskel/pmf/debug/pmfcpureport.h"
#include "plugins-oskel/pmf/debug/pmfnavseek.h"
#include "plugins-oskel/pmf/debug/pmfprogressreport.h"
#include "plugins-oskel/pmf/debug/pmfpushfilesrc.h"
#include "plugins-oskel/pmf/debug/pmfrndbuffersize.h"
#include "plugins-oskel/pmf/debug/pmftaginject.h"
#include "plugins-oskel/pmf/debug/pmftest.h"

namespace {

// Registers the debug module's ten elements, all at PMF_RANK_NONE, from one table of names, ranks
// and type functions. plugin_init first creates the debug categories that the element sources
// define but do not fill, then walks the table. A new element needs a row here and, unless its
// type creates its own category, a line in plugin_init.
constexpr pmf::ElementRegistration kElements[] = {
    {"breakmydata", PMF_RANK_NONE, pmf_break_my_data_get_type},
    {"capssetter", PMF_RANK_NONE, pmf_caps_setter_get_type},
    {"rndbuffersize", PMF_RANK_NONE, pmf_rnd_buffer_size_get_type},
    {"navseek", PMF_RANK_NONE, pmf_navseek_get_type},
    {"pushfilesrc", PMF_RANK_NONE, pmf_push_file_src_get_type},
    {"progressreport", PMF_RANK_NONE, pmf_progress_report_get_type},
    {"taginject", PMF_RANK_NONE, pmf_tag_inject_get_type},
    {"testsink", PMF_RANK_NONE, pmf_test_get_type},
    {"capsdebug", PMF_RANK_NONE, pmf_caps_debug_get_type},
    {"cpureport", PMF_RANK_NONE, pmf_cpu_report_get_type},
};

// capsdebug's category comes with its type. Registration stops at the first failure.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The variable belongs to pmfbreakmydata.cpp, whose log calls go through it. It and the ones
  // below are filled before registration, so that no element can be created while its category is
  // still unset.
  PMF_DEBUG_CATEGORY_INIT(pmf_break_my_data_debug, "breakmydata", 0,
                          "debugging category for breakmydata element");
  PMF_DEBUG_CATEGORY_INIT(pmf_caps_setter_debug, "capssetter", 0, "capssetter");
  PMF_DEBUG_CATEGORY_INIT(pmf_rnd_buffer_size_debug, "rndbuffersize", 0, "rndbuffersize element");
  PMF_DEBUG_CATEGORY_INIT(pmf_navseek_debug, "navseek", 0, "navseek element");
  PMF_DEBUG_CATEGORY_INIT(pmf_push_file_src_debug, "pushfilesrc", 0, "pushfilesrc element");
  PMF_DEBUG_CATEGORY_INIT(pmf_progress_report_debug, "progressreport", 0, "progressreport element");
  PMF_DEBUG_CATEGORY_INIT(pmf_tag_inject_debug, "taginject", 0, "tag inject element");
  PMF_DEBUG_CATEGORY_INIT(pmf_test_debug, "testsink", 0, "testsink element");
  // Were navseek, the fourth row, to fail, the six rows after it would not be tried, and the
  // failure would become the result of plugin_init.
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "debug", "elements for testing and debugging", plugin_init, "0.10.30.1",
                  "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "", "2012-01-13T19:16Z");
