/* "vorbistag": a Vorbis stream parser that passes the stream through unchanged except for its
 * comment header, which it rewrites with the tags set on it through the tag-setter interface or
 * received in tag events, merged with the stream's own under the setter's merge mode. The
 * rewritten header keeps the old one's vendor string and timestamps.
 *
 * Runs where vorbisparse runs. */
#pragma once

#include "plugins-vellam/ext/vorbis/pmfvorbisparse.h"

G_BEGIN_DECLS

#define PMF_TYPE_VORBIS_TAG (pmf_vorbis_tag_get_type())
#define PMF_VORBIS_TAG(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VORBIS_TAG, PmfVorbisTag))
#define PMF_IS_VORBIS_TAG(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VORBIS_TAG))

typedef struct _PmfVorbisTag PmfVorbisTag;
typedef struct _PmfVorbisTagClass PmfVorbisTagClass;

struct _PmfVorbisTag {
  PmfVorbisParse parse;
};

struct _PmfVorbisTagClass {
  PmfVorbisParseClass parent_class;
};

GType pmf_vorbis_tag_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_vorbistag_debug);

G_END_DECLS
