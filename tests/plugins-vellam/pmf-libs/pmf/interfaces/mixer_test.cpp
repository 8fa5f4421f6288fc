// Mixer tracks, the options track, and the mixer interface with its messages.

#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/interfaces/mixer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ElementRef = pmf::ObjectRef<PmfElement>;
using TrackRef = pmf::ObjectRef<PmfMixerTrack>;
using OptionsRef = pmf::ObjectRef<PmfMixerOptions>;
using MessageRef = pmf::MiniObjectRef<PmfMessage>;

// An options track whose list is made by its class slot each time it is asked.
struct AskedOptions {
  // The parent instance comes first, so one pointer serves as both an AskedOptions and a
  // PmfMixerOptions, and the casts in this test rely on that.
  PmfMixerOptions parent;
  // Starts at 0, because GObject clears the memory of a new instance.
  guint asked;
};
struct AskedOptionsClass {
  // The parent class comes first here as well, so that PMF_MIXER_OPTIONS_CLASS can reach the
  // get_values slot.
  PmfMixerOptionsClass parent_class;
};

G_DEFINE_TYPE(AskedOptions, asked_options, PMF_TYPE_MIXER_OPTIONS)

GList *asked_values(PmfMixerOptions *opts) {
  // The list is built during the first call and the same one is returned after that. Its strings
  // are static arrays, so a caller must free neither the nodes nor the data.
  static gchar line[] = "Line";
  static gchar microphone[] = "Microphone";
  static GList *list = g_list_append(g_list_append(nullptr, line), microphone);
  // Counting here shows that the slot itself ran, which the returned list alone could not prove.
  ++reinterpret_cast<AskedOptions *>(opts)->asked;
  return list;
}

void asked_options_class_init(AskedOptionsClass *klass) {
  PMF_MIXER_OPTIONS_CLASS(klass)->get_values = asked_values;
}
void asked_options_init(AskedOptions *) {}

TEST(MixerOptions, ANewTrackOffersNothing) {
  // g_object_new returns a reference the caller owns, so it is adopted and no further one is
  // taken.
  OptionsRef opts(pmf::kAdopt, PMF_MIXER_OPTIONS(g_object_new(PMF_TYPE_MIXER_OPTIONS, nullptr)));
  EXPECT_EQ(pmf_mixer_options_get_values(opts.get()), nullptr);
  EXPECT_TRUE(PMF_IS_MIXER_TRACK(opts.get()));
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(opts.get()), "PmfMixerOptions");
}

TEST(MixerOptions, TheStoredListIsTheTracksAndGoesWithTheFirstDisposal) {
  OptionsRef opts(pmf::kAdopt, PMF_MIXER_OPTIONS(g_object_new(PMF_TYPE_MIXER_OPTIONS, nullptr)));
  // The strings must be heap copies, because disposing the track frees them together with the
  // list.
  opts->values = g_list_append(opts->values, g_strdup("Front"));
  opts->values = g_list_append(opts->values, g_strdup("Rear"));
  // The list still belongs to the track, so it is read here and not freed.
  GList *values = pmf_mixer_options_get_values(opts.get());
  ASSERT_EQ(g_list_length(values), 2u);
  EXPECT_STREQ(static_cast<const gchar *>(values->data), "Front");

  // The sanitizer sees a string freed twice; the second run finds nothing.
  g_object_run_dispose(G_OBJECT(opts.get()));
  // The field has to be null again by now, or the second disposal would walk a list that is
  // already gone.
  EXPECT_EQ(opts->values, nullptr);
  g_object_run_dispose(G_OBJECT(opts.get()));
  EXPECT_EQ(pmf_mixer_options_get_values(opts.get()), nullptr);
}

TEST(MixerOptions, ASubclassSlotIsAskedEveryTimeInsteadOfTheStoredList) {
  pmf::ObjectRef<AskedOptions> opts(
      pmf::kAdopt, static_cast<AskedOptions *>(g_object_new(asked_options_get_type(), nullptr)));
  auto *as_options = PMF_MIXER_OPTIONS(opts.get());
  // One entry here against two from the slot, so the length alone tells which list was returned.
  // The string is a heap copy because the base type frees the stored list.
  as_options->values = g_list_append(nullptr, g_strdup("ignored"));
  for (int i = 0; i < 2; ++i) {
    GList *values = pmf_mixer_options_get_values(as_options);
    ASSERT_EQ(g_list_length(values), 2u);
    EXPECT_STREQ(static_cast<const gchar *>(values->data), "Line");
  }
  // Two passes with one slot call each take the count from 0 to 2. An answer cached after the
  // first pass would leave it at 1.
  EXPECT_EQ(opts->asked, 2u);
}

TEST(MixerOptions, APlainTrackIsRefused) {
  TrackRef track(pmf::kAdopt, PMF_MIXER_TRACK(g_object_new(PMF_TYPE_MIXER_TRACK, nullptr)));
  // Set up before the calls, since it has to be listening when the critical is logged.
  pmf::test::ExpectLog critical(
      G_LOG_LEVEL_CRITICAL,
      "*pmf_mixer_options_get_values: assertion 'PMF_IS_MIXER_OPTIONS (mixer_options)' failed*");
  // The cast only gets the pointer past the compiler. The check at run time looks at the real type
  // of the object, which is the plain track type.
  EXPECT_EQ(pmf_mixer_options_get_values(reinterpret_cast<PmfMixerOptions *>(track.get())),
            nullptr);
  EXPECT_EQ(pmf_mixer_options_get_values(nullptr), nullptr);
}

TEST(MixerTrack, ConstructPropertiesIdentifyTheControlAndFieldsReadAsProperties) {
  // The untranslated label and the index are given at construction. The other values are written
  // straight into the public fields below.
  TrackRef track(pmf::kAdopt,
                 PMF_MIXER_TRACK(g_object_new(PMF_TYPE_MIXER_TRACK, "untranslated-label", "pcm",
                                              "index", 2u, nullptr)));
  track->label = g_strdup("PCM");
  track->flags = PmfMixerTrackFlags(PMF_MIXER_TRACK_OUTPUT | PMF_MIXER_TRACK_WRITEONLY);
  track->num_channels = 2;
  track->max_volume = 100;

  gchar *label = nullptr;
  gchar *untranslated = nullptr;
  guint index = 0;
  guint flags = 0;
  gint channels = 0;
  gint max_volume = 0;
  // The varargs call writes through raw pointers, so each variable must have the exact type of its
  // property, and the null ends the list. String properties come back as copies, which is why both
  // are freed at the end.
  g_object_get(track.get(), "label", &label, "untranslated-label", &untranslated, "index", &index,
               "flags", &flags, "num-channels", &channels, "max-volume", &max_volume, nullptr);
  EXPECT_STREQ(label, "PCM");
  EXPECT_STREQ(untranslated, "pcm");
  EXPECT_EQ(index, 2u);
  // Output is 2 and write-only is 1024, so 1026 in all. Plain numbers are used so that a changed
  // constant would show up.
  EXPECT_EQ(flags, 2u | 1024u);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(max_volume, 100);
  g_free(label);
  g_free(untranslated);
}

TEST(MixerTrack, FlagsReachFromInputToWriteOnly) {
  // Pairs a numeric flag value with the nick it must be registered under.
  struct Flag {
    guint value;
    const gchar *nick;
  };
  // The values double from 1 to 1024, one bit per flag, and are written as numbers to pin them
  // independently of the header's constants.
  const Flag flags[] = {{1, "input"},       {2, "output"},     {4, "mute"},        {8, "record"},
                        {16, "master"},     {32, "software"},  {64, "no-record"},  {128, "no-mute"},
                        {256, "whitelist"}, {512, "readonly"}, {1024, "writeonly"}};
  // The table of flag values lives in the type's class, which must be referenced while it is read.
  // The reference is given back after the loop.
  auto *klass = static_cast<GFlagsClass *>(g_type_class_ref(PMF_TYPE_MIXER_TRACK_FLAGS));
  for (const Flag &flag : flags) {
    // This finds the first registered value whose bits are all contained in the argument. With a
    // single bit given, that can only be the flag itself.
    GFlagsValue *value = g_flags_get_first_value(klass, flag.value);
    ASSERT_NE(value, nullptr) << flag.nick;
    EXPECT_STREQ(value->value_nick, flag.nick);
  }
  g_type_class_unref(klass);
}

// A mixer element with one two-channel output track and one options track, which keeps the
// volumes and the option it is given.
struct TestMixer {
  // The element comes first, so the PmfMixer pointers handed to the slots can be cast to
  // TestMixer.
  PmfElement element;
  // Owns one reference to each track, given up in finalize.
  GList *tracks;
  gint volumes[2];
  // Borrowed from the values list of the options track, and null until a listed value has been
  // set.
  const gchar *option;
};
struct TestMixerClass {
  PmfElementClass parent_class;
};

// Hands out the element's own list, so the caller frees neither the list nor its tracks.
const GList *list_tracks(PmfMixer *mixer) {
  return reinterpret_cast<TestMixer *>(mixer)->tracks;
}
// The track is ignored, so the element keeps one pair of volumes for all tracks. The array must
// hold at least two values.
void set_volume(PmfMixer *mixer, PmfMixerTrack *, gint *volumes) {
  auto *self = reinterpret_cast<TestMixer *>(mixer);
  self->volumes[0] = volumes[0];
  self->volumes[1] = volumes[1];
}
void get_volume(PmfMixer *mixer, PmfMixerTrack *, gint *volumes) {
  auto *self = reinterpret_cast<TestMixer *>(mixer);
  volumes[0] = self->volumes[0];
  volumes[1] = self->volumes[1];
}
// Keeps the list's own string and not the caller's, so the option stays valid after the caller's
// buffer is gone. A value that is not in the list leaves the earlier option as it was.
void set_option(PmfMixer *mixer, PmfMixerOptions *opts, gchar *value) {
  auto *self = reinterpret_cast<TestMixer *>(mixer);
  for (GList *l = opts->values; l; l = l->next)
    if (g_str_equal(l->data, value))
      self->option = static_cast<const gchar *>(l->data);
}
const gchar *get_option(PmfMixer *mixer, PmfMixerOptions *) {
  return reinterpret_cast<TestMixer *>(mixer)->option;
}

// Shared by both test elements, which register this interface without changing any of its slots.
void implements_init(PmfImplementsInterfaceClass *) {}

// The mixer type is plain data in the interface structure, while the rest are functions. Nothing
// is filled in for the mixer flags, so asking for them shows the default.
void mixer_init(PmfMixerClass *klass) {
  klass->mixer_type = PMF_MIXER_HARDWARE;
  klass->list_tracks = list_tracks;
  klass->set_volume = set_volume;
  klass->get_volume = get_volume;
  klass->set_option = set_option;
  klass->get_option = get_option;
}

// The macro declares the class and instance init functions, so they can follow below, and it
// defines test_mixer_parent_class, which finalize needs to chain up.
G_DEFINE_TYPE_WITH_CODE(TestMixer, test_mixer, PMF_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, implements_init)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_MIXER, mixer_init))

void finalize(GObject *object) {
  // Drops the references taken in test_mixer_init along with the list nodes. Chaining up comes
  // last, so the parent's cleanup runs after the fields of this type are done with.
  g_list_free_full(reinterpret_cast<TestMixer *>(object)->tracks, g_object_unref);
  G_OBJECT_CLASS(test_mixer_parent_class)->finalize(object);
}

void test_mixer_class_init(TestMixerClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
}

void test_mixer_init(TestMixer *self) {
  // Both tracks are created with one reference each, and these pass to the list.
  auto *master = PMF_MIXER_TRACK(g_object_new(PMF_TYPE_MIXER_TRACK, nullptr));
  master->label = g_strdup("Master");
  master->flags = PmfMixerTrackFlags(PMF_MIXER_TRACK_OUTPUT | PMF_MIXER_TRACK_MASTER);
  master->num_channels = 2;
  master->max_volume = 100;
  auto *source = PMF_MIXER_OPTIONS(g_object_new(PMF_TYPE_MIXER_OPTIONS, nullptr));
  // The label belongs to the track part of the options object, hence the cast to the base type.
  PMF_MIXER_TRACK(source)->label = g_strdup("Source");
  source->values = g_list_append(g_list_append(nullptr, g_strdup("Line")), g_strdup("Mic"));
  // The order matters to the tests, where track(0) is the master and track(1) the options track.
  self->tracks = g_list_append(g_list_append(nullptr, master), source);
}

// Gives each test a new element with a bus of its own, so messages from one test cannot turn up in
// another.
class Mixer : public testing::Test {
 protected:
  // Messages posted by the element reach pop() only while this bus is set on it.
  void SetUp() override { pmf_element_set_bus(element_.get(), bus_.get()); }
  // Takes the bus off the element before the members go. They are destroyed in reverse order, so
  // bus_ is released ahead of element_.
  void TearDown() override { pmf_element_set_bus(element_.get(), nullptr); }

  // The track is borrowed from the element's list. The const_cast is needed because GLib's list
  // functions take a non-const list even for reading.
  PmfMixerTrack *track(guint n) {
    return PMF_MIXER_TRACK(g_list_nth_data(const_cast<GList *>(pmf_mixer_list_tracks(mixer_)), n));
  }
  // Takes over the popped message. An empty result means that no message is left.
  MessageRef pop() { return MessageRef(pmf::kAdopt, pmf_bus_pop(bus_.get())); }

  // The new element's floating reference is sunk into a real one, which element_ then adopts.
  ElementRef element_{
      pmf::kAdopt, PMF_ELEMENT(pmf_object_ref_sink(g_object_new(test_mixer_get_type(), nullptr)))};
  // Must stay declared after element_, since members are initialised in declaration order.
  PmfMixer *mixer_ = reinterpret_cast<PmfMixer *>(element_.get());
  pmf::ObjectRef<PmfBus> bus_{pmf::kAdopt, pmf_bus_new()};
};

TEST_F(Mixer, VolumesAndOptionsGoThroughTheElement) {
  EXPECT_EQ(pmf_mixer_get_mixer_type(mixer_), PMF_MIXER_HARDWARE);
  EXPECT_EQ(pmf_mixer_get_mixer_flags(mixer_), PMF_MIXER_FLAG_NONE);
  ASSERT_EQ(g_list_length(const_cast<GList *>(pmf_mixer_list_tracks(mixer_))), 2u);

  // Two different values, so swapped channels or one value used twice would be noticed.
  gint volumes[2] = {30, 70};
  pmf_mixer_set_volume(mixer_, track(0), volumes);
  gint read[2] = {0, 0};
  pmf_mixer_get_volume(mixer_, track(0), read);
  EXPECT_EQ(read[0], 30);
  EXPECT_EQ(read[1], 70);

  auto *source = PMF_MIXER_OPTIONS(track(1));
  // Nothing has been chosen yet, so the element's option is still null.
  EXPECT_EQ(pmf_mixer_get_option(mixer_, source), nullptr);
  // A writable array, because the setter takes a non-const string.
  gchar mic[] = "Mic";
  pmf_mixer_set_option(mixer_, source, mic);
  EXPECT_STREQ(pmf_mixer_get_option(mixer_, source), "Mic");
  // A track is not an options track.
  PMF_EXPECT_CRITICAL(pmf_mixer_get_option(mixer_, reinterpret_cast<PmfMixerOptions *>(track(0))));
}

TEST_F(Mixer, EachNotificationPostsItsMessage) {
  PmfMixerTrack *master = track(0);
  auto *source = PMF_MIXER_OPTIONS(track(1));
  gint volumes[2] = {10, 20};
  // The bus returns messages in the order they were posted, so these six calls must stay in the
  // same order as the table below.
  pmf_mixer_mute_toggled(mixer_, master, TRUE);
  pmf_mixer_record_toggled(mixer_, master, FALSE);
  pmf_mixer_volume_changed(mixer_, master, volumes);
  pmf_mixer_option_changed(mixer_, source, "Line");
  pmf_mixer_options_list_changed(mixer_, source);
  pmf_mixer_mixer_changed(mixer_);

  struct Expected {
    PmfMixerMessageType type;
    const gchar *name;
  };
  const Expected expected[] = {{PMF_MIXER_MESSAGE_MUTE_TOGGLED, "mute-toggled"},
                               {PMF_MIXER_MESSAGE_RECORD_TOGGLED, "record-toggled"},
                               {PMF_MIXER_MESSAGE_VOLUME_CHANGED, "volume-changed"},
                               {PMF_MIXER_MESSAGE_OPTION_CHANGED, "option-changed"},
                               {PMF_MIXER_MESSAGE_OPTIONS_LIST_CHANGED, "options-list-changed"},
                               {PMF_MIXER_MESSAGE_MIXER_CHANGED, "mixer-changed"}};
  for (const Expected &e : expected) {
    MessageRef message = pop();
    // Stops the test when a message is lacking, because the checks that follow read through the
    // pointer.
    ASSERT_TRUE(message) << e.name;
    EXPECT_EQ(PMF_MESSAGE_TYPE(message.get()), PMF_MESSAGE_ELEMENT);
    EXPECT_EQ(PMF_MESSAGE_SRC(message.get()), PMF_OBJECT(element_.get()));
    EXPECT_EQ(pmf_mixer_message_get_type(message.get()), e.type) << e.name;
    const PmfStructure *s = pmf_message_get_structure(message.get());
    EXPECT_TRUE(pmf_structure_has_name(s, "pmf-mixer-message"));
    EXPECT_STREQ(pmf_structure_get_string(s, "type"), e.name);
    // Writing the structure as text also exercises the track, options and array values it may
    // carry. The string is owned here and freed on each pass.
    pmf::GCharPtr text(pmf_structure_to_string(s));
    EXPECT_NE(text, nullptr);

    switch (e.type) {
      case PMF_MIXER_MESSAGE_MUTE_TOGGLED: {
        // Compares pointers, so the message must carry the very track that was passed in and not a
        // copy.
        EXPECT_EQ(g_value_get_object(pmf_structure_get_value(s, "track")), master);
        // Starts as FALSE, so the TRUE checked below can only have come from the message.
        gboolean mute = FALSE;
        EXPECT_TRUE(pmf_structure_get_boolean(s, "mute", &mute));
        EXPECT_TRUE(mute);
        break;
      }
      case PMF_MIXER_MESSAGE_VOLUME_CHANGED: {
        const GValue *array = pmf_structure_get_value(s, "volumes");
        // The notification got a bare pointer without a length. The count of 2 matches
        // num_channels of the master track.
        ASSERT_EQ(pmf_value_array_get_size(array), 2u);
        EXPECT_EQ(g_value_get_int(pmf_value_array_get_value(array, 0)), 10);
        EXPECT_EQ(g_value_get_int(pmf_value_array_get_value(array, 1)), 20);
        break;
      }
      case PMF_MIXER_MESSAGE_OPTION_CHANGED:
        EXPECT_EQ(g_value_get_object(pmf_structure_get_value(s, "options")), source);
        EXPECT_STREQ(pmf_structure_get_string(s, "value"), "Line");
        break;
      // The record, options-list and mixer-changed messages get just the common checks above.
      default:
        break;
    }
  }
  // Six calls gave six messages, so a notification that posted twice would leave one here.
  EXPECT_FALSE(pop());
}

TEST_F(Mixer, OtherMessagesAreNoMixerMessages) {
  // An element message whose structure has another name, followed by a message that is not an
  // element message at all. They cover two different reasons for being turned down.
  pmf_element_post_message(element_.get(),
                           pmf_message_new_element(PMF_OBJECT(element_.get()),
                                                   pmf_structure_new_empty("something-else")));
  pmf_element_post_message(element_.get(), pmf_message_new_eos(PMF_OBJECT(element_.get())));
  for (int i = 0; i < 2; ++i) {
    MessageRef message = pop();
    ASSERT_TRUE(message);
    EXPECT_EQ(pmf_mixer_message_get_type(message.get()), PMF_MIXER_MESSAGE_INVALID);
  }
}

// A mixer that fills no slot.
struct BareMixer {
  PmfElement element;
};
struct BareMixerClass {
  PmfElementClass parent_class;
};
// Left empty on purpose, so calls to the interface meet unset slots.
void bare_mixer_iface_init(PmfMixerClass *) {}
G_DEFINE_TYPE_WITH_CODE(BareMixer, bare_mixer, PMF_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, implements_init)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_MIXER, bare_mixer_iface_init))
void bare_mixer_class_init(BareMixerClass *) {}
void bare_mixer_init(BareMixer *) {}

TEST(MixerDefaults, AnElementWithoutSlotsAnswersEmpty) {
  ElementRef element(
      pmf::kAdopt, PMF_ELEMENT(pmf_object_ref_sink(g_object_new(bare_mixer_get_type(), nullptr))));
  auto *mixer = reinterpret_cast<PmfMixer *>(element.get());
  // An options track is also a track, so this one object serves for the volume calls and the
  // option call alike.
  OptionsRef opts(pmf::kAdopt, PMF_MIXER_OPTIONS(g_object_new(PMF_TYPE_MIXER_OPTIONS, nullptr)));
  auto *track = PMF_MIXER_TRACK(opts.get());
  // Tells the volume getter how many entries to clear.
  track->num_channels = 2;

  EXPECT_EQ(pmf_mixer_list_tracks(mixer), nullptr);
  // Starting from 5 shows that the zeros were written by the getter and were not there before.
  gint volumes[2] = {5, 5};
  pmf_mixer_set_volume(mixer, track, volumes);
  pmf_mixer_get_volume(mixer, track, volumes);
  EXPECT_EQ(volumes[0], 0);
  EXPECT_EQ(volumes[1], 0);
  EXPECT_EQ(pmf_mixer_get_option(mixer, opts.get()), nullptr);
  EXPECT_EQ(pmf_mixer_get_mixer_flags(mixer), PMF_MIXER_FLAG_NONE);

  // A bin is an element without the mixer interface, so the call must be refused with a critical
  // and not merely answered with an empty list.
  ElementRef bin(pmf::kAdopt,
                 PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_BIN, nullptr))));
  PMF_EXPECT_CRITICAL(pmf_mixer_list_tracks(reinterpret_cast<PmfMixer *>(bin.get())));
}

}  // namespace
