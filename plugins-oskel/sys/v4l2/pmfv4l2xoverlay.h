/* The X overlay of v4l2src: a device with the video-overlay capability shows its picture in
 * an X window through the XVideo extension, without frames passing through the pipeline.
 *
 * Threads: the application thread sets windows and runs the idle and timeout sources of the
 * default main context; the state-change thread starts and stops the overlay. */
#pragma once

#include "plugins-oskel/sys/v4l2/pmfv4l2object.h"

G_BEGIN_DECLS

void pmf_v4l2_xoverlay_interface_init(void);
void pmf_v4l2_xoverlay_start(PmfV4l2Object *v4l2object);
void pmf_v4l2_xoverlay_stop(PmfV4l2Object *v4l2object);
void pmf_v4l2_xoverlay_set_window_handle(PmfV4l2Object *v4l2object, gulong xwindow_id);
void pmf_v4l2_xoverlay_prepare_xwindow_id(PmfV4l2Object *v4l2object, gboolean required);
gboolean pmf_v4l2_xoverlay_get_render_rect(PmfV4l2Object *v4l2object, gint *x, gint *y, gint *width,
                                           gint *height);

G_END_DECLS
