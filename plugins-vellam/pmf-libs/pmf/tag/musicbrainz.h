/* MusicBrainz identifiers as tags: the registry entries of the tags that Vorbis comments, ID3
 * frames and acoustic fingerprinters fill.
 *
 * Threads: any. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TAG_MUSICBRAINZ_TRACKID "musicbrainz-trackid"
#define PMF_TAG_MUSICBRAINZ_ARTISTID "musicbrainz-artistid"
#define PMF_TAG_MUSICBRAINZ_ALBUMID "musicbrainz-albumid"
#define PMF_TAG_MUSICBRAINZ_ALBUMARTISTID "musicbrainz-albumartistid"
#define PMF_TAG_MUSICBRAINZ_TRMID "musicbrainz-trmid"

/* Registers the five tags above as meta tags of type string, fixed (one value each). Calling it
 * again changes nothing. */
void pmf_tag_register_musicbrainz_tags(void);

G_END_DECLS
