// The decklink elements without a driver library: both fail to start.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

namespace pmf::decklink::test {
namespace {

TEST(DecklinkWithoutDriver, ElementsFailToStart) {
  for (const char *factory : {"decklinksrc", "decklinksink"}) {
    PmfElement *element = pmf_element_factory_make(factory, nullptr);
    ASSERT_NE(element, nullptr) << factory;
    EXPECT_EQ(pmf_element_set_state(element, PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE) << factory;
    pmf_element_set_state(element, PMF_STATE_NULL);
    pmf_object_unref(element);
  }
}

}  // namespace
}  // namespace pmf::decklink::test
