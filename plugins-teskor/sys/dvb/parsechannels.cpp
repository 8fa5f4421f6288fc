// The DVB channels file and tuning by channel name.
#include "plugins-teskor/sys/dvb/parsechannels.h"

#include <pmf/pmfversion.h>

#include <cstring>
#include <string_view>

namespace pmf::dvb {

namespace {

// Reads a colon-separated channels file into nested string tables and turns one channel's entry
// into property values for a DVB bin. The field count of a line picks a Layout, which names the
// fields to store; channel_settings later converts the stored strings, using the word tables for
// enumerations. Conversion and range checks finish before apply touches the object, so a refused
// channel changes nothing. set_properties_for_channel runs the whole path: find the file, parse
// it, look up the name, convert, apply.
struct Word {
  const char *text;
  gint value;
};

// The words of the channels file and the dvbsrc enumeration values they stand for; a word
// that is not in a table takes |otherwise|, the automatic value.
constexpr Word kInversion[] = {{"INVERSION_OFF", 0}, {"INVERSION_ON", 1}};
constexpr Word kBandwidth[] = {
    {"BANDWIDTH_8_MHZ", 0}, {"BANDWIDTH_7_MHZ", 1}, {"BANDWIDTH_6_MHZ", 2}};
// Shared by code-rate-hp and code-rate-lp.
constexpr Word kCodeRate[] = {{"FEC_NONE", 0}, {"FEC_1_2", 1}, {"FEC_2_3", 2},
                              {"FEC_3_4", 3},  {"FEC_4_5", 4}, {"FEC_5_6", 5},
                              {"FEC_6_7", 6},  {"FEC_7_8", 7}, {"FEC_8_9", 8}};
constexpr Word kModulation[] = {{"QPSK", 0},   {"QAM_16", 1},  {"QAM_32", 2},
                                {"QAM_64", 3}, {"QAM_128", 4}, {"QAM_256", 5}};
constexpr Word kTransmissionMode[] = {{"TRANSMISSION_MODE_2K", 0}, {"TRANSMISSION_MODE_8K", 1}};
constexpr Word kGuard[] = {{"GUARD_INTERVAL_1_32", 0},
                           {"GUARD_INTERVAL_1_16", 1},
                           {"GUARD_INTERVAL_1_8", 2},
                           {"GUARD_INTERVAL_1_4", 3}};
constexpr Word kHierarchy[] = {
    {"HIERARCHY_NONE", 0}, {"HIERARCHY_1", 1}, {"HIERARCHY_2", 2}, {"HIERARCHY_4", 3}};
// These values have gaps, so the table size (4) is no automatic value here; in kModulation 4 is
// QAM_128. Use it with lookup only, where an unknown word is an error.
constexpr Word kAtscModulation[] = {{"QAM_64", 3}, {"QAM_256", 5}, {"8VSB", 7}, {"16VSB", 8}};

template <std::size_t N>
std::optional<gint> lookup(const Word (&table)[N], const gchar *word) {
  // A parameter missing from the line's table arrives as null and counts as an unknown word. The
  // comparison is exact, including case.
  if (word != nullptr) {
    for (const Word &w : table)
      if (std::strcmp(w.text, word) == 0)
        return w.value;
  }
  return std::nullopt;
}

template <std::size_t N>
gint lookup_or_auto(const Word (&table)[N], const gchar *word) {
  // The automatic value is the table's size, which works because the values run from 0 without
  // gaps: kInversion has two rows, so INVERSION_AUTO or a missing word gives 2. Adding or dropping
  // a row changes that result.
  return lookup(table, word).value_or(gint(N));
}

const gchar *param(GHashTable *params, const char *name) {
  // The string belongs to the table and is valid only as long as the table is; null when the name
  // is absent.
  return static_cast<const gchar *>(g_hash_table_lookup(params, name));
}

// A decimal number as the file gives it; text that is no number reads as 0.
gint64 decimal(const gchar *text) {
  return text != nullptr ? g_ascii_strtoll(text, nullptr, 10) : 0;
}

bool fits_unsigned(gint64 value) {
  return value >= 0 && value <= gint64(G_MAXUINT);
}

// Describes one line format. Field 0 is the channel name and field 1 the frequency in each of
// them, so those two are not listed.
struct Layout {
  // Selects the layout, so no two layouts may share a count.
  guint fields;
  const char *type;
  // Index of the programme number, the last field. Fields between the named ones and this are not
  // stored: a satellite line uses 0 to 4 and 7, and skips 5 and 6.
  guint sid_field;
  // Parameter names of fields 2 on; nullptr ends the list.
  const char *names[9];
};

constexpr Layout kLayouts[] = {
    {8, "satellite", 7, {"polarity", "diseqc-source", "symbol-rate"}},
    {9, "cable", 8, {"inversion", "symbol-rate", "code-rate-hp", "modulation"}},
    {13,
     "terrestrial",
     12,
     {"inversion", "bandwidth", "code-rate-hp", "code-rate-lp", "modulation", "transmission-mode",
      "guard", "hierarchy"}},
    {6, "atsc", 5, {"modulation"}},
};

ChannelSetting int_setting(const char *name, gint64 value) {
  return {name, ChannelSetting::Kind::kInt, value, {}};
}

ChannelSetting uint_setting(const char *name, gint64 value) {
  return {name, ChannelSetting::Kind::kUInt, value, {}};
}

// g_object_set takes variable arguments and reads each by the property's own type, so the 64-bit
// number has to be narrowed to exactly gint or guint before it is passed.
void apply(GObject *bin, const ChannelSetting &setting) {
  const char *name = setting.name.c_str();
  switch (setting.kind) {
    case ChannelSetting::Kind::kInt:
      g_object_set(bin, name, static_cast<gint>(setting.number), nullptr);
      break;
    case ChannelSetting::Kind::kUInt:
      g_object_set(bin, name, static_cast<guint>(setting.number), nullptr);
      break;
    case ChannelSetting::Kind::kString:
      g_object_set(bin, name, setting.text.c_str(), nullptr);
      break;
  }
}

}  // namespace

bool parse_channels_conf_line(const gchar *line, GHashTable *channels) {
  // An empty line, such as the one after a final newline, is not caught here; it splits into zero
  // fields and matches no layout.
  if (line[0] == '#')
    return false;
  gchar **fields = g_strsplit(line, ":", 0);
  // The match is on the exact count, so a colon inside a channel name shifts it and the line is
  // dropped or read as another type.
  const guint count = g_strv_length(fields);
  const Layout *layout = nullptr;
  for (const Layout &l : kLayouts)
    if (l.fields == count)
      layout = &l;
  if (layout == nullptr) {
    g_strfreev(fields);
    return false;
  }
  // Frees its keys and values itself, hence the g_strdup on each string put in, literals included.
  GHashTable *params = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(params, g_strdup("type"), g_strdup(layout->type));
  gchar *frequency = nullptr;
  if (std::strcmp(layout->type, "satellite") == 0) {
    // MHz to kHz; a product out of range saturates, and tuning refuses it.
    gint64 khz = 0;
    // A satellite frequency of 11778 in the file is stored as "11778000"; the other types keep the
    // text of the file.
    if (__builtin_mul_overflow(decimal(fields[1]), 1000, &khz))
      khz = decimal(fields[1]) < 0 ? G_MININT64 : G_MAXINT64;
    frequency = g_strdup_printf("%" G_GINT64_FORMAT, khz);
  } else {
    frequency = g_strdup(fields[1]);
  }
  g_hash_table_insert(params, g_strdup("frequency"), frequency);
  for (guint i = 0; i < G_N_ELEMENTS(layout->names) && layout->names[i] != nullptr; i++)
    g_hash_table_insert(params, g_strdup(layout->names[i]), g_strdup(fields[2 + i]));
  g_hash_table_insert(params, g_strdup("sid"), g_strdup(fields[layout->sid_field]));
  // The channels table takes over params. For a repeated name it frees the earlier entry, so the
  // last line wins.
  g_hash_table_insert(channels, g_strdup(fields[0]), params);
  g_strfreev(fields);
  return true;
}

std::optional<std::vector<ChannelSetting>> channel_settings(GHashTable *params,
                                                            const gchar *adapter) {
  std::vector<ChannelSetting> settings;
  const gchar *sid = param(params, "sid");
  // Goes to the parser rather than the tuner: it picks the programme of this channel out of the
  // multiplex.
  settings.push_back({"program-numbers", ChannelSetting::Kind::kString, 0, sid ? sid : ""});
  if (adapter != nullptr)
    settings.push_back(int_setting("adapter", decimal(adapter)));
  // A frequency or symbol rate that the unsigned properties cannot hold would tune a
  // wrapped-around value.
  const gint64 frequency = decimal(param(params, "frequency"));
  if (!fits_unsigned(frequency))
    return std::nullopt;
  settings.push_back(uint_setting("frequency", frequency));

  const std::string_view type = param(params, "type") ? param(params, "type") : "";
  if (type == "terrestrial") {
    settings.push_back(
        int_setting("inversion", lookup_or_auto(kInversion, param(params, "inversion"))));
    settings.push_back(
        int_setting("bandwidth", lookup_or_auto(kBandwidth, param(params, "bandwidth"))));
    settings.push_back(
        int_setting("code-rate-hp", lookup_or_auto(kCodeRate, param(params, "code-rate-hp"))));
    settings.push_back(
        int_setting("code-rate-lp", lookup_or_auto(kCodeRate, param(params, "code-rate-lp"))));
    settings.push_back(
        int_setting("modulation", lookup_or_auto(kModulation, param(params, "modulation"))));
    // The file's parameter and the property have different names here.
    settings.push_back(int_setting(
        "trans-mode", lookup_or_auto(kTransmissionMode, param(params, "transmission-mode"))));
    settings.push_back(int_setting("guard", lookup_or_auto(kGuard, param(params, "guard"))));
    settings.push_back(
        int_setting("hierarchy", lookup_or_auto(kHierarchy, param(params, "hierarchy"))));
  } else if (type == "satellite") {
    const gchar *polarity = param(params, "polarity");
    const gchar *symbol_rate = param(params, "symbol-rate");
    // Without polarity or symbol rate a satellite channel is refused, while a missing
    // diseqc-source merely leaves that property alone.
    if (polarity == nullptr || symbol_rate == nullptr || !fits_unsigned(decimal(symbol_rate)))
      return std::nullopt;
    settings.push_back({"polarity", ChannelSetting::Kind::kString, 0, polarity});
    if (const gchar *diseqc = param(params, "diseqc-source"))
      settings.push_back(int_setting("diseqc-source", decimal(diseqc)));
    settings.push_back(uint_setting("symbol-rate", decimal(symbol_rate)));
  } else if (type == "cable") {
    // The cable line gives symbols per second and the property takes thousands: 6900000 becomes
    // 6900. The satellite rate above is passed on undivided.
    const gint64 symbol_rate = decimal(param(params, "symbol-rate")) / 1000;
    if (!fits_unsigned(symbol_rate))
      return std::nullopt;
    settings.push_back(uint_setting("symbol-rate", symbol_rate));
    settings.push_back(
        int_setting("modulation", lookup_or_auto(kModulation, param(params, "modulation"))));
    settings.push_back(
        int_setting("code-rate-hp", lookup_or_auto(kCodeRate, param(params, "code-rate-hp"))));
    settings.push_back(
        int_setting("inversion", lookup_or_auto(kInversion, param(params, "inversion"))));
  } else if (type == "atsc") {
    std::optional<gint> modulation = lookup(kAtscModulation, param(params, "modulation"));
    // Unlike the terrestrial and cable words, an unknown modulation has no automatic value to fall
    // back on.
    if (!modulation)
      return std::nullopt;
    settings.push_back(int_setting("modulation", *modulation));
  } else {
    return std::nullopt;
  }
  return settings;
}

}  // namespace pmf::dvb

GHashTable *parse_channels_conf_from_file(const gchar *filename) {
  gchar *contents = nullptr;
  if (!g_file_get_contents(filename, &contents, nullptr, nullptr))
    return nullptr;
  // Destroying the outer table also destroys the parameter table of each channel.
  GHashTable *channels = g_hash_table_new_full(
      g_str_hash, g_str_equal, g_free, reinterpret_cast<GDestroyNotify>(g_hash_table_destroy));
  gchar **lines = g_strsplit(contents, "\n", 0);
  // Lines that are refused are skipped, so a readable file without a usable line gives an empty
  // table, not NULL.
  for (gchar **line = lines; *line != nullptr; line++)
    pmf::dvb::parse_channels_conf_line(*line, channels);
  g_strfreev(lines);
  g_free(contents);
  return channels;
}

gboolean set_properties_for_channel(GObject *bin, const gchar *channel_name) {
  gchar *filename = nullptr;
  // The environment variable replaces the default path altogether; when its file cannot be read,
  // the home directory is not tried.
  if (const gchar *conf = g_getenv("PMF_DVB_CHANNELS_CONF")) {
    filename = g_strdup(conf);
  } else {
    guint major = 0, minor = 0, micro = 0, nano = 0;
    pmf_version(&major, &minor, &micro, &nano);
    filename =
        g_strdup_printf("%s/.plumora-%u.%u/dvb-channels.conf", g_get_home_dir(), major, minor);
  }
  GHashTable *channels = parse_channels_conf_from_file(filename);
  g_free(filename);
  if (channels == nullptr)
    return FALSE;
  gboolean result = FALSE;
  if (auto *params = static_cast<GHashTable *>(g_hash_table_lookup(channels, channel_name))) {
    // Every value is checked before the first property is set, so that a channel that cannot
    // be tuned leaves the bin as it was.
    if (auto settings = pmf::dvb::channel_settings(params, g_getenv("PMF_DVB_ADAPTER"))) {
      for (const pmf::dvb::ChannelSetting &setting : *settings)
        pmf::dvb::apply(bin, setting);
      result = TRUE;
    }
  }
  // The settings hold their own copies of the strings, and the parameter table is not used after
  // this point.
  g_hash_table_destroy(channels);
  return result;
}
