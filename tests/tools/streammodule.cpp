// A module that registers the test elements (a source, a filter, a sink and a tee that carry
// a checked byte stream), so that the tools can build and run pipelines of them by name.

#include "tests/support/pmf_test_elements.h"

namespace {

gboolean plugin_init(PmfPlugin *plugin) {
  return pmf_element_register(plugin, "testsrc", PMF_RANK_NONE, pmf::test::test_src_get_type()) &&
         pmf_element_register(plugin, "testfilter", PMF_RANK_NONE,
                              pmf::test::test_filter_get_type()) &&
         pmf_element_register(plugin, "checksink", PMF_RANK_NONE,
                              pmf::test::test_sink_get_type()) &&
         pmf_element_register(plugin, "testtee", PMF_RANK_NONE, pmf::test::test_tee_get_type());
}

}  // namespace

PMF_PLUGIN_DEFINE(PMF_VERSION_MAJOR, PMF_VERSION_MINOR, "teststream",
                  "elements carrying a checked byte stream, for the tool tests", plugin_init,
                  "0.10.35.1", "LGPL", "plumora", "Plumora", "http://plumora.invalid/",
                  "2012-01-13T18:59Z");
