/* Frames that a codec library hands out as planes with strides of its own, copied into the
 * layout of this library (video.h), which is what the caps of raw video promise downstream.
 *
 * Threads: plain functions over their arguments. */
#pragma once

#include <pmf/video/video.h>

G_BEGIN_DECLS

/* Copies a |width| x |height| frame of the planar or packed |format| whose component c starts
 * at |planes|[c] with rows |strides|[c] bytes apart into |dest|, a frame of this library's
 * layout (pmf_video_format_get_size bytes). Planar formats take one plane per component (three
 * for YUV, one for grey); packed formats take their one plane in |planes|[0]. Only the
 * component's visible bytes of each row are read. */
void pmf_video_format_copy_planes(PmfVideoFormat format, int width, int height,
                                  const guint8 *const planes[], const int strides[], guint8 *dest);

G_END_DECLS
