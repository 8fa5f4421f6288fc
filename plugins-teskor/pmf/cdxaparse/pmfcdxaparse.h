/* "cdxaparse": reads a Video CD's MPEG file as a computer shows it (a RIFF file of form
 * "CDXA" holding the track's raw 2352-byte sectors) from a random-access upstream, walks the
 * sectors by their sync pattern and pushes each one's 2324-byte payload as an MPEG program
 * stream. Seeks, positions and durations are in payload bytes.
 *
 * The sink pad's task reads and pushes; seeks come from the application thread. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_CDXA_PARSE (pmf_cdxa_parse_get_type())
#define PMF_CDXA_PARSE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CDXA_PARSE, PmfCDXAParse))
#define PMF_IS_CDXA_PARSE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CDXA_PARSE))

typedef enum {
  PMF_CDXA_PARSE_START = 0,
  PMF_CDXA_PARSE_FMT = 1,
  PMF_CDXA_PARSE_OTHER = 2,
  PMF_CDXA_PARSE_DATA = 3
} PmfCDXAParseState;

typedef struct _PmfCDXAParse PmfCDXAParse;
typedef struct _PmfCDXAParseClass PmfCDXAParseClass;

struct _PmfCDXAParse {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  PmfCDXAParseState state;
  /* Written by the task, seeks and state changes, read by them and by queries. */
  /* file position of the next read */
  gint64 offset PMF_GUARDED_BY(pmf::object_lock(this));
  /* upstream size in bytes, 0 until known */
  gint64 datasize PMF_GUARDED_BY(pmf::object_lock(this));
  /* file position of the first sector's sync, -1 until found */
  gint64 datastart PMF_GUARDED_BY(pmf::object_lock(this));
  /* The task's. */
  gint64 bytes_skipped; /* bytes stepped over since datastart was found */
  gint64 bytes_sent;    /* payload bytes pushed since datastart was found */
};

struct _PmfCDXAParseClass {
  PmfElementClass parent_class;
};

GType pmf_cdxa_parse_get_type(void);

/* The payload position of the file position |offset| of |cdxa|. */
gint64 pmf_cdxa_parse_convert_sink_to_src_offset(PmfCDXAParse *cdxa, gint64 offset);

PMF_DEBUG_CATEGORY_EXTERN(pmf_cdxa_parse_debug);

G_END_DECLS
