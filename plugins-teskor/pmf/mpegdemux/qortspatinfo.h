/* MpegTsPatInfo: one programme association entry (programme number and PMT PID), read-only
 * through its properties. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

#define MPEGTS_TYPE_PAT_INFO (mpegts_pat_info_get_type())
#define MPEGTS_PAT_INFO(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), MPEGTS_TYPE_PAT_INFO, MpegTsPatInfo))
#define MPEGTS_IS_PAT_INFO(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), MPEGTS_TYPE_PAT_INFO))

typedef struct {
  GObject parent;
  guint16 pid;
  guint16 program_no;
} MpegTsPatInfo;

typedef struct {
  GObjectClass parent_class;
} MpegTsPatInfoClass;

GType mpegts_pat_info_get_type(void);
MpegTsPatInfo *mpegts_pat_info_new(guint16 program_no, guint16 pid);

G_END_DECLS
