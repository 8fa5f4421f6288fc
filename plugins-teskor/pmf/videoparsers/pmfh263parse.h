/* PmfH263Parse, factory "h263parse": frames an H.263 stream into one buffer per picture, from
 * one picture start code to the next. The picture headers give the source caps (size, picture
 * clock as frame rate, pixel aspect ratio, the profile whose tools the stream uses); P and B
 * pictures are delta units.
 *
 * A PmfBaseParse subclass: its functions run in the sink pad's streaming thread; the element
 * takes no locks of its own. */
#pragma once

#include <pmf/base/pmfbaseparse.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/videoparsers/h263header.h"

G_BEGIN_DECLS

typedef struct _PmfH263Parse PmfH263Parse;
typedef struct _PmfH263ParseClass PmfH263ParseClass;

#define PMF_TYPE_H263_PARSE (pmf_h263_parse_get_type())
#define PMF_H263_PARSE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_H263_PARSE, PmfH263Parse))

struct _PmfH263Parse {
  PmfBaseParse element;

  /*< private >*/
  /* The streaming thread's. */
  guint resume;    /* where the search for the next picture goes on in the current frame */
  gboolean synced; /* a picture was found since start or the last resync */
  pmf::videoparsers::H263Header header; /* the last picture's header */
  guint modes;                          /* every optional mode seen so far */
  gint profile;                         /* in the source caps, -2 before the first caps */
};

struct _PmfH263ParseClass {
  PmfBaseParseClass parent_class;
};

GType pmf_h263_parse_get_type(void);

G_END_DECLS
