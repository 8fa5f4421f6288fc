// The colour-balance interface and channel: defaults of an implementation that fills no slot,
// the availability check with its warnings, and the two value-changed signals.

#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/interfaces/colorbalance.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An element whose colour balance is usable while |usable| is set, with one channel of range
// -100 to 100 and slots that record what they are asked.
struct TestBalance {
  // Being the first member is what lets the slots cast an interface or GObject pointer straight to
  // TestBalance.
  PmfElement element;
  // Answered by the supported slot. Tests clear it directly to make the element fail the interface
  // check without changing its type.
  gboolean usable;
  // Owned list holding one reference per channel. The list_channels slot lends it out, so callers
  // free neither the list nor its channels.
  GList *channels;
  gint value;
  // Counts entries into the set_value slot, so a test can tell that a call got through even while
  // |usable| is FALSE.
  gint set_calls;
};
struct TestBalanceClass {
  PmfElementClass parent_class;
};

// Ignores the type asked about, so the one flag decides for whichever interface is being checked.
gboolean supported(PmfImplementsInterface *iface, GType) {
  return reinterpret_cast<TestBalance *>(iface)->usable;
}

void implements_init(PmfImplementsInterfaceClass *klass) {
  klass->supported = supported;
}

const GList *list_channels(PmfColorBalance *balance) {
  return reinterpret_cast<TestBalance *>(balance)->channels;
}

void set_value(PmfColorBalance *balance, PmfColorBalanceChannel *, gint value) {
  auto *self = reinterpret_cast<TestBalance *>(balance);
  self->value = value;
  ++self->set_calls;
}

gint get_value(PmfColorBalance *balance, PmfColorBalanceChannel *) {
  return reinterpret_cast<TestBalance *>(balance)->value;
}

void balance_init(PmfColorBalanceClass *klass) {
  klass->balance_type = PMF_COLOR_BALANCE_HARDWARE;
  klass->list_channels = list_channels;
  klass->set_value = set_value;
  klass->get_value = get_value;
}

// Declares the class and instance init functions that are defined further down, and supplies
// test_balance_parent_class, which finalize needs to chain up.
G_DEFINE_TYPE_WITH_CODE(TestBalance, test_balance, PMF_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, implements_init)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_COLOR_BALANCE, balance_init))

PmfColorBalanceChannel *make_channel(const gchar *label, gint min, gint max) {
  // The caller owns the returned reference. The label is a heap copy because the channel releases
  // it when disposed.
  auto *channel = PMF_COLOR_BALANCE_CHANNEL(g_object_new(PMF_TYPE_COLOR_BALANCE_CHANNEL, nullptr));
  channel->label = g_strdup(label);
  channel->min_value = min;
  channel->max_value = max;
  return channel;
}

void finalize(GObject *object) {
  // Drops the one reference held per channel along with the list nodes. This has to come before
  // chaining up, after which the instance must not be touched.
  g_list_free_full(reinterpret_cast<TestBalance *>(object)->channels, g_object_unref);
  G_OBJECT_CLASS(test_balance_parent_class)->finalize(object);
}

void test_balance_class_init(TestBalanceClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
}

void test_balance_init(TestBalance *self) {
  self->usable = TRUE;
  // The list takes over the reference from make_channel, so nothing is unreferenced here; finalize
  // gives it back.
  self->channels = g_list_append(nullptr, make_channel("Brightness", -100, 100));
}

// The same element without any slot of its own: every default shows.
struct BareBalance {
  PmfElement element;
};
struct BareBalanceClass {
  PmfElementClass parent_class;
};

// Leaves the supported slot as the interface set it up, and the calls in EmptySlotsGiveTheDefaults
// still pass the availability check.
void bare_implements_init(PmfImplementsInterfaceClass *) {}
void bare_color_balance_init(PmfColorBalanceClass *) {}

G_DEFINE_TYPE_WITH_CODE(BareBalance, bare_balance, PMF_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, bare_implements_init)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_COLOR_BALANCE, bare_color_balance_init))

void bare_balance_class_init(BareBalanceClass *) {}
void bare_balance_init(BareBalance *) {}

using ElementRef = pmf::ObjectRef<PmfElement>;
using ChannelRef = pmf::ObjectRef<PmfColorBalanceChannel>;

// A new element starts with a floating reference. Sinking it leaves one real reference, which
// kAdopt takes over without adding another, so the element goes away with the returned ref.
ElementRef make(GType type) {
  return ElementRef(pmf::kAdopt, PMF_ELEMENT(pmf_object_ref_sink(g_object_new(type, nullptr))));
}

// A plain cast instead of a checked one, so that unusable and foreign objects still reach the
// function under test and its own check does the complaining.
PmfColorBalance *balance_of(const ElementRef &element) {
  return reinterpret_cast<PmfColorBalance *>(element.get());
}

// The stars allow for text around the message. For pmf_color_balance_get_value the middle part
// reads "pmf_color_balance_get_value: assertion 'PMF_IS_COLOR_BALANCE (balance)' failed".
std::string expected_critical(const gchar *function) {
  return std::string("*") + function + ": assertion 'PMF_IS_COLOR_BALANCE (balance)' failed*";
}

TEST(ColorBalance, AnImplementationAnswersThroughItsSlots) {
  ElementRef element = make(test_balance_get_type());
  PmfColorBalance *balance = balance_of(element);
  const GList *channels = pmf_color_balance_list_channels(balance);
  // An assertion that stops the test, because the first node is dereferenced next. The cast is
  // needed as g_list_length takes a non-const list.
  ASSERT_EQ(g_list_length(const_cast<GList *>(channels)), 1u);
  auto *channel = PMF_COLOR_BALANCE_CHANNEL(channels->data);

  pmf_color_balance_set_value(balance, channel, 42);
  EXPECT_EQ(pmf_color_balance_get_value(balance, channel), 42);
  EXPECT_EQ(pmf_color_balance_get_balance_type(balance), PMF_COLOR_BALANCE_HARDWARE);
}

TEST(ColorBalance, EmptySlotsGiveTheDefaults) {
  ElementRef element = make(bare_balance_get_type());
  PmfColorBalance *balance = balance_of(element);
  // Made separately because the bare element lists no channels of its own.
  ChannelRef channel(pmf::kAdopt, make_channel("Hue", -100, 100));

  EXPECT_EQ(pmf_color_balance_list_channels(balance), nullptr);
  // Without a get_value slot the answer is the channel's minimum, here -100, and not 0.
  EXPECT_EQ(pmf_color_balance_get_value(balance, channel.get()), -100);
  EXPECT_EQ(pmf_color_balance_get_balance_type(balance), PMF_COLOR_BALANCE_SOFTWARE);

  guint emissions = 0;
  // The swapped connection passes the counter as the handler's first argument, so the handler can
  // leave out the signal's own arguments.
  g_signal_connect_swapped(element.get(), "value-changed",
                           G_CALLBACK(+[](guint *count) { ++*count; }), &emissions);
  // With no slot to take the 7, the call has no effect: no signal is emitted and the value read
  // afterwards is still the minimum.
  pmf_color_balance_set_value(balance, channel.get(), 7);
  EXPECT_EQ(emissions, 0u);
  EXPECT_EQ(pmf_color_balance_get_value(balance, channel.get()), -100);
}

TEST(ColorBalance, AnUnusableOrForeignObjectWarnsWithTheFunctionsName) {
  ElementRef element = make(test_balance_get_type());
  PmfColorBalance *balance = balance_of(element);
  // The type still implements the interface; only the answer of the supported slot changes, and
  // that alone makes the check fail.
  reinterpret_cast<TestBalance *>(element.get())->usable = FALSE;
  auto *channel =
      PMF_COLOR_BALANCE_CHANNEL(reinterpret_cast<TestBalance *>(element.get())->channels->data);

  {
    // Each expectation has a block of its own, so the function name in the pattern is tied to the
    // single call inside it.
    pmf::test::ExpectLog critical(G_LOG_LEVEL_CRITICAL,
                                  expected_critical("pmf_color_balance_list_channels"));
    EXPECT_EQ(pmf_color_balance_list_channels(balance), nullptr);
  }
  {
    pmf::test::ExpectLog critical(G_LOG_LEVEL_CRITICAL,
                                  expected_critical("pmf_color_balance_get_value"));
    // A refused call gives 0, which differs from both the channel's minimum of -100 and a slot's
    // answer only by coming with the critical message.
    EXPECT_EQ(pmf_color_balance_get_value(balance, channel), 0);
  }
  {
    pmf::test::ExpectLog critical(G_LOG_LEVEL_CRITICAL,
                                  expected_critical("pmf_color_balance_value_changed"));
    pmf_color_balance_value_changed(balance, channel, 3);
  }
  // Setting asks the implementation whatever it says about itself.
  pmf_color_balance_set_value(balance, channel, 5);
  EXPECT_EQ(reinterpret_cast<TestBalance *>(element.get())->set_calls, 1);

  // A bin does not implement colour balance at all, so here the check fails on the type and not on
  // a flag.
  ElementRef foreign(pmf::kAdopt,
                     PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_BIN, nullptr))));
  pmf::test::ExpectLog critical(G_LOG_LEVEL_CRITICAL,
                                expected_critical("pmf_color_balance_get_balance_type"));
  // The refused answer equals the default for an empty slot, so only the logged message tells the
  // two cases apart.
  EXPECT_EQ(pmf_color_balance_get_balance_type(balance_of(foreign)), PMF_COLOR_BALANCE_SOFTWARE);
}

TEST(ColorBalance, ValueChangedIsSignalledOnTheElementThenOnTheChannel) {
  ElementRef element = make(test_balance_get_type());
  PmfColorBalance *balance = balance_of(element);
  // Borrowed from the element's list; it stays valid as long as |element| does.
  auto *channel =
      PMF_COLOR_BALANCE_CHANNEL(reinterpret_cast<TestBalance *>(element.get())->channels->data);

  // Both handlers append to this one log, so its order is the order of the two emissions.
  std::vector<std::string> seen;
  g_signal_connect(
      element.get(), "value-changed",
      G_CALLBACK(+[](PmfColorBalance *, PmfColorBalanceChannel *ch, gint value,
                     std::vector<std::string> *log) {
        log->push_back(std::string("element ") + ch->label + " " + std::to_string(value));
      }),
      &seen);
  g_signal_connect(
      channel, "value-changed",
      G_CALLBACK(+[](PmfColorBalanceChannel *, gint value, std::vector<std::string> *log) {
        log->push_back("channel " + std::to_string(value));
      }),
      &seen);
  // No value was set before, so the 12 that both handlers see comes from this argument.
  pmf_color_balance_value_changed(balance, channel, 12);
  EXPECT_EQ(seen, (std::vector<std::string>{"element Brightness 12", "channel 12"}));
}

TEST(ColorBalanceChannel, StartsEmptyAndLetsItsLabelGoOnce) {
  ChannelRef channel(pmf::kAdopt, PMF_COLOR_BALANCE_CHANNEL(
                                      g_object_new(PMF_TYPE_COLOR_BALANCE_CHANNEL, nullptr)));
  EXPECT_EQ(channel->label, nullptr);
  EXPECT_EQ(channel->min_value, 0);
  EXPECT_EQ(channel->max_value, 0);

  channel->label = g_strdup("Contrast");
  // Dispose can run more than once on a GObject. The first run must clear the pointer as well as
  // free the label, or the second would free it again.
  g_object_run_dispose(G_OBJECT(channel.get()));
  EXPECT_EQ(channel->label, nullptr);
  g_object_run_dispose(G_OBJECT(channel.get()));
  EXPECT_EQ(channel->label, nullptr);
}

}  // namespace
