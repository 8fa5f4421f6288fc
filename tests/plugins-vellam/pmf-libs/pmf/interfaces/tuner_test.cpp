// Tuner channels and norms, and the tuner interface over them: look-ups by name, frequencies
// only on channels that have a tuner, and the notifications on element and channel.

#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/interfaces/tuner.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A tuner element with a "Television" input that can be tuned, a "Composite" input that
// cannot, and the norms "PAL" and "NTSC".
struct TestTuner {
  // The element comes first, so the slots can cast their PmfTuner pointer to TestTuner.
  PmfElement element;
  // Both lists own one reference to each entry, dropped in finalize.
  GList *channels;
  GList *norms;
  // The current channel and norm are borrowed from the lists above and stay null until set.
  PmfTunerChannel *channel;
  PmfTunerNorm *norm;
  // One value for the whole element, whichever channel it was set through.
  gulong frequency;
};
struct TestTunerClass {
  PmfElementClass parent_class;
};

const GList *list_channels(PmfTuner *tuner) {
  return reinterpret_cast<TestTuner *>(tuner)->channels;
}
// Stores the channel before announcing it, so a handler that asks for the current channel already
// gets the new one.
void set_channel(PmfTuner *tuner, PmfTunerChannel *channel) {
  reinterpret_cast<TestTuner *>(tuner)->channel = channel;
  pmf_tuner_channel_changed(tuner, channel);
}
PmfTunerChannel *get_channel(PmfTuner *tuner) {
  return reinterpret_cast<TestTuner *>(tuner)->channel;
}
const GList *list_norms(PmfTuner *tuner) {
  return reinterpret_cast<TestTuner *>(tuner)->norms;
}
// Unlike the channel and frequency setters, this one announces nothing.
void set_norm(PmfTuner *tuner, PmfTunerNorm *norm) {
  reinterpret_cast<TestTuner *>(tuner)->norm = norm;
}
PmfTunerNorm *get_norm(PmfTuner *tuner) {
  return reinterpret_cast<TestTuner *>(tuner)->norm;
}
// The slot itself must announce the change. One call to pmf_tuner_frequency_changed reaches the
// handlers on the element as well as those on the channel.
void set_frequency(PmfTuner *tuner, PmfTunerChannel *channel, gulong frequency) {
  reinterpret_cast<TestTuner *>(tuner)->frequency = frequency;
  pmf_tuner_frequency_changed(tuner, channel, frequency);
}
// Ignores the channel and returns the stored value. Refusing a channel that cannot be tuned is
// therefore left to the interface function in front of it.
gulong get_frequency(PmfTuner *tuner, PmfTunerChannel *) {
  return reinterpret_cast<TestTuner *>(tuner)->frequency;
}

void implements_init(PmfImplementsInterfaceClass *) {}

// The signal strength slot stays unset, so that query shows the default answer of 0.
void tuner_init(PmfTunerClass *klass) {
  klass->list_channels = list_channels;
  klass->set_channel = set_channel;
  klass->get_channel = get_channel;
  klass->list_norms = list_norms;
  klass->set_norm = set_norm;
  klass->get_norm = get_norm;
  klass->set_frequency = set_frequency;
  klass->get_frequency = get_frequency;
}

G_DEFINE_TYPE_WITH_CODE(TestTuner, test_tuner, PMF_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, implements_init)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_TUNER, tuner_init))

PmfTunerChannel *make_channel(const gchar *label, PmfTunerChannelFlags flags) {
  auto *channel = PMF_TUNER_CHANNEL(g_object_new(PMF_TYPE_TUNER_CHANNEL, nullptr));
  // A heap copy, because the channel frees its label when disposed.
  channel->label = g_strdup(label);
  channel->flags = flags;
  return channel;
}

PmfTunerNorm *make_norm(const gchar *label, gint fps_n, gint fps_d) {
  auto *norm = PMF_TUNER_NORM(g_object_new(PMF_TYPE_TUNER_NORM, nullptr));
  norm->label = g_strdup(label);
  // The framerate already holds a fraction once the norm is created, so it can be set without
  // initialising the value first.
  pmf_value_set_fraction(&norm->framerate, fps_n, fps_d);
  return norm;
}

void finalize(GObject *object) {
  auto *self = reinterpret_cast<TestTuner *>(object);
  // Releases the channels and norms made in test_tuner_init, then chains up so the parent can
  // clean up.
  g_list_free_full(self->channels, g_object_unref);
  g_list_free_full(self->norms, g_object_unref);
  G_OBJECT_CLASS(test_tuner_parent_class)->finalize(object);
}

void test_tuner_class_init(TestTunerClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
}

void test_tuner_init(TestTuner *self) {
  // Combining two enum constants gives an integer in C++, so the result is converted back.
  auto tunable = PmfTunerChannelFlags(PMF_TUNER_CHANNEL_INPUT | PMF_TUNER_CHANNEL_FREQUENCY);
  self->channels = g_list_append(nullptr, make_channel("Television", tunable));
  self->channels =
      g_list_append(self->channels, make_channel("Composite", PMF_TUNER_CHANNEL_INPUT));
  self->norms = g_list_append(nullptr, make_norm("PAL", 25, 1));
  // 30000/1001 is about 29.97 frames a second, which a whole number could not express.
  self->norms = g_list_append(self->norms, make_norm("NTSC", 30000, 1001));
}

using ElementRef = pmf::ObjectRef<PmfElement>;

class Tuner : public testing::Test {
 protected:
  ElementRef element_{
      pmf::kAdopt, PMF_ELEMENT(pmf_object_ref_sink(g_object_new(test_tuner_get_type(), nullptr)))};
  PmfTuner *tuner_ = reinterpret_cast<PmfTuner *>(element_.get());
};

TEST_F(Tuner, ChannelsAndNormsAreFoundByTheirLabels) {
  PmfTunerChannel *composite = pmf_tuner_find_channel_by_name(tuner_, "Composite");
  ASSERT_NE(composite, nullptr);
  EXPECT_STREQ(composite->label, "Composite");
  // The look-up is case-sensitive, so the lower-case spelling finds nothing.
  EXPECT_EQ(pmf_tuner_find_channel_by_name(tuner_, "composite"), nullptr);

  PmfTunerNorm *ntsc = pmf_tuner_find_norm_by_name(tuner_, "NTSC");
  // Stops here on null, since the frame rate is read through this pointer below.
  ASSERT_NE(ntsc, nullptr);
  pmf_tuner_set_norm(tuner_, ntsc);
  EXPECT_EQ(pmf_tuner_get_norm(tuner_), ntsc);
  EXPECT_EQ(pmf_value_get_fraction_numerator(&ntsc->framerate), 30000);
  EXPECT_EQ(pmf_tuner_find_norm_by_name(tuner_, "SECAM"), nullptr);

  std::vector<std::string> changes;
  // The plus sign turns the lambda into a plain function pointer, as G_CALLBACK needs. It works
  // only without captures, so the log is passed as the handler's last argument.
  g_signal_connect(
      element_.get(), "channel-changed",
      G_CALLBACK(+[](PmfTuner *, PmfTunerChannel *channel, std::vector<std::string> *log) {
        log->push_back(channel->label);
      }),
      &changes);
  pmf_tuner_set_channel(tuner_, composite);
  EXPECT_EQ(pmf_tuner_get_channel(tuner_), composite);
  // Exactly one entry is expected. The slot emits the signal itself, so a second emission from the
  // interface function would show up here.
  EXPECT_EQ(changes, std::vector<std::string>{"Composite"});
}

TEST_F(Tuner, OnlyAChannelWithATunerTakesAFrequency) {
  PmfTunerChannel *tv = pmf_tuner_find_channel_by_name(tuner_, "Television");
  PmfTunerChannel *composite = pmf_tuner_find_channel_by_name(tuner_, "Composite");

  std::vector<std::string> seen;
  g_signal_connect(
      element_.get(), "frequency-changed",
      G_CALLBACK(+[](PmfTuner *, PmfTunerChannel *channel, gulong frequency,
                     std::vector<std::string> *log) {
        log->push_back(std::string("element ") + channel->label + " " + std::to_string(frequency));
      }),
      &seen);
  // Writes to the same log as the element's handler, so the order of the two emissions can be
  // checked too.
  g_signal_connect(
      tv, "frequency-changed",
      G_CALLBACK(+[](PmfTunerChannel *, gulong frequency, std::vector<std::string> *log) {
        log->push_back("channel " + std::to_string(frequency));
      }),
      &seen);
  // The call goes through the interface to set_frequency, which stores the value and emits, so
  // both handlers have run when it returns.
  pmf_tuner_set_frequency(tuner_, tv, 196250000);
  EXPECT_EQ(pmf_tuner_get_frequency(tuner_, tv), 196250000u);
  EXPECT_EQ(seen, (std::vector<std::string>{"element Television 196250000", "channel 196250000"}));

  // A channel without a tuner still carries its (empty) range; callers test the flag.
  EXPECT_EQ(composite->min_frequency, 0u);
  EXPECT_EQ(composite->max_frequency, 0u);
  // This must be stopped before it reaches the slot, which would overwrite the stored 196250000
  // with 1000. The later read through the television channel confirms that it did not.
  PMF_EXPECT_CRITICAL(pmf_tuner_set_frequency(tuner_, composite, 1000));
  // The slot would return 196250000 here, so the 0 shows that it was not asked.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_tuner_get_frequency(tuner_, composite), 0u));
  EXPECT_EQ(pmf_tuner_get_frequency(tuner_, tv), 196250000u);
  // The element has no signal reading.
  EXPECT_EQ(pmf_tuner_signal_strength(tuner_, tv), 0);
}

TEST_F(Tuner, SignalChangesAreSignalledOnElementAndChannel) {
  PmfTunerChannel *tv = pmf_tuner_find_channel_by_name(tuner_, "Television");
  // Both start at -1, so a handler that did not run cannot be mistaken for one that received a
  // value.
  gint on_element = -1;
  gint on_channel = -1;
  g_signal_connect(
      element_.get(), "signal-changed",
      G_CALLBACK(+[](PmfTuner *, PmfTunerChannel *, gint signal, gint *out) { *out = signal; }),
      &on_element);
  g_signal_connect(tv, "signal-changed",
                   G_CALLBACK(+[](PmfTunerChannel *, gint signal, gint *out) { *out = signal; }),
                   &on_channel);
  // Called directly, without any slot of the element taking part.
  pmf_tuner_signal_changed(tuner_, tv, 65535);
  EXPECT_EQ(on_element, 65535);
  EXPECT_EQ(on_channel, 65535);
}

TEST(TunerChannel, StartsEmptyAndLetsItsLabelGoOnce) {
  // Held as a plain pointer, so the reference is dropped by hand at the end.
  auto *channel = PMF_TUNER_CHANNEL(g_object_new(PMF_TYPE_TUNER_CHANNEL, nullptr));
  EXPECT_EQ(channel->label, nullptr);
  EXPECT_EQ(channel->flags, 0);
  EXPECT_EQ(channel->freq_multiplicator, 0.0f);
  EXPECT_EQ(channel->min_frequency, 0u);
  EXPECT_EQ(channel->max_frequency, 0u);
  EXPECT_EQ(channel->min_signal, 0);
  EXPECT_EQ(channel->max_signal, 0);
  // Disposal without a label frees nothing and chains up; with one, frees it once.
  g_object_run_dispose(G_OBJECT(channel));
  // The label is set after a first disposal, so the next one has something to free. The run after
  // that finds the field cleared.
  channel->label = g_strdup("Tuner 1");
  g_object_run_dispose(G_OBJECT(channel));
  EXPECT_EQ(channel->label, nullptr);
  g_object_run_dispose(G_OBJECT(channel));
  g_object_unref(channel);
}

TEST(TunerNorm, ItsFrameRateIsAFractionFromTheStart) {
  auto *norm = PMF_TUNER_NORM(g_object_new(PMF_TYPE_TUNER_NORM, nullptr));
  EXPECT_EQ(norm->label, nullptr);
  // The value must have its type from the start, as make_norm sets the fraction without
  // initialising it.
  EXPECT_TRUE(PMF_VALUE_HOLDS_FRACTION(&norm->framerate));
  norm->label = g_strdup("SECAM");
  g_object_run_dispose(G_OBJECT(norm));
  EXPECT_EQ(norm->label, nullptr);
  g_object_run_dispose(G_OBJECT(norm));
  // Disposal clears the label but leaves the frame rate typed and readable, even after a second
  // run.
  EXPECT_TRUE(PMF_VALUE_HOLDS_FRACTION(&norm->framerate));
  g_object_unref(norm);
}

TEST(TunerChannel, BothTypesAreDerivableUnderTheirNames) {
  EXPECT_STREQ(g_type_name(PMF_TYPE_TUNER_CHANNEL), "PmfTunerChannel");
  // Derivable means that other types may be registered as subclasses.
  EXPECT_TRUE(G_TYPE_IS_DERIVABLE(PMF_TYPE_TUNER_CHANNEL));
  EXPECT_TRUE(G_TYPE_IS_DERIVABLE(PMF_TYPE_TUNER_NORM));
  EXPECT_STREQ(g_type_name(PMF_TYPE_TUNER_NORM), "PmfTunerNorm");
}

}  // namespace
