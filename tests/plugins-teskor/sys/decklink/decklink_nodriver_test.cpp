// The decklink elements without a driver library: both fail to start, naming the library.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include "tests/support/pmf_test_messages.h"

namespace pmf::decklink::test {
namespace {

TEST(DecklinkWithoutDriver, ElementsFailToStartNamingTheLibrary) {
  // The source opens the card for reading and the sink for writing, so the same missing library is
  // reported under different codes.
  for (auto [factory, code] : {std::pair{"decklinksrc", PMF_RESOURCE_ERROR_OPEN_READ},
                               std::pair{"decklinksink", PMF_RESOURCE_ERROR_OPEN_WRITE}}) {
    SCOPED_TRACE(factory);
    PmfElement *element = pmf_element_factory_make(factory, nullptr);
    // Creating the element must work without the library; only the change to READY fails.
    ASSERT_NE(element, nullptr);
    // This takes over the floating reference, so the unref at the end of the loop is the one that
    // releases the element.
    pmf_object_ref_sink(element);
    const pmf::test::StateOutcome outcome = pmf::test::set_state_and_back(element, PMF_STATE_READY);
    EXPECT_EQ(outcome.result, PMF_STATE_CHANGE_FAILURE);
    EXPECT_EQ(outcome.domain, PMF_RESOURCE_ERROR);
    EXPECT_EQ(outcome.code, code);
    EXPECT_EQ(outcome.message,
              "The DeckLink driver library libDeckLinkAPI.so could not be loaded.");
    pmf_object_unref(element);
  }
}

}  // namespace
}  // namespace pmf::decklink::test
