/* "flactag": passes a native FLAC stream through byte for byte except for its Vorbis comment
 * block, which it rewrites with the tags set on it through the tag-setter interface or received
 * in tag events, merged with the block's own under the setter's merge mode; the block keeps its
 * vendor string and its place. A stream without a comment block gets one after its last metadata
 * block. Metadata is held until its last block; everything after it goes on as it comes. Bytes
 * that do not start with the "fLaC" marker, or metadata cut short at the end, are an error.
 *
 * Everything runs in the upstream streaming thread, apart from the state changes in the
 * application thread while no data flows. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_FLAC_TAG (pmf_flac_tag_get_type())
#define PMF_FLAC_TAG(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FLAC_TAG, PmfFlacTag))
#define PMF_IS_FLAC_TAG(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FLAC_TAG))

typedef struct _PmfFlacTag PmfFlacTag;
typedef struct _PmfFlacTagClass PmfFlacTagClass;

struct _PmfFlacTag {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  /* The fields below belong to the streaming thread (and to state changes while no data
   * flows). */
  PmfAdapter *adapter;   /* metadata not yet complete */
  GByteArray *metadata;  /* the metadata as it goes out, rewritten */
  gboolean marker_seen;  /* "fLaC" came */
  gboolean comment_seen; /* a comment block came and was rewritten */
  gboolean passing;      /* the metadata went out: bytes pass unchanged */
};

struct _PmfFlacTagClass {
  PmfElementClass parent_class;
};

GType pmf_flac_tag_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_flactag_debug);

G_END_DECLS
