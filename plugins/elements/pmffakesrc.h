/* PmfFakeSrc ("fakesrc"): makes buffers of no particular content, for tests and pipelines
 * that need a source.
 *
 * Each buffer's size follows "sizetype" (empty; "sizemax" bytes; or random between
 * "sizemin" and "sizemax"), its bytes follow "filltype", and with "data" subbuffer it is a
 * piece of a larger buffer of "parentsize" bytes. Offsets count bytes; with "datarate"
 * (bytes per second) timestamps and durations follow from them, and "sync" paces the
 * buffers by the clock. Without a data rate a live source stamps buffers with the running
 * time at which it makes them. Each buffer is reported ("last-message" unless "silent",
 * the "handoff" signal with "signal-handoffs", a hex dump on standard output with "dump")
 * before it leaves.
 *
 * The source works in push and pull mode ("can-activate-push", "can-activate-pull"), can
 * be live ("is-live"), seeks anywhere, and produces in the segment format "format" (bytes
 * by default). "num-buffers" (of the base source) ends the stream. */
#pragma once

#include <pmf/base/pmfbasesrc.h>

G_BEGIN_DECLS

typedef enum {
  PMF_FAKE_SRC_DATA_ALLOCATE = 1, /* a new buffer each time */
  PMF_FAKE_SRC_DATA_SUBBUFFER = 2 /* pieces of a parent buffer */
} PmfFakeSrcDataType;

typedef enum {
  PMF_FAKE_SRC_SIZETYPE_EMPTY = 1, /* buffers without data */
  PMF_FAKE_SRC_SIZETYPE_FIXED = 2, /* "sizemax" bytes */
  PMF_FAKE_SRC_SIZETYPE_RANDOM = 3 /* between "sizemin" and "sizemax" bytes */
} PmfFakeSrcSizeType;

typedef enum {
  PMF_FAKE_SRC_FILLTYPE_NOTHING = 1,     /* whatever the memory holds */
  PMF_FAKE_SRC_FILLTYPE_ZERO = 2,        /* zero bytes */
  PMF_FAKE_SRC_FILLTYPE_RANDOM = 3,      /* random bytes */
  PMF_FAKE_SRC_FILLTYPE_PATTERN = 4,     /* 0x00 to 0xff from the start of each buffer */
  PMF_FAKE_SRC_FILLTYPE_PATTERN_CONT = 5 /* 0x00 to 0xff running on across buffers */
} PmfFakeSrcFillType;

#define PMF_TYPE_FAKE_SRC_DATA_TYPE (pmf_fake_src_data_type_get_type())
GType pmf_fake_src_data_type_get_type(void);
#define PMF_TYPE_FAKE_SRC_SIZE_TYPE (pmf_fake_src_size_type_get_type())
GType pmf_fake_src_size_type_get_type(void);
#define PMF_TYPE_FAKE_SRC_FILL_TYPE (pmf_fake_src_fill_type_get_type())
GType pmf_fake_src_fill_type_get_type(void);

#define PMF_TYPE_FAKE_SRC (pmf_fake_src_get_type())
#define PMF_FAKE_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FAKE_SRC, PmfFakeSrc))
#define PMF_IS_FAKE_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FAKE_SRC))

typedef struct _PmfFakeSrc PmfFakeSrc;
typedef struct _PmfFakeSrcClass PmfFakeSrcClass;
typedef struct _PmfFakeSrcPrivate PmfFakeSrcPrivate;

struct _PmfFakeSrc {
  PmfBaseSrc element;

  /*< private >*/
  PmfFakeSrcPrivate *priv;
};

struct _PmfFakeSrcClass {
  PmfBaseSrcClass parent_class;

  /* signal "handoff": |buffer| is about to leave through |pad| (both transfer none) */
  void (*handoff)(PmfElement *src, PmfBuffer *buffer, PmfPad *pad);
};

GType pmf_fake_src_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_fake_src_debug);

G_END_DECLS
