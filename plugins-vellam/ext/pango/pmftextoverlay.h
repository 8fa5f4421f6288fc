/* "textoverlay": draws text over raw video, in place. Always pads "video_sink" (raw video of
 * the formats textrender.h blends), "text_sink" ("text/plain" or "text/x-pango-markup") and
 * "src".
 *
 * The text is the markup of "text", followed by the text of the buffer on "text_sink" whose
 * time span (in running time) meets the video frame's; plain text is escaped first. It is
 * drawn white with a black outline, placed by "halignment"/"valignment" (or their string forms
 * "halign"/"valign") and "xpad"/"ypad", its lines aligned by "line-alignment" and wrapped to
 * the picture's width. With "wait-text" (the default) a frame waits until a text buffer has
 * come that ends after it, or the text input ended; without it a frame takes whatever text is
 * there. A text buffer waits on its pad until the video has passed its end; one without a
 * duration lasts until the next one comes. "silent" draws nothing.
 *
 * Threads: the video and text streaming threads meet under `lock` of the private state: the
 * text buffer, the segments, the flags and the settings are guarded by it; `cond` wakes a
 * thread waiting for the other. Drawing into the frame happens after the lock is dropped. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef enum {
  PMF_TEXT_OVERLAY_VALIGN_BASELINE,
  PMF_TEXT_OVERLAY_VALIGN_BOTTOM,
  PMF_TEXT_OVERLAY_VALIGN_TOP
} PmfTextOverlayVAlign;

typedef enum {
  PMF_TEXT_OVERLAY_HALIGN_LEFT,
  PMF_TEXT_OVERLAY_HALIGN_CENTER,
  PMF_TEXT_OVERLAY_HALIGN_RIGHT
} PmfTextOverlayHAlign;

typedef enum {
  PMF_TEXT_OVERLAY_LINE_ALIGN_LEFT,
  PMF_TEXT_OVERLAY_LINE_ALIGN_CENTER,
  PMF_TEXT_OVERLAY_LINE_ALIGN_RIGHT
} PmfTextOverlayLineAlign;

GType pmf_text_overlay_valign_get_type(void);
GType pmf_text_overlay_halign_get_type(void);
GType pmf_text_overlay_line_align_get_type(void);

#define PMF_TYPE_TEXT_OVERLAY (pmf_text_overlay_get_type())
#define PMF_TEXT_OVERLAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TEXT_OVERLAY, PmfTextOverlay))
#define PMF_TEXT_OVERLAY_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_TEXT_OVERLAY, PmfTextOverlayClass))
#define PMF_TEXT_OVERLAY_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_TEXT_OVERLAY, PmfTextOverlayClass))
#define PMF_IS_TEXT_OVERLAY(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_TEXT_OVERLAY))

typedef struct _PmfTextOverlay PmfTextOverlay;
typedef struct _PmfTextOverlayClass PmfTextOverlayClass;
typedef struct _PmfTextOverlayPrivate PmfTextOverlayPrivate;

struct _PmfTextOverlay {
  PmfElement element;

  /*< private >*/
  PmfPad *video_sinkpad; /* set at instance init, never changed */
  PmfPad *text_sinkpad;  /* NULL in a class without text input */
  PmfPad *srcpad;
  PmfTextOverlayPrivate *priv;
};

struct _PmfTextOverlayClass {
  PmfElementClass parent_class;

  /* The markup drawn over a video frame whose stream time is |stream_time| (NONE when the
   * frame has none), given the "text" property |text| (newly allocated). Called from the video
   * streaming thread with the overlay's lock held. The default returns |text|. */
  gchar *(*get_text)(PmfTextOverlay *overlay, const gchar *text, PmfClockTime stream_time);
  /* Whether the element has the "text_sink" pad (TRUE for "textoverlay"). */
  gboolean text_input;
};

GType pmf_text_overlay_get_type(void);

/* The "textoverlay" category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_text_overlay_debug);

G_END_DECLS
