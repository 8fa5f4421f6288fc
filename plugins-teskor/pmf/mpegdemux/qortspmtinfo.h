/* MpegTsPmtInfo: one programme map (programme number, PCR PID, version, descriptors and
 * streams), read-only through its properties. */
#pragma once

#include <glib-object.h>

#include "plugins-teskor/pmf/mpegdemux/qortspmtstreaminfo.h"

G_BEGIN_DECLS

#define MPEGTS_TYPE_PMT_INFO (mpegts_pmt_info_get_type())
#define MPEGTS_PMT_INFO(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), MPEGTS_TYPE_PMT_INFO, MpegTsPmtInfo))
#define MPEGTS_IS_PMT_INFO(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), MPEGTS_TYPE_PMT_INFO))

typedef struct {
  GObject parent;
  guint16 program_no;
  guint16 pcr_pid;
  guint8 version_no;
  GValueArray *descriptors; /* byte strings (GString) */
  GValueArray *streams;     /* MpegTsPmtStreamInfo objects */
} MpegTsPmtInfo;

typedef struct {
  GObjectClass parent_class;
} MpegTsPmtInfoClass;

GType mpegts_pmt_info_get_type(void);
MpegTsPmtInfo *mpegts_pmt_info_new(guint16 program_no, guint16 pcr_pid, guint8 version_no);
void mpegts_pmt_info_add_descriptor(MpegTsPmtInfo *pmt_info, const gchar *descriptor, guint length);
/* Takes over the caller's reference to |stream_info|. */
void mpegts_pmt_info_add_stream(MpegTsPmtInfo *pmt_info, MpegTsPmtStreamInfo *stream_info);

G_END_DECLS
