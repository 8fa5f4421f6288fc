// The file a file index keeps in its directory: a magic text, then one serialized GVariant of
// type (u as a(u ms a(u a(u x)))): the format version, the nicks of the formats used, and per
// writer its id, its writer string (if any) and its associations, each with flags and values
// given as (position in the nick list, value). Stored little-endian.
#pragma once

#include "plugins/indexers/index_store.h"

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

namespace pmf::indexers {

// The name of the index file inside the index's directory.
inline constexpr const gchar *kIndexFileName = "pmfindex";

struct SavedAssociation {
  PmfAssocFlags flags;
  std::vector<PmfIndexAssociation> values;  // never empty
};

struct SavedWriter {
  gint id;  // from 0 to G_MAXINT - 1, unique in a file
  std::optional<std::string> name;
  std::vector<SavedAssociation> associations;
};

// The file's bytes for the writers of |store| (transfer full).
GBytes *serialize_index(const IndexStore &store);

// The writers described by |bytes| (the contents of an index file), or std::nullopt with
// |error| set (PMF_STREAM_ERROR_FORMAT) when they are not a valid index file: wrong magic or
// version, a malformed body, an unknown format, an id out of range or given twice, an
// association without values or naming a format the file does not list.
std::optional<std::vector<SavedWriter>> parse_index(GBytes *bytes, GError **error);

}  // namespace pmf::indexers
