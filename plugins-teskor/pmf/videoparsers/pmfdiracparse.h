/* PmfDiracParse, factory "diracparse": frames a Dirac (VC-2) stream into one buffer per
 * picture, the sequence header and the other units before a picture kept with it and an end of
 * sequence right after it kept with it as well. The sequence header gives the source caps
 * (size, frame rate, pixel aspect ratio, interlacing, profile and level); pictures that refer
 * to others are delta units.
 *
 * A PmfBaseParse subclass: its functions run in the sink pad's streaming thread; the element
 * takes no locks of its own. */
#pragma once

#include <pmf/base/pmfbaseparse.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/videoparsers/diracheader.h"

G_BEGIN_DECLS

typedef struct _PmfDiracParse PmfDiracParse;
typedef struct _PmfDiracParseClass PmfDiracParseClass;

#define PMF_TYPE_DIRAC_PARSE (pmf_dirac_parse_get_type())
#define PMF_DIRAC_PARSE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DIRAC_PARSE, PmfDiracParse))

struct _PmfDiracParse {
  PmfBaseParse element;

  /*< private >*/
  /* The streaming thread's. */
  gboolean synced;        /* a frame was found since start or the last resync */
  gint sequence_offset;   /* offset of the frame's sequence header, -1 none */
  guint sequence_size;    /* its size */
  gint picture_code;      /* parse code of the frame's picture, -1 none */
  gboolean have_sequence; /* the sequence below was read */
  pmf::videoparsers::DiracSequence sequence;
};

struct _PmfDiracParseClass {
  PmfBaseParseClass parent_class;
};

GType pmf_dirac_parse_get_type(void);

G_END_DECLS
