/* PmfStreamInfo: what a player bin tells about one stream it plays: its kind, the pad it
 * comes out of and the caps it has there. "playbin" lists them in "stream-info".
 * Immutable once made; any thread. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfStreamInfo PmfStreamInfo;
typedef struct _PmfStreamInfoClass PmfStreamInfoClass;

/* The kinds of stream. */
typedef enum {
  PMF_STREAM_TYPE_UNKNOWN = 0,
  PMF_STREAM_TYPE_AUDIO = 1,
  PMF_STREAM_TYPE_VIDEO = 2,
  PMF_STREAM_TYPE_TEXT = 3,
  PMF_STREAM_TYPE_SUBPICTURE = 4,
  PMF_STREAM_TYPE_ELEMENT = 5
} PmfStreamType;

#define PMF_TYPE_STREAM_TYPE (pmf_stream_type_get_type())
GType pmf_stream_type_get_type(void);

#define PMF_TYPE_STREAM_INFO (pmf_stream_info_get_type())
#define PMF_STREAM_INFO(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_STREAM_INFO, PmfStreamInfo))
#define PMF_IS_STREAM_INFO(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_STREAM_INFO))

struct _PmfStreamInfo {
  GObject parent;

  /*< private >*/
  PmfObject *object; /* the pad the stream comes out of (a reference) */
  PmfStreamType type;
  PmfCaps *caps; /* a reference, or NULL */
};

struct _PmfStreamInfoClass {
  GObjectClass parent_class;
};

GType pmf_stream_info_get_type(void);

/* A new record (transfer full) of a stream of |type| out of |object| with |caps| (both
 * transfer none; |caps| may be NULL). */
PmfStreamInfo *pmf_stream_info_new(PmfObject *object, PmfStreamType type, const PmfCaps *caps);

/* The kind of stream that |caps| describe by their media type. */
PmfStreamType pmf_stream_info_type_of_caps(const PmfCaps *caps);

G_END_DECLS
