/* A rectangle of a raw-video frame copied out into a frame of its own, for the elements that
 * crop: every format of <pmf/video/video.h> that has a layout.
 *
 * All functions may be called from any thread; the caller owns the memory. */
#pragma once

#include <pmf/video/video.h>

G_BEGIN_DECLS

/* Copies the |width| x |height| rectangle of the |format| frame |src| (|src_width| x
 * |src_height|) whose top left pixel is (|x|, |y|) into the frame |dst| of |width| x
 * |height|. A subsampled component starts at the sample that covers (|x|, |y|), the offset
 * divided by the subsampling and rounded down; formats whose samples are bit fields (v210,
 * UYVP, r210) start at the group of pixels that holds |x|. The padding at the end of the rows
 * of |dst| is zeroed. FALSE, copying nothing, when the format has no layout or the rectangle
 * is empty or not inside |src|. */
gboolean pmf_video_format_copy_region(PmfVideoFormat format, const guint8 *src, int src_width,
                                      int src_height, int x, int y, guint8 *dst, int width,
                                      int height);

G_END_DECLS
