// The channels file: lines by delivery system, value words, and tuning by channel name that
// sets all of a channel's properties or none.
#include "plugins-teskor/sys/dvb/parsechannels.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/pmf_test_tempdir.h"

namespace pmf::dvb::test {
namespace {

// A stand-in for the DVB bin: the properties tuning by channel name sets, each recording the
// value it was given as text.
struct ChannelTarget {
  // Must stay the first member, since GObject treats a pointer to the instance as a pointer to its
  // parent.
  GObject parent;
  // Held by pointer because GObject allocates instances as zeroed memory and runs no C++
  // constructors. channel_target_init creates the map and channel_target_finalize deletes it.
  std::map<std::string, std::string> *set;
};
struct ChannelTargetClass {
  // First for the same reason as in the instance: G_OBJECT_CLASS casts the class pointer to this
  // member.
  GObjectClass parent_class;
};

// Declares channel_target_init and channel_target_class_init and defines channel_target_get_type
// and channel_target_parent_class, so the functions below must keep exactly these names.
G_DEFINE_TYPE(ChannelTarget, channel_target, G_TYPE_OBJECT)

constexpr const char *kIntProperties[] = {
    "adapter",      "diseqc-source", "inversion",  "bandwidth", "code-rate-hp",
    "code-rate-lp", "modulation",    "trans-mode", "guard",     "hierarchy"};
// Kept apart from the signed list because these are registered with the range 0 to G_MAXUINT.
constexpr const char *kUIntProperties[] = {"frequency", "symbol-rate"};
// The recorded text of these carries quotation marks, as g_strdup_value_contents quotes strings.
constexpr const char *kStringProperties[] = {"program-numbers", "polarity"};

// Records a value under its property name as text: a string h is stored with its quotes, an
// integer 0 as plain 0. A name enters the map just when its property is set, so an empty map shows
// that nothing was touched.
void channel_target_set_property(GObject *object, guint, const GValue *value, GParamSpec *pspec) {
  gchar *text = g_strdup_value_contents(value);
  (*reinterpret_cast<ChannelTarget *>(object)->set)[pspec->name] = text;
  g_free(text);
}

// Does nothing, but has to exist: GObject refuses to install a readable property on a class
// without a getter.
void channel_target_get_property(GObject *, guint, GValue *, GParamSpec *) {}

void channel_target_finalize(GObject *object) {
  // The map goes before chaining up, while the instance is still whole.
  delete reinterpret_cast<ChannelTarget *>(object)->set;
  G_OBJECT_CLASS(channel_target_parent_class)->finalize(object);
}

void channel_target_class_init(ChannelTargetClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  // The accessors must be in place before the first install call below, which checks for them.
  object_class->set_property = channel_target_set_property;
  object_class->get_property = channel_target_get_property;
  object_class->finalize = channel_target_finalize;
  // Property ids start at 1 because GObject reserves 0. The counter runs on through all three
  // loops, so no id is used twice.
  guint id = 1;
  for (const char *name : kIntProperties)
    g_object_class_install_property(
        object_class, id++, g_param_spec_int(name, name, name, -1, G_MAXINT, 0, G_PARAM_READWRITE));
  for (const char *name : kUIntProperties)
    g_object_class_install_property(
        object_class, id++,
        g_param_spec_uint(name, name, name, 0, G_MAXUINT, 0, G_PARAM_READWRITE));
  for (const char *name : kStringProperties)
    g_object_class_install_property(
        object_class, id++, g_param_spec_string(name, name, name, nullptr, G_PARAM_READWRITE));
}

// Runs inside g_object_new, so the map exists before the first property can be set.
void channel_target_init(ChannelTarget *target) {
  target->set = new std::map<std::string, std::string>;
}

// Gives each test its own channels file and a new target with an empty map, so whatever the map
// holds was set by that test.
class ChannelsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The field count, name included, decides how a line is read: 8 for satellite, 9 for cable, 13
    // for terrestrial and 6 for ATSC. The path string is a temporary, which is fine because
    // g_setenv copies it.
    g_setenv("PMF_DVB_CHANNELS_CONF",
             dir_.write_file("channels.conf",
                             "# name:frequency:...\n"
                             "Sat One:11953:h:0:27500:163:92:28006\n"
                             "Sat Low:11000:v:3:22000:1:2:7\n"
                             "Cable:346000000:INVERSION_OFF:6900000:FEC_NONE:QAM_64:1:2:3\n"
                             "Terra:506000000:INVERSION_AUTO:BANDWIDTH_AUTO:FEC_2_3:FEC_NONE:"
                             "QAM_16:TRANSMISSION_MODE_8K:GUARD_INTERVAL_1_4:HIERARCHY_NONE:"
                             "4:5:1537\n"
                             "Atsc:57028615:8VSB:49:52:3\n"
                             "Atsc Odd:57028615:QAM_32:49:52:4\n"
                             "Seven:1:2:3:4:5:6\n"
                             "Sat Huge:9999999999:h:0:27500:1:2:3\n"
                             "Cable Negative:-5:INVERSION_OFF:6900000:FEC_NONE:QAM_64:1:2:3\n"
                             "#Hidden:11953:h:0:27500:163:92:1\n"
                             "Twice:1:2:3:4:5\n"
                             "Twice:2:QAM_256:4:5:6\n")
                 .c_str(),
             TRUE);
    // A value left in the user's environment would add an "adapter" entry and break the exact map
    // comparisons.
    g_unsetenv("PMF_DVB_ADAPTER");
    target_ = static_cast<ChannelTarget *>(g_object_new(channel_target_get_type(), nullptr));
  }
  void TearDown() override {
    g_object_unref(target_);
    g_unsetenv("PMF_DVB_CHANNELS_CONF");
    g_unsetenv("PMF_DVB_ADAPTER");
  }

  // The result tells whether the channel was found and accepted; the properties it set are read
  // back through set().
  bool tune(const char *name) { return set_properties_for_channel(G_OBJECT(target_), name); }
  const std::map<std::string, std::string> &set() const { return *target_->set; }

  pmf::test::TempDir dir_;
  ChannelTarget *target_ = nullptr;
};

TEST_F(ChannelsFileTest, LinesByFieldCount) {
  GHashTable *channels = parse_channels_conf_from_file(g_getenv("PMF_DVB_CHANNELS_CONF"));
  ASSERT_NE(channels, nullptr);
  // Comments and the line of 7 fields are skipped; the later "Twice" replaces the earlier.
  EXPECT_EQ(g_hash_table_size(channels), 9u);
  EXPECT_EQ(g_hash_table_lookup(channels, "Seven"), nullptr);
  EXPECT_EQ(g_hash_table_lookup(channels, "#Hidden"), nullptr);
  // Values stay text at this stage. The satellite frequency is already scaled, 11953 to 11953000,
  // while the symbol rate and the modulation word are as in the file.
  struct Case {
    const char *channel, *param, *value;
  } cases[] = {
      {"Sat One", "type", "satellite"},
      {"Sat One", "frequency", "11953000"},
      {"Sat One", "polarity", "h"},
      {"Sat One", "diseqc-source", "0"},
      {"Sat One", "symbol-rate", "27500"},
      {"Sat One", "sid", "28006"},
      {"Cable", "type", "cable"},
      {"Cable", "frequency", "346000000"},
      {"Cable", "modulation", "QAM_64"},
      {"Cable", "sid", "3"},
      {"Terra", "type", "terrestrial"},
      {"Terra", "transmission-mode", "TRANSMISSION_MODE_8K"},
      {"Terra", "hierarchy", "HIERARCHY_NONE"},
      {"Terra", "sid", "1537"},
      {"Atsc", "type", "atsc"},
      {"Atsc", "modulation", "8VSB"},
      {"Atsc", "sid", "3"},
      {"Twice", "frequency", "2"},
  };
  for (const Case &c : cases) {
    auto *params = static_cast<GHashTable *>(g_hash_table_lookup(channels, c.channel));
    // Stops the test here, before the lookup below would use a null table.
    ASSERT_NE(params, nullptr) << c.channel;
    EXPECT_STREQ(static_cast<const char *>(g_hash_table_lookup(params, c.param)), c.value)
        << c.channel << " " << c.param;
  }
  g_hash_table_destroy(channels);
  // A file that cannot be opened gives null, not an empty table.
  EXPECT_EQ(parse_channels_conf_from_file("/nonexistent/channels.conf"), nullptr);
}

TEST_F(ChannelsFileTest, SatelliteChannelSetsKilohertzAndThousandsOfSymbols) {
  ASSERT_TRUE(tune("Sat One"));
  // 11953 MHz times 1000 is 11953000 kHz, and the symbol rate 27500 passes unchanged. Comparing
  // the whole map also proves that the fields 163 and 92 set no property.
  const std::map<std::string, std::string> expected = {{"program-numbers", "\"28006\""},
                                                       {"frequency", "11953000"},
                                                       {"polarity", "\"h\""},
                                                       {"diseqc-source", "0"},
                                                       {"symbol-rate", "27500"}};
  EXPECT_EQ(set(), expected);
}

TEST_F(ChannelsFileTest, CableChannelDividesTheSymbolRate) {
  ASSERT_TRUE(tune("Cable"));
  // The file gives 6900000 symbols per second and the property takes thousands, hence 6900. The
  // frequency stays in Hz. QAM_64, FEC_NONE and INVERSION_OFF turn into the kernel's numbers 3, 0
  // and 0.
  const std::map<std::string, std::string> expected = {
      {"program-numbers", "\"3\""}, {"frequency", "346000000"}, {"symbol-rate", "6900"},
      {"modulation", "3"},          {"code-rate-hp", "0"},      {"inversion", "0"}};
  EXPECT_EQ(set(), expected);
}

TEST_F(ChannelsFileTest, TerrestrialWordsOutsideTheListsAreAutomatic) {
  ASSERT_TRUE(tune("Terra"));
  // The words become the kernel's enum numbers: for instance FEC_2_3 is 2, GUARD_INTERVAL_1_4 is 3
  // and TRANSMISSION_MODE_8K is 1. The first FEC word feeds code-rate-hp and the second
  // code-rate-lp. The fields 4 and 5 set nothing.
  const std::map<std::string, std::string> expected = {{"program-numbers", "\"1537\""},
                                                       {"frequency", "506000000"},
                                                       {"inversion", "2"},
                                                       {"bandwidth", "3"},
                                                       {"code-rate-hp", "2"},
                                                       {"code-rate-lp", "0"},
                                                       {"modulation", "1"},
                                                       {"trans-mode", "1"},
                                                       {"guard", "3"},
                                                       {"hierarchy", "0"}};
  EXPECT_EQ(set(), expected);
}

TEST_F(ChannelsFileTest, AtscModulationWords) {
  ASSERT_TRUE(tune("Atsc"));
  // 8VSB maps to 7, the kernel's VSB_8. The ATSC frequency is passed on unscaled.
  EXPECT_EQ(set().at("modulation"), "7");
  EXPECT_EQ(set().at("frequency"), "57028615");
}

TEST_F(ChannelsFileTest, AChannelThatCannotBeTunedChangesNothing) {
  // QAM_32 is no ATSC modulation: the line is refused before any property is set.
  EXPECT_FALSE(tune("Atsc Odd"));
  EXPECT_TRUE(set().empty());
  // "Missing" has no line at all and "Seven" has one that the parser skips; both fail the same
  // way.
  EXPECT_FALSE(tune("Missing"));
  EXPECT_FALSE(tune("Seven"));
  // Frequencies the unsigned property cannot hold.
  EXPECT_FALSE(tune("Sat Huge"));
  // -5 lies below the property's range, and the 9999999999 above exceeds the largest guint,
  // 4294967295, even before any scaling.
  EXPECT_FALSE(tune("Cable Negative"));
  EXPECT_TRUE(set().empty());
  // "Sat One" tunes well from the normal file, so this failure can come from nothing but the
  // missing file.
  g_setenv("PMF_DVB_CHANNELS_CONF", "/nonexistent/channels.conf", TRUE);
  EXPECT_FALSE(tune("Sat One"));
  EXPECT_TRUE(set().empty());
}

TEST_F(ChannelsFileTest, AdapterFromTheEnvironment) {
  // Has to be set before tune(), which takes the adapter from the environment and not from the
  // channel's line.
  g_setenv("PMF_DVB_ADAPTER", "1", TRUE);
  ASSERT_TRUE(tune("Sat Low"));
  EXPECT_EQ(set().at("adapter"), "1");
  EXPECT_EQ(set().at("frequency"), "11000000");
  EXPECT_EQ(set().at("polarity"), "\"v\"");
  EXPECT_EQ(set().at("diseqc-source"), "3");
}

TEST_F(ChannelsFileTest, DefaultFileUnderTheHomeDirectory) {
  // Without the variable the lookup falls back to the default path under the home directory.
  g_unsetenv("PMF_DVB_CHANNELS_CONF");
  const std::string home = g_get_home_dir();
  gchar *expected = g_strdup_printf("%s/.plumora-0.10/dvb-channels.conf", home.c_str());
  // The answer is kept in a variable so that the path can be freed first: GTEST_SKIP returns from
  // the test.
  const bool exists = g_file_test(expected, G_FILE_TEST_EXISTS);
  g_free(expected);
  if (exists)
    GTEST_SKIP() << "a channels file of the user's is in the way";
  EXPECT_FALSE(tune("Sat One"));
}

}  // namespace
}  // namespace pmf::dvb::test
