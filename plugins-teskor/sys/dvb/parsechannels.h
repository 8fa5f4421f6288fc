/* The DVB channels file: one channel per line, colon-separated fields whose count tells the
 * delivery system (satellite 8, cable 9, terrestrial 13, ATSC 6), and the tuning by channel
 * name that sets a bin's properties from the channel's line. */
#pragma once

#include <glib-object.h>

#include <optional>
#include <string>
#include <vector>

G_BEGIN_DECLS

/* The channels of |filename|: channel name → (parameter name → value), all strings; NULL
 * when the file cannot be read. The caller owns the table (g_hash_table_destroy). */
GHashTable *parse_channels_conf_from_file(const gchar *filename);

/* Sets the tuning properties and "program-numbers" of |bin| from the line of |channel_name|
 * in the channels file ("PMF_DVB_CHANNELS_CONF", else ~/.plumora-MAJOR.MINOR/
 * dvb-channels.conf); "adapter" from "PMF_DVB_ADAPTER" when set. FALSE, with nothing set,
 * when the file, the channel or one of its values cannot be used. */
gboolean set_properties_for_channel(GObject *bin, const gchar *channel_name);

G_END_DECLS

namespace pmf::dvb {

// One property to set: an integer, unsigned or string value.
struct ChannelSetting {
  enum class Kind { kInt, kUInt, kString };
  std::string name;
  Kind kind = Kind::kInt;
  gint64 number = 0;
  std::string text;
};

// Parses one line of the channels file into |name| and its parameter table (entered into
// |channels|, replacing an earlier channel of that name); FALSE for comments and lines of an
// unknown field count.
bool parse_channels_conf_line(const gchar *line, GHashTable *channels);

// What tuning to the channel of |params| (a parameter table of parse_channels_conf_from_file)
// sets, in order; nullopt when the channel cannot be tuned (an unknown type, an unknown ATSC
// modulation). |adapter| is the value of "PMF_DVB_ADAPTER", or null.
std::optional<std::vector<ChannelSetting>> channel_settings(GHashTable *params,
                                                            const gchar *adapter);

}  // namespace pmf::dvb
