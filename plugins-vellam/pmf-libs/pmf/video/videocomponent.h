/* One component of a raw-video frame in memory, as the filters that work on its samples see it:
 * where its first sample is, how many samples it has across and down, and how far apart they
 * are. Made from the layout functions of <pmf/video/video.h>, for the components whose samples
 * are whole bytes at regular positions (8 bits deep, a pixel stride above 0).
 *
 * All functions may be called from any thread; the caller owns the memory. */
#pragma once

#include <pmf/video/video.h>

G_BEGIN_DECLS

typedef struct {
  guint8 *data;     /* the first sample */
  int width;        /* samples per row */
  int height;       /* rows */
  int row_stride;   /* bytes from one row to the next */
  int pixel_stride; /* bytes from one sample to the next in a row */
} PmfVideoComponent;

/* Sets |view| to |component| (0 to 3) of the frame of |format|, |width| x |height|, at
 * |frame|. FALSE, with |view| zeroed, when the format has no such component or its samples
 * are not bytes at regular positions. */
gboolean pmf_video_component_init(PmfVideoComponent *view, PmfVideoFormat format, int component,
                                  int width, int height, guint8 *frame);

/* Replaces every sample of |view| by its entry in |table|. */
void pmf_video_component_apply_table(const PmfVideoComponent *view, const guint8 table[256]);

G_END_DECLS
