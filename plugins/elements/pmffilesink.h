/* PmfFileSink ("filesink"): writes what it receives to a file.
 *
 * "location" names the file (or a "file" URI through the URI handler); it can change only
 * while no file is open. The file is created or emptied when the sink starts, or written
 * at its end with "append". Writes go through a buffer ("buffer-mode": full, line or
 * unbuffered, "buffer-size" bytes); everything is written out at end of stream and when
 * the sink stops, so no data is lost. A new segment in bytes moves the write position
 * there (muxers rewriting headers); the position query answers where the next byte goes.
 *
 * Errors: no location (RESOURCE not-found), a file that cannot be opened for writing
 * (RESOURCE open-write), a failing write (RESOURCE write, or no-space-left), seek or close;
 * each names the file. */
#pragma once

#include <pmf/base/pmfbasesink.h>

G_BEGIN_DECLS

typedef enum {
  PMF_FILE_SINK_BUFFER_MODE_DEFAULT = -1,  /* as the system buffers files */
  PMF_FILE_SINK_BUFFER_MODE_FULL = 0,      /* written when the buffer is full */
  PMF_FILE_SINK_BUFFER_MODE_LINE = 1,      /* written at each newline */
  PMF_FILE_SINK_BUFFER_MODE_UNBUFFERED = 2 /* written at once */
} PmfFileSinkBufferMode;

#define PMF_TYPE_FILE_SINK_BUFFER_MODE (pmf_file_sink_buffer_mode_get_type())
GType pmf_file_sink_buffer_mode_get_type(void);

#define PMF_TYPE_FILE_SINK (pmf_file_sink_get_type())
#define PMF_FILE_SINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FILE_SINK, PmfFileSink))
#define PMF_IS_FILE_SINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FILE_SINK))

typedef struct _PmfFileSink PmfFileSink;
typedef struct _PmfFileSinkClass PmfFileSinkClass;
typedef struct _PmfFileSinkPrivate PmfFileSinkPrivate;

struct _PmfFileSink {
  PmfBaseSink element;

  /*< private >*/
  PmfFileSinkPrivate *priv;
};

struct _PmfFileSinkClass {
  PmfBaseSinkClass parent_class;
};

GType pmf_file_sink_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_file_sink_debug);

G_END_DECLS
