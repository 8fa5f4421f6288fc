/* PmfJpegParse, factory "jpegparse": frames a byte stream of JPEG images (a file, or motion
 * JPEG) into one buffer per image, from its start-of-image marker to its end-of-image marker,
 * walking the marker segments by their lengths and searching only the entropy-coded data for
 * the next marker. The frame header gives the width and height; the frame rate is upstream's,
 * or 0/1 for single images. Comments and the tags of an Exif segment leave as tags (Exif's
 * comment before the comment segment's).
 *
 * A PmfBaseParse subclass: its functions run in the sink pad's streaming thread; the element
 * takes no locks of its own. */
#pragma once

#include <pmf/base/pmfbaseparse.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfJpegParse PmfJpegParse;
typedef struct _PmfJpegParseClass PmfJpegParseClass;

#define PMF_TYPE_JPEG_PARSE (pmf_jpeg_parse_get_type())
#define PMF_JPEG_PARSE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_JPEG_PARSE, PmfJpegParse))

struct _PmfJpegParse {
  PmfBaseParse element;

  /*< private >*/
  /* The streaming thread's. */
  guint resume;     /* where the walk of the current image goes on */
  gboolean in_scan; /* the walk is in entropy-coded data */
  gboolean synced;  /* an image was found since start or the last resync */
  gint width;       /* of the current image's frame header, 0 before one */
  gint height;
  gint fps_n; /* upstream's frame rate, 0/1 when it gives none */
  gint fps_d;
  gchar *comment;     /* the current image's comment (owned), or null */
  PmfTagList *tags;   /* tags to push before the next image (owned), or null; the image's
                         Exif tags gather here while it is walked */
  gchar *pushed_tags; /* the tags last pushed, as a string (owned), or null */
};

struct _PmfJpegParseClass {
  PmfBaseParseClass parent_class;
};

GType pmf_jpeg_parse_get_type(void);

G_END_DECLS
