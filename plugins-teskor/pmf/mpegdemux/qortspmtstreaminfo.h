/* MpegTsPmtStreamInfo: one elementary stream of a programme map, read-only through its
 * properties. */
#pragma once

#include <glib-object.h>

/* Declares the GObject type with its cast and check macros, a constructor, and functions that
   append languages and descriptors after construction. C linkage lets both C and C++ callers use
   them. */
G_BEGIN_DECLS

#define MPEGTS_TYPE_PMT_STREAM_INFO (mpegts_pmt_stream_info_get_type())
#define MPEGTS_PMT_STREAM_INFO(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), MPEGTS_TYPE_PMT_STREAM_INFO, MpegTsPmtStreamInfo))
#define MPEGTS_IS_PMT_STREAM_INFO(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), MPEGTS_TYPE_PMT_STREAM_INFO))

typedef struct {
  /* Must stay the first member: GObject treats a pointer to this struct as a pointer to its
     parent. */
  GObject parent;
  guint16 pid;
  GValueArray *languages; /* strings */
  guint8 stream_type;
  GValueArray *descriptors; /* byte strings (GString) */
} MpegTsPmtStreamInfo;

typedef struct {
  GObjectClass parent_class;
} MpegTsPmtStreamInfoClass;

GType mpegts_pmt_stream_info_get_type(void);
MpegTsPmtStreamInfo *mpegts_pmt_stream_info_new(guint16 pid, guint8 stream_type);
/* Takes over |language|. */
void mpegts_pmt_stream_info_add_language(MpegTsPmtStreamInfo *stream_info, gchar *language);
/* |length| counts the bytes of |descriptor|, which needs no terminator. */
void mpegts_pmt_stream_info_add_descriptor(MpegTsPmtStreamInfo *stream_info,
                                           const gchar *descriptor, guint length);

G_END_DECLS
