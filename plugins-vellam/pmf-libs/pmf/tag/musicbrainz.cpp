// MusicBrainz identifiers: their registry entries.
#include <pmf/tag/musicbrainz.h>

namespace {

struct MusicBrainzTag {
  const gchar *name;
  const gchar *nick;
  const gchar *blurb;
};

constexpr MusicBrainzTag kTags[] = {
    {PMF_TAG_MUSICBRAINZ_TRACKID, "track ID", "MusicBrainz track ID"},
    {PMF_TAG_MUSICBRAINZ_ARTISTID, "artist ID", "MusicBrainz artist ID"},
    {PMF_TAG_MUSICBRAINZ_ALBUMID, "album ID", "MusicBrainz album ID"},
    {PMF_TAG_MUSICBRAINZ_ALBUMARTISTID, "album artist ID", "MusicBrainz album artist ID"},
    {PMF_TAG_MUSICBRAINZ_TRMID, "track TRM ID", "MusicBrainz TRM ID"},
};

}  // namespace

void pmf_tag_register_musicbrainz_tags(void) {
  // The registry keeps the first registration of a name, so a second call is harmless.
  for (const MusicBrainzTag &tag : kTags)
    pmf_tag_register(tag.name, PMF_TAG_FLAG_META, G_TYPE_STRING, tag.nick, tag.blurb, nullptr);
}
